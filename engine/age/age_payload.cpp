#include "age_payload.h"

#include <sodium.h>

#include <algorithm>

#include "age_hkdf.h"
#include "age_pipeline.h"

namespace tavrin::age {
namespace {

using Nonce = unsigned char[crypto_aead_chacha20poly1305_IETF_NPUBBYTES];

void ChunkNonce(std::uint64_t counter, bool last, Nonce nonce) {
    for (int i = 10; i >= 0; --i) {
        nonce[i] = static_cast<unsigned char>(counter);
        counter >>= 8;
    }
    nonce[11] = last ? 1 : 0;
}

// The pipeline moves batches of chunks: one hand-over, one read and one write
// per batch instead of per 64 KiB chunk keeps the threads' synchronisation and
// the system calls off the critical path.
constexpr std::size_t kBatchChunks = 16;

bool OpenChunk(const unsigned char* sealed, std::size_t sealedLen, unsigned char* plain,
               std::size_t& plainLen, std::uint64_t counter, bool last, const unsigned char* key) {
    Nonce nonce;
    ChunkNonce(counter, last, nonce);
    unsigned long long len = 0;
    if (crypto_aead_chacha20poly1305_ietf_decrypt(plain, &len, nullptr, sealed, sealedLen, nullptr,
                                                  0, nonce, key) != 0) {
        return false;
    }
    plainLen = static_cast<std::size_t>(len);
    return true;
}

// What a worker found in a batch of sealed chunks, in ChunkSlot::outcome: every
// chunk opened and the stream goes on, the batch ends with the last chunk, or
// the (negative) status of the first chunk that failed. The plaintext of the
// chunks before a failed one is in slot.out all the same.
constexpr int kAllOpen = 0;
constexpr int kEndsWithLast = 1;

// Positional input: the producer only marks out batch `slot.index` of the
// range (batchBytes each) and the worker that takes it reads it. Returns
// whether a batch was marked; `finished` when it reaches the end.
bool MarkBatch(const PayloadInput& input, std::size_t batchBytes, ChunkSlot& slot, bool& finished) {
    const std::uint64_t total = input.end - input.begin;
    const std::uint64_t at = slot.index * batchBytes;
    if (at > total || (at == total && at > 0)) return false;
    slot.inLen = static_cast<std::size_t>(std::min<std::uint64_t>(batchBytes, total - at));
    finished = at + slot.inLen == total;
    return true;
}

// The worker's read of a marked batch (nothing to do for a stream input).
EngineStatus LoadBatch(const PayloadInput& input, std::size_t batchBytes, ChunkSlot& slot) {
    if (input.positional == nullptr || slot.inLen == 0) return EngineStatus::Ok;
    return ReadExactlyAt(*input.positional, input.begin + slot.index * batchBytes, slot.in.data(),
                         slot.inLen);
}

}  // namespace

EngineStatus DerivePayloadKey(std::span<const unsigned char> fileKey,
                              std::span<const unsigned char, kPayloadNonceSize> nonce,
                              SecureBuffer& payloadKey) {
    payloadKey = SecureBuffer::TryAllocate(crypto_aead_chacha20poly1305_IETF_KEYBYTES);
    if (payloadKey.empty()) return EngineStatus::OutOfMemory;
    HkdfSha256(fileKey, nonce, "payload", payloadKey.bytes());
    return EngineStatus::Ok;
}

EngineStatus EncryptPayloadChunks(const PayloadInput& input, ByteSink& out,
                                  std::span<const unsigned char> payloadKey, unsigned workers,
                                  std::uint64_t& plaintextBytes) {
    plaintextBytes = 0;
    const unsigned char* key = payloadKey.data();
    constexpr std::size_t kWant = kBatchChunks * kChunkSize;
    ChunkPipelineSteps steps;
    steps.produce = [&](ChunkSlot& slot, bool& produced, bool& finished) {
        if (input.positional != nullptr) {
            // An empty input still makes one batch: the empty last chunk.
            produced = MarkBatch(input, kWant, slot, finished);
            slot.last = finished;
            return EngineStatus::Ok;
        }
        BufferedSource& plain = *input.stream;
        const std::size_t want = kWant;
        const ReadResult r = plain.readFull(slot.in.data(), want);
        if (r.status != EngineStatus::Ok) return r.status;
        slot.inLen = r.bytes;
        if (r.bytes == want) {
            // A full chunk is the last one only when nothing follows it.
            const EngineStatus s = plain.fill(1);
            if (s != EngineStatus::Ok) return s;
            slot.last = plain.atEnd();
        } else {
            slot.last = true;
        }
        produced = true;
        finished = slot.last;
        return EngineStatus::Ok;
    };
    steps.work = [key, &input](ChunkSlot& slot) {
        if (EngineStatus s = LoadBatch(input, kWant, slot); s != EngineStatus::Ok) {
            slot.outcome = ToInt(s);
            return;
        }
        // An empty input still gives one (empty, last) chunk.
        const std::size_t chunks =
            std::max<std::size_t>(1, (slot.inLen + kChunkSize - 1) / kChunkSize);
        std::size_t outLen = 0;
        for (std::size_t c = 0; c < chunks; ++c) {
            const std::size_t at = c * kChunkSize;
            const std::size_t n = std::min(kChunkSize, slot.inLen - at);
            Nonce nonce;
            ChunkNonce(slot.index * kBatchChunks + c, slot.last && c + 1 == chunks, nonce);
            unsigned long long len = 0;
            crypto_aead_chacha20poly1305_ietf_encrypt(slot.out.data() + outLen, &len,
                                                      slot.in.data() + at, n, nullptr, 0, nullptr,
                                                      nonce, key);
            outLen += static_cast<std::size_t>(len);
        }
        slot.outLen = outLen;
    };
    steps.consume = [&](ChunkSlot& slot, bool, EngineStatus, bool& complete) {
        if (slot.outcome < 0) return static_cast<EngineStatus>(slot.outcome);
        const EngineStatus s = out.write(slot.out.data(), slot.outLen);
        if (s != EngineStatus::Ok) return s;
        plaintextBytes += slot.inLen;
        complete = slot.last;
        return EngineStatus::Ok;
    };
    steps.incomplete = EngineStatus::Internal;
    return RunChunkPipeline(steps, workers, kWant, kBatchChunks * kSealedChunkSize);
}

EngineStatus DecryptPayloadChunks(const PayloadInput& input, ByteSink& out,
                                  std::span<const unsigned char> payloadKey, unsigned workers,
                                  std::uint64_t& plaintextBytes) {
    plaintextBytes = 0;
    const unsigned char* key = payloadKey.data();
    constexpr std::size_t kWant = kBatchChunks * kSealedChunkSize;
    ChunkPipelineSteps steps;
    steps.produce = [&](ChunkSlot& slot, bool& produced, bool& finished) {
        if (input.positional != nullptr) {
            // Nothing after the nonce marks no batch at all: truncated.
            produced = MarkBatch(input, kWant, slot, finished) && slot.inLen > 0;
            slot.last = finished;
            return EngineStatus::Ok;
        }
        BufferedSource& sealed = *input.stream;
        const std::size_t want = kWant;
        const ReadResult r = sealed.readFull(slot.in.data(), want);
        if (r.status != EngineStatus::Ok) return r.status;
        slot.inLen = r.bytes;
        produced = r.bytes > 0;
        // A short batch can only be the last; whether a full chunk is the last
        // is decided by its tag, and what follows it is checked in order.
        slot.last = r.bytes < want;
        finished = slot.last;
        return EngineStatus::Ok;
    };
    steps.work = [key, &input](ChunkSlot& slot) {
        if (EngineStatus s = LoadBatch(input, kWant, slot); s != EngineStatus::Ok) {
            slot.outLen = 0;
            slot.outcome = ToInt(s);
            return;
        }
        int outcome = kAllOpen;
        std::size_t outLen = 0;
        for (std::size_t at = 0; at < slot.inLen && outcome == kAllOpen; at += kSealedChunkSize) {
            const std::size_t n = std::min(kSealedChunkSize, slot.inLen - at);
            const std::uint64_t counter = slot.index * kBatchChunks + at / kSealedChunkSize;
            const unsigned char* sealedChunk = slot.in.data() + at;
            unsigned char* plainChunk = slot.out.data() + outLen;
            std::size_t len = 0;
            bool last = false;
            bool opened = false;
            if (n < kTagSize) {
                outcome = ToInt(EngineStatus::PayloadTruncated);
                break;
            }
            if (n == kSealedChunkSize) {
                opened = OpenChunk(sealedChunk, n, plainChunk, len, counter, false, key);
            }
            if (!opened) {  // a short chunk can only be the last one
                opened = last = OpenChunk(sealedChunk, n, plainChunk, len, counter, true, key);
            }
            if (!opened || (last && len == 0 && counter > 0)) {
                // Bad tag; or an empty last chunk, which only an empty payload has.
                outcome = ToInt(EngineStatus::PayloadTampered);
                break;
            }
            outLen += len;
            if (last) {
                // Data after the last chunk inside the batch.
                outcome =
                    at + n == slot.inLen ? kEndsWithLast : ToInt(EngineStatus::PayloadTampered);
            }
        }
        slot.outLen = outLen;
        slot.outcome = outcome;
    };
    steps.consume = [&](ChunkSlot& slot, bool hasNext, EngineStatus producerStatus,
                        bool& complete) {
        // Verified chunks are released even when a later one fails.
        if (slot.outLen > 0) {
            const EngineStatus s = out.write(slot.out.data(), slot.outLen);
            if (s != EngineStatus::Ok) return s;
            plaintextBytes += slot.outLen;
        }
        if (slot.outcome < 0) return static_cast<EngineStatus>(slot.outcome);
        if (slot.outcome == kEndsWithLast) {
            if (hasNext) return EngineStatus::PayloadTampered;  // data after the last chunk
            if (producerStatus != EngineStatus::Ok) return producerStatus;
            complete = true;
            return EngineStatus::Ok;
        }
        if (!hasNext) {
            return producerStatus != EngineStatus::Ok ? producerStatus
                                                      : EngineStatus::PayloadTruncated;
        }
        return EngineStatus::Ok;
    };
    steps.incomplete = EngineStatus::PayloadTruncated;
    return RunChunkPipeline(steps, workers, kWant, kBatchChunks * kChunkSize);
}

}  // namespace tavrin::age
