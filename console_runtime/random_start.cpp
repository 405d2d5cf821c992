/*
 * Turns a failed libsodium start into a thrown Failure, so code after the call can draw random
 * numbers.
 */
#include "console_runtime/random_start.h"

#include "console_runtime/failure.h"
#include "ground/sodium_start.h"

namespace tavrin::console_runtime {

void RequireRandomGenerator() {
    if (!StartSodium())
        throw Failure(ErrorNumber::DeviceIoError, "Starting the random generator: it failed");
}

}  // namespace tavrin::console_runtime
