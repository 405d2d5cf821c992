// The version this library was built as, from the header generated with it.
#include <tavrin/encryption_engine.h>
#include <tavrin/engine_version.h>

namespace tavrin {

EngineVersion EngineLibraryVersion() {
    return {TAVRIN_ENGINE_VERSION_MAJOR, TAVRIN_ENGINE_VERSION_MINOR, TAVRIN_ENGINE_VERSION_STRING};
}

}  // namespace tavrin
