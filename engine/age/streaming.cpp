/*
 * Seals and opens an age payload chunk by chunk, with one chunk-sized plaintext buffer per object.
 * A chunk's nonce comes from its number and a last-chunk flag, so a chunk out of its place, or a
 * middle chunk posing as the end, does not verify. start() or open() must succeed first: it sets
 * up the cipher and sizes the buffers the later calls rely on. In the two stream classes a state
 * field gates the calls, and a failure after that gate ends the stream for good; the random-access
 * reader keeps its cipher, so another read can be tried.
 */
#include "age/streaming.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace tavrin::age {

// The encryptor.

StreamEncryptor::~StreamEncryptor() {
    // The buffer is empty until start() sizes it. sodium_memzero is used because a compiler may
    // drop a plain memset on memory about to be freed.
    if (!chunk_.empty()) sodium_memzero(chunk_.data(), chunk_.size());
}

// Callers return through here on an error, so later write() and finish() calls get StreamClosed
// and no chunk can follow a gap in the output.
EngineStatus StreamEncryptor::failed(EngineStatus status) {
    state_ = State::Failed;
    cipher_.reset();
    if (!chunk_.empty()) sodium_memzero(chunk_.data(), chunk_.size());
    return status;
}

EngineStatus StreamEncryptor::start(ByteSink& out, bool armored,
                                    std::span<const Recipient* const> recipients) {
    if (state_ != State::New) return EngineStatus::StreamClosed;
    // file_ writes through inOrder_, and out_ below points at a sink obtained from file_. Both
    // members must therefore stay in place while the stream is open; inOrder_ is declared first,
    // so it is destroyed after file_.
    inOrder_.emplace(out);
    file_.emplace(*inOrder_, armored);
    if (EngineStatus s = file_->start(recipients, HeaderTiming::First); s != EngineStatus::Ok) {
        return failed(s);
    }
    if (EngineStatus s = StartPayloadCipher(file_->payloadKey(), ChunkDirection::Seal, cipher_);
        s != EngineStatus::Ok) {
        return failed(s);
    }
    out_ = &file_->sink();
    chunk_.resize(kChunkSize);
    sealed_.resize(kSealedChunkSize);
    state_ = State::Open;
    return EngineStatus::Ok;
}

EngineStatus StreamEncryptor::sealAndWrite(const unsigned char* plain, std::size_t n, bool last) {
    if (!cipher_->seal(plain, n, ChunkNonceFor(counter_, last), sealed_.data())) {
        return EngineStatus::Internal;
    }
    // The counter moves on before the write, whose failure ends the stream in the callers, so no
    // nonce is used for two chunks.
    ++counter_;
    // The last chunk may be short, so the length follows n and not the buffer's size.
    return out_->write(sealed_.data(), n + kTagSize);
}

// A full chunk is sealed only once more data arrives: until then it may be
// the last one, whose nonce differs.
EngineStatus StreamEncryptor::write(std::span<const unsigned char> data) {
    if (state_ != State::Open) return EngineStatus::StreamClosed;
    // Two whole chunks written into an empty buffer take both paths: the first is sealed straight
    // from `data`, the second is no longer followed by anything, so it is copied and waits with
    // filled_ == kChunkSize for more data or finish().
    while (!data.empty()) {
        if (filled_ == kChunkSize) {
            if (EngineStatus s = sealAndWrite(chunk_.data(), kChunkSize, false);
                s != EngineStatus::Ok) {
                return failed(s);
            }
            filled_ = 0;
        }
        // Whole chunks with more after them go straight from the caller's bytes.
        if (filled_ == 0 && data.size() > kChunkSize) {
            if (EngineStatus s = sealAndWrite(data.data(), kChunkSize, false);
                s != EngineStatus::Ok) {
                return failed(s);
            }
            data = data.subspan(kChunkSize);
            plaintext_ += kChunkSize;
            continue;
        }
        const std::size_t take = std::min(kChunkSize - filled_, data.size());
        std::copy_n(data.data(), take, chunk_.data() + filled_);
        filled_ += take;
        plaintext_ += take;
        data = data.subspan(take);
    }
    return EngineStatus::Ok;
}

