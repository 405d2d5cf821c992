#include "console_runtime/random_start.h"

#include <sodium.h>

#include "console_runtime/failure.h"

namespace tavrin::console_runtime {

bool StartLibsodium() {
    // A function-local static runs sodium_init exactly once, thread-safely.
    static const bool started = sodium_init() >= 0;
    return started;
}

void RequireRandomGenerator() {
    if (!StartLibsodium())
        throw Failure(ErrorNumber::DeviceIoError, "Starting the random generator: it failed");
}

}  // namespace tavrin::console_runtime
