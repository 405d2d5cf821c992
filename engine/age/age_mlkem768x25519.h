// The hybrid post-quantum recipients and identities of age: ML-KEM-768 beside
// X25519 (X-Wing, HPKE's MLKEM768-X25519).
//
// An identity is a 32-byte seed, written "AGE-SECRET-KEY-PQ-1..." (Bech32,
// upper case); its recipient is the 1216-byte public key the seed expands
// to, written "age1pq1..." (Bech32 without a length limit, lower case). The
// stanza is
//
//   -> mlkem768x25519 ENC    ENC: HPKE's encapsulated key (1120 bytes), base64
//   BODY                     the file key sealed by HPKE (32 bytes)
//
// with HPKE base mode, HKDF-SHA256, ChaCha20-Poly1305, info
// "age-encryption.org/mlkem768x25519" and no associated data. A file for such a
// recipient is post-quantum: it takes no classic recipient beside it.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "age/age_header.h"
#include "age/key_type.h"
#include "ground/secure_buffer.h"

namespace tavrin::age {

inline constexpr std::string_view kHybridType = "mlkem768x25519";
inline constexpr std::string_view kHybridLabel = "age-encryption.org/mlkem768x25519";
inline constexpr std::string_view kHybridRecipientPrefix = "age1pq";
inline constexpr std::string_view kHybridIdentityPrefix = "AGE-SECRET-KEY-PQ-";
inline constexpr std::size_t kHybridPublicKeySize = 1216;
inline constexpr std::size_t kHybridSeedSize = 32;
inline constexpr std::size_t kHybridEncSize = 1120;

class HybridRecipient : public Recipient {
  public:
    // "age1pq1..." exactly: lower case, a valid checksum, a 1216-byte key
    // whose ML-KEM half is reduced and whose X25519 half is not of low order.
    // BadArgument otherwise, `why` a short reason that never quotes the text.
    static EngineStatus Parse(std::string_view text, std::unique_ptr<HybridRecipient>& out,
                              std::string& why);
    // The same check over the key's bytes.
    static EngineStatus FromPublicKey(std::span<const unsigned char> publicKey,
                                      std::unique_ptr<HybridRecipient>& out);

    std::string text() const override;
    const std::vector<unsigned char>& publicKey() const { return publicKey_; }

    EngineStatus wrap(std::span<const unsigned char> fileKey, Stanza& out) const override;
    Stanza shape() const override;
    bool postQuantum() const override { return true; }

  private:
    friend class HybridIdentity;
    explicit HybridRecipient(std::vector<unsigned char> publicKey)
        : publicKey_(std::move(publicKey)) {}

    std::vector<unsigned char> publicKey_;
};

class HybridIdentity : public Identity {
  public:
    // A new identity from the system's random generator.
    static EngineStatus Generate(std::unique_ptr<HybridIdentity>& out);
    // "AGE-SECRET-KEY-PQ-1..." exactly: upper case, a valid checksum, 32 bytes.
    static EngineStatus Parse(std::string_view text, std::unique_ptr<HybridIdentity>& out,
                              std::string& why);
    // From the 32-byte seed itself.
    static EngineStatus FromSeed(std::span<const unsigned char> seed,
                                 std::unique_ptr<HybridIdentity>& out);

    SecureBuffer text() const override;
    std::unique_ptr<Recipient> recipient() const override;
    const std::vector<unsigned char>& publicKey() const { return publicKey_; }

    EngineStatus unwrap(std::span<const Stanza> stanzas, SecureBuffer& fileKey,
                        UnwrapFailure& failure) const override;

  private:
    HybridIdentity(SecureBuffer seed, std::vector<unsigned char> publicKey)
        : seed_(std::move(seed)), publicKey_(std::move(publicKey)) {}

    SecureBuffer seed_;
    std::vector<unsigned char> publicKey_;
};

// The type's entry in the key types' table.
extern const KeyType kHybridKeyType;

}  // namespace tavrin::age
