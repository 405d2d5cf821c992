// A stream handle's calls one at a time: a call made on a handle while
// another call on it runs (from inside its own read or write function, most
// often) is refused with REENTERED instead of working on a chunk that is half
// sealed or half opened. A handle freed from inside such a function is freed
// once the running call returns.
#pragma once

#include <atomic>
#include <memory>

#include "age_api/status.h"

namespace tavrin {

struct HandleUse {
    std::atomic<bool> busy{false};
    bool freeWhenDone = false;
};

// Runs body(handle) for the C entry point `operation`, or refuses it when the
// handle is already in a call. The caller has checked that handle is not NULL.
template <typename Handle, typename Body>
int OneCallAtATime(Handle* handle, const char* operation, Body&& body) noexcept {
    if (handle->use.busy.exchange(true, std::memory_order_acquire)) {
        return CEntry(operation, [&] {
            return Fail(EngineStatus::Reentered,
                        std::string(operation) +
                            ": the handle is already in a call (called from its own read or "
                            "write function?); the running call goes on unharmed");
        });
    }
    const int status = CEntry(operation, [&] { return body(*handle); });
    handle->use.busy.store(false, std::memory_order_release);
    if (handle->use.freeWhenDone) std::unique_ptr<Handle> owned(handle);
    return status;
}

// Frees a handle now, or once its running call returns.
template <typename Handle>
void FreeWhenIdle(Handle* handle) noexcept {
    if (handle == nullptr) return;
    if (handle->use.busy.load(std::memory_order_acquire)) {
        handle->use.freeWhenDone = true;
        return;
    }
    std::unique_ptr<Handle> owned(handle);
}

}  // namespace tavrin
