// The key store's test hooks, built into the test-only library alone.
#include "component/key_store.h"

namespace tavrin {

void KeyStore::ResetForTesting() {
    std::unique_lock lock(mutex_);
    for (Side& s : sides_) s.wipe();
    changed_.notify_all();
    AwaitDerivationsLocked(lock);
    shutDown_ = false;
}

std::uint64_t KeyStore::DerivationsForTesting() {
    std::unique_lock lock(mutex_);
    AwaitDerivationsLocked(lock);
    return derivations_;
}

}  // namespace tavrin
