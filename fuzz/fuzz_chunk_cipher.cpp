// Differential fuzzing of the payload's ChaCha20-Poly1305, on each of its
// codes (libcrypto's and libsodium's), against libsodium's reference calls.
// The first 32 bytes are the key, the next 12 the nonce, the rest a message.
// The message is sealed by both, which must agree, and opened back; then the
// message itself is opened as if sealed, and both must give the same verdict
// (and, if they accept it, the same bytes).
#include <sodium.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "age/age_payload.h"

using namespace tavrin::age;

namespace {

bool SodiumOpen(const unsigned char* sealed, std::size_t n, const ChunkNonce& nonce,
                const unsigned char* key, unsigned char* plain) {
    unsigned long long length = 0;
    return crypto_aead_chacha20poly1305_ietf_decrypt(plain, &length, nullptr, sealed, n, nullptr, 0,
                                                     nonce.data(), key) == 0;
}

// One code against libsodium's reference calls, as the file's head says.
void CheckCode(ChunkCode code, const std::array<unsigned char, kChunkKeySize>& key,
               const ChunkNonce& nonce, const unsigned char* message, std::size_t n,
               const std::vector<unsigned char>& expected) {
    ChunkCipher sealer(key, ChunkDirection::Seal, code);
    std::vector<unsigned char> sealed(n + kChunkTagSize);
    if (!sealer.seal(message, n, nonce, sealed.data()) || sealed != expected) abort();

    ChunkCipher opener(key, ChunkDirection::Open, code);
    std::vector<unsigned char> opened(n);
    if (!opener.open(sealed.data(), sealed.size(), nonce, opened.data())) abort();
    if (n > 0 && std::memcmp(opened.data(), message, n) != 0) abort();

    if (n < kChunkTagSize) return;
    std::vector<unsigned char> ours(n - kChunkTagSize), theirs(n - kChunkTagSize);
    const bool weOpen = opener.open(message, n, nonce, ours.data());
    if (weOpen != SodiumOpen(message, n, nonce, key.data(), theirs.data())) abort();
    if (weOpen && ours != theirs) abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (sodium_init() < 0) abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kChunkKeySize + kChunkNonceSize) return 0;
    std::array<unsigned char, kChunkKeySize> key;
    std::memcpy(key.data(), data, key.size());
    ChunkNonce nonce;
    std::memcpy(nonce.data(), data + kChunkKeySize, nonce.size());
    const unsigned char* message = data + kChunkKeySize + kChunkNonceSize;
    const std::size_t n = size - kChunkKeySize - kChunkNonceSize;

    std::vector<unsigned char> expected(n + kChunkTagSize);
    unsigned long long length = 0;
    crypto_aead_chacha20poly1305_ietf_encrypt(expected.data(), &length, message, n, nullptr, 0,
                                              nullptr, nonce.data(), key.data());
    for (const ChunkCode code : {ChunkCode::Libcrypto, ChunkCode::Libsodium}) {
        CheckCode(code, key, nonce, message, n, expected);
    }
    return 0;
}
