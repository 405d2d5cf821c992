/*
 * Derives keys with HMAC-SHA-256 in two steps: Extract condenses the input into a pseudorandom
 * key, and Expand stretches that key to the wanted length. Both run on the small Hmac class, which
 * takes its message in parts and wipes its state on destruction.
 */
#include "crypto/hkdf.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>

namespace tavrin::crypto::hkdf {
namespace {

// An HMAC-SHA-256 state wiped when it goes.
class Hmac {
  public:
    explicit Hmac(std::span<const unsigned char> key) {
        static const unsigned char kNoKey = 0;  // an empty key passes no null pointer
        crypto_auth_hmacsha256_init(&state_, key.empty() ? &kNoKey : key.data(), key.size());
    }
    ~Hmac() { sodium_memzero(&state_, sizeof state_); }
    Hmac(const Hmac&) = delete;
    Hmac& operator=(const Hmac&) = delete;

    void update(std::span<const unsigned char> bytes) {
        crypto_auth_hmacsha256_update(&state_, bytes.data(), bytes.size());
    }
    void update(Parts parts) {
        // The parts run together without separators or lengths; callers must make their boundaries
        // unambiguous.
        for (std::span<const unsigned char> part : parts) update(part);
    }
    void final(unsigned char out[kHashSize]) { crypto_auth_hmacsha256_final(&state_, out); }

  private:
    crypto_auth_hmacsha256_state state_;
};

}  // namespace

void Extract(std::span<const unsigned char> salt, Parts ikm, Prk& out) {
    Hmac hmac(salt);
    hmac.update(ikm);
    hmac.final(out.data());
}

bool Expand(const Prk& prk, Parts info, std::span<unsigned char> out) {
    // The round number is hashed as a single byte, so 255 rounds are the limit.
    if (out.size() > 255 * kHashSize) return false;
    // T(i) = HMAC(PRK, T(i-1) | info | i).
    unsigned char block[kHashSize];
    std::size_t done = 0;
    for (unsigned counter = 1; done < out.size(); ++counter) {
        // A finished HMAC state can't be reused, so each round starts a new one.
        Hmac hmac(prk);
        if (counter > 1) hmac.update(std::span<const unsigned char>(block, kHashSize));
        hmac.update(info);
        const auto c = static_cast<unsigned char>(counter);
        hmac.update(std::span<const unsigned char>(&c, 1));
        hmac.final(block);
        // The last block may be cut: 42 bytes take 32 from the first round and 10 from the second.
        const std::size_t take = std::min(kHashSize, out.size() - done);
        std::memcpy(out.data() + done, block, take);
        done += take;
    }
    // The last block still holds output key material.
    sodium_memzero(block, sizeof block);
    return true;
}

}  // namespace tavrin::crypto::hkdf
