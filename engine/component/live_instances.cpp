/*
 * Keeps one process-wide atomic count that goes up with each token made and down with each token
 * destroyed, readable from any thread.
 */
#include "component/live_instances.h"

#include <atomic>

#include <tavrin/encryption_engine.h>

namespace tavrin {

namespace {
std::atomic<int> liveInstances{0};
}

LiveInstanceToken::LiveInstanceToken() {
    // Relaxed order is enough because the counter guards no other data.
    liveInstances.fetch_add(1, std::memory_order_relaxed);
}

LiveInstanceToken::~LiveInstanceToken() {
    liveInstances.fetch_sub(1, std::memory_order_relaxed);
}

int LiveEncryptionEngineInstances() {
    return liveInstances.load(std::memory_order_relaxed);
}

}  // namespace tavrin
