/*
 * Keeps one failure sentence per thread and copies it out through a C function, so threads do not
 * see each other's text.
 */
#include "component/last_error.h"

#include <algorithm>
#include <cstring>

namespace tavrin {

namespace {
thread_local std::string lastError;
}

void SetLastError(std::string_view sentence) {
    try {
        lastError.assign(sentence);
    } catch (const std::bad_alloc&) {
        lastError.clear();  // the status still tells the cause
    }
}

void ClearLastError() {
    lastError.clear();
}

bool HasLastError() {
    return !lastError.empty();
}

}  // namespace tavrin

extern "C" std::size_t tavrin_last_error(char* buffer, std::size_t capacity) {
    const std::string& text = tavrin::lastError;
    // With capacity 0 the buffer is not touched, so a caller can ask for the length alone.
    // Capacity 5 with a 9-byte sentence copies 4 bytes and a terminator, and still returns 9.
    if (capacity > 0) {
        const std::size_t n = std::min(capacity - 1, text.size());
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
    }
    return text.size();
}
