#include "age/age_payload.h"

#include <sodium.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <new>

#include "age/age_header.h"
#include "age/age_pipeline.h"
#include "crypto/libcrypto.h"

namespace tavrin::age {

// The chunk cipher.

namespace {

constexpr int kMaxUpdate = std::numeric_limits<int>::max();

}  // namespace

void ChunkCipher::FreeContext::operator()(EVP_CIPHER_CTX* context) const {
    crypto::LoadedLibcrypto().EVP_CIPHER_CTX_free(context);
}

ChunkNonce ChunkNonceFor(std::uint64_t counter, bool last) {
    ChunkNonce nonce;
    for (int i = 10; i >= 0; --i) {
        nonce[i] = static_cast<unsigned char>(counter);
        counter >>= 8;
    }
    nonce[11] = last ? 1 : 0;
    return nonce;
}

ChunkCipher::ChunkCipher(std::span<const unsigned char, kChunkKeySize> key,
                         ChunkDirection direction, ChunkCode code)
    : code_(code) {
    if (code == ChunkCode::Libsodium) {
        std::copy(key.begin(), key.end(), key_.begin());
        return;
    }
    libcrypto_ = crypto::Libcrypto();
    if (libcrypto_ == nullptr) return;
    context_.reset(libcrypto_->EVP_CIPHER_CTX_new());
    if (!context_) return;
    const int encrypt = direction == ChunkDirection::Seal ? 1 : 0;
    if (libcrypto_->EVP_CipherInit_ex(context_.get(), libcrypto_->EVP_chacha20_poly1305(), nullptr,
                                      key.data(), nullptr, encrypt) != 1) {
        context_.reset();
    }
}

ChunkCipher::~ChunkCipher() {
    sodium_memzero(key_.data(), key_.size());
}

bool ChunkCipher::seal(const unsigned char* plain, std::size_t n, const ChunkNonce& nonce,
                       unsigned char* sealed) {
    if (code_ == ChunkCode::Libsodium) {
        // In place too: each block is read before it is written.
        return crypto_aead_chacha20poly1305_ietf_encrypt_detached(sealed, sealed + n, nullptr,
                                                                  plain, n, nullptr, 0, nullptr,
                                                                  nonce.data(), key_.data()) == 0;
    }
    EVP_CIPHER_CTX* ctx = context_.get();
    int written = 0;
    int final = 0;
    if (ctx == nullptr || n > kMaxUpdate) return false;
    const crypto::LibcryptoFunctions& lc = *libcrypto_;
    return lc.EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, nonce.data(), -1) == 1 &&
           lc.EVP_CipherUpdate(ctx, sealed, &written, plain, static_cast<int>(n)) == 1 &&
           lc.EVP_CipherFinal_ex(ctx, sealed + written, &final) == 1 &&
           static_cast<std::size_t>(written + final) == n &&
           lc.EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, kChunkTagSize, sealed + n) == 1;
}

bool ChunkCipher::open(const unsigned char* sealed, std::size_t n, const ChunkNonce& nonce,
                       unsigned char* plain) {
    if (n < kChunkTagSize) return false;
    const std::size_t length = n - kChunkTagSize;
    const bool opened = code_ == ChunkCode::Libsodium
                            ? openWithLibsodium(sealed, length, nonce, plain)
                            : openWithLibcrypto(sealed, length, nonce, plain);
    if (!opened) sodium_memzero(plain, length);
    return opened;
}

bool ChunkCipher::openWithLibsodium(const unsigned char* sealed, std::size_t length,
                                    const ChunkNonce& nonce, unsigned char* plain) const {
    // The tag is verified before a byte is decrypted, so `sealed` may be
    // `plain` itself.
    return crypto_aead_chacha20poly1305_ietf_decrypt_detached(plain, nullptr, sealed, length,
                                                              sealed + length, nullptr, 0,
                                                              nonce.data(), key_.data()) == 0;
}

