// The engine's settings for this program, from its settings file.
#pragma once

#include <tavrin/encryption_engine.h>

#include "console_runtime/settings_file.h"

namespace tavrin {

// Drive C: and the scrypt work factor of new files, with a KDF memory budget
// that always holds one derivation at that work factor: every value the
// settings file accepts (up to 2^22, 4 GiB) can be used. The console runs one
// command at a time, so one derivation at the chosen factor is all it needs.
EngineSettings EngineSettingsFor(const console_runtime::ProgramSettings& settings);

}  // namespace tavrin
