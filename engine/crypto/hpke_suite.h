// The identifiers and sizes of the HPKE suites age uses (RFC 9180, section
// 7), apart from the operations on them: what the KEMs' own files and the
// key schedule both need.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tavrin::crypto::hpke {

enum class Kem : std::uint16_t {
    P256 = 0x0010,
    X25519 = 0x0020,
    MlKem768P256 = 0x0050,
    MlKem768X25519 = 0x647a,
};
inline constexpr std::uint16_t kKdfHkdfSha256 = 0x0001;
inline constexpr std::uint16_t kAeadChaCha20Poly1305 = 0x0003;

inline constexpr std::size_t kSharedSecretSize = 32;
inline constexpr std::size_t kKeySize = 32;    // ChaCha20-Poly1305's Nk
inline constexpr std::size_t kNonceSize = 12;  // its Nn
inline constexpr std::size_t kTagSize = 16;    // its Nt
inline constexpr std::size_t kExporterSecretSize = 32;

struct KemSizes {
    std::size_t publicKey;   // Npk
    std::size_t secretKey;   // Nsk, the form SetupBaseR takes
    std::size_t enc;         // Nenc
    std::size_t randomness;  // what one encapsulation draws
};

using SharedSecret = std::array<unsigned char, kSharedSecretSize>;

}  // namespace tavrin::crypto::hpke
