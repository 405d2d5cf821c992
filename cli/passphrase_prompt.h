// Passphrases asked on the terminal (/dev/tty, never standard input, which
// may carry the data), typed without echo, as age asks them. The passphrase
// is read into guarded memory and stays there; a signal that ends the process
// at the prompt (Ctrl-C, a kill, a hangup) turns the echo back on first, and
// so does one that stops it (Ctrl-Z), which turns it off again on fg.
#pragma once

#include <string>
#include <string_view>

#include "cli/cli_files.h"

namespace tavrin::cli {

// Why no passphrase was read: what went wrong, and what to do about it.
struct PromptFailure {
    std::string error;
    std::string hint;
};

// "Enter passphrase:", or the prompt given; false with `failure` when there
// is no terminal or the user typed nothing.
bool AskPassphrase(SecretText& passphrase, PromptFailure& failure,
                   std::string_view prompt = "Enter passphrase: ");
// For a new file: asked twice ("Enter passphrase (leave empty to
// autogenerate a secure one):", "Confirm passphrase:"), refused when the two
// differ; left empty, a passphrase is made up and shown on the terminal.
// `program` names the tool in the line that shows a made-up passphrase.
bool AskNewPassphrase(SecretText& passphrase, PromptFailure& failure,
                      std::string_view program = "tavrin-age");

}  // namespace tavrin::cli
