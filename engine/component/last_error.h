// The calling thread's latest failure as a sentence (tavrin_last_error), and
// the guard every C entry point runs its body in: no exception crosses the
// interface, a success clears the sentence and a failure always leaves one.
#pragma once

#include <exception>
#include <new>
#include <string>
#include <string_view>

#include <tavrin/engine_status.h>

namespace tavrin {

// Replaces the thread's sentence ("decrypting: chunk 3 ... was altered").
void SetLastError(std::string_view sentence);
void ClearLastError();
bool HasLastError();
// Sets the sentence and returns the status, for `return Fail(...)`.
inline EngineStatus Fail(EngineStatus status, std::string_view sentence) {
    SetLastError(sentence);
    return status;
}

// Runs body (returning an EngineStatus) for the C entry point `operation`.
template <typename Body>
int CEntry(const char* operation, Body&& body) noexcept {
    EngineStatus status = EngineStatus::Internal;
    try {
        ClearLastError();
        status = body();
    } catch (const std::bad_alloc&) {
        status = EngineStatus::OutOfMemory;
    } catch (...) {
        status = EngineStatus::Internal;
    }
    if (status != EngineStatus::Ok && !HasLastError()) {
        try {
            SetLastError(std::string(operation) + ": " + tavrin_status_name(ToInt(status)));
        } catch (...) {
        }
    }
    return ToInt(status);
}

}  // namespace tavrin