bool ChunkCipher::openWithLibcrypto(const unsigned char* sealed, std::size_t length,
                                    const ChunkNonce& nonce, unsigned char* plain) {
    EVP_CIPHER_CTX* ctx = context_.get();
    if (ctx == nullptr || length > kMaxUpdate) return false;
    // libcrypto copies the expected tag into the context before decrypting,
    // so opening in place cannot overwrite it.
    auto* tag = const_cast<unsigned char*>(sealed + length);
    int written = 0;
    int final = 0;
    const crypto::LibcryptoFunctions& lc = *libcrypto_;
    return lc.EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, nonce.data(), -1) == 1 &&
           lc.EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_TAG, kChunkTagSize, tag) == 1 &&
           lc.EVP_CipherUpdate(ctx, plain, &written, sealed, static_cast<int>(length)) == 1 &&
           lc.EVP_CipherFinal_ex(ctx, plain + written, &final) == 1 &&
           static_cast<std::size_t>(written + final) == length;
}

// The payload of one file.

namespace {

constexpr std::size_t kPlainBatch = kBatchChunks * kChunkSize;
constexpr std::size_t kSealedBatch = kBatchChunks * kSealedChunkSize;
// Armor lines a batch of sealed bytes touches, at most (partial ones at both
// ends), and their text.
constexpr std::size_t kBatchLines = kSealedBatch / kArmorLineBytes + 2;

enum class ChunkEnd { More, Last };

ChunkNonce NonceFor(std::uint64_t counter, ChunkEnd end) {
    return ChunkNonceFor(counter, end == ChunkEnd::Last);
}

// A payload that is one batch runs on libsodium, a longer one on libcrypto
// (see the file's head).
ChunkCipher CipherFor(const unsigned char* key, ChunkDirection direction, const Batch& batch) {
    const bool whole = batch.index == 0 && batch.end == BatchEnd::Last;
    return ChunkCipher(std::span<const unsigned char, kChunkKeySize>(key, kChunkKeySize), direction,
                       whole ? ChunkCode::Libsodium : ChunkCode::Libcrypto);
}

// Positional input: the producer only marks out batch `batch.index` of the
// range (batchBytes each), which the worker that takes it reads. An empty
// range gives one empty batch or none, as `empty` says.
enum class EmptyRange { NoBatch, OneBatch };

void MarkRange(const PayloadInput& input, std::size_t batchBytes, EmptyRange empty, Batch& batch,
               Filled& filled) {
    const std::uint64_t total = input.end - input.begin;
    const std::uint64_t at = batch.index * batchBytes;
    const bool none = at > total || (at == total && (at > 0 || empty == EmptyRange::NoBatch));
    if (none) return;
    batch.inLen = static_cast<std::size_t>(std::min<std::uint64_t>(batchBytes, total - at));
    batch.end = at + batch.inLen == total ? BatchEnd::Last : BatchEnd::More;
    filled = Filled::Batch;
}

// A positional input is read by the worker chunk by chunk, each just before
// it is sealed or opened, into a chunk of scratch memory of the worker's own
// (the allocator hands the same thread the same block again), so that the
// kernel's copy and then the cipher find it in the core's cache. Reading each
// batch whole into its slot, which the threads pass round, made that copy up
// to three times as slow on a processor with 512 KiB of cache a core.
class ChunkReader {
  public:
    ChunkReader(const PayloadInput& input, std::size_t batchBytes)
        : input_(input), batchBytes_(batchBytes) {}
    ~ChunkReader() {
        if (scratch_) sodium_memzero(scratch_.get(), kSealedChunkSize);
    }
    ChunkReader(const ChunkReader&) = delete;
    ChunkReader& operator=(const ChunkReader&) = delete;

