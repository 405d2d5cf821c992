// The text files keys travel in, as age and age-keygen write and read them.
//
// Identity file: one identity per line ("AGE-SECRET-KEY-1..."), of any type
// key_types.h knows; lines that are empty or start with "#" (age-keygen's
// "# created:" and "# public key:") are skipped; every other line must be a
// whole identity. A type with a file form of its own (an SSH private key)
// takes the whole file instead. Recipients file: the same with recipients
// ("age1...", "ssh-ed25519 AAAA... comment", one a line). Lines end in LF or CRLF; nothing is
// trimmed, so a key with spaces around it is refused, as age refuses it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <tavrin/engine_status.h>
#include "age/age_header.h"
#include "age/key_types.h"
#include "ground/secure_buffer.h"

namespace tavrin::age {

// Where and why a key file was refused. Never quotes the file's text.
struct KeyFileError {
    std::size_t line = 0;  // 1-based; 0 when the file as a whole is refused
    std::string reason;    // "malformed secret key: invalid checksum", "no secret keys found"

    std::string describe() const;
};

// Ok with at least one identity, else BadArgument and the error. An identity
// file that is itself an age file (binary or armored: a passphrase-protected
// identity file) is refused as such: decrypt it first (IsAgeFile tells). A
// protected key (an SSH key file) asks `ask` for its passphrase when first used.
EngineStatus ParseIdentityFile(std::string_view text, IdentityList& out, KeyFileError& error,
                               const PassphraseReader& ask = {});
// Whether text starts as an age file does, binary or armored.
bool IsAgeFile(std::string_view text);
// Ok with at least one recipient, else BadArgument and the error. A line
// that is a well-formed SSH public key of a type age cannot encrypt to (a
// code host's listing holds ECDSA and security-key ones beside the others)
// is skipped, as age skips it, and named in `skipped` ("line 3: ...").
EngineStatus ParseRecipientsFile(std::string_view text, RecipientList& out, KeyFileError& error,
                                 std::string* skipped = nullptr);

// An identity file for one identity, as age-keygen writes it, in guarded
// memory (empty for an identity without a text, a passphrase):
//   # created: CREATED
//   # public key: age1...
//   AGE-SECRET-KEY-1...
SecureBuffer FormatIdentityFile(const Identity& identity, std::string_view created);

// The local time in age-keygen's form (RFC 3339 to the second: "2021-01-02T15:30:45+01:00",
// "Z" for UTC).
std::string CreationTime();

}  // namespace tavrin::age