EngineStatus StreamEncryptor::finish() {
    if (state_ != State::Open) return EngineStatus::StreamClosed;
    // filled_ is 0 here only when nothing was written, because write() empties the buffer only
    // when it has more bytes to put in. An empty last chunk thus never follows another chunk,
    // which the decryptor would refuse.
    if (EngineStatus s = sealAndWrite(chunk_.data(), filled_, true); s != EngineStatus::Ok) {
        return failed(s);
    }
    // The file is finished after the last chunk has gone through its sink, since this may still
    // write what closes the armor.
    if (EngineStatus s = file_->finish(); s != EngineStatus::Ok) return failed(s);
    sodium_memzero(chunk_.data(), chunk_.size());
    cipher_.reset();
    state_ = State::Finished;
    return EngineStatus::Ok;
}

// The decryptor.

namespace {

// Why reading on after the header failed: the armor around the payload, or
// the source itself.
std::string ReadFailure(EngineStatus status, const char* what) {
    if (status == EngineStatus::ArmorInvalid) return std::string(kArmorMalformed);
    return std::string(what) + " could not be read";
}

}  // namespace

StreamDecryptor::~StreamDecryptor() {
    if (!plain_.empty()) sodium_memzero(plain_.data(), plain_.size());
}

// Setting both positions to 0 drops verified bytes not yet handed out, and the Failed state makes
// later reads return StreamClosed while failure_ keeps the sentence.
EngineStatus StreamDecryptor::fail(EngineStatus status, std::string why) {
    state_ = State::Failed;
    failure_ = std::move(why);
    cipher_.reset();
    if (!plain_.empty()) sodium_memzero(plain_.data(), plain_.size());
    plainAt_ = plainLen_ = 0;
    return status;
}

EngineStatus StreamDecryptor::start(const FileKeyUnwrapper& unwrap) {
    if (state_ != State::New) return EngineStatus::StreamClosed;
    SecureBuffer payloadKey;
    OpeningFailure failure;
    if (EngineStatus s = OpenPayloadKey(input_, unwrap, payloadKey, failure);
        s != EngineStatus::Ok) {
        return fail(s, failure.why);
    }
    if (EngineStatus s = StartPayloadCipher(payloadKey.bytes(), ChunkDirection::Open, cipher_);
        s != EngineStatus::Ok) {
        return fail(s, "no memory for the payload's cipher");
    }
    sealed_.resize(kSealedChunkSize);
    plain_.resize(kChunkSize);
    state_ = State::Open;
    return EngineStatus::Ok;
}

// Opens the next chunk into `plain`, which has room for a whole chunk's
// plaintext (the decryptor's own buffer, or the caller's), in the manner of
// age: a full chunk is tried as a middle chunk, then as the last; a short one
// can only be the last; an empty last chunk only ends an empty payload. A
// chunk that fails leaves nothing of its unverified plaintext in `plain`.
EngineStatus StreamDecryptor::nextChunk(unsigned char* plain, std::size_t& opened) {
    BufferedSource& in = input_.file();
    const ReadResult r = in.readFull(sealed_.data(), kSealedChunkSize);
    if (r.status != EngineStatus::Ok) return fail(r.status, ReadFailure(r.status, "the payload"));
    const std::size_t n = r.bytes;
    // Too short to hold even a tag. A file cut exactly between two chunks arrives here with n = 0,
    // because read() stops asking once a last chunk has verified.
    if (n < kTagSize) {
        return fail(EngineStatus::Truncated, ChunkMissing(counter_));
    }
    // A short chunk settles the question by its size; a full one does not, as the last chunk may
    // be full too, so its nonce has to decide.
    bool last = n < kSealedChunkSize;
    bool verified =
        !last && cipher_->open(sealed_.data(), n, ChunkNonceFor(counter_, false), plain);
    if (!verified) {
        last = true;
        verified = cipher_->open(sealed_.data(), n, ChunkNonceFor(counter_, true), plain);
    }
    if (!verified || (n == kTagSize && counter_ > 0)) {
        // A short chunk is where the file ends, which may have moved.
        return fail(EngineStatus::PayloadAltered, ChunkAltered(counter_, n < kSealedChunkSize));
    }
    // State moves only after verification. The subtraction below cannot wrap, since n is at least
    // kTagSize here.
    lastSeen_ = last;
    ++counter_;
    opened = n - kTagSize;
    return EngineStatus::Ok;
}

