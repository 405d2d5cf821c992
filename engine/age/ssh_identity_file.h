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

#include <memory>
#include <string>
#include <string_view>

#include "age/age_header.h"
#include "age/key_type.h"
#include "ground/secure_buffer.h"

namespace tavrin::age::ssh {

using KeyPassphraseReader = PassphraseReader;

bool IsSshIdentityFile(std::string_view text);
// An OpenSSH key file whose public part is an ssh-ed25519 key (the key
// types' table gives every other SSH key file to ssh-rsa, which refuses the
// types it does not know by name).
bool IsSshEd25519KeyFile(std::string_view text);

// The file's one identity. A protected key with no reader still gives its
// recipient (age -e -i needs no passphrase); a file for it then fails.
EngineStatus ParseSshIdentityFile(std::string_view text, const KeyPassphraseReader& reader,
                                  std::unique_ptr<Identity>& out, std::string& why);
// The same in the form of the key types' table (key_types.h): the identity
// appended to `out`.
EngineStatus ParseSshIdentityFileInto(std::string_view text, const PassphraseReader& ask,
                                      IdentityList& out, std::string& why);

}  // namespace tavrin::age::ssh

namespace tavrin::age {

// The two SSH types' entries in the key types' table: recipients from public
// key lines, identities from SSH private key files, which this one reader
// opens for both.
extern const KeyType kSshEd25519KeyType;
extern const KeyType kSshRsaKeyType;

}  // namespace tavrin::age
