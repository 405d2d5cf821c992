// ChaCha20-Poly1305 (RFC 8439, no associated data) for the payload's chunks,
// from libcrypto: its assembly (AVX2, AVX-512) seals several times faster per
// core than libsodium's portable code (see docs/performance.md). Only the
// chunks use it; every other primitive stays libsodium's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include <openssl/types.h>

namespace tavrin::age {

inline constexpr std::size_t kChunkKeySize = 32;
inline constexpr std::size_t kChunkNonceSize = 12;
inline constexpr std::size_t kChunkTagSize = 16;
using ChunkNonce = std::array<unsigned char, kChunkNonceSize>;

enum class ChunkDirection { Seal, Open };

// The nonce of payload chunk `counter`: the counter as 11 big-endian bytes,
// then 1 for the last chunk, else 0.
ChunkNonce ChunkNonceFor(std::uint64_t counter, bool last);

// One key, one direction, one thread: the libcrypto context is keyed once and
// takes a new nonce per chunk. libcrypto keeps its own copy of the key and
// wipes it when the context is freed.
class ChunkCipher {
  public:
    ChunkCipher(std::span<const unsigned char, kChunkKeySize> key, ChunkDirection direction);
    // False when libcrypto could not make the context (out of memory).
    bool ready() const { return context_ != nullptr; }

    // Seals n bytes into `sealed`: n bytes of ciphertext, then the tag.
    // `sealed` may be `plain` itself. False only if libcrypto fails.
    bool seal(const unsigned char* plain, std::size_t n, const ChunkNonce& nonce,
              unsigned char* sealed);
    // Opens n sealed bytes (n >= kChunkTagSize) into n - kChunkTagSize bytes of
    // `plain`, which may be `sealed` itself. False on a bad tag; `plain` is
    // then wiped, so no unverified byte is left in it.
    bool open(const unsigned char* sealed, std::size_t n, const ChunkNonce& nonce,
              unsigned char* plain);

  private:
    struct FreeContext {
        void operator()(EVP_CIPHER_CTX* context) const;
    };
    std::unique_ptr<EVP_CIPHER_CTX, FreeContext> context_;
};

}  // namespace tavrin::age
