// ML-KEM-768, the module-lattice key encapsulation of FIPS 203 (k = 3,
// eta1 = eta2 = 2, du = 10, dv = 4): key generation, encapsulation with the
// encapsulation key's modulus check, and decapsulation with implicit
// rejection. No branch and no memory index depends on secret data, and every
// secret intermediate is wiped before return.
#pragma once

#include <cstddef>
#include <span>

namespace tavrin::crypto::mlkem768 {

inline constexpr std::size_t kEncapsulationKeySize = 1184;
inline constexpr std::size_t kDecapsulationKeySize = 2400;
inline constexpr std::size_t kCiphertextSize = 1088;
inline constexpr std::size_t kSharedSecretSize = 32;
inline constexpr std::size_t kSeedSize = 32;

// Deterministic key generation from the two seeds d and z (FIPS 203's
// ML-KEM.KeyGen_internal): for tests and for keys derived from a seed.
void KeyGen(std::span<const unsigned char, kSeedSize> d,
            std::span<const unsigned char, kSeedSize> z,
            std::span<unsigned char, kEncapsulationKeySize> ek,
            std::span<unsigned char, kDecapsulationKeySize> dk);

// Key generation as FIPS 203's initial public draft (August 2023) had it:
// (rho, sigma) = G(d) where the standard hashes d || k. Only for vectors
// published against that draft; Encaps and Decaps did not change, so keys
// made here work with them. Never for new keys.
void KeyGenInitialDraft(std::span<const unsigned char, kSeedSize> d,
                        std::span<const unsigned char, kSeedSize> z,
                        std::span<unsigned char, kEncapsulationKeySize> ek,
                        std::span<unsigned char, kDecapsulationKeySize> dk);

// Encapsulation with the message m (ML-KEM.Encaps_internal). False, with c
// and K zeroed, when ek fails the modulus check (a coefficient from q up).
bool Encaps(std::span<const unsigned char, kEncapsulationKeySize> ek,
            std::span<const unsigned char, kSeedSize> m,
            std::span<unsigned char, kCiphertextSize> c,
            std::span<unsigned char, kSharedSecretSize> K);

// Decapsulation with implicit rejection: a ciphertext that does not
// re-encrypt to itself yields the key derived from z and the ciphertext.
// Never fails.
void Decaps(std::span<const unsigned char, kDecapsulationKeySize> dk,
            std::span<const unsigned char, kCiphertextSize> c,
            std::span<unsigned char, kSharedSecretSize> K);

// The same with d, z and m from the system's random generator
// (randombytes_buf; libsodium must be started).
void KeyGen(std::span<unsigned char, kEncapsulationKeySize> ek,
            std::span<unsigned char, kDecapsulationKeySize> dk);
bool Encaps(std::span<const unsigned char, kEncapsulationKeySize> ek,
            std::span<unsigned char, kCiphertextSize> c,
            std::span<unsigned char, kSharedSecretSize> K);

}  // namespace tavrin::crypto::mlkem768
