// SSH Ed25519 keys as age recipients and identities.
//
// The Ed25519 key is used as the X25519 key of the same curve (libsodium's
// conversion), with a tweak bound to the SSH key: the stanza is
//
//   -> ssh-ed25519 TAG SHARE     TAG: the SSH key's tag (ssh_public_key.h)
//   BODY                         SHARE: the ephemeral X25519 public key
//
// with shared secret X25519(tweak, X25519(ephemeral, key)), where tweak is
// HKDF-SHA-256 with the SSH blob as salt and the label as info, and the
// body the file key sealed by ChaCha20-Poly1305 under HKDF-SHA-256(shared
// secret, salt SHARE || X25519 key, label) with a zero nonce.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "age/age_header.h"
#include "age/age_x25519.h"
#include "age/key_type.h"
#include "age/ssh_public_key.h"
#include "ground/secure_buffer.h"

namespace tavrin::age {

inline constexpr std::string_view kSshEd25519Label = "age-encryption.org/v1/ssh-ed25519";

class SshEd25519Recipient : public Recipient {
  public:
    // From a parsed ssh-ed25519 key; BadArgument for a point the curve
    // conversion refuses.
    static EngineStatus FromKey(const ssh::PublicKey& key,
                                std::unique_ptr<SshEd25519Recipient>& out, std::string& why);
    // From an authorized_keys line, a .pub file's line.
    static EngineStatus Parse(std::string_view text, std::unique_ptr<SshEd25519Recipient>& out,
                              std::string& why);

    std::string text() const override;
    const std::string& tag() const { return tag_; }
    EngineStatus wrap(std::span<const unsigned char> fileKey, Stanza& out) const override;
    Stanza shape() const override;

  private:
    SshEd25519Recipient() = default;

    ssh::PublicKey key_;
    std::string tag_;
    X25519Key curveKey_{};
    X25519Key tweak_{};
};

class SshEd25519Identity : public Identity {
  public:
    // From the 32-byte seed of an Ed25519 private key.
    static EngineStatus FromSeed(std::span<const unsigned char> seed,
                                 std::unique_ptr<SshEd25519Identity>& out);

    std::unique_ptr<Recipient> recipient() const override;
    EngineStatus unwrap(std::span<const Stanza> stanzas, SecureBuffer& fileKey,
                        UnwrapFailure& failure) const override;
    // The Ed25519 public key.
    std::span<const unsigned char, ssh::kEd25519KeySize> publicKey() const { return publicKey_; }

  private:
    SshEd25519Identity() = default;

    SecureBuffer curveSecret_;
    std::array<unsigned char, ssh::kEd25519KeySize> publicKey_{};
    X25519Key curveKey_{};
    X25519Key tweak_{};
    std::string tag_;
};

}  // namespace tavrin::age
