// SSH RSA keys as age recipients and identities: the file key encrypted
// with RSA-OAEP (SHA-256, MGF1 with SHA-256, the label below) to the key:
//
//   -> ssh-rsa TAG               TAG: the SSH key's tag (ssh_public_key.h)
//   BODY                         the OAEP ciphertext, as long as the modulus
//
// Keys are held to the size range of ssh_public_key.h, whichever way they
// come in (a public key line, an OpenSSH or PEM private key).
#pragma once

#include <openssl/types.h>

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "age/age_header.h"
#include "age/key_type.h"
#include "age/ssh_public_key.h"

namespace tavrin::age {

inline constexpr std::string_view kSshRsaLabel = "age-encryption.org/v1/ssh-rsa";

struct PkeyFree {
    void operator()(EVP_PKEY* key) const;
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

class SshRsaRecipient : public Recipient {
  public:
    static EngineStatus FromKey(const ssh::PublicKey& key, std::unique_ptr<SshRsaRecipient>& out,
                                std::string& why);
    // From an authorized_keys line, a .pub file's line.
    static EngineStatus Parse(std::string_view text, std::unique_ptr<SshRsaRecipient>& out,
                              std::string& why);

    std::string text() const override;
    EngineStatus wrap(std::span<const unsigned char> fileKey, Stanza& out) const override;
    Stanza shape() const override;

  private:
    SshRsaRecipient() = default;

    ssh::PublicKey key_;
    std::string tag_;
    Pkey pkey_;
};

// The private parts as OpenSSH files hold them (big-endian magnitudes).
struct RsaPrivateParts {
    std::span<const unsigned char> modulus, publicExponent, privateExponent;
    std::span<const unsigned char> prime1, prime2, coefficient;  // p, q, q^-1 mod p
};

class SshRsaIdentity : public Identity {
  public:
    // From a private key OpenSSL already holds (a PEM file's); BadArgument
    // for a key that is not RSA or is outside the size range.
    static EngineStatus FromPrivateKey(Pkey key, std::unique_ptr<SshRsaIdentity>& out,
                                       std::string& why);
    static EngineStatus FromParts(const RsaPrivateParts& parts,
                                  std::unique_ptr<SshRsaIdentity>& out, std::string& why);

    std::unique_ptr<Recipient> recipient() const override;
    const ssh::PublicKey& publicKey() const { return key_; }
    EngineStatus unwrap(std::span<const Stanza> stanzas, SecureBuffer& fileKey,
                        UnwrapFailure& failure) const override;

  private:
    SshRsaIdentity() = default;

    ssh::PublicKey key_;
    std::string tag_;
    Pkey pkey_;
};

}  // namespace tavrin::age
