// The age payload: a 16-byte nonce, then STREAM over 64 KiB chunks with
// ChaCha20-Poly1305 under HKDF(file key, nonce, "payload"). Chunk nonce: the
// chunk counter as 11 big-endian bytes, then 1 for the last chunk, else 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "age_stream.h"
#include "secure_buffer.h"
#include "sodium_start.h"

namespace tavrin::age {

inline constexpr std::size_t kPayloadNonceSize = 16;
inline constexpr std::size_t kChunkSize = 64 * 1024;
inline constexpr std::size_t kTagSize = 16;
inline constexpr std::size_t kSealedChunkSize = kChunkSize + kTagSize;

// payloadKey (32 bytes) = HKDF-SHA-256(fileKey, nonce, "payload").
EngineStatus DerivePayloadKey(std::span<const unsigned char> fileKey,
                              std::span<const unsigned char, kPayloadNonceSize> nonce,
                              SecureBuffer& payloadKey);

// Where the chunks come from: read in order from a buffered source by one
// thread, or the bytes [begin, end) of a positional source, which the workers
// read themselves, each its own batch in one positional read, so the copying
// out of the page cache is spread over them instead of bounding the pipeline.
struct PayloadInput {
    BufferedSource* stream = nullptr;
    ByteSource* positional = nullptr;
    std::uint64_t begin = 0;
    std::uint64_t end = 0;

    static PayloadInput Stream(BufferedSource& in) { return {&in, nullptr, 0, 0}; }
    static PayloadInput Range(ByteSource& in, std::uint64_t begin, std::uint64_t end) {
        return {nullptr, &in, begin, end};
    }
};

// Encrypts all of the input as the chunks of one payload (the nonce is the
// caller's). An empty input gives one empty last chunk.
EngineStatus EncryptPayloadChunks(const PayloadInput& plain, ByteSink& out,
                                  std::span<const unsigned char> payloadKey, unsigned workers,
                                  std::uint64_t& plaintextBytes);

// Decrypts the chunks that follow the nonce. Writes a chunk's plaintext only
// after its tag verified, in order. Fails on a bad tag, a missing last chunk,
// an empty last chunk after others, or any data after the last chunk.
EngineStatus DecryptPayloadChunks(const PayloadInput& sealed, ByteSink& out,
                                  std::span<const unsigned char> payloadKey, unsigned workers,
                                  std::uint64_t& plaintextBytes);

}  // namespace tavrin::age
