/*
 * Seals and opens payload chunks with one libcrypto context that is keyed in the constructor and
 * given a fresh nonce on each call. The nonce comes from the chunk's counter and its last flag,
 * and the tag sits right after the ciphertext. A context that could not be made or keyed is
 * dropped, so ready() is false and both operations refuse.
 */
#include "age/chunk_cipher.h"

#include <openssl/evp.h>
#include <sodium.h>

#include <limits>

namespace tavrin::age {
namespace {

// EVP_CipherUpdate takes its length as an int, so longer input is refused before the cast could
// cut it.
constexpr int kMaxUpdate = std::numeric_limits<int>::max();

}  // namespace

void ChunkCipher::FreeContext::operator()(EVP_CIPHER_CTX* context) const {
    EVP_CIPHER_CTX_free(context);
}

// Counter 258 on the last chunk gives 1, 2, 1 in bytes 9 to 11 and zeros before them. A nonce must
// not seal two different chunks under the same key.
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
                         ChunkDirection direction)
    : context_(EVP_CIPHER_CTX_new()) {
    if (!context_) return;
    const int encrypt = direction == ChunkDirection::Seal ? 1 : 0;
    if (EVP_CipherInit_ex(context_.get(), EVP_chacha20_poly1305(), nullptr, key.data(), nullptr,
                          encrypt) != 1) {
        context_.reset();
    }
}

bool ChunkCipher::seal(const unsigned char* plain, std::size_t n, const ChunkNonce& nonce,
                       unsigned char* sealed) {
    EVP_CIPHER_CTX* ctx = context_.get();
    int written = 0;
    int final = 0;
    if (ctx == nullptr || n > kMaxUpdate) return false;
    // The null cipher and key with -1 keep the key and direction and change only the nonce. The
    // tag exists only after the final call, so it is fetched last.
    return EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, nonce.data(), -1) == 1 &&
           EVP_CipherUpdate(ctx, sealed, &written, plain, static_cast<int>(n)) == 1 &&
           EVP_CipherFinal_ex(ctx, sealed + written, &final) == 1 &&
           static_cast<std::size_t>(written + final) == n &&
           EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, kChunkTagSize, sealed + n) == 1;
}

bool ChunkCipher::open(const unsigned char* sealed, std::size_t n, const ChunkNonce& nonce,
                       unsigned char* plain) {
    EVP_CIPHER_CTX* ctx = context_.get();
    if (ctx == nullptr || n < kChunkTagSize || n - kChunkTagSize > kMaxUpdate) return false;
    const std::size_t length = n - kChunkTagSize;
    // libcrypto copies the expected tag into the context before decrypting,
    // so opening in place cannot overwrite it.
    auto* tag = const_cast<unsigned char*>(sealed + length);
    int written = 0;
    int final = 0;
    const bool opened =
        EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, nonce.data(), -1) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_TAG, kChunkTagSize, tag) == 1 &&
        EVP_CipherUpdate(ctx, plain, &written, sealed, static_cast<int>(length)) == 1 &&
        EVP_CipherFinal_ex(ctx, plain + written, &final) == 1 &&
        static_cast<std::size_t>(written + final) == length;
    // Decryption writes to plain before the final call checks the tag, so a failure must clear
    // what was written. When opening in place, this also destroys the ciphertext.
    if (!opened) sodium_memzero(plain, length);
    return opened;
}

}  // namespace tavrin::age
