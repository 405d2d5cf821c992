/*
 * Computes HMAC-SHA-256 in one call and builds HKDF on it. The extract step goes through
 * HmacSha256, while the expand loop drives libsodium's state itself because each block hashes up
 * to three separate pieces. Hash states and intermediate keys are wiped before returning.
 */
#include "age/age_hkdf.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>

namespace tavrin::age {

void HmacSha256(std::span<const unsigned char> key, std::span<const unsigned char> message,
                unsigned char out[32]) {
    crypto_auth_hmacsha256_state state;
    static const unsigned char kNoKey = 0;  // keeps an empty key from passing a null pointer
    crypto_auth_hmacsha256_init(&state, key.empty() ? &kNoKey : key.data(), key.size());
    crypto_auth_hmacsha256_update(&state, message.data(), message.size());
    crypto_auth_hmacsha256_final(&state, out);
    sodium_memzero(&state, sizeof state);
}

bool HkdfSha256(std::span<const unsigned char> ikm, std::span<const unsigned char> salt,
                std::string_view info, std::span<unsigned char> out) {
    constexpr std::size_t kHash = crypto_auth_hmacsha256_BYTES;
    // The block counter is a single byte, so 255 blocks of 32 bytes, 8160 in all, is the most it
    // can number without wrapping.
    if (out.size() > 255 * kHash) return false;

    // Extract. HMAC pads its key with zeros, so an empty salt already equals
    // the RFC's string of 32 zero bytes.
    unsigned char prk[kHash];
    // The salt is the HMAC key and the input key material the message, not the other way round.
    HmacSha256(salt, ikm, prk);

    // Expand: T(i) = HMAC(PRK, T(i-1) | info | i).
    unsigned char block[kHash];
    std::size_t done = 0;
    // A 48-byte output takes two rounds, copying 32 bytes and then 16; an empty one takes none.
    for (unsigned counter = 1; done < out.size(); ++counter) {
        crypto_auth_hmacsha256_state state;
        crypto_auth_hmacsha256_init(&state, prk, sizeof prk);
        // T(0) is the empty string, so the first round has no previous block to hash.
        if (counter > 1) crypto_auth_hmacsha256_update(&state, block, sizeof block);
        crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(info.data()),
                                      info.size());
        const auto c = static_cast<unsigned char>(counter);
        crypto_auth_hmacsha256_update(&state, &c, 1);
        crypto_auth_hmacsha256_final(&state, block);
        sodium_memzero(&state, sizeof state);
        const std::size_t take = std::min(kHash, out.size() - done);
        std::memcpy(out.data() + done, block, take);
        done += take;
    }
    sodium_memzero(block, sizeof block);
    sodium_memzero(prk, sizeof prk);
    return true;
}

}  // namespace tavrin::age
