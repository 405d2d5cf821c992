/*
 * Seals a file key with libsodium's one-shot ChaCha20-Poly1305 and opens it again, and converts
 * the 32-byte share to and from text. The two reading functions check the input's length first and
 * write to the caller's output only once the whole input has been accepted.
 */
#include "age/sealed_file_key.h"

#include <sodium.h>

#include <cstring>

#include "age/age_header.h"

namespace tavrin::age {
namespace {

constexpr unsigned char kZeroNonce[crypto_aead_chacha20poly1305_IETF_NPUBBYTES] = {};
static_assert(kFileKeyWrapKeySize == crypto_aead_chacha20poly1305_IETF_KEYBYTES);
static_assert(kSealedFileKeySize == kFileKeySize + crypto_aead_chacha20poly1305_IETF_ABYTES);

}  // namespace

// The result is ciphertext followed by the tag, so 16 bytes of key give 32. `wrapKey` must hold
// kFileKeyWrapKeySize bytes, as the cipher gets its pointer without a length.
std::vector<unsigned char> SealFileKey(std::span<const unsigned char> wrapKey,
                                       std::span<const unsigned char> fileKey) {
    std::vector<unsigned char> body(fileKey.size() + crypto_aead_chacha20poly1305_IETF_ABYTES);
    crypto_aead_chacha20poly1305_ietf_encrypt(body.data(), nullptr, fileKey.data(), fileKey.size(),
                                              nullptr, 0, nullptr, kZeroNonce, wrapKey.data());
    return body;
}

EngineStatus OpenFileKey(std::span<const unsigned char> wrapKey,
                         std::span<const unsigned char> body, SecureBuffer& fileKey) {
    // Decryption writes body.size() - 16 bytes into `key`, so this check also keeps the output
    // within its 16 bytes.
    if (body.size() != kSealedFileKeySize) return EngineStatus::WrongPassphrase;
    SecureBuffer key = SecureBuffer::TryAllocate(kFileKeySize);
    if (key.empty()) return EngineStatus::OutOfMemory;
    if (crypto_aead_chacha20poly1305_ietf_decrypt(key.data(), nullptr, nullptr, body.data(),
                                                  body.size(), nullptr, 0, kZeroNonce,
                                                  wrapKey.data()) != 0) {
        return EngineStatus::WrongPassphrase;
    }
    fileKey = std::move(key);
    return EngineStatus::Ok;
}

std::string EncodeShare(const ShareBytes& share) {
    return base64::Encode(share.data(), share.size(), base64::Padding::None);
}

bool DecodeShare(std::string_view text, ShareBytes& share) {
    if (text.size() != kShareTextSize) return false;
    // Decoded into a local array, so a refused text leaves `share` as it was.
    unsigned char bytes[base64::DecodedMaxSize(kShareTextSize)];
    const auto n = base64::Decode(text, bytes, base64::Padding::None);
    if (!n || *n != share.size()) return false;
    std::memcpy(share.data(), bytes, share.size());
    return true;
}

}  // namespace tavrin::age
