// Passphrases asked on the terminal (/dev/tty, never standard input, which
// may carry the data), typed without echo, as age asks them.
#pragma once

#include <string>
#include <string_view>

namespace tavrin::cli {

// "Enter passphrase:"; false with `error` when there is no terminal or the
// user typed nothing.
bool AskPassphrase(std::string& passphrase, std::string& error);
// For a new file: asked twice ("Enter passphrase:", "Confirm passphrase:"),
// refused when the two differ or it is empty.
bool AskNewPassphrase(std::string& passphrase, std::string& error);
// What to do when no passphrase could be asked.
std::string_view PassphraseHint();
// Overwrites the characters, then empties the string.
void WipeString(std::string& text);

}  // namespace tavrin::cli
