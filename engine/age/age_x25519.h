// X25519 recipients and identities, as age defines them.
//
// A recipient is a Curve25519 public key, written "age1..." (Bech32, lower
// case); an identity is the matching 32-byte secret, written
// "AGE-SECRET-KEY-1..." (Bech32, upper case). The stanza is
//
//   -> X25519 SHARE          SHARE: the ephemeral public key, canonical base64
//   BODY                     the file key sealed by ChaCha20-Poly1305
//
// with the sealing key HKDF-SHA-256(X25519(ephemeral, recipient),
// salt SHARE || recipient, "age-encryption.org/v1/X25519") and a zero nonce.
// A share that gives the all-zero shared secret (a low-order point) is
// refused, whichever side meets it.
#pragma once

#include <array>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "age/age_header.h"
#include "age/key_type.h"
#include "ground/secure_buffer.h"

namespace tavrin::age {

inline constexpr std::string_view kX25519Type = "X25519";
inline constexpr std::string_view kX25519Label = "age-encryption.org/v1/X25519";
inline constexpr std::string_view kRecipientPrefix = "age";
inline constexpr std::string_view kIdentityPrefix = "AGE-SECRET-KEY-";
inline constexpr std::size_t kX25519KeySize = 32;

using X25519Key = std::array<unsigned char, kX25519KeySize>;

class X25519Recipient : public Recipient {
  public:
    explicit X25519Recipient(const X25519Key& publicKey) : publicKey_(publicKey) {}
    // "age1..." exactly: lower case, a valid checksum, a 32-byte key.
    // BadArgument otherwise, with `why` a short reason that never quotes the text.
    static EngineStatus Parse(std::string_view text, std::unique_ptr<X25519Recipient>& out,
                              std::string& why);

    std::string text() const override;
    const X25519Key& publicKey() const { return publicKey_; }

    EngineStatus wrap(std::span<const unsigned char> fileKey, Stanza& out) const override;
    Stanza shape() const override;

  private:
    X25519Key publicKey_;
};

class X25519Identity : public Identity {
  public:
    // A new identity from the system's random generator.
    static EngineStatus Generate(std::unique_ptr<X25519Identity>& out);
    // "AGE-SECRET-KEY-1..." exactly: upper case, a valid checksum, 32 bytes.
    static EngineStatus Parse(std::string_view text, std::unique_ptr<X25519Identity>& out,
                              std::string& why);
    // From the 32 secret bytes themselves.
    static EngineStatus FromSecret(std::span<const unsigned char> secret,
                                   std::unique_ptr<X25519Identity>& out);

    SecureBuffer text() const override;
    std::unique_ptr<Recipient> recipient() const override {
        return std::make_unique<X25519Recipient>(publicKey_);
    }
    const X25519Key& publicKey() const { return publicKey_; }

    EngineStatus unwrap(std::span<const Stanza> stanzas, SecureBuffer& fileKey,
                        UnwrapFailure& failure) const override;

  private:
    X25519Identity(SecureBuffer secret, const X25519Key& publicKey)
        : secret_(std::move(secret)), publicKey_(publicKey) {}

    SecureBuffer secret_;
    X25519Key publicKey_;
};

// The type's entry in the key types' table.
extern const KeyType kX25519KeyType;

}  // namespace tavrin::age