    // The n bytes at `at` of the batch: read now from a positional input, or
    // where the producer put them.
    EngineStatus bytes(const Batch& batch, std::size_t at, std::size_t n,
                       const unsigned char*& bytes) {
        if (input_.positional == nullptr) {
            bytes = batch.in.data() + at;
            return EngineStatus::Ok;
        }
        if (!scratch_) {
            scratch_.reset(new (std::nothrow) unsigned char[kSealedChunkSize]);
            if (!scratch_) return EngineStatus::OutOfMemory;
        }
        bytes = scratch_.get();
        if (n == 0) return EngineStatus::Ok;
        return ReadExactlyAt(*input_.positional, input_.begin + batch.index * batchBytes_ + at,
                             scratch_.get(), n);
    }

  private:
    const PayloadInput& input_;
    std::size_t batchBytes_;
    std::unique_ptr<unsigned char[]> scratch_;
};

// Bytes that canonical padded base64 text of this length decodes to.
std::size_t DecodedLength(const unsigned char* text, std::size_t length) {
    std::size_t padding = 0;
    if (length % 4 == 0 && length > 0 && text[length - 1] == '=') {
        padding = text[length - 2] == '=' ? 2 : 1;
    }
    return length / 4 * 3 - padding;
}

// Encryption: plaintext batches in, sealed chunks out, in order; as binary
// or as armor lines the workers encode.
class PayloadSealer final : public BatchJob {
  public:
    PayloadSealer(const PayloadInput& in, const PayloadOutput& out, const PayloadRun& run)
        : in_(in), out_(out), key_(run.key.data()), observer_(run.observer) {}

    EngineStatus fill(Batch& batch, Filled& filled) override;
    void process(Batch& batch) override;
    EngineStatus drain(Batch& batch, const Following& next, Drained& drained) override;
    EngineStatus incomplete() const override { return EngineStatus::Internal; }
    std::uint64_t plaintextBytes() const { return plaintext_; }

  private:
    EngineStatus sealChunks(Batch& batch) const;
    void encodeLines(Batch& batch) const;
    EngineStatus writeArmored(const Batch& batch);