// Nothing may follow the last chunk. Its plaintext is handed out before this
// is checked, as it verified; the stream then fails instead of ending.
EngineStatus StreamDecryptor::checkEnd() {
    BufferedSource& in = input_.file();
    // End of input shows only after an attempt to read, so one byte is asked for before atEnd() is
    // consulted.
    if (EngineStatus s = in.fill(1); s != EngineStatus::Ok) {
        return fail(s, ReadFailure(s, "the end of the file"));
    }
    if (!in.atEnd()) {
        // counter_ already stands one past the last chunk: after a one-chunk payload it is 1 and
        // the message names chunk 0.
        return fail(EngineStatus::TrailingData, BytesAfterLastChunk(counter_ - 1));
    }
    return EngineStatus::Ok;
}

EngineStatus StreamDecryptor::read(unsigned char* buffer, std::size_t capacity,
                                   std::size_t& length) {
    length = 0;
    // Reading again after the end is allowed and gives length 0 each time.
    if (state_ == State::Ended) return EngineStatus::Ok;
    if (state_ != State::Open) return EngineStatus::StreamClosed;
    while (length < capacity) {
        if (plainAt_ == plainLen_) {
            if (lastSeen_) {
                if (length > 0) break;  // the last chunk's bytes first
                if (EngineStatus s = checkEnd(); s != EngineStatus::Ok) return s;
                state_ = State::Ended;
                break;
            }
            // This also means a chunk failure is reported with `length` 0, never together with
            // good bytes, and that a direct open below starts at the front of the caller's buffer.
            // With a capacity of 100000, one call returns 65536 bytes and stops here.
            if (length > 0) break;  // hand out what is verified before reading on
            // Room for a whole chunk: opened straight into the caller's buffer.
            const bool direct = capacity >= kChunkSize;
            std::size_t opened = 0;
            if (EngineStatus s = nextChunk(direct ? buffer : plain_.data(), opened);
                s != EngineStatus::Ok) {
                return s;
            }
            plainAt_ = 0;
            // After a direct open plain_ holds nothing, so its length is 0 and the next pass sees
            // the buffer as used up.
            plainLen_ = direct ? 0 : opened;
            if (direct) length = opened;
            continue;
        }
        // With a capacity of 1000, a full chunk is handed out in 66 reads: 65 of 1000 bytes and
        // one of 536, as a read does not run on into the next chunk.
        const std::size_t take = std::min(capacity - length, plainLen_ - plainAt_);
        std::memcpy(buffer + length, plain_.data() + plainAt_, take);
        plainAt_ += take;
        length += take;
    }
    return EngineStatus::Ok;
}

// The random-access reader.

namespace {

// The source read in order from its start, through its positional reads.
class InOrder final : public ByteSource {
  public:
    explicit InOrder(ByteSource& source) : source_(source) {}
    ReadResult read(unsigned char* buffer, std::size_t n) override {
        const ReadResult r = source_.readAt(at_, buffer, n);
        // Advancing by the bytes actually delivered lets a short read continue where it stopped.
        at_ += r.bytes;
        return r;
    }

  private:
    ByteSource& source_;
    std::uint64_t at_ = 0;
};

}  // namespace

SeekableReader::~SeekableReader() {
    if (!plain_.empty()) sodium_memzero(plain_.data(), plain_.size());
}

EngineStatus SeekableReader::fail(EngineStatus status, std::string why) {
    failure_ = std::move(why);
    return status;
}

