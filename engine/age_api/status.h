// What every entry point of the component hands back: a status, with its name
// (tavrin_status_name) and the calling thread's latest failure as a sentence
// (tavrin_last_error), and the guards the entry points run their bodies in, so
// that no exception crosses the interface: GuardedCall for the console
// engine's operations, CEntry for the C entry points, where a success also
// clears the sentence and a failure always leaves one.
#pragma once

#include <cstdint>
#include <exception>
#include <new>
#include <string>
#include <string_view>

#include <tavrin/age_status.h>
#include <tavrin/engine_status.h>

namespace tavrin {

// The thread's sentence ("decrypting: chunk 3 ... was altered"), kept by the
// age library behind its C functions, so that the console engine, a library
// of its own, leaves its sentences in the same place.
inline void SetLastError(std::string_view sentence) {
    tavrin_set_last_error(sentence.data(), sentence.size());
}
inline void ClearLastError() {
    tavrin_set_last_error(nullptr, 0);
}
inline bool HasLastError() {
    return tavrin_last_error(nullptr, 0) != 0;
}
// The thread's sentence, to be passed on to another thread.
inline std::string LastErrorSentence() {
    std::string sentence(tavrin_last_error(nullptr, 0), '\0');
    tavrin_last_error(sentence.data(), sentence.size() + 1);
    return sentence;
}
// Sets the sentence and returns the status, for `return Fail(...)`.
inline EngineStatus Fail(EngineStatus status, std::string_view sentence) {
    SetLastError(sentence);
    return status;
}

// Runs body (returning an EngineStatus) for an operation of the console
// engine: its status, OutOfMemory or Internal whatever is thrown.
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
