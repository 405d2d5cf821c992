// The component facility.
#include <new>

#include <tavrin/encryption_engine.h>
#include "component/real_engine.h"
#include "ground/sodium_start.h"

namespace tavrin {

// A failed sodium start and an exception during construction both come back as null, so the caller
// has to test the pointer.
std::unique_ptr<EncryptionEngine> CreateEncryptionEngine() {
    if (!StartSodium()) return nullptr;
    try {
        return std::make_unique<RealEncryptionEngine>(CurrentEngineConfig(), KeyStore::Process());
    } catch (...) {
        return nullptr;
    }
}

}  // namespace tavrin