// Runs in a fixed order: size, header, payload key, chunk layout, then the last chunk. The layout
// is plain arithmetic on the file's size and proves nothing until that chunk verifies.
EngineStatus SeekableReader::open(const FileKeyUnwrapper& unwrap) {
    const auto size = source_.positionalSize();
    if (!size) return fail(EngineStatus::BadArgument, "the source is not seekable");
    InOrder inOrder(source_);
    AgeInput input(inOrder);
    SecureBuffer payloadKey;
    OpeningFailure failure;
    if (EngineStatus s = input.start(); s != EngineStatus::Ok) {
        return fail(s, "the source could not be read");
    }
    // Armor is refused before the unwrapper runs, so no key work is spent on a file that cannot be
    // used here.
    if (input.armored()) {
        return fail(EngineStatus::NotSeekable,
                    "the file is ASCII-armored; random access needs the binary form");
    }
    if (EngineStatus s =
            OpenPayloadKey(input, unwrap, payloadKey, failure, EngineStatus::Truncated);
        s != EngineStatus::Ok) {
        return fail(s, failure.why);
    }
    // The buffered input may have read past the header; consumed() leaves out those waiting bytes,
    // which gives the true offset of the first chunk.
    chunksAt_ = input.consumed();
    if (chunksAt_ >= *size) {
        return fail(EngineStatus::Truncated, "the file ends before its first chunk");
    }
    const std::uint64_t sealed = *size - chunksAt_;
    // Rounds up, so the last chunk holds between 1 and kSealedChunkSize bytes. Two full sealed
    // chunks plus 100 bytes give chunks_ = 3 and lastSealed_ = 100; exactly two full ones give 2
    // and a full last chunk.
    chunks_ = (sealed + kSealedChunkSize - 1) / kSealedChunkSize;
    lastSealed_ = sealed - (chunks_ - 1) * kSealedChunkSize;
    if (EngineStatus s = StartPayloadCipher(payloadKey.bytes(), ChunkDirection::Open, cipher_);
        s != EngineStatus::Ok) {
        return fail(s, "no memory for the payload's cipher");
    }
    sealed_.resize(kSealedChunkSize);
    plain_.resize(kChunkSize);
    // The last chunk proves where the plaintext ends.
    if (EngineStatus s = load(chunks_ - 1); s != EngineStatus::Ok) return s;
    // load() has refused a last chunk shorter than a tag, so this cannot wrap. Two full chunks and
    // a last one with 10 bytes of plaintext give 2 * 65536 + 10 = 131082.
    plaintextSize_ = (chunks_ - 1) * kChunkSize + (lastSealed_ - kTagSize);
    return EngineStatus::Ok;
}

EngineStatus SeekableReader::load(std::uint64_t chunk) {
    if (loaded_ == chunk) return EngineStatus::Ok;
    // Forgotten before plain_ is overwritten, so that after a failed read or open the buffer is
    // not taken for a chunk it no longer holds.
    loaded_.reset();
    // The flag goes into the nonce, which is how a shortened file is noticed: cut from three
    // chunks to two full ones, it has chunk 1 opened as the last, though it was sealed as a middle
    // one, and that fails.
    const bool last = chunk + 1 == chunks_;
    const std::size_t n = last ? static_cast<std::size_t>(lastSealed_) : kSealedChunkSize;
    // An empty last chunk is valid only as the sole chunk, the same rule the stream decryptor
    // keeps.
    if (n < kTagSize || (last && n == kTagSize && chunks_ > 1)) {
        return fail(EngineStatus::Truncated,
                    "the file ends inside its last chunk, " + ChunkName(chunk));
    }
    if (EngineStatus s =
            ReadExactlyAt(source_, chunksAt_ + chunk * kSealedChunkSize, sealed_.data(), n);
        s != EngineStatus::Ok) {
        return fail(s, "reading " + ChunkName(chunk) + " failed");
    }
    if (!cipher_->open(sealed_.data(), n, ChunkNonceFor(chunk, last), plain_.data())) {
        return fail(EngineStatus::PayloadAltered, ChunkAltered(chunk, last));
    }
    loaded_ = chunk;
    return EngineStatus::Ok;
}

EngineStatus SeekableReader::readAt(std::uint64_t offset, unsigned char* out, std::size_t n,
                                    std::size_t& done) {
    done = 0;
    if (!cipher_) return fail(EngineStatus::StreamClosed, "the file was not opened");
    // Reaching the end is not an error: the caller sees it as `done` smaller than n. For offset
    // 65530 and n = 10, the first pass copies 6 bytes from chunk 0 and the second 4 from the start
    // of chunk 1.
    while (done < n && offset + done < plaintextSize_) {
        const std::uint64_t at = offset + done;
        const std::uint64_t chunk = at / kChunkSize;
        // On failure `done` still counts the verified bytes copied from earlier chunks.
        if (EngineStatus s = load(chunk); s != EngineStatus::Ok) return s;
        const std::size_t within = static_cast<std::size_t>(at % kChunkSize);
        const std::size_t chunkLen =
            chunk + 1 == chunks_ ? static_cast<std::size_t>(lastSealed_ - kTagSize) : kChunkSize;
        // The loop condition keeps `at` inside the plaintext, so `within` is below chunkLen and
        // each pass copies at least one byte.
        const std::size_t take = std::min(n - done, chunkLen - within);
        std::memcpy(out + done, plain_.data() + within, take);
        done += take;
    }
    return EngineStatus::Ok;
}

}  // namespace tavrin::age
