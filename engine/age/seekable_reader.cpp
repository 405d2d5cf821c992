/*
 * Gives random access to the plaintext of a binary age file. open() parses the header in order
 * through InOrder, works out the chunk layout from the file's size and authenticates the last
 * chunk; readAt() then maps plaintext offsets to chunks, which load() reads by position and
 * decrypts into plain_. loaded_ names the chunk that plain_ holds, so it is cleared before plain_
 * is overwritten. Reads share that one buffer and must not run at the same time.
 */
#include "age/seekable_reader.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "age/age_armor.h"
#include "age/age_payload.h"

namespace tavrin::age {
namespace {

// The source read in order from its start, through its positional reads.
class InOrder final : public ByteSource {
  public:
    explicit InOrder(ByteSource& source) : source_(source) {}
    ReadResult read(unsigned char* buffer, std::size_t n) override {
        const ReadResult r = source_.readAt(at_, buffer, n);
        at_ += r.bytes;
        return r;
    }

  private:
    ByteSource& source_;
    std::uint64_t at_ = 0;
};

std::string ChunkName(std::uint64_t counter) {
    return "chunk " + std::to_string(counter) + " (counting from 0)";
}

}  // namespace

SeekableReader::~SeekableReader() {
    if (!plain_.empty()) sodium_memzero(plain_.data(), plain_.size());
}

// Records the sentence but leaves the cipher and layout alone, so a failed read does not close the
// reader, unlike StreamDecryptor::fail().
EngineStatus SeekableReader::fail(EngineStatus status, std::string why) {
    failure_ = std::move(why);
    return status;
}

EngineStatus SeekableReader::open(const FileKeyUnwrapper& unwrap) {
    if (!StartSodium()) return fail(EngineStatus::Internal, "the crypto library did not start");
    const auto size = source_.positionalSize();
    if (!size) return fail(EngineStatus::BadArgument, "the source is not seekable");
    InOrder inOrder(source_);
    BufferedSource in(inOrder, 64 * 1024);
    bool armored = false;
    if (EngineStatus s = DetectArmor(in, armored); s != EngineStatus::Ok) {
        return fail(s, "the source could not be read");
    }
    if (armored) {
        // Chunk offsets count binary bytes, which do not match file positions once the bytes are
        // base64 in lines.
        return fail(EngineStatus::NotSeekable,
                    "the file is ASCII-armored; random access needs the binary form");
    }
    Header header;
    SecureBuffer fileKey;
    std::string why;
    if (EngineStatus s = OpenHeader(in, unwrap, header, fileKey, why); s != EngineStatus::Ok) {
        return fail(s, why);
    }
    std::array<unsigned char, kPayloadNonceSize> nonce;
    const ReadResult r = in.readFull(nonce.data(), nonce.size());
    if (r.status != EngineStatus::Ok) return fail(r.status, "the payload could not be read");
    if (r.bytes != nonce.size()) {
        return fail(EngineStatus::PayloadTruncated, "the file ends after its header");
    }
    // The buffer reads ahead of the parser, so the first chunk starts at the bytes fetched less
    // those still unconsumed.
    chunksAt_ = in.sourceBytes() - in.available().size();
    // Keeps the subtraction below from wrapping and makes chunks_ at least 1, so chunks_ - 1 is
    // valid.
    if (chunksAt_ >= *size) {
        return fail(EngineStatus::PayloadTruncated, "the file ends before its first chunk");
    }
    const std::uint64_t sealed = *size - chunksAt_;
    // Rounds up, so the last chunk holds 1 to kSealedChunkSize bytes. With sealed chunks of 65552
    // bytes, 65652 bytes give 2 chunks, the last of 100, and 131104 give 2 full ones.
    chunks_ = (sealed + kSealedChunkSize - 1) / kSealedChunkSize;
    lastSealed_ = sealed - (chunks_ - 1) * kSealedChunkSize;
    if (EngineStatus s = StartPayloadCipher(fileKey.bytes(), nonce, ChunkDirection::Open, cipher_);
        s != EngineStatus::Ok) {
        return fail(s, "no memory for the payload's cipher");
    }
    sealed_.resize(kSealedChunkSize);
    plain_.resize(kChunkSize);
    // The last chunk proves where the plaintext ends.
    if (EngineStatus s = load(chunks_ - 1); s != EngineStatus::Ok) return s;
    // Computed only after load(), which refuses a last chunk shorter than its tag; otherwise the
    // subtraction could wrap.
    plaintextSize_ = (chunks_ - 1) * kChunkSize + (lastSealed_ - kTagSize);
    return EngineStatus::Ok;
}

EngineStatus SeekableReader::load(std::uint64_t chunk) {
    if (loaded_ == chunk) return EngineStatus::Ok;
    loaded_.reset();
    const bool last = chunk + 1 == chunks_;
    const std::size_t n = last ? static_cast<std::size_t>(lastSealed_) : kSealedChunkSize;
    // An empty last chunk is allowed only as the sole chunk, for an empty payload.
    if (n < kTagSize || (last && n == kTagSize && chunks_ > 1)) {
        return fail(EngineStatus::PayloadTruncated,
                    "the file ends inside its last chunk, " + ChunkName(chunk));
    }
    if (EngineStatus s =
            ReadExactlyAt(source_, chunksAt_ + chunk * kSealedChunkSize, sealed_.data(), n);
        s != EngineStatus::Ok) {
        return fail(s, "reading " + ChunkName(chunk) + " failed");
    }
    // The nonce carries the chunk's number and last mark, so a file cut at a chunk boundary fails
    // here: its new final chunk was sealed as a middle one.
    if (!cipher_->open(sealed_.data(), n, ChunkNonceFor(chunk, last), plain_.data())) {
        return fail(EngineStatus::PayloadTampered,
                    ChunkName(chunk) + " of the payload was altered (its tag does not verify)" +
                        (last ? ", or the file was cut or extended" : ""));
    }
    loaded_ = chunk;
    return EngineStatus::Ok;
}

EngineStatus SeekableReader::readAt(std::uint64_t offset, unsigned char* out, std::size_t n,
                                    std::size_t& done) {
    done = 0;
    if (!cipher_) return fail(EngineStatus::StreamClosed, "the file was not opened");
    // On an error, done still counts the bytes copied from earlier chunks.
    while (done < n && offset + done < plaintextSize_) {
        const std::uint64_t at = offset + done;
        const std::uint64_t chunk = at / kChunkSize;
        if (EngineStatus s = load(chunk); s != EngineStatus::Ok) return s;
        const std::size_t within = static_cast<std::size_t>(at % kChunkSize);
        const std::size_t chunkLen =
            chunk + 1 == chunks_ ? static_cast<std::size_t>(lastSealed_ - kTagSize) : kChunkSize;
        // Stops at the chunk's end: 20 bytes at offset 65530 take 6 from chunk 0 and, if the file
        // goes on, 14 from chunk 1.
        const std::size_t take = std::min(n - done, chunkLen - within);
        std::memcpy(out + done, plain_.data() + within, take);
        done += take;
    }
    return EngineStatus::Ok;
}

}  // namespace tavrin::age
