// Starts libsodium once for the process.
#pragma once

namespace tavrin {

// Runs sodium_init the first time; true when the library is usable.
bool StartSodium();

}  // namespace tavrin