    const PayloadInput in_;
    const PayloadOutput out_;
    const unsigned char* key_;
    BatchObserver* observer_;
    std::uint64_t plaintext_ = 0;
};

EngineStatus PayloadSealer::fill(Batch& batch, Filled& filled) {
    if (in_.positional != nullptr) {
        MarkRange(in_, kPlainBatch, EmptyRange::OneBatch, batch, filled);
        return EngineStatus::Ok;
    }
    BufferedSource& plain = *in_.stream;
    const ReadResult r = plain.readFull(batch.in.data(), kPlainBatch);
    if (r.status != EngineStatus::Ok) return r.status;
    batch.inLen = r.bytes;
    // A full batch is the last one only when nothing follows it.
    if (EngineStatus s = plain.fill(1); s != EngineStatus::Ok) return s;
    batch.end = r.bytes < kPlainBatch || plain.atEnd() ? BatchEnd::Last : BatchEnd::More;
    filled = Filled::Batch;
    return EngineStatus::Ok;
}

EngineStatus PayloadSealer::sealChunks(Batch& batch) const {
    ChunkCipher cipher = CipherFor(key_, ChunkDirection::Seal, batch);
    if (!cipher.ready()) return EngineStatus::OutOfMemory;
    // An empty input still gives one (empty, last) chunk.
    const std::size_t chunks =
        std::max<std::size_t>(1, (batch.inLen + kChunkSize - 1) / kChunkSize);
    std::size_t outLen = 0;
    ChunkReader reader(in_, kPlainBatch);
    for (std::size_t c = 0; c < chunks; ++c) {
        const std::size_t at = c * kChunkSize;
        const std::size_t n = std::min(kChunkSize, batch.inLen - at);
        const bool last = batch.end == BatchEnd::Last && c + 1 == chunks;
        const ChunkNonce nonce =
            NonceFor(batch.index * kBatchChunks + c, last ? ChunkEnd::Last : ChunkEnd::More);
        const unsigned char* plain = nullptr;
        if (EngineStatus s = reader.bytes(batch, at, n, plain); s != EngineStatus::Ok) {
            return s;
        }
        if (!cipher.seal(plain, n, nonce, batch.out.data() + outLen)) {
            return EngineStatus::Internal;
        }
        outLen += n + kTagSize;
    }
    batch.outLen = outLen;
    return EngineStatus::Ok;
}

// The sealed bytes split where the armor's lines fall: the head completes the
// line the batch before left open, then whole lines, encoded here into
// batch.in (the plaintext is no longer needed), and a tail left open.
void PayloadSealer::encodeLines(Batch& batch) const {
    const std::uint64_t at = out_.at + batch.index * kSealedBatch;
    batch.head = std::min<std::size_t>(batch.outLen,
                                       (kArmorLineBytes - at % kArmorLineBytes) % kArmorLineBytes);
    batch.lines = (batch.outLen - batch.head) / kArmorLineBytes;
    EncodeLines(batch.out.data() + batch.head, batch.lines,
                reinterpret_cast<char*>(batch.in.data()));
}

void PayloadSealer::process(Batch& batch) {
    batch.status = sealChunks(batch);
    if (batch.status == EngineStatus::Ok && out_.armor != nullptr) encodeLines(batch);
}

EngineStatus PayloadSealer::writeArmored(const Batch& batch) {
    ArmorWriter& armor = *out_.armor;
    const unsigned char* sealed = batch.out.data();
    if (EngineStatus s = armor.write(sealed, batch.head); s != EngineStatus::Ok) return s;
    if (batch.lines > 0) {
        const auto* text = reinterpret_cast<const char*>(batch.in.data());
        if (EngineStatus s = armor.writeLines(text, batch.lines); s != EngineStatus::Ok) return s;
    }
    const std::size_t done = batch.head + batch.lines * kArmorLineBytes;
    return armor.write(sealed + done, batch.outLen - done);
}

EngineStatus PayloadSealer::drain(Batch& batch, const Following&, Drained& drained) {
    if (batch.status != EngineStatus::Ok) return batch.status;
    const EngineStatus s = out_.armor != nullptr ? writeArmored(batch)
                                                 : out_.sink->write(batch.out.data(), batch.outLen);
    if (s != EngineStatus::Ok) return s;
    plaintext_ += batch.inLen;
    if (observer_ != nullptr) {
        if (EngineStatus s = observer_->batchDone(plaintext_); s != EngineStatus::Ok) return s;
    }
    drained = batch.end == BatchEnd::Last ? Drained::Complete : Drained::GoOn;
    return EngineStatus::Ok;
}

// Decryption: sealed batches in (bytes, or armor text the workers decode),
// verified plaintext out, in order.
class PayloadOpener final : public BatchJob {
  public:
    PayloadOpener(const PayloadInput& in, ByteSink& out, const PayloadRun& run)
        : in_(in), out_(out), key_(run.key.data()), observer_(run.observer) {}

    EngineStatus fill(Batch& batch, Filled& filled) override;
    void process(Batch& batch) override;
    EngineStatus drain(Batch& batch, const Following& next, Drained& drained) override;
    EngineStatus incomplete() const override { return EngineStatus::Truncated; }
    std::uint64_t plaintextBytes() const { return plaintext_; }
    // What a failed run with this status ran into.
    std::string failure(EngineStatus status) const;

  private:
    EngineStatus fillFromArmor(Batch& batch, Filled& filled);
    EngineStatus load(Batch& batch, std::span<const unsigned char>& sealed) const;
    void openChunks(Batch& batch, std::span<const unsigned char> sealed) const;
    void describe(Batch& batch, std::size_t sealedLength) const;

