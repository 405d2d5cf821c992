// Hybrid Public Key Encryption (RFC 9180), base mode, with HKDF-SHA256 and
// ChaCha20-Poly1305: what age's HPKE stanzas use.
//
// The KEMs, each named by its HPKE identifier:
//   DHKEM(P-256, HKDF-SHA256)   0x0010  OpenSSL's P-256
//   DHKEM(X25519, HKDF-SHA256)  0x0020  libsodium's X25519
//   MLKEM768-P256               0x0050  ML-KEM-768 beside P-256 (sender side)
//   MLKEM768-X25519             0x647a  ML-KEM-768 beside X25519, the X-Wing combiner
// (hpke_dhkem.cpp and hpke_hybrid.cpp). Secret keys are the KEM's own form: a
// 32-byte scalar for the DHKEMs, a 32-byte seed for the hybrids, which both
// halves are expanded from. Public keys and encapsulated keys ("enc") are the
// KEM's serialisation (uncompressed points for P-256).
//
// Every intermediate secret is wiped before its memory is released.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "crypto/hpke_suite.h"

namespace tavrin::crypto::hpke {

// A KEM's sizes (its identifiers and the suite's constants: hpke_suite.h).
KemSizes SizesOf(Kem kem);

// The KEM alone. Encap draws nothing itself: `randomness` (SizesOf().randomness
// bytes) is the ephemeral key's seed, so that a known value gives the known
// result (SealBase draws it from the system's generator). False for a public
// key that is not one (a point off the curve, a low-order X25519 key, an
// ML-KEM key whose coefficients are not reduced) or of the wrong size, and
// for MLKEM768-P256 randomness that holds no P-256 scalar (chance 2^-96).
bool Encap(Kem kem, std::span<const unsigned char> publicKey,
           std::span<const unsigned char> randomness, std::vector<unsigned char>& enc,
           SharedSecret& sharedSecret);
// False for an enc of the wrong size or a point that is not one, and for a
// Diffie-Hellman result of all zeros. The ML-KEM half never fails: a wrong
// ciphertext gives an unrelated secret (implicit rejection). Not for
// MLKEM768-P256, whose secret keys live in hardware.
bool Decap(Kem kem, std::span<const unsigned char> enc, std::span<const unsigned char> secretKey,
           SharedSecret& sharedSecret);
// The public key of a secret key (false for a P-256 scalar outside 1..n-1).
// Not for MLKEM768-P256 either.
bool PublicKeyOf(Kem kem, std::span<const unsigned char> secretKey,
                 std::vector<unsigned char>& publicKey);
// DeriveKeyPair of the DHKEMs (RFC 9180, 7.1.3): the secret key from input
// keying material of at least 32 bytes.
bool DeriveSecretKey(Kem kem, std::span<const unsigned char> ikm,
                     std::array<unsigned char, 32>& secretKey);

// The P-256 point of a compressed SEC 1 encoding (33 bytes) as the
// uncompressed one (65); false when it is not a point of the curve.
bool DecompressP256(std::span<const unsigned char> compressed,
                    std::array<unsigned char, 65>& uncompressed);

// The encryption context of either side after setup: key, base nonce, the
// exporter secret and the sequence number. Moves only; wiped when destroyed.
class Context {
  public:
    Context() = default;
    ~Context();
    Context(Context&& other) noexcept;
    Context& operator=(Context&& other) noexcept;
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // Appends plaintext.size() + kTagSize bytes to ciphertext. False once the
    // sequence number would wrap.
    bool seal(std::span<const unsigned char> aad, std::span<const unsigned char> plaintext,
              std::vector<unsigned char>& ciphertext);
    // Writes ciphertext.size() - kTagSize bytes into plaintext (sized by the
    // caller); false when the ciphertext does not authenticate.
    bool open(std::span<const unsigned char> aad, std::span<const unsigned char> ciphertext,
              std::span<unsigned char> plaintext);
    // The secret exported under exporterContext, out.size() bytes (at most
    // 255 * 32).
    bool exportSecret(std::span<const unsigned char> exporterContext,
                      std::span<unsigned char> out) const;

    std::span<const unsigned char> key() const { return key_; }
    std::span<const unsigned char> baseNonce() const { return baseNonce_; }
    std::span<const unsigned char> exporterSecret() const { return exporterSecret_; }

  private:
    friend bool KeySchedule(Kem kem, const SharedSecret& sharedSecret,
                            std::span<const unsigned char> info, Context& out);
    void wipe();

    Kem kem_ = Kem::X25519;
    std::array<unsigned char, kKeySize> key_{};
    std::array<unsigned char, kNonceSize> baseNonce_{};
    std::array<unsigned char, kExporterSecretSize> exporterSecret_{};
    std::uint64_t sequence_ = 0;
};

// The base mode's key schedule over a KEM's shared secret.
bool KeySchedule(Kem kem, const SharedSecret& sharedSecret, std::span<const unsigned char> info,
                 Context& out);

// SetupBaseS with the given encapsulation randomness, and SetupBaseR.
bool SetupBaseS(Kem kem, std::span<const unsigned char> publicKey,
                std::span<const unsigned char> info, std::span<const unsigned char> randomness,
                std::vector<unsigned char>& enc, Context& context);
bool SetupBaseR(Kem kem, std::span<const unsigned char> enc,
                std::span<const unsigned char> secretKey, std::span<const unsigned char> info,
                Context& context);

// The one-shot forms, the sender's randomness from the system's generator.
bool SealBase(Kem kem, std::span<const unsigned char> publicKey,
              std::span<const unsigned char> info, std::span<const unsigned char> aad,
              std::span<const unsigned char> plaintext, std::vector<unsigned char>& enc,
              std::vector<unsigned char>& ciphertext);
bool OpenBase(Kem kem, std::span<const unsigned char> enc, std::span<const unsigned char> secretKey,
              std::span<const unsigned char> info, std::span<const unsigned char> aad,
              std::span<const unsigned char> ciphertext, std::span<unsigned char> plaintext);

}  // namespace tavrin::crypto::hpke
