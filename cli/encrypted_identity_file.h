// Identity files encrypted with a passphrase: an age file whose plaintext is
// an identity file, as "tavrin-age-keygen -p" or "age-keygen | age -p"
// writes one. The passphrase is asked on the terminal when the file is used,
// as age asks it, and the identities stay in guarded memory.
#pragma once

#include <string>
#include <string_view>

#include "cli/cli_files.h"

namespace tavrin::cli {

// Whether a key file's text is an age file, binary or armored.
bool IsAgeFile(std::string_view text);

// Replaces `text`, the encrypted file named `name`, with its plaintext after
// asking "Enter passphrase for identity file "NAME": "; false with `error`
// when no passphrase could be asked or it does not open the file.
bool DecryptIdentityFile(const std::string& name, SecretText& text, std::string& error);

}  // namespace tavrin::cli
