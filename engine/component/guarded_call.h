// Keeps exceptions from crossing the component's interface: every entry point
// runs its body through GuardedCall and returns a status whatever happens.
#pragma once

#include <cstdint>
#include <exception>
#include <new>

#include <tavrin/engine_status.h>

namespace tavrin {

template <typename Body>
std::int32_t GuardedCall(Body&& body) noexcept {
    try {
        return ToInt(body());
    } catch (const std::bad_alloc&) {
        return ToInt(EngineStatus::OutOfMemory);
    } catch (...) {
        return ToInt(EngineStatus::Internal);
    }
}

}  // namespace tavrin
