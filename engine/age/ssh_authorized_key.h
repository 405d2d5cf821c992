// One SSH public key in text, as an authorized_keys line, a ".pub" file or
// a line of a code host's keys listing writes it:
//
//   [OPTIONS] TYPE BASE64 [COMMENT]
//
// OPTIONS is one field of comma-separated options, where double quotes may
// hold spaces ('command="echo hi",no-pty'); TYPE must be the type the blob
// itself names. Spaces and tabs around the fields, and a CR at the end, are
// allowed.
#pragma once

#include <string>
#include <string_view>

#include "age/ssh_public_key.h"

namespace tavrin::age::ssh {

// The TYPE word of a text that has the line's shape ("ssh-ed25519"), or
// empty. Only the shape is looked at, not the key.
std::string_view AuthorizedKeyType(std::string_view line);

// Parses the line's key. `why` never quotes the line.
KeyParse ParseAuthorizedKey(std::string_view line, PublicKey& out, std::string& why);

}  // namespace tavrin::age::ssh
