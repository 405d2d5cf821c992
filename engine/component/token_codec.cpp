/*
 * Seals plaintext into a token and opens it again, in a text or a binary carrier. Encryption takes
 * a salt and key from the KeyStore, builds the sealed bytes and wraps them as characters;
 * decryption unwraps first, because the salt at the front of the sealed bytes is needed to get the
 * key. Both directions bind the same carrier label, and output arguments are assigned only on
 * success.
 */
#include "component/token_codec.h"

#include <sodium.h>
#include <cstring>

namespace tavrin {

namespace {

constexpr std::size_t kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;
// Must equal the length of kTextTokenPrefix without its NUL.
constexpr std::size_t kPrefixLength = 4;

// Associated data: which carrier the token was made for.
constexpr unsigned char kTextLabel[] = {'T', 'V', '1', ':'};
// Differs from the text label, so sealed bytes moved into the other carrier fail authentication
// even under the same key.
constexpr unsigned char kBinaryLabel[] = {kBinaryTokenVersion};

// The spans point at static arrays and stay valid after the return.
std::span<const unsigned char> LabelFor(EngineSide side) {
    if (side == EngineSide::Text) return kTextLabel;
    return kBinaryLabel;
}

bool IsBase64Char(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
           c == u'+' || c == u'/';
}

}  // namespace

// 16 + 24 + 16 = 56 bytes, the least that a sealed token can hold.
std::size_t SealedOverhead() {
    return kTokenSaltBytes + kNonceBytes + kTagBytes;
}

std::u16string WrapTextToken(std::string_view sealed) {
    // This length counts a terminating NUL: 56 sealed bytes give 76 base64 characters and a size
    // of 77.
    const std::size_t encodedSize =
        sodium_base64_ENCODED_LEN(sealed.size(), sodium_base64_VARIANT_ORIGINAL);
    std::string encoded(encodedSize, '\0');
    sodium_bin2base64(encoded.data(), encoded.size(),
                      reinterpret_cast<const unsigned char*>(sealed.data()), sealed.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    encoded.resize(encodedSize - 1);  // drop the terminating NUL
    std::u16string token(kTextTokenPrefix);
    token.append(encoded.begin(), encoded.end());
    return token;
}

std::u16string WrapBinaryToken(std::string_view sealed) {
    std::u16string token;
    token.reserve(sealed.size() + 1);
    token += static_cast<char16_t>(kBinaryTokenVersion);
    // Going through unsigned char stops sign extension: where char is signed, byte 0x80 would
    // become U+FF80, which UnwrapBinaryToken refuses.
    for (char byte : sealed) token += static_cast<char16_t>(static_cast<unsigned char>(byte));
    return token;
}

EngineStatus UnwrapTextToken(std::u16string_view token, std::string& sealed) {
    if (token.substr(0, kPrefixLength) != kTextTokenPrefix) return EngineStatus::BadToken;
    const std::u16string_view body = token.substr(kPrefixLength);
    // Alphabet first: padding only as the last one or two characters.
    std::size_t padding = 0;
    // Counts at most two '=' signs; a third is left to the alphabet loop, which refuses it.
    while (padding < 2 && padding < body.size() && body[body.size() - 1 - padding] == u'=') {
        ++padding;
    }
    // Must run before the narrowing to char below, where U+0141 would otherwise turn into 'A'.
    for (std::size_t i = 0; i + padding < body.size(); ++i) {
        if (!IsBase64Char(body[i])) return EngineStatus::BadToken;
    }
    // A body cut short of a whole quantum, or too short to hold a sealed token.
    if (body.size() % 4 != 0 || body.size() / 4 * 3 - padding < SealedOverhead()) {
        // A 76-character body with one '=' gives 76 / 4 * 3 - 1 = 56 and just passes. The
        // subtraction cannot wrap: an empty body has no padding, and any other whole quantum gives
        // at least 3.
        return EngineStatus::TokenTruncated;
    }
    std::string ascii(body.begin(), body.end());
    std::string decoded(body.size() / 4 * 3, '\0');
    std::size_t decodedLength = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(decoded.data()), decoded.size(),
                          ascii.data(), ascii.size(), nullptr, &decodedLength, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0) {
        return EngineStatus::BadToken;  // non-canonical trailing bits
    }
    decoded.resize(decodedLength);
    sealed = std::move(decoded);
    return EngineStatus::Ok;
}

EngineStatus UnwrapBinaryToken(std::u16string_view token, std::string& sealed) {
    for (char16_t c : token) {
        if (c > 0xFF) return EngineStatus::BadToken;
    }
    // Ruling out the empty token here keeps size() - 1 below from wrapping.
    if (token.empty() || token[0] != kBinaryTokenVersion) return EngineStatus::BadToken;
    if (token.size() - 1 < SealedOverhead()) return EngineStatus::TokenTruncated;
    std::string bytes;
    bytes.reserve(token.size() - 1);
    for (char16_t c : token.substr(1)) bytes += static_cast<char>(c);
    sealed = std::move(bytes);
    return EngineStatus::Ok;
}

EngineStatus EncryptToken(KeyStore& keys, EngineSide side, std::string_view plaintext,
                          std::u16string& token) {
    TokenSalt salt;
    SecureBuffer key;
    if (auto status = keys.SealingKey(side, salt, key); status != EngineStatus::Ok) return status;

    // Allocated once at its final size, then filled in place: 10 bytes of plaintext make 66 sealed
    // bytes.
    std::string sealed(kTokenSaltBytes + kNonceBytes + plaintext.size() + kTagBytes, '\0');
    auto* out = reinterpret_cast<unsigned char*>(sealed.data());
    std::memcpy(out, salt.data(), kTokenSaltBytes);
    unsigned char* nonce = out + kTokenSaltBytes;
    // A nonce must not repeat under one key; 24 random bytes make a repeat negligible without
    // keeping a counter.
    randombytes_buf(nonce, kNonceBytes);
    const auto label = LabelFor(side);
    unsigned long long cipherLength = 0;
    // The tag is appended to the ciphertext, filling the last 16 bytes of the buffer.
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        nonce + kNonceBytes, &cipherLength,
        reinterpret_cast<const unsigned char*>(plaintext.data()), plaintext.size(), label.data(),
        label.size(), nullptr, nonce, key.data());
    token = side == EngineSide::Text ? WrapTextToken(sealed) : WrapBinaryToken(sealed);
    return EngineStatus::Ok;
}

