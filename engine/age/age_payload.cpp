#include "age_payload.h"

#include <sodium.h>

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

enum Outcome : int { kFailed = 0, kNotLast = 1, kLast = 2 };

bool OpenChunk(ChunkSlot& slot, const unsigned char* key, bool last) {
    Nonce nonce;
    ChunkNonce(slot.index, last, nonce);
    unsigned long long len = 0;
    if (crypto_aead_chacha20poly1305_ietf_decrypt(slot.out.data(), &len, nullptr, slot.in.data(),
                                                  slot.inLen, nullptr, 0, nonce, key) != 0) {
        return false;
    }
    slot.outLen = static_cast<std::size_t>(len);
    return true;
}

}  // namespace

EngineStatus DerivePayloadKey(std::span<const unsigned char> fileKey,
                              std::span<const unsigned char, kPayloadNonceSize> nonce,
                              SecretBytes& payloadKey) {
    payloadKey = SecretBytes(crypto_aead_chacha20poly1305_IETF_KEYBYTES);
    if (!payloadKey.valid()) return EngineStatus::OutOfMemory;
    HkdfSha256(fileKey, nonce, "payload", payloadKey.span());
    return EngineStatus::Ok;
}

EngineStatus EncryptPayloadChunks(BufferedSource& plain, ByteSink& out,
                                  std::span<const unsigned char> payloadKey, unsigned workers,
                                  std::uint64_t& plaintextBytes) {
    plaintextBytes = 0;
    const unsigned char* key = payloadKey.data();
    ChunkPipelineSteps steps;
    steps.produce = [&](ChunkSlot& slot, bool& produced, bool& finished) {
        const ReadResult r = plain.readFull(slot.in.data(), kChunkSize);
        if (r.status != EngineStatus::Ok) return r.status;
        slot.inLen = r.bytes;
        if (r.bytes == kChunkSize) {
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
    steps.work = [key](ChunkSlot& slot) {
        Nonce nonce;
        ChunkNonce(slot.index, slot.last, nonce);
        unsigned long long len = 0;
        crypto_aead_chacha20poly1305_ietf_encrypt(slot.out.data(), &len, slot.in.data(), slot.inLen,
                                                  nullptr, 0, nullptr, nonce, key);
        slot.outLen = static_cast<std::size_t>(len);
    };
    steps.consume = [&](ChunkSlot& slot, bool, EngineStatus, bool& complete) {
        const EngineStatus s = out.write(slot.out.data(), slot.outLen);
        if (s != EngineStatus::Ok) return s;
        plaintextBytes += slot.inLen;
        complete = slot.last;
        return EngineStatus::Ok;
    };
    steps.incomplete = EngineStatus::Internal;
    return RunChunkPipeline(steps, workers, kChunkSize, kSealedChunkSize);
}

EngineStatus DecryptPayloadChunks(BufferedSource& sealed, ByteSink& out,
                                  std::span<const unsigned char> payloadKey, unsigned workers,
                                  std::uint64_t& plaintextBytes) {
    plaintextBytes = 0;
    const unsigned char* key = payloadKey.data();
    ChunkPipelineSteps steps;
    steps.produce = [&](ChunkSlot& slot, bool& produced, bool& finished) {
        const ReadResult r = sealed.readFull(slot.in.data(), kSealedChunkSize);
        if (r.status != EngineStatus::Ok) return r.status;
        slot.inLen = r.bytes;
        produced = r.bytes > 0;
        // A short chunk can only be the last; whether a full one is last is
        // decided by its tag, and what follows it is checked in order.
        slot.last = r.bytes < kSealedChunkSize;
        finished = slot.last;
        return EngineStatus::Ok;
    };
    steps.work = [key](ChunkSlot& slot) {
        if (slot.inLen < kTagSize) {
            slot.outcome = kFailed;
        } else if (slot.last) {
            slot.outcome = OpenChunk(slot, key, true) ? kLast : kFailed;
        } else if (OpenChunk(slot, key, false)) {
            slot.outcome = kNotLast;
        } else {
            slot.outcome = OpenChunk(slot, key, true) ? kLast : kFailed;
        }
    };
    steps.consume = [&](ChunkSlot& slot, bool hasNext, EngineStatus producerStatus,
                        bool& complete) {
        if (slot.outcome == kFailed) {
            return slot.inLen < kTagSize ? EngineStatus::PayloadTruncated
                                         : EngineStatus::PayloadTampered;
        }
        // Only an empty payload may end in an empty chunk.
        if (slot.outcome == kLast && slot.outLen == 0 && slot.index > 0) {
            return EngineStatus::PayloadTampered;
        }
        const EngineStatus s = out.write(slot.out.data(), slot.outLen);
        if (s != EngineStatus::Ok) return s;
        plaintextBytes += slot.outLen;
        if (slot.outcome == kLast) {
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
    return RunChunkPipeline(steps, workers, kSealedChunkSize, kChunkSize);
}

}  // namespace tavrin::age
