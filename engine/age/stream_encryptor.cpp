/*
 * Encrypts a byte stream into an age file, optionally armored, and computes the size of such a
 * file in advance. start() makes the file key and writes the header and nonce; write() gathers
 * plaintext in chunk_ and seals it chunk by chunk; finish() seals what is left as the last chunk.
 * Output goes through out_, which is the caller's sink or the armor writer in front of it. Without
 * finish() the file has no last chunk and does not decrypt to its end. Errors are final: failed()
 * wipes chunk_ and drops the cipher.
 */
#include "age/stream_encryptor.h"

#include <sodium.h>

#include <algorithm>
#include <array>

#include "age/age_payload.h"

namespace tavrin::age {
namespace {

// The caller's sink as the armor writer's, which never patches here.
class AppendOnly final : public PatchableSink {
  public:
    explicit AppendOnly(ByteSink& out) : out_(out) {}
    EngineStatus write(const unsigned char* data, std::size_t n) override {
        return out_.write(data, n);
    }
    EngineStatus patch(std::uint64_t, const unsigned char*, std::size_t) override {
        // Returns an error so that an unexpected patch is reported rather than silently lost.
        return EngineStatus::Internal;
    }

  private:
    ByteSink& out_;
};

// Sums and products that report a result past 64 bits instead of wrapping.
bool Add(std::uint64_t& sum, std::uint64_t term) {
    // On overflow the builtin still stores the wrapped value, so sum is meaningless after a false
    // result.
    return !__builtin_add_overflow(sum, term, &sum);
}
bool Multiply(std::uint64_t& product, std::uint64_t factor) {
    return !__builtin_mul_overflow(product, factor, &product);
}

std::optional<std::uint64_t> ArmoredSize(std::uint64_t binary) {
    // Each started group of 3 bytes takes 4 characters: 100 bytes make 34 groups and 136
    // characters. Dividing first avoids the wrap that adding 2 before the division could cause.
    std::uint64_t base64 = binary / 3 + (binary % 3 != 0);
    const std::uint64_t lines = binary / kArmorLineBytes + (binary % kArmorLineBytes != 0);
    // Each line adds a newline, and so do the begin and end markers.
    if (!Multiply(base64, 4) || !Add(base64, lines) ||
        !Add(base64, kArmorBegin.size() + 1 + kArmorEnd.size() + 1)) {
        return std::nullopt;
    }
    return base64;
}

}  // namespace

std::optional<std::uint64_t> EncryptedFileSize(std::uint64_t headerBytes, std::uint64_t plaintext,
                                               bool armored) {
    // An empty file still has one chunk, holding just a tag. 65536 bytes need one tag and 65537
    // need two, which matches how write() and finish() split the data.
    std::uint64_t tags =
        std::max<std::uint64_t>(1, plaintext / kChunkSize + (plaintext % kChunkSize != 0));
    std::uint64_t binary = headerBytes;
    if (!Multiply(tags, kTagSize) || !Add(binary, kPayloadNonceSize) || !Add(binary, plaintext) ||
        !Add(binary, tags)) {
        return std::nullopt;
    }
    return armored ? ArmoredSize(binary) : binary;
}

std::uint64_t HeaderSize(const std::vector<Stanza>& shapes) {
    // The MAC's encoded length does not depend on its value, so zeros measure the same as a real
    // one.
    const unsigned char zeroMac[kMacSize] = {};
    return CompleteHeader(FormatHeaderForMac(shapes), zeroMac).size();
}

StreamEncryptor::~StreamEncryptor() {
    if (!chunk_.empty()) sodium_memzero(chunk_.data(), chunk_.size());
}

EngineStatus StreamEncryptor::failed(EngineStatus status) {
    state_ = State::Failed;
    cipher_.reset();
    if (!chunk_.empty()) sodium_memzero(chunk_.data(), chunk_.size());
    return status;
}

EngineStatus StreamEncryptor::writeHeader(const FileKeyWrapper& wrap, SecureBuffer& fileKey) {
    std::vector<Stanza> stanzas;
    if (EngineStatus s = wrap(fileKey.bytes(), stanzas); s != EngineStatus::Ok) return s;
    // With no stanza nobody could recover the file key.
    if (stanzas.empty()) return EngineStatus::BadArgument;
    const std::string macInput = FormatHeaderForMac(stanzas);
    unsigned char mac[kMacSize];
    if (!ComputeHeaderMac(fileKey.bytes(), macInput, mac)) return EngineStatus::OutOfMemory;
    const std::string header = CompleteHeader(macInput, mac);
    return out_->write(reinterpret_cast<const unsigned char*>(header.data()), header.size());
}

EngineStatus StreamEncryptor::start(ByteSink& out, bool armored, const FileKeyWrapper& wrap) {
    if (state_ != State::New) return EngineStatus::StreamClosed;
    if (!StartSodium()) return failed(EngineStatus::Internal);
    out_ = &out;
    if (armored) {
        // The armor writer is built on *binary_, a member declared before armor_ and therefore
        // destroyed after it.
        binary_ = std::make_unique<AppendOnly>(out);
        armor_ = std::make_unique<ArmorWriter>(*binary_, 0);
        if (EngineStatus s = armor_->start(); s != EngineStatus::Ok) return failed(s);
        out_ = armor_.get();
    }
    SecureBuffer fileKey = SecureBuffer::TryAllocate(kFileKeySize);
    if (fileKey.empty()) return failed(EngineStatus::OutOfMemory);
    // Chunk nonces count from 0 in every file, so a fresh random key keeps a pair of key and nonce
    // from repeating.
    randombytes_buf(fileKey.data(), fileKey.size());
    if (EngineStatus s = writeHeader(wrap, fileKey); s != EngineStatus::Ok) return failed(s);
    std::array<unsigned char, kPayloadNonceSize> nonce;
    randombytes_buf(nonce.data(), nonce.size());
    if (EngineStatus s = out_->write(nonce.data(), nonce.size()); s != EngineStatus::Ok) {
        return failed(s);
    }
    if (EngineStatus s = StartPayloadCipher(fileKey.bytes(), nonce, ChunkDirection::Seal, cipher_);
        s != EngineStatus::Ok) {
        return failed(s);
    }
    chunk_.resize(kChunkSize);
    sealed_.resize(kSealedChunkSize);
    state_ = State::Open;
    return EngineStatus::Ok;
}

EngineStatus StreamEncryptor::sealAndWrite(const unsigned char* plain, std::size_t n, bool last) {
    if (!cipher_->seal(plain, n, ChunkNonceFor(counter_, last), sealed_.data())) {
        return EngineStatus::Internal;
    }
    // Advancing after each seal keeps a nonce from being used twice under this key.
    ++counter_;
    return out_->write(sealed_.data(), n + kTagSize);
}

// A full chunk is sealed only once more data arrives: until then it may be
// the last one, whose nonce differs.
EngineStatus StreamEncryptor::write(std::span<const unsigned char> data) {
    if (state_ != State::Open) return EngineStatus::StreamClosed;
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
    // filled_ is 0 here only if nothing was written, since write() empties a full chunk only when
    // more bytes follow. An empty last chunk thus arises just for an empty file, the one case the
    // decryptors accept.
    if (EngineStatus s = sealAndWrite(chunk_.data(), filled_, true); s != EngineStatus::Ok) {
        return failed(s);
    }
    // Must follow the last chunk, whose bytes belong inside the armor that this call ends.
    if (armor_) {
        if (EngineStatus s = armor_->finish(); s != EngineStatus::Ok) return failed(s);
    }
    sodium_memzero(chunk_.data(), chunk_.size());
    cipher_.reset();
    state_ = State::Finished;
    return EngineStatus::Ok;
}

}  // namespace tavrin::age
