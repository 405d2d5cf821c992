#include "cli/age_keys_input.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "cli/cli_files.h"
#include "cli/encrypted_identity_file.h"
#include "cli/passphrase_prompt.h"

namespace tavrin::cli {
namespace {

// Key files are a few lines; anything near this is not one.
constexpr std::size_t kMaxKeyFile = 16 << 20;

// `kind` says what the file is for in a message: "identity file".
bool ReadKeyFile(const std::string& path, std::string_view kind, SecretText& key,
                 std::string& error) {
    return ReadInput(path == "-" ? "" : path, kMaxKeyFile, key, error, kind);
}

// An identity file's text; one encrypted with a passphrase is decrypted,
// after the passphrase is asked.
bool ReadIdentityFile(const std::string& path, SecretText& text, std::string& error) {
    if (!ReadKeyFile(path, "identity file", text, error)) return false;
    return !IsAgeFile(text.text()) || DecryptIdentityFile(path, text, error);
}

// The library's question for a protected key's passphrase, asked on the
// terminal with the key file's name (`context` points at its path).
extern "C" int AskForKeyFile(void* context, const char*, char* buffer, std::size_t capacity,
                             std::size_t* length) {
    const std::string& path = *static_cast<const std::string*>(context);
    SecretText passphrase;
    PromptFailure failure;
    if (!AskPassphrase(passphrase, failure, "Enter passphrase for " + Quoted(path) + ": ")) {
        std::fprintf(stderr, "tavrin-age: %s\n", failure.error.c_str());
        if (!failure.hint.empty())
            std::fprintf(stderr, "tavrin-age: hint: %s\n", failure.hint.c_str());
        return 1;
    }
    if (passphrase.size() > capacity) return 1;
    std::memcpy(buffer, passphrase.text().data(), passphrase.size());
    *length = passphrase.size();
    return 0;
}

// Lines of a recipients file the library left out, told as age tells them.
void WarnAboutSkipped(const std::string& path) {
    const std::string skipped = age::LastError();
    if (skipped.empty()) return;
    std::fprintf(stderr, "tavrin-age: warning: recipients file %s: %s\n", Quoted(path).c_str(),
                 skipped.c_str());
}

// The recipients of an identity file: each of its identities'.
bool AddRecipientsOfIdentities(age::Recipients& to, const std::string& path, std::string& error) {
    SecretText key;
    if (!ReadIdentityFile(path, key, error)) return false;
    age::Identities identities;
    if (identities.add(key.text()) != EngineStatus::Ok) {
        error = "reading the identity file " + Quoted(path) + ": " + age::LastError();
        return false;
    }
    if (to.addIdentities(identities) != EngineStatus::Ok) {
        error = "using the identity file " + Quoted(path) + ": " + age::LastError();
        return false;
    }
    return true;
}

// A secret key given where a public one belongs (its text starts as an
// identity's does, or it holds a private key's armor).
bool LooksSecret(std::string_view text) {
    std::string upper(text.substr(0, 16));
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper.starts_with("AGE-SECRET-KEY-") || upper.starts_with("AGE-PLUGIN-") ||
           text.find("PRIVATE KEY") != std::string_view::npos;
}

// The refused -r value as age quotes it, so that the one of several that is
// wrong can be found; a secret key is never shown, only its place.
std::string NamedRecipient(std::string_view text, std::size_t index) {
    if (!LooksSecret(text)) return Quoted(text);
    return "number " + std::to_string(index + 1);
}

}  // namespace

bool InputFile::open(const std::string& path, std::string& error) {
    // No name leaves `file_` invalid, which fd() turns into descriptor 0. A "-" is not translated
    // here: Run() has already made it empty.
    if (path.empty()) return true;
    const int fd = OpenForReading(path, error);
    if (fd < 0) return false;
    file_ = ground::io::Fd(fd);
    return true;
}

bool AddRecipients(age::Recipients& to, const std::vector<std::string>& recipients,
                   const std::vector<std::string>& recipientFiles,
                   const std::vector<std::string>& identityFiles, std::string& error) {
    for (std::size_t i = 0; i < recipients.size(); ++i) {
        if (to.add(recipients[i]) != EngineStatus::Ok) {
            error = "the recipient " + NamedRecipient(recipients[i], i) +
                    " given with -r cannot be used: " + age::LastError();
            return false;
        }
    }
    for (const std::string& path : recipientFiles) {
        SecretText file;
        if (!ReadKeyFile(path, "recipients file", file, error)) return false;
        if (to.addFile(file.text()) != EngineStatus::Ok) {
            error = "reading the recipients file " + Quoted(path) + ": " + age::LastError();
            return false;
        }
        WarnAboutSkipped(path);
    }
    for (const std::string& path : identityFiles) {
        if (!AddRecipientsOfIdentities(to, path, error)) return false;
    }
    return true;
}

bool AddIdentities(age::Identities& ids, const std::vector<std::string>& identityFiles,
                   std::string& error) {
    for (const std::string& path : identityFiles) {
        SecretText file;
        if (!ReadIdentityFile(path, file, error)) return false;
        // A protected SSH key asks when a file for it is opened, naming its file.
        if (ids.setPassphraseReader(AskForKeyFile, const_cast<std::string*>(&path)) !=
                EngineStatus::Ok ||
            ids.add(file.text()) != EngineStatus::Ok) {
            error = "reading the identity file " + Quoted(path) + ": " + age::LastError();
            return false;
        }
    }
    return true;
}

}  // namespace tavrin::cli
