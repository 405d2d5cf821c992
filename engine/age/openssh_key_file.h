// OpenSSH's own private key files ("-----BEGIN OPENSSH PRIVATE KEY-----"),
// as ssh-keygen writes them: a public part (cipher, key derivation, the
// public key) readable without the passphrase, and a private part that is
// either plain ("none") or encrypted with AES under a key bcrypt_pbkdf
// derives from the passphrase. One key a file, ssh-ed25519 or ssh-rsa.
//
// Parsing reads the public part alone, so that a file's recipient and the
// tag of its stanzas are known before anyone is asked for a passphrase;
// Open then derives the key, decrypts and checks the private part.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "age/age_header.h"
#include "age/ssh_public_key.h"
#include "ground/secure_buffer.h"

namespace tavrin::age::ssh {

inline constexpr std::string_view kOpenSshKeyBegin = "-----BEGIN OPENSSH PRIVATE KEY-----";
inline constexpr std::string_view kOpenSshKeyEnd = "-----END OPENSSH PRIVATE KEY-----";

struct OpenSshKeyFile {
    std::string cipher;  // "none", "aes256-ctr", ...
    std::vector<unsigned char> salt;
    unsigned rounds = 0;
    PublicKey publicKey;
    SecureBuffer privatePart;  // as in the file: encrypted unless cipher is "none"

    bool encrypted() const { return cipher != "none"; }
};

// Whether the text starts as an OpenSSH private key file does.
bool IsOpenSshKeyFile(std::string_view text);

// The public part. BadArgument with `why` for a file that is not one, a
// cipher or key derivation not supported here, several keys, or a key of
// another type (its type named) or outside the RSA size range.
EngineStatus ParseOpenSshKeyFile(std::string_view text, OpenSshKeyFile& out, std::string& why);

enum class OpenResult { Ok, WrongPassphrase, Malformed };

// The file's identity: the private part decrypted with the passphrase (not
// looked at for a plain file) and checked against the public key.
OpenResult OpenOpenSshKey(const OpenSshKeyFile& file, std::span<const unsigned char> passphrase,
                          std::unique_ptr<Identity>& out, std::string& why);

}  // namespace tavrin::age::ssh
