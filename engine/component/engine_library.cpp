// The library's entry points beside the operations themselves: counting the
// live instances and the version this library was built as (from the header
// generated with it). Making an instance is in engine_handle.cpp, the
// settings in engine_config.cpp.
#include <atomic>

#include <tavrin/engine.h>
#include <tavrin/engine_version.h>
#include "component/real_engine.h"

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

}  // namespace tavrin

extern "C" int tavrin_engine_live_instances(void) {
    return tavrin::liveInstances.load(std::memory_order_relaxed);
}

extern "C" int tavrin_version_major(void) {
    return TAVRIN_ENGINE_VERSION_MAJOR;
}

extern "C" int tavrin_version_minor(void) {
    return TAVRIN_ENGINE_VERSION_MINOR;
}

extern "C" const char* tavrin_version_string(void) {
    return TAVRIN_ENGINE_VERSION_STRING;
}
