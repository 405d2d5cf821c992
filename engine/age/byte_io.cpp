#include "age/byte_io.h"

#include <algorithm>
#include <cstring>

namespace tavrin::age {

BufferedSource::BufferedSource(ByteSource& source, std::size_t capacity)
    : source_(source), buffer_(capacity) {}

EngineStatus BufferedSource::fill(std::size_t want) {
    want = std::min(want, buffer_.size());
    if (end_ - begin_ >= want || eof_) return EngineStatus::Ok;
    // Unread bytes move to the front to make room: with capacity 8, begin_ 5, end_ 8 and want 6,
    // three bytes move and a read may bring five more. Spans taken from available() earlier are
    // stale after this.
    if (begin_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    while (end_ < want) {
        const ReadResult r = source_.read(buffer_.data() + end_, buffer_.size() - end_);
        if (r.status != EngineStatus::Ok) return r.status;
        if (r.bytes == 0) {
            eof_ = true;
            break;
        }
        end_ += r.bytes;
        sourceBytes_ += r.bytes;
    }
    return EngineStatus::Ok;
}

// What is left of a read once the buffer is drained goes straight into the
// caller's memory from this size on: beside that many bytes a call to the
// source costs little, and a trip through the buffer would copy each of them
// a second time. (With only reads of a whole buffer or more going straight,
// a stream of 64 KiB chunks after a header read ahead into a 64 KiB buffer
// would go through the buffer for thousands of chunks.)
constexpr std::size_t kStraightRead = 4096;

ReadResult BufferedSource::readFull(unsigned char* out, std::size_t n) {
    std::size_t done = std::min(n, end_ - begin_);
    std::memcpy(out, buffer_.data() + begin_, done);
    begin_ += done;
    while (done < n && !eof_) {
        const std::size_t rest = n - done;
        if (rest >= std::min(buffer_.size(), kStraightRead)) {
            const ReadResult r = source_.read(out + done, rest);
            if (r.status != EngineStatus::Ok) return {r.status, done};
            if (r.bytes == 0) {
                eof_ = true;
                break;
            }
            done += r.bytes;
            sourceBytes_ += r.bytes;
            continue;
        }
        const EngineStatus s = fill(rest);
        if (s != EngineStatus::Ok) return {s, done};
        const std::size_t take = std::min(rest, end_ - begin_);
        std::memcpy(out + done, buffer_.data() + begin_, take);
        begin_ += take;
        done += take;
    }
    return {EngineStatus::Ok, done};
}

ReadResult ByteSource::readAt(std::uint64_t, unsigned char*, std::size_t) {
    return {EngineStatus::Internal, 0};  // not a positional source
}

EngineStatus ReadExactlyAt(ByteSource& source, std::uint64_t offset, unsigned char* buffer,
                           std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        const ReadResult r = source.readAt(offset + done, buffer + done, n - done);
        if (r.status != EngineStatus::Ok) return r.status;
        if (r.bytes == 0) return EngineStatus::Io;  // shrank since its size was taken
        done += r.bytes;
    }
    return EngineStatus::Ok;
}

std::optional<std::uint64_t> MemorySource::positionalSize() const {
    // readAt ignores maxRead_, so giving a size here would let a reader get round the limit.
    if (maxRead_ != SIZE_MAX) return std::nullopt;
    return data_.size();
}

ReadResult MemorySource::readAt(std::uint64_t offset, unsigned char* buffer, std::size_t n) {
    if (offset >= data_.size()) return {EngineStatus::Ok, 0};
    const std::size_t take = std::min<std::uint64_t>(n, data_.size() - offset);
    std::memcpy(buffer, data_.data() + offset, take);
    return {EngineStatus::Ok, take};
}

ReadResult MemorySource::read(unsigned char* buffer, std::size_t n) {
    // At the end pos_ equals the size, so take is 0 and the result reads as end of input.
    const std::size_t take = std::min({n, data_.size() - pos_, maxRead_});
    if (take > 0) std::memcpy(buffer, data_.data() + pos_, take);
    pos_ += take;
    return {EngineStatus::Ok, take};
}

EngineStatus MemorySink::write(const unsigned char* data, std::size_t n) {
    bytes_.insert(bytes_.end(), data, data + n);
    return EngineStatus::Ok;
}

EngineStatus MemorySink::patch(std::uint64_t offset, const unsigned char* data, std::size_t n) {
    // Subtracting avoids a sum that could wrap: with 10 bytes held, offset 8 and n 3, 3 > 2 is
    // refused. A patch never grows the sink.
    if (offset > bytes_.size() || n > bytes_.size() - offset) return EngineStatus::Internal;
    std::memcpy(bytes_.data() + offset, data, n);
    return EngineStatus::Ok;
}

EngineStatus CountingSink::write(const unsigned char* data, std::size_t n) {
    const EngineStatus s = next_.write(data, n);
    // Only writes the next sink accepted count; patches replace bytes already counted.
    if (s == EngineStatus::Ok) written_ += n;
    return s;
}

}  // namespace tavrin::age