    const PayloadInput in_;
    ByteSink& out_;
    const unsigned char* key_;
    BatchObserver* observer_;
    std::uint64_t plaintext_ = 0;
    std::uint64_t nextChunk_ = 0;  // the first chunk not yet drained
    std::string failure_;
};

EngineStatus PayloadOpener::fill(Batch& batch, Filled& filled) {
    if (in_.positional != nullptr) {
        // Nothing after the nonce marks no batch at all: truncated.
        MarkRange(in_, kSealedBatch, EmptyRange::NoBatch, batch, filled);
        return EngineStatus::Ok;
    }
    if (in_.armor != nullptr) return fillFromArmor(batch, filled);
    const ReadResult r = in_.stream->readFull(batch.in.data(), kSealedBatch);
    if (r.status != EngineStatus::Ok) return r.status;
    batch.inLen = r.bytes;
    // A short batch can only be the last; whether a full chunk is the last is
    // decided by its tag, and what follows it is checked in order.
    batch.end = r.bytes < kSealedBatch ? BatchEnd::Last : BatchEnd::More;
    filled = r.bytes > 0 ? Filled::Batch : Filled::Nothing;
    return EngineStatus::Ok;
}

// The armor lines that hold batch `batch.index`, cut at line boundaries; the
// line a batch shares with the one before is in both.
EngineStatus PayloadOpener::fillFromArmor(Batch& batch, Filled& filled) {
    const std::uint64_t at = in_.begin + batch.index * kSealedBatch;
    const std::uint64_t first = at / kArmorLineBytes;
    const std::uint64_t end = (at + kSealedBatch + kArmorLineBytes - 1) / kArmorLineBytes;
    ArmorEnd ended = ArmorEnd::NotYet;
    const EngineStatus s = in_.armor->takeText(first, end, reinterpret_cast<char*>(batch.in.data()),
                                               batch.inLen, ended);
    if (s != EngineStatus::Ok) return s;
    batch.skip = static_cast<std::size_t>(at - first * kArmorLineBytes);
    const std::size_t decoded = DecodedLength(batch.in.data(), batch.inLen);
    const std::size_t own = decoded > batch.skip ? decoded - batch.skip : 0;
    // Text that is not even of a base64 length still goes to a worker, which
    // refuses it as armor.
    if (own == 0 && batch.inLen % 4 == 0) return EngineStatus::Ok;
    batch.end = ended == ArmorEnd::Reached && own <= kSealedBatch ? BatchEnd::Last : BatchEnd::More;
    filled = Filled::Batch;
    return EngineStatus::Ok;
}

// The batch's sealed bytes: decoded from armor text in place, or as the
// producer read them; a positional input's are read chunk by chunk later.
EngineStatus PayloadOpener::load(Batch& batch, std::span<const unsigned char>& sealed) const {
    if (in_.positional != nullptr) {
        sealed = {};
        return EngineStatus::Ok;
    }
    if (in_.armor == nullptr) {
        sealed = {batch.in.data(), batch.inLen};
        return EngineStatus::Ok;
    }
    const std::string_view text(reinterpret_cast<const char*>(batch.in.data()), batch.inLen);
    const auto decoded = base64::Decode(text, batch.in.data(), base64::Padding::Required);
    if (!decoded) return EngineStatus::ArmorInvalid;
    const std::size_t own = *decoded > batch.skip ? *decoded - batch.skip : 0;
    sealed = {batch.in.data() + batch.skip, std::min(own, kSealedBatch)};
    return EngineStatus::Ok;
}

// Opens the chunks of one batch, in the manner of age's readChunk: a full
// chunk is tried as a middle chunk, then as the last; a short one can only be
// the last; an empty last chunk only ends an empty payload.
void PayloadOpener::openChunks(Batch& batch, std::span<const unsigned char> sealed) const {
    batch.outLen = 0;
    ChunkCipher cipher = CipherFor(key_, ChunkDirection::Open, batch);
    if (!cipher.ready()) {
        batch.status = EngineStatus::OutOfMemory;
        return;
    }
    ChunkReader reader(in_, kSealedBatch);
    // A positional batch's length was marked by the producer.
    const std::size_t length = in_.positional != nullptr ? batch.inLen : sealed.size();
    for (std::size_t at = 0; at < length; at += kSealedChunkSize) {
        const std::size_t n = std::min(kSealedChunkSize, length - at);
        const std::uint64_t counter = batch.index * kBatchChunks + at / kSealedChunkSize;
        unsigned char* plain = batch.out.data() + batch.outLen;
        if (n < kTagSize) {
            batch.status = EngineStatus::Truncated;
            return;
        }
        const std::size_t len = n - kTagSize;
        const unsigned char* chunk = nullptr;
        if (in_.positional != nullptr) {
            batch.status = reader.bytes(batch, at, n, chunk);
            if (batch.status != EngineStatus::Ok) return;
        } else {
            chunk = sealed.data() + at;
        }
        ChunkEnd end = ChunkEnd::More;
        bool opened = n == kSealedChunkSize && cipher.open(chunk, n, NonceFor(counter, end), plain);
        if (!opened) {
            end = ChunkEnd::Last;
            opened = cipher.open(chunk, n, NonceFor(counter, end), plain);
        }
        if (!opened || (end == ChunkEnd::Last && len == 0 && counter > 0)) {
            batch.status = EngineStatus::PayloadAltered;
            return;
        }
        batch.outLen += len;
        if (end == ChunkEnd::Last) {
            // Data after the last chunk inside the batch.
            if (at + n != length) batch.status = EngineStatus::PayloadAltered;
            batch.outcome = BatchOutcome::EndsWithLast;
            return;
        }
    }
}

// A batch's failure in words. Every chunk before the failed one opened as a
// full middle chunk, so the plaintext tells which chunk failed; a last chunk
// that opened with bytes after it is trailing data, as the stream decryptor
// finds it.
void PayloadOpener::describe(Batch& batch, std::size_t sealedLength) const {
    const std::uint64_t opened = batch.outLen / kChunkSize;
    const std::uint64_t counter = batch.index * kBatchChunks + opened;
    switch (batch.status) {
        case EngineStatus::Truncated:
            batch.failure = ChunkMissing(counter);
            return;
        case EngineStatus::PayloadAltered:
            if (batch.outcome == BatchOutcome::EndsWithLast) {
                batch.status = EngineStatus::TrailingData;
                batch.failure = BytesAfterLastChunk(std::max<std::uint64_t>(counter, 1) - 1);
                return;
            }
            batch.failure =
                ChunkAltered(counter, sealedLength - opened * kSealedChunkSize < kSealedChunkSize);
            return;
        case EngineStatus::ArmorInvalid:
            batch.failure = kArmorMalformed;
            return;
        default:
            return;
    }
}

void PayloadOpener::process(Batch& batch) {
    std::span<const unsigned char> sealed;
    batch.status = load(batch, sealed);
    if (batch.status == EngineStatus::Ok) openChunks(batch, sealed);
    if (batch.status != EngineStatus::Ok) {
        describe(batch, in_.positional != nullptr ? batch.inLen : sealed.size());
    }
}

std::string PayloadOpener::failure(EngineStatus status) const {
    if (!failure_.empty()) return failure_;
    if (status == EngineStatus::Truncated) return ChunkMissing(nextChunk_);
    if (status == EngineStatus::ArmorInvalid) return std::string(kArmorMalformed);
    return {};
}

EngineStatus PayloadOpener::drain(Batch& batch, const Following& next, Drained& drained) {
    // Verified chunks are released even when a later one fails.
    if (batch.outLen > 0) {
        if (EngineStatus s = out_.write(batch.out.data(), batch.outLen); s != EngineStatus::Ok) {
            return s;
        }
        plaintext_ += batch.outLen;
    }
    if (batch.status != EngineStatus::Ok) {
        failure_ = batch.failure;
        return batch.status;
    }
    nextChunk_ = batch.index * kBatchChunks + (batch.outLen + kChunkSize - 1) / kChunkSize;
    if (observer_ != nullptr) {
        if (EngineStatus s = observer_->batchDone(plaintext_); s != EngineStatus::Ok) return s;
    }
    if (batch.outcome == BatchOutcome::EndsWithLast) {
        if (next.more) {
            failure_ = BytesAfterLastChunk(std::max<std::uint64_t>(nextChunk_, 1) - 1);
            return EngineStatus::TrailingData;
        }
        if (next.stopped != EngineStatus::Ok) return next.stopped;
        drained = Drained::Complete;
        return EngineStatus::Ok;
    }
    if (!next.more) {
        return next.stopped != EngineStatus::Ok ? next.stopped : EngineStatus::Truncated;
    }
    return EngineStatus::Ok;
}

}  // namespace

