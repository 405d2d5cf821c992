// libsodium started once for the console's side of the process: the random
// digits and temporary names of the platform and the guarded key storage.
#pragma once

namespace tavrin::console_runtime {

// Runs sodium_init the first time; true when the library is usable.
bool StartLibsodium();

// StartLibsodium for a step that needs the random generator: a failure is
// reported as the device error the file and settings steps give.
void RequireRandomGenerator();

}  // namespace tavrin::console_runtime