EngineStatus DecryptToken(KeyStore& keys, EngineSide side, std::u16string_view token,
                          std::string& plaintext) {
    // Asked before parsing, so an unusable side is reported as such even when the token is
    // malformed too.
    if (auto status = keys.Usable(side); status != EngineStatus::Ok) return status;
    std::string sealed;
    const EngineStatus unwrapped = side == EngineSide::Text ? UnwrapTextToken(token, sealed)
                                                            : UnwrapBinaryToken(token, sealed);
    if (unwrapped != EngineStatus::Ok) return unwrapped;

    TokenSalt salt;
    // Unwrapping has ensured at least 56 bytes, so this copy and the length subtractions below
    // stay in range.
    std::memcpy(salt.data(), sealed.data(), kTokenSaltBytes);
    SecureBuffer key;
    if (auto status = keys.OpeningKey(side, salt, key); status != EngineStatus::Ok) return status;

    const auto* in = reinterpret_cast<const unsigned char*>(sealed.data());
    const unsigned char* nonce = in + kTokenSaltBytes;
    const unsigned char* cipher = nonce + kNonceBytes;
    const std::size_t cipherLength = sealed.size() - kTokenSaltBytes - kNonceBytes;
    // An empty plaintext leaves cipherLength at 16, the tag alone, and this buffer empty.
    std::string opened(cipherLength - kTagBytes, '\0');
    unsigned long long openedLength = 0;
    const auto label = LabelFor(side);
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(
            reinterpret_cast<unsigned char*>(opened.data()), &openedLength, nullptr, cipher,
            cipherLength, label.data(), label.size(), nonce, key.data()) != 0) {
        // A wrong key, altered bytes and a label mismatch all end here and cannot be told apart;
        // the caller's plaintext is left as it was.
        return EngineStatus::TokenAuthFailed;
    }
    opened.resize(openedLength);
    plaintext = std::move(opened);
    return EngineStatus::Ok;
}

}  // namespace tavrin
