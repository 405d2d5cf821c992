/*
 * Keeps one failure sentence per thread and maps status numbers to fixed texts. The C++ helpers
 * store, test and copy the sentence through the two C functions here, and CEntry() uses the name
 * table to make up a sentence when a failing body left none. CallbackStatus() also relies on the
 * table to tell library statuses from foreign numbers.
 */
#include "age_api/status.h"

#include <tavrin/status.h>

#include <algorithm>
#include <cstring>

namespace {
// Being per thread, it needs no lock, but a sentence set on a worker thread is invisible to the
// caller's until it is copied over.
thread_local std::string lastError;
}

extern "C" void tavrin_set_last_error(const char* sentence, std::size_t length) {
    try {
        // A null sentence means clear, whatever the length. Otherwise exactly `length` bytes are
        // taken, so the text needs no terminator.
        if (sentence == nullptr) {
            lastError.clear();
        } else {
            lastError.assign(sentence, length);
        }
    } catch (const std::bad_alloc&) {
        lastError.clear();  // the status still tells the cause
    }
}

extern "C" std::size_t tavrin_last_error(char* buffer, std::size_t capacity) {
    const std::string& text = lastError;
    // A NULL buffer asks for the length alone, whatever the capacity says.
    if (buffer != nullptr && capacity > 0) {
        // One byte is reserved for the terminator. With a capacity of 8 and a sentence of 20
        // bytes, 7 are copied, the NUL follows, and 20 is returned.
        const std::size_t n = std::min(capacity - 1, text.size());
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
    }
    // The full length without the terminator, even when the copy was cut short. A caller can
    // therefore ask with a null buffer, allocate one byte more than the answer, and call again.
    return text.size();
}

// The statuses' names: one row per status, the text reports show.
namespace {

struct StatusName {
    int status;
    const char* name;
};

// A status without a row is named "unknown status", and a callback returning it is reported as
// CallbackFailed, so a new status needs its row here. The order of rows matters only if a number
// appears twice, when the first wins.
constexpr StatusName kStatusNames[] = {
    {TAVRIN_OK, "success"},
    {TAVRIN_E_BAD_ARGUMENT, "bad argument"},
    {TAVRIN_E_PATH_REFUSED, "path refused"},
    {TAVRIN_E_NOT_KEYED, "side not keyed"},
    {TAVRIN_E_SHUT_DOWN, "engine shut down"},
    {TAVRIN_E_BAD_KEY, "bad key"},
    {TAVRIN_E_SAME_FILE, "source and target are the same file"},
    {TAVRIN_E_SETTINGS_REFUSED, "engine settings refused"},
    {TAVRIN_E_BAD_TOKEN, "not an encrypted token"},
    {TAVRIN_E_TOKEN_TRUNCATED, "token truncated"},
    {TAVRIN_E_TOKEN_AUTH_FAILED, "wrong key or token altered"},
    {TAVRIN_E_SOURCE_MISSING, "source file not found"},
    {TAVRIN_E_SOURCE_UNREADABLE, "source file not readable"},
    {TAVRIN_E_TARGET_NOT_WRITABLE, "target not writable"},
    {TAVRIN_E_DISK_FULL, "disk full"},
    {TAVRIN_E_IO, "input/output error"},
    {TAVRIN_E_DRIVE_C_NOT_CONFIGURED, "drive C: folder not configured"},
    {TAVRIN_E_DRIVE_C_UNAVAILABLE, "drive C: folder unavailable"},
    {TAVRIN_E_NOT_AGE_FILE, "not an age file"},
    {TAVRIN_E_ARMOR_INVALID, "armor invalid"},
    {TAVRIN_E_WRONG_PASSPHRASE, "wrong key (no stanza matches)"},
    {TAVRIN_E_HEADER_MAC, "header MAC mismatch"},
    {TAVRIN_E_PAYLOAD_ALTERED, "payload tampered"},
    {TAVRIN_E_TRUNCATED, "payload truncated"},
    {TAVRIN_E_WORK_FACTOR_TOO_HIGH, "work factor too high"},
    {TAVRIN_E_UNSUPPORTED_VERSION, "unsupported age version"},
    {TAVRIN_E_KDF_OVER_BUDGET, "scrypt memory over the KDF budget"},
    {TAVRIN_E_NO_IDENTITY_MATCHED, "no identity matched"},
    {TAVRIN_E_TRAILING_DATA, "data after the end of the payload"},
    {TAVRIN_E_CANCELLED, "cancelled"},
    {TAVRIN_E_BAD_RECIPIENT, "bad recipient"},
    {TAVRIN_E_BAD_IDENTITY, "bad identity"},
    {TAVRIN_E_PASSPHRASE_NOT_ALONE, "a passphrase must be the only recipient"},
    {TAVRIN_E_NOT_SEEKABLE, "armored files cannot be read at random"},
    {TAVRIN_E_BUFFER_TOO_SMALL, "output buffer too small"},
    {TAVRIN_E_CALLBACK_FAILED, "the caller's read or write function failed"},
    {TAVRIN_E_STREAM_CLOSED, "stream already finished or failed"},
    {TAVRIN_E_REENTERED, "handle already in a call"},
    {TAVRIN_E_HEADER_TOO_LARGE, "age header over 1 MiB (too many recipients)"},
    {TAVRIN_E_PLUGIN_FAILED, "plugin failed"},
    {TAVRIN_E_INTERNAL, "internal error"},
    {TAVRIN_E_OUT_OF_MEMORY, "out of memory"},
};

}  // namespace

extern "C" const char* tavrin_status_name(int status) {
    for (const StatusName& row : kStatusNames) {
        // The text is a string literal, so the pointer stays valid and the caller must not free
        // it.
        if (row.status == status) return row.name;
    }
    return "unknown status";
}
