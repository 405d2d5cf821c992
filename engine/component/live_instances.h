// How many engine handles are alive right now: a count for the engine's own
// tests and diagnostics, kept out of the installed headers. The library
// still exports tavrin_engine_live_instances, which programs built against
// 1.0 headers may call.
#pragma once

#include <tavrin/engine_export.h>

extern "C" TAVRIN_ENGINE_API int tavrin_engine_live_instances(void);

namespace tavrin {

inline int LiveEncryptionEngineInstances() {
    return tavrin_engine_live_instances();
}

}  // namespace tavrin
