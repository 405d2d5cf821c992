// The random generator for the console's runtime: the settings file's random
// digits and the temporary names of the file steps.
#pragma once

namespace tavrin::console_runtime {

// Starts libsodium (ground::StartSodium) for a step that needs the random
// generator: a failure is reported as the device error the file and settings
// steps give.
void RequireRandomGenerator();

}  // namespace tavrin::console_runtime
