/*
 * Decrypts an age file, armored or binary, from a source read once from front to back. start()
 * detects the armor, has OpenHeader() recover and check the file key, and sets up the payload
 * cipher; read() then drains plain_, calling nextChunk() when it is used up and checkEnd() after
 * the last chunk. plainAt_ and plainLen_ bound the plaintext not yet handed out, and counter_
 * numbers the next chunk. A failure is final: fail() wipes the plaintext and later reads return
 * StreamClosed.
 */
#include "age/stream_decryptor.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "age/age_payload.h"

namespace tavrin::age {
namespace {

constexpr std::size_t kRawBuffer = 64 * 1024;
constexpr std::size_t kFileBuffer = 64 * 1024;

std::string ChunkName(std::uint64_t counter) {
    return "chunk " + std::to_string(counter) + " (counting from 0)";
}

// Why reading on after the header failed: the armor around the payload, or
// the source itself.
std::string ReadFailure(EngineStatus status, const char* what) {
    if (status == EngineStatus::ArmorInvalid) return "the file's ASCII armor is malformed";
    return std::string(what) + " could not be read";
}

}  // namespace

AgeInput::AgeInput(ByteSource& source)
    : raw_(source, kRawBuffer), armor_(raw_), rawAsSource_(raw_) {}

EngineStatus AgeInput::start() {
    if (EngineStatus s = DetectArmor(raw_, armored_); s != EngineStatus::Ok) return s;
    // The cast gives both branches the common type ByteSource&. file() and consumed() dereference
    // in_, so they are valid only once this has run.
    in_.emplace(armored_ ? static_cast<ByteSource&>(armor_) : rawAsSource_, kFileBuffer);
    return EngineStatus::Ok;
}

// Also used by SeekableReader. Checking the MAC takes the file key, so the unwrapper necessarily
// sees a header not yet authenticated, and after a MAC failure fileKey may hold a key that the
// caller must not use.
EngineStatus OpenHeader(BufferedSource& in, const FileKeyUnwrapper& unwrap, Header& header,
                        SecureBuffer& fileKey, std::string& why) {
    if (EngineStatus s = ReadHeader(in, header); s != EngineStatus::Ok) {
        why = "the input is not an age file (its header does not parse)";
        if (s == EngineStatus::UnsupportedVersion) why = "the file is of a newer age version";
        if (s == EngineStatus::ArmorInvalid) why = "the file's ASCII armor is malformed";
        return s;
    }
    if (EngineStatus s = unwrap(header, fileKey, why); s != EngineStatus::Ok) return s;
    if (EngineStatus s = VerifyHeaderMac(header, fileKey.bytes()); s != EngineStatus::Ok) {
        why = "the header's MAC does not verify: the header was altered";
        return s;
    }
    return EngineStatus::Ok;
}

StreamDecryptor::~StreamDecryptor() {
    if (!plain_.empty()) sodium_memzero(plain_.data(), plain_.size());
}

EngineStatus StreamDecryptor::fail(EngineStatus status, std::string why) {
    state_ = State::Failed;
    failure_ = std::move(why);
    cipher_.reset();
    if (!plain_.empty()) sodium_memzero(plain_.data(), plain_.size());
    plainAt_ = plainLen_ = 0;
    return status;
}

EngineStatus StreamDecryptor::start(const FileKeyUnwrapper& unwrap) {
    // A second start() is refused without touching the state, so it cannot disturb a stream
    // already open.
    if (state_ != State::New) return EngineStatus::StreamClosed;
    if (!StartSodium()) return fail(EngineStatus::Internal, "the crypto library did not start");
    if (EngineStatus s = input_.start(); s != EngineStatus::Ok) {
        return fail(s, "the input could not be read");
    }
    Header header;
    SecureBuffer fileKey;
    std::string why;
    if (EngineStatus s = OpenHeader(input_.file(), unwrap, header, fileKey, why);
        s != EngineStatus::Ok) {
        return fail(s, why);
    }
    std::array<unsigned char, kPayloadNonceSize> nonce;
    const ReadResult r = input_.file().readFull(nonce.data(), nonce.size());
    if (r.status != EngineStatus::Ok) return fail(r.status, ReadFailure(r.status, "the payload"));
    if (r.bytes != nonce.size()) {
        return fail(EngineStatus::NotAgeFile, "the file ends before its payload's nonce");
    }
    if (EngineStatus s = StartPayloadCipher(fileKey.bytes(), nonce, ChunkDirection::Open, cipher_);
        s != EngineStatus::Ok) {
        return fail(s, "no memory for the payload's cipher");
    }
    sealed_.resize(kSealedChunkSize);
    plain_.resize(kChunkSize);
    state_ = State::Open;
    return EngineStatus::Ok;
}

// Opens the next chunk in the manner of age: a full chunk is tried as a
// middle chunk, then as the last; a short one can only be the last; an empty
// last chunk only ends an empty payload.
EngineStatus StreamDecryptor::nextChunk() {
    BufferedSource& in = input_.file();
    // A short count with an Ok status means the input ended, so a size below kSealedChunkSize
    // marks the final chunk.
    const ReadResult r = in.readFull(sealed_.data(), kSealedChunkSize);
    if (r.status != EngineStatus::Ok) return fail(r.status, ReadFailure(r.status, "the payload"));
    const std::size_t n = r.bytes;
    // Also catches 0 bytes: a file cut exactly after a middle chunk has no chunk marked last.
    if (n < kTagSize) {
        return fail(EngineStatus::PayloadTruncated,
                    "the file ends before its last chunk (" + ChunkName(counter_) + " is missing)");
    }
    bool last = n < kSealedChunkSize;
    bool opened =
        !last && cipher_->open(sealed_.data(), n, ChunkNonceFor(counter_, false), plain_.data());
    // A plaintext of exactly 65536 bytes fills its only chunk, so a full chunk that fails as a
    // middle one gets a second try with the last-chunk nonce.
    if (!opened) {
        last = true;
        opened = cipher_->open(sealed_.data(), n, ChunkNonceFor(counter_, true), plain_.data());
    }
    if (!opened || (n == kTagSize && counter_ > 0)) {
        // A short chunk is where the file ends, which may have moved.
        return fail(EngineStatus::PayloadTampered,
                    ChunkName(counter_) + " of the payload was altered (its tag does not verify)" +
                        (n < kSealedChunkSize ? ", or the file was cut or extended" : ""));
    }
    lastSeen_ = last;
    ++counter_;
    plainAt_ = 0;
    // With 16-byte tags, 100 sealed bytes give 84 of plaintext; a lone tag gives 0, and read()
    // then goes straight on to checkEnd().
    plainLen_ = n - kTagSize;
    return EngineStatus::Ok;
}

// Nothing may follow the last chunk. Its plaintext is handed out before this
// is checked, as it verified; the stream then fails instead of ending.
EngineStatus StreamDecryptor::checkEnd() {
    BufferedSource& in = input_.file();
    // A short last chunk already ran into the end, but a full one may have bytes right behind it,
    // so one more byte is asked for.
    if (EngineStatus s = in.fill(1); s != EngineStatus::Ok) {
        return fail(s, ReadFailure(s, "the end of the file"));
    }
    if (!in.atEnd()) {
        // nextChunk() has already advanced counter_, so the last chunk's number is one less.
        return fail(EngineStatus::TrailingData,
                    "bytes follow the payload's last chunk, " + ChunkName(counter_ - 1));
    }
    return EngineStatus::Ok;
}

EngineStatus StreamDecryptor::read(unsigned char* buffer, std::size_t capacity,
                                   std::size_t& length) {
    length = 0;
    if (state_ == State::Ended) return EngineStatus::Ok;
    if (state_ != State::Open) return EngineStatus::StreamClosed;
    // The capacity must be above 0: with 0 the loop is skipped and the result looks like the
    // authenticated end.
    while (length < capacity) {
        if (plainAt_ == plainLen_) {
            if (lastSeen_) {
                if (length > 0) break;  // the last chunk's bytes first
                if (EngineStatus s = checkEnd(); s != EngineStatus::Ok) return s;
                state_ = State::Ended;
                break;
            }
            // One call returns bytes of one chunk at most: a capacity of 100000 gets 65536 from a
            // full chunk, and the next call opens the following one. A failure there cannot take
            // back bytes already verified.
            if (length > 0) break;  // hand out what is verified before reading on
            if (EngineStatus s = nextChunk(); s != EngineStatus::Ok) return s;
            continue;
        }
        const std::size_t take = std::min(capacity - length, plainLen_ - plainAt_);
        std::memcpy(buffer + length, plain_.data() + plainAt_, take);
        plainAt_ += take;
        length += take;
    }
    return EngineStatus::Ok;
}

}  // namespace tavrin::age
