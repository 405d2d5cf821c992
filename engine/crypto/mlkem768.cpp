/*
 * Builds a key encapsulation on the K-PKE functions. Key generation packs into dk what
 * decapsulation needs later: the K-PKE secret, a copy of ek, its hash and the rejection seed z.
 * Encapsulation hashes m with H(ek) into both the shared key and the encryption coins, so the
 * ciphertext is a fixed function of ek and m. Decapsulation relies on that: it decrypts m, derives
 * the coins again, re-encrypts and compares. The overloads without seed arguments draw them from
 * libsodium and call the deterministic ones.
 */
#include "crypto/mlkem768.h"

#include <algorithm>
#include <array>

#include <sodium.h>

#include "crypto/constant_time.h"
#include "crypto/keccak.h"
#include "crypto/mlkem_kpke.h"
#include "crypto/wiped.h"

namespace tavrin::crypto::mlkem768 {
namespace {

using namespace tavrin::crypto::mlkem;

// The header gives its sizes as plain numbers; these asserts tie them to K-PKE's sums, such as
// 2400 = 1152 + 1184 + 64, the 64 being H(ek) and z.
static_assert(kEncapsulationKeySize == kPkeEncryptionKeyBytes);
static_assert(kCiphertextSize == kCiphertextBytes);
static_assert(kDecapsulationKeySize == kPkeDecryptionKeyBytes + kPkeEncryptionKeyBytes + 64);

// Where the parts of dk = dk_pke || ek || H(ek) || z lie.
constexpr std::size_t kEkOffset = kPkeDecryptionKeyBytes;
// After 1152 bytes of dk_pke and 1184 of ek, the hash starts at 2336 and z at 2368.
constexpr std::size_t kHashOffset = kEkOffset + kPkeEncryptionKeyBytes;
constexpr std::size_t kZOffset = kHashOffset + 32;

// (K, r) = G(m || h), SHA3-512.
void DeriveKeyAndCoins(std::span<const unsigned char, 32> m, std::span<const unsigned char, 32> h,
                       std::span<unsigned char, 64> key_and_coins) {
    KeccakSponge g = KeccakSponge::Sha3_512();
    g.Absorb(m);
    g.Absorb(h);
    g.Squeeze(key_and_coins);
}

// dk = dk_pke || ek || H(ek) || z
void KeyGenWith(SeedHash seed_hash, std::span<const unsigned char, kSeedSize> d,
                std::span<const unsigned char, kSeedSize> z,
                std::span<unsigned char, kEncapsulationKeySize> ek,
                std::span<unsigned char, kDecapsulationKeySize> dk) {
    // This comes first because the copy and the hash below both read the finished ek.
    PkeKeyGen(d, seed_hash, ek, dk.first<kPkeDecryptionKeyBytes>());
    std::copy(ek.begin(), ek.end(), dk.begin() + kEkOffset);
    Sha3_256(ek, dk.subspan<kHashOffset, 32>());
    std::copy(z.begin(), z.end(), dk.begin() + kZOffset);
}

}  // namespace

void KeyGen(std::span<const unsigned char, kSeedSize> d,
            std::span<const unsigned char, kSeedSize> z,
            std::span<unsigned char, kEncapsulationKeySize> ek,
            std::span<unsigned char, kDecapsulationKeySize> dk) {
    KeyGenWith(SeedHash::DAndK, d, z, ek, dk);
}

void KeyGenInitialDraft(std::span<const unsigned char, kSeedSize> d,
                        std::span<const unsigned char, kSeedSize> z,
                        std::span<unsigned char, kEncapsulationKeySize> ek,
                        std::span<unsigned char, kDecapsulationKeySize> dk) {
    KeyGenWith(SeedHash::DAlone, d, z, ek, dk);
}

bool Encaps(std::span<const unsigned char, kEncapsulationKeySize> ek,
            std::span<const unsigned char, kSeedSize> m,
            std::span<unsigned char, kCiphertextSize> c,
            std::span<unsigned char, kSharedSecretSize> K) {
    // Covers the three 384-byte polynomials; the 32 bytes after them are rho, which has no range
    // to check. It runs before PkeEncrypt, which expects an ek that passed.
    for (std::size_t i = 0; i < kK; ++i) {
        if (!CoefficientsBelowQ(ek.subspan(i * kPolyBytes).first<kPolyBytes>())) {
            std::fill(c.begin(), c.end(), 0);
            std::fill(K.begin(), K.end(), 0);
            return false;
        }
    }
    std::array<unsigned char, 32> h;
    Sha3_256(ek, h);
    Wiped<std::array<unsigned char, 64>> key_and_coins;
    DeriveKeyAndCoins(m, h, key_and_coins);
    const std::span<const unsigned char, 64> derived(key_and_coins);
    // The first 32 derived bytes become K, the last 32 are the coins r.
    PkeEncrypt(ek, m, derived.last<32>(), c);
    std::copy_n(key_and_coins.begin(), kSharedSecretSize, K.begin());
    return true;
}

void Decaps(std::span<const unsigned char, kDecapsulationKeySize> dk,
            std::span<const unsigned char, kCiphertextSize> c,
            std::span<unsigned char, kSharedSecretSize> K) {
    const auto dk_pke = dk.first<kPkeDecryptionKeyBytes>();
    const auto ek = dk.subspan<kEkOffset, kPkeEncryptionKeyBytes>();
    const auto h = dk.subspan<kHashOffset, 32>();
    const auto z = dk.subspan<kZOffset, 32>();

    Wiped<std::array<unsigned char, 32>> m;
    PkeDecrypt(dk_pke, c, m);
    Wiped<std::array<unsigned char, 64>> key_and_coins;
    // H(ek) is read from dk, where KeyGenWith stored it, so ek is not hashed again here.
    DeriveKeyAndCoins(m, h, key_and_coins);
    const std::span<const unsigned char, 64> derived(key_and_coins);

    // The rejection key J(z || c) = SHAKE256(z || c, 32).
    Wiped<std::array<unsigned char, 32>> rejection_key;
    // Computed for every ciphertext, before the comparison, so the work is the same whether or not
    // this key is the one returned.
    KeccakSponge j = KeccakSponge::Shake256();
    j.Absorb(z);
    j.Absorb(c);
    j.Squeeze(rejection_key);

    Wiped<std::array<unsigned char, kCiphertextSize>> reencrypted;
    PkeEncrypt(ek, m, derived.last<32>(), reencrypted);
    // Every byte compared and the key chosen by mask: whether the ciphertext
    // was rejected shows in neither time nor memory access.
    const std::uint8_t same = EqualMask(c, reencrypted);
    SelectByMask(same, derived.first<32>(), rejection_key, K);
}

void KeyGen(std::span<unsigned char, kEncapsulationKeySize> ek,
            std::span<unsigned char, kDecapsulationKeySize> dk) {
    // One draw of 64 bytes: the first half is d, the second z.
    Wiped<std::array<unsigned char, 2 * kSeedSize>> seeds;
    randombytes_buf(seeds.data(), seeds.size());
    const std::span<const unsigned char, 2 * kSeedSize> both(seeds);
    KeyGen(both.first<kSeedSize>(), both.last<kSeedSize>(), ek, dk);
}

bool Encaps(std::span<const unsigned char, kEncapsulationKeySize> ek,
            std::span<unsigned char, kCiphertextSize> c,
            std::span<unsigned char, kSharedSecretSize> K) {
    // Wiped because m and the public ek are enough to recompute K.
    Wiped<std::array<unsigned char, kSeedSize>> m;
    randombytes_buf(m.data(), m.size());
    return Encaps(ek, m, c, K);
}

}  // namespace tavrin::crypto::mlkem768