EngineStatus DerivePayloadKey(std::span<const unsigned char> fileKey,
                              std::span<const unsigned char, kPayloadNonceSize> nonce,
                              SecureBuffer& payloadKey) {
    payloadKey = SecureBuffer::TryAllocate(kChunkKeySize);
    if (payloadKey.empty()) return EngineStatus::OutOfMemory;
    HkdfSha256(fileKey, nonce, "payload", payloadKey.bytes());
    return EngineStatus::Ok;
}

EngineStatus StartPayloadCipher(std::span<const unsigned char> payloadKey, ChunkDirection direction,
                                std::optional<ChunkCipher>& cipher) {
    if (payloadKey.size() != kChunkKeySize) return EngineStatus::Internal;
    cipher.emplace(payloadKey.first<kChunkKeySize>(), direction);
    if (!cipher->ready()) {
        cipher.reset();
        return EngineStatus::OutOfMemory;
    }
    return EngineStatus::Ok;
}

EngineStatus SealPayload(const PayloadInput& plain, const PayloadOutput& out, const PayloadRun& run,
                         std::uint64_t& plaintextBytes) {
    PayloadSealer sealer(plain, out, run);
    // A positional input needs no batch of plaintext: its chunks are read
    // into the workers' scratch (ChunkReader). Armor lines are encoded into
    // the input's buffer.
    PipelineShape shape{run.workers, plain.positional != nullptr ? 0 : kPlainBatch, kSealedBatch};
    if (out.armor != nullptr) {
        shape.inCapacity = std::max(shape.inCapacity, kBatchLines * kArmorLineText);
    }
    const EngineStatus s = RunBatches(sealer, shape);
    plaintextBytes = sealer.plaintextBytes();
    return s;
}

