// The component facility.
#include <new>

#include "encryption_engine.h"
#include "real_engine.h"
#include "sodium_start.h"

namespace tavrin {

// Returns null when sodium cannot start or construction throws. Instances share the process's key
// store, so keying outlasts them.
std::unique_ptr<EncryptionEngine> CreateEncryptionEngine() {
    if (!StartSodium()) return nullptr;
    try {
        return std::make_unique<RealEncryptionEngine>(CurrentEngineConfig(), KeyStore::Process());
    } catch (...) {
        return nullptr;
    }
}

}  // namespace tavrin
