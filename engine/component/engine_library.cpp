// The component's entry points beside the operations themselves: making an
// instance, counting the live ones, and the version this library was built as
// (from the header generated with it). ConfigureEncryptionEngine is in
// engine_config.cpp.
#include <atomic>
#include <new>

#include <tavrin/encryption_engine.h>
#include <tavrin/engine_version.h>
#include "component/real_engine.h"
#include "ground/sodium_start.h"

namespace tavrin {

namespace {

std::atomic<int> liveInstances{0};

}  // namespace

LiveInstanceToken::LiveInstanceToken() {
    liveInstances.fetch_add(1, std::memory_order_relaxed);
}

LiveInstanceToken::~LiveInstanceToken() {
    liveInstances.fetch_sub(1, std::memory_order_relaxed);
}

int LiveEncryptionEngineInstances() {
    return liveInstances.load(std::memory_order_relaxed);
}

std::unique_ptr<EncryptionEngine> CreateEncryptionEngine() {
    if (!StartSodium()) return nullptr;
    try {
        return std::make_unique<RealEncryptionEngine>(CurrentEngineConfig(), KeyStore::Process());
    } catch (...) {
        return nullptr;
    }
}

EngineVersion EngineLibraryVersion() {
    return {TAVRIN_ENGINE_VERSION_MAJOR, TAVRIN_ENGINE_VERSION_MINOR, TAVRIN_ENGINE_VERSION_STRING};
}

}  // namespace tavrin
