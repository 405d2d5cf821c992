/*
 * Copies the drive C: folder and work factor over unchanged; the memory budget rises above its
 * default only when that factor's scrypt table is larger.
 */
#include "console/engine_settings.h"

#include <algorithm>

#include <tavrin/kdf_limits.h>

namespace tavrin {

EngineSettings EngineSettingsFor(const console_runtime::ProgramSettings& settings) {
    EngineSettings engine;
    engine.driveCDirectory = settings.driveCDirectory;
    engine.scryptWorkFactor = settings.scryptWorkFactor;
    engine.kdfMemoryBudget =
        std::max(kDefaultKdfMemoryBudget, ScryptTableBytes(settings.scryptWorkFactor));
    return engine;
}

}  // namespace tavrin
