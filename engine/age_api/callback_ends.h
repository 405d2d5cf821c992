// The caller's read and write functions of <tavrin/age.h> as the age layer's
// sources and sinks, and the handles' allocation.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <tavrin/age.h>
#include <tavrin/engine_status.h>
#include "age/byte_io.h"

namespace tavrin {

// A caller's return value as a status: 0 is Ok, one of the library's own
// negative statuses stays itself, anything else is CallbackFailed.
EngineStatus CallbackStatus(int result);

class CallbackSink final : public age::ByteSink {
  public:
    CallbackSink(tavrin_write_fn write, void* context) : write_(write), context_(context) {}
    EngineStatus write(const unsigned char* data, std::size_t n) override;

  private:
    tavrin_write_fn write_;
    void* context_;
};

// The payload pipeline calls read() on a thread of its own; the sentence a
// failing function leaves there (tavrin_fd_read's, say) is kept and passed
// on to the calling thread's.
class CallbackSource final : public age::ByteSource {
  public:
    CallbackSource(tavrin_read_fn read, void* context) : read_(read), context_(context) {}
    age::ReadResult read(unsigned char* buffer, std::size_t n) override;
    // On the calling thread, once the reading is over: the failed function's
    // sentence, unless this thread has one already.
    void passOnSentence() const;

  private:
    tavrin_read_fn read_;
    void* context_;
    std::string sentence_;
};

// A source of known size read at any offset.
class CallbackPositional final : public age::ByteSource {
  public:
    CallbackPositional(tavrin_read_at_fn readAt, void* context, std::uint64_t size)
        : readAt_(readAt), context_(context), size_(size) {}
    age::ReadResult read(unsigned char* buffer, std::size_t n) override;
    std::optional<std::uint64_t> positionalSize() const override { return size_; }
    age::ReadResult readAt(std::uint64_t offset, unsigned char* buffer, std::size_t n) override;

  private:
    tavrin_read_at_fn readAt_;
    void* context_;
    std::uint64_t size_;
    std::uint64_t at_ = 0;
};

// Handles are made and released only here: `*out` owns a new T on success.
template <typename T, typename... Args>
EngineStatus NewHandle(T** out, Args&&... args) {
    if (out == nullptr) return EngineStatus::BadArgument;
    *out = std::make_unique<T>(std::forward<Args>(args)...).release();
    return EngineStatus::Ok;
}
template <typename T>
void FreeHandle(T* handle) {
    std::unique_ptr<T> owned(handle);
}

}  // namespace tavrin
