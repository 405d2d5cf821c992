// The small reader and writer interfaces the age core works over, so files,
// memory buffers and fuzzers can all drive it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <tavrin/engine_status.h>

#include "age/unzeroed_bytes.h"

namespace tavrin::age {

struct ReadResult {
    EngineStatus status = EngineStatus::Ok;
    std::size_t bytes = 0;  // 0 with Ok means end of input
};

class ByteSource {
  public:
    virtual ~ByteSource() = default;
    // Reads up to n bytes (at least one unless at the end or failing).
    virtual ReadResult read(unsigned char* buffer, std::size_t n) = 0;
    // A source of known size that any thread may read at any offset (a
    // regular file, a block of memory) gives its size; a stream gives nullopt.
    virtual std::optional<std::uint64_t> positionalSize() const { return std::nullopt; }
    // Reads up to n bytes at `offset` from the source's start, independent of
    // read(); safe from several threads at once. Only for positional sources.
    virtual ReadResult readAt(std::uint64_t offset, unsigned char* buffer, std::size_t n);
};

// Reads exactly n bytes at `offset` of a positional source. A source that ends
// sooner changed under the reader (its size was taken first): Io.
EngineStatus ReadExactlyAt(ByteSource& source, std::uint64_t offset, unsigned char* buffer,
                           std::size_t n);

class ByteSink {
  public:
    virtual ~ByteSink() = default;
    // Takes all n bytes, appended after what was written before.
    virtual EngineStatus write(const unsigned char* data, std::size_t n) = 0;
    // Bytes [offset, offset + bytes) will be written: a sink that can prepare
    // their space now does. Only a hint, called from another thread while the
    // sink is written; false when the sink cannot reserve (asking again is
    // useless).
    virtual bool reserve(std::uint64_t offset, std::uint64_t bytes) {
        (void)offset;
        (void)bytes;
        return false;
    }
};

// Told, on the calling thread, after each batch of chunks reached the
// output, the plaintext bytes done so far (read when encrypting, written when
// decrypting). A status other than Ok stops the operation with that status.
class BatchObserver {
  public:
    virtual ~BatchObserver() = default;
    // Once, before the first batch: the plaintext the payload holds, as far
    // as it is known by then (0 when it is not).
    virtual void payloadExpected(std::uint64_t /*plaintextBytes*/) {}
    virtual EngineStatus batchDone(std::uint64_t plaintextBytes) = 0;
};

// A sink that can overwrite bytes it already took; encryption reserves the
// header's place and fills it in once the key is wrapped.
class PatchableSink : public ByteSink {
  public:
    virtual EngineStatus patch(std::uint64_t offset, const unsigned char* data, std::size_t n) = 0;
};

// A sink that takes its bytes in order only, where a patchable one is asked
// for by a writer that never patches it (the header written first).
class AppendOnlySink final : public PatchableSink {
  public:
    explicit AppendOnlySink(ByteSink& out) : out_(out) {}
    EngineStatus write(const unsigned char* data, std::size_t n) override {
        return out_.write(data, n);
    }
    EngineStatus patch(std::uint64_t, const unsigned char*, std::size_t) override {
        return EngineStatus::Internal;
    }

  private:
    ByteSink& out_;
};

// Reads ahead from a source in large blocks; gives the line-oriented parsers
// direct access to the buffered bytes. Large reads bypass the buffer.
class BufferedSource {
  public:
    BufferedSource(ByteSource& source, std::size_t capacity);

    // Buffered bytes not yet consumed.
    std::span<const unsigned char> available() const {
        return {buffer_.data() + begin_, end_ - begin_};
    }
    void consume(std::size_t n) { begin_ += n; }
    // Reads until at least `want` bytes are buffered (want <= capacity) or the
    // source ends. Ok even when fewer arrived at the end.
    EngineStatus fill(std::size_t want);
    bool atEnd() const { return eof_ && begin_ == end_; }

    // Reads n bytes unless the source ends first; bytes tells how many came.
    ReadResult readFull(unsigned char* out, std::size_t n);
    // Total bytes taken from the underlying source.
    std::uint64_t sourceBytes() const { return sourceBytes_; }

  private:
    ByteSource& source_;
    UnzeroedBytes buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool eof_ = false;
    std::uint64_t sourceBytes_ = 0;
};

// Adapter: a BufferedSource read as a plain source.
class BufferedAsSource : public ByteSource {
  public:
    explicit BufferedAsSource(BufferedSource& in) : in_(in) {}
    ReadResult read(unsigned char* buffer, std::size_t n) override {
        return in_.readFull(buffer, n);
    }

  private:
    BufferedSource& in_;
};

// Memory-backed ends, for tests and in-memory callers. A source that hands
// out at most maxRead bytes per read (to test short reads) is a stream; one
// without that limit is also positional.
class MemorySource : public ByteSource {
  public:
    explicit MemorySource(std::span<const unsigned char> data, std::size_t maxRead = SIZE_MAX)
        : data_(data), maxRead_(maxRead) {}
    ReadResult read(unsigned char* buffer, std::size_t n) override;
    std::optional<std::uint64_t> positionalSize() const override;
    ReadResult readAt(std::uint64_t offset, unsigned char* buffer, std::size_t n) override;

  private:
    std::span<const unsigned char> data_;
    std::size_t pos_ = 0;
    std::size_t maxRead_;
};

class MemorySink : public PatchableSink {
  public:
    EngineStatus write(const unsigned char* data, std::size_t n) override;
    EngineStatus patch(std::uint64_t offset, const unsigned char* data, std::size_t n) override;
    std::vector<unsigned char>& bytes() { return bytes_; }

  private:
    std::vector<unsigned char> bytes_;
};

// Counts what passes through to another sink.
class CountingSink : public PatchableSink {
  public:
    explicit CountingSink(PatchableSink& next) : next_(next) {}
    EngineStatus write(const unsigned char* data, std::size_t n) override;
    EngineStatus patch(std::uint64_t offset, const unsigned char* data, std::size_t n) override {
        return next_.patch(offset, data, n);
    }
    std::uint64_t written() const { return written_; }

  private:
    PatchableSink& next_;
    std::uint64_t written_ = 0;
};

}  // namespace tavrin::age
