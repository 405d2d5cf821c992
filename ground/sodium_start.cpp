#include "ground/sodium_start.h"

#include <sodium.h>

namespace tavrin {

bool StartSodium() {
    // A function-local static runs sodium_init exactly once, thread-safely.
    static const bool started = sodium_init() >= 0;
    return started;
}

}  // namespace tavrin
