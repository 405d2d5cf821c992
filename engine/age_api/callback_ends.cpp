/*
 * Adapts C callbacks to the byte sources and sinks of the age layer, and supplies ready-made
 * callbacks that work on a file descriptor. A callback's int result goes through CallbackStatus(),
 * and the byte count it reports is checked before it is passed on. The descriptor functions return
 * the library's own statuses and leave a sentence for the thread, so a full disk is still
 * recognizable after passing through an adapter.
 */
#include "age_api/callback_ends.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "age_api/status.h"
#include "ground/file_io.h"

namespace tavrin {

EngineStatus CallbackStatus(int result) {
    if (result == 0) return EngineStatus::Ok;
    // The name table decides what counts as a status, so the text compared here must stay the same
    // as the fallback in tavrin_status_name(). A positive result such as 1 becomes CallbackFailed
    // without a lookup.
    if (result < 0 && std::strcmp(tavrin_status_name(result), "unknown status") != 0) {
        return static_cast<EngineStatus>(result);
    }
    return EngineStatus::CallbackFailed;
}

EngineStatus CallbackSink::write(const unsigned char* data, std::size_t n) {
    // The callback reports no count, so a result of 0 has to mean that the n bytes were taken in
    // full.
    return CallbackStatus(write_(context_, data, n));
}

age::ReadResult CallbackSource::read(unsigned char* buffer, std::size_t n) {
    std::size_t got = 0;
    const EngineStatus s = CallbackStatus(read_(context_, buffer, n, &got));
    if (s != EngineStatus::Ok) {
        // The sentence belongs to the thread running this read, so it is copied into the object
        // now; passOnSentence() can then set it on another thread.
        if (HasLastError()) sentence_ = LastErrorSentence();
        return {s, 0};
    }
    // A callback claiming 5000 bytes for a 4096-byte buffer is failed here, before a reader could
    // trust the count and run past the buffer.
    if (got > n) return {EngineStatus::CallbackFailed, 0};
    return {EngineStatus::Ok, got};
}

void CallbackSource::passOnSentence() const {
    if (!sentence_.empty() && !HasLastError()) SetLastError(sentence_);
}

age::ReadResult CallbackPositional::readAt(std::uint64_t offset, unsigned char* buffer,
                                           std::size_t n) {
    std::size_t got = 0;
    const EngineStatus s = CallbackStatus(readAt_(context_, offset, buffer, n, &got));
    if (s != EngineStatus::Ok) return {s, 0};
    if (got > n) return {EngineStatus::CallbackFailed, 0};
    return {EngineStatus::Ok, got};
}

age::ReadResult CallbackPositional::read(unsigned char* buffer, std::size_t n) {
    const age::ReadResult r = readAt(at_, buffer, n);
    // A failed readAt() reports 0 bytes, so the position stays put and a repeated read starts at
    // the same offset.
    at_ += r.bytes;
    return r;
}

}  // namespace tavrin

namespace {

// `err` is a positive errno value; the I/O helpers return it negated, and the callers turn the
// sign back. An exhausted quota counts as a full disk.
int FdFailure(const char* what, int fd, int err) {
    tavrin::SetLastError(std::string(what) + " descriptor " + std::to_string(fd) + ": " +
                         std::strerror(err));
    return ToInt(err == ENOSPC || err == EDQUOT ? tavrin::EngineStatus::DiskFull
                                                : tavrin::EngineStatus::Io);
}

// A NULL where a pointer must be: refused, never dereferenced.
int NoDescriptor(const char* what) {
    tavrin::SetLastError(std::string(what) + " a descriptor: a NULL context, buffer or length");
    return ToInt(tavrin::EngineStatus::BadArgument);
}

}  // namespace

extern "C" int tavrin_fd_write(void* context, const unsigned char* data, std::size_t length) {
    // A null pointer is accepted for an empty write, since there is nothing to read from it.
    if (context == nullptr || (data == nullptr && length > 0)) return NoDescriptor("writing to");
    const int fd = *static_cast<const int*>(context);
    const int rc = tavrin::ground::io::WriteAll(fd, data, length);
    return rc == 0 ? 0 : FdFailure("writing to", fd, -rc);
}

extern "C" int tavrin_fd_read(void* context, unsigned char* buffer, std::size_t capacity,
                              std::size_t* length) {
    // Cleared before the other checks, so a refused or failed call leaves a count of 0 and not an
    // old value.
    if (length != nullptr) *length = 0;
    if (context == nullptr || length == nullptr || (buffer == nullptr && capacity > 0)) {
        return NoDescriptor("reading from");
    }
    const int fd = *static_cast<const int*>(context);
    const std::int64_t r = tavrin::ground::io::Read(fd, buffer, capacity);
    if (r < 0) return FdFailure("reading from", fd, static_cast<int>(-r));
    *length = static_cast<std::size_t>(r);
    return 0;
}

extern "C" int tavrin_fd_read_at(void* context, std::uint64_t offset, unsigned char* buffer,
                                 std::size_t capacity, std::size_t* length) {
    if (length != nullptr) *length = 0;
    if (context == nullptr || length == nullptr || (buffer == nullptr && capacity > 0)) {
        return NoDescriptor("reading from");
    }
    const int fd = *static_cast<const int*>(context);
    // The offset travels with the call, so no separate seek is made that another read on the
    // descriptor could disturb.
    const std::int64_t r =
        tavrin::ground::io::PRead(fd, buffer, capacity, static_cast<std::int64_t>(offset));
    if (r < 0) return FdFailure("reading from", fd, static_cast<int>(-r));
    *length = static_cast<std::size_t>(r);
    return 0;
}
