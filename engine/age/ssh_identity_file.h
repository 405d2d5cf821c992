// A whole SSH private key file taken as an identity file (age -i id_ed25519):
// an OpenSSH key file, plain or passphrase-protected, or a PEM key
// (pem_private_key.h).
//
// A passphrase-protected key is known by its public key until a file with a
// stanza for that key (same type, same tag) is opened: only then is the
// passphrase asked for, once; the opened key is kept for the identity's
// life. Files for other keys never ask, and encrypting to the identity's
// recipient needs no passphrase at all.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "age/age_header.h"
#include "ground/secure_buffer.h"

namespace tavrin::age::ssh {

// Asks the user for a passphrase, telling them `prompt` ("Enter passphrase
// for SSH key ssh-ed25519 SHA256:..."); false when none can be had (no
// terminal, the user gave up).
using KeyPassphraseReader = std::function<bool(std::string_view prompt, SecureBuffer& out)>;

bool IsSshIdentityFile(std::string_view text);

// The file's one identity. An encrypted key with no reader is refused at
// once: it could never be opened.
EngineStatus ParseSshIdentityFile(std::string_view text, const KeyPassphraseReader& reader,
                                  std::unique_ptr<Identity>& out, std::string& why);

}  // namespace tavrin::age::ssh