EngineStatus OpenPayload(const PayloadInput& sealed, ByteSink& out, const PayloadRun& run,
                         std::uint64_t& plaintextBytes, std::string* why) {
    PayloadOpener opener(sealed, out, run);
    PipelineShape shape{run.workers, sealed.positional != nullptr ? 0 : kSealedBatch, kPlainBatch};
    if (sealed.armor != nullptr) shape.inCapacity = kBatchLines * kArmorColumns;
    const EngineStatus s = RunBatches(opener, shape);
    plaintextBytes = opener.plaintextBytes();
    if (why != nullptr && s != EngineStatus::Ok) *why = opener.failure(s);
    return s;
}

std::string ChunkName(std::uint64_t counter) {
    return "chunk " + std::to_string(counter) + " (counting from 0)";
}

std::string ChunkMissing(std::uint64_t counter) {
    return "the file ends before its last chunk (" + ChunkName(counter) + " is missing)";
}

std::string ChunkAltered(std::uint64_t counter, bool shortChunk) {
    return ChunkName(counter) + " of the payload was altered (its tag does not verify)" +
           (shortChunk ? ", or the file was cut or extended" : "");
}

std::string BytesAfterLastChunk(std::uint64_t lastCounter) {
    return "bytes follow the payload's last chunk, " + ChunkName(lastCounter);
}

}  // namespace tavrin::age
