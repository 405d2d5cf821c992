/*
 * Recognises an age file by how its text begins, and turns an encrypted identity file into its
 * plaintext with a passphrase from the terminal. DecryptIdentityFile decrypts into a separate
 * SecretText and moves it over `text` only after success, so on failure the caller still has the
 * encrypted form.
 */
#include "cli/encrypted_identity_file.h"

#include <tavrin/age_cxx.h>

#include "cli/passphrase_prompt.h"

namespace tavrin::cli {

bool IsAgeFile(std::string_view text) {
    // Text of nothing but white space gives npos, which min() turns into the full size; removing
    // more than the view holds would be undefined.
    text.remove_prefix(std::min(text.find_first_not_of(" \t\r\n"), text.size()));
    return text.starts_with("age-encryption.org/v1\n") ||
           text.starts_with("-----BEGIN AGE ENCRYPTED FILE-----");
}

bool DecryptIdentityFile(const std::string& name, SecretText& text, std::string& error) {
    const std::string what = "the identity file " + Quoted(name);
    SecretText passphrase;
    PromptFailure failure;
    if (!AskPassphrase(passphrase, failure,
                       "Enter passphrase for identity file " + Quoted(name) + ": ")) {
        error = what + " is encrypted, and " + failure.error;
        return false;
    }
    age::Identities opener;
    if (opener.addPassphrase(passphrase.text()) != EngineStatus::Ok) {
        error = "opening " + what + ": " + age::LastError();
        return false;
    }
    // The plaintext is never longer than the file.
    SecretText plain;
    // An empty span is read as out of memory, which relies on `text` not being empty.
    const std::span<unsigned char> room = plain.room(text.size());
    std::size_t length = 0;
    if (room.empty()) {
        error = "out of memory opening " + what;
        return false;
    }
    const int status = tavrin_age_decrypt_memory(
        opener.get(), reinterpret_cast<const unsigned char*>(text.text().data()), text.size(),
        room.data(), room.size(), &length);
    if (status == TAVRIN_E_WRONG_PASSPHRASE) {
        error = "the passphrase does not open " + what;
        return false;
    }
    if (status != TAVRIN_OK) {
        error = "opening " + what + ": " + age::LastError();
        return false;
    }
    // Only the `length` bytes the decryption reported become text; the room was sized for the
    // whole encrypted file.
    plain.grew(length);
    text = std::move(plain);
    return true;
}

}  // namespace tavrin::cli
