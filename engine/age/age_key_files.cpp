/*
 * Turns the text of key files into lists of identities or recipients, and writes a new identity
 * file. Both parsers share ParseKeyFile, which goes through the key lines and stops at the first
 * one it refuses; identity files are first checked for being encrypted or having a whole-file
 * format. Results are gathered in a local list and moved to the caller only on success, so a
 * refused file leaves the caller's list as it was.
 */
#include "age/age_key_files.h"

#include <cstring>
#include <ctime>

#include "age/age_armor.h"
#include "age/age_header.h"
#include "age/key_types.h"
#include "age/ssh_authorized_key.h"

namespace tavrin::age {
namespace {

// A well-formed SSH public key of a type no stanza exists for; `why` names it.
bool UnsupportedSshKey(std::string_view line, std::string& why) {
    ssh::PublicKey key;
    // The type is looked at first, so a line that names no SSH type never reaches the SSH parser.
    // A malformed SSH key gives false as well and is then refused by the ordinary parser instead
    // of being skipped.
    return !ssh::AuthorizedKeyType(line).empty() &&
           ssh::ParseAuthorizedKey(line, key, why) == ssh::KeyParse::Unsupported;
}

// Calls take(lineNumber, line) for each line that is neither empty nor a
// comment, until take returns false.
template <typename Take>
void ForEachKeyLine(std::string_view text, Take take) {
    std::size_t number = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        // Without a final newline `end` is npos, and substr then takes all that is left as the
        // last line.
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // Skipped lines are counted too, so the number matches what an editor shows.
        ++number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Comes after the CR is removed, so a blank CRLF line counts as empty. A "#" after a space
        // is no comment and goes to the parser.
        if (line.empty() || line.front() == '#') continue;
        if (!take(number, line)) return;
    }
}

// Both files: each key line parsed by `parse`, at least one key; a line
// `skip` names a reason for is left out.
template <typename Key, typename Parse>
EngineStatus ParseKeyFile(std::string_view text, std::vector<std::unique_ptr<Key>>& out,
                          KeyFileError& error, Parse parse, std::string_view malformed,
                          std::string_view none, std::string* skipped = nullptr) {
    std::vector<std::unique_ptr<Key>> keys;
    error = KeyFileError{};
    EngineStatus status = EngineStatus::Ok;
    ForEachKeyLine(text, [&](std::size_t number, std::string_view line) {
        std::unique_ptr<Key> key;
        std::string why;
        // Without a `skipped` string nothing is left out: identity files pass none, so every key
        // line there must parse.
        if (skipped != nullptr && UnsupportedSshKey(line, why)) {
            *skipped += (skipped->empty() ? "" : "; ") + KeyFileError{number, why}.describe();
            return true;
        }
        if (parse(line, key, why) != EngineStatus::Ok) {
            error = {number, std::string(malformed) + ": " + why};
            status = EngineStatus::BadArgument;
            return false;
        }
        keys.push_back(std::move(key));
        return true;
    });
    if (status != EngineStatus::Ok) return status;
    if (keys.empty()) {
        error = {0, std::string(none)};
        return EngineStatus::BadArgument;
    }
    out = std::move(keys);
    return EngineStatus::Ok;
}

// Doesn't check the room left: the caller must have allocated `out` for the sum of all the pieces
// it appends.
void Append(SecureBuffer& out, std::size_t& at, std::string_view text) {
    std::memcpy(out.data() + at, text.data(), text.size());
    at += text.size();
}

}  // namespace

std::string KeyFileError::describe() const {
    return line == 0 ? reason : "line " + std::to_string(line) + ": " + reason;
}

bool IsAgeFile(std::string_view text) {
    const auto startsWith = [&](std::string_view prefix) {
        return text.substr(0, prefix.size()) == prefix;
    };
    // The newline belongs to the match, so a longer first line that merely begins like the version
    // line is not taken for an age file.
    return startsWith(std::string(kVersionLine) + "\n") || startsWith(kArmorBegin);
}

EngineStatus ParseIdentityFile(std::string_view text, IdentityList& out, KeyFileError& error,
                               const PassphraseReader& ask) {
    // Has to come before the line parser, which would report an encrypted file as a malformed
    // secret key on its first line.
    if (IsAgeFile(text)) {
        error = {0, "the identity file is itself encrypted (an age file): decrypt it first"};
        return EngineStatus::BadArgument;
    }
    if (const KeyType* type = IdentityFileType(text)) {
        IdentityList keys;
        std::string why;
        if (type->parseIdentityFile(text, ask, keys, why) != EngineStatus::Ok) {
            error = {0, why};
            return EngineStatus::BadArgument;
        }
        out = std::move(keys);
        return EngineStatus::Ok;
    }
    return ParseKeyFile(text, out, error, ParseIdentity, "malformed secret key",
                        "no secret keys found");
}

EngineStatus ParseRecipientsFile(std::string_view text, RecipientList& out, KeyFileError& error,
                                 std::string* skipped) {
    std::string skips;
    const EngineStatus status = ParseKeyFile(text, out, error, ParseRecipient,
                                             "malformed recipient", "no recipients found", &skips);
    if (status != EngineStatus::Ok && error.line == 0 && !skips.empty()) {
        error.reason += " (skipped " + skips + ")";
    }
    // Replaces what the caller's string held, and is set on failure too, with the lines skipped
    // before the parsing stopped.
    if (skipped != nullptr) *skipped = skips;
    return status;
}

SecureBuffer FormatIdentityFile(const Identity& identity, std::string_view created) {
    const std::unique_ptr<Recipient> recipient = identity.recipient();
    const SecureBuffer secret = identity.text();
    if (recipient == nullptr || secret.empty()) return {};
    // An ordinary string will do here, as it holds only public text; the secret goes straight from
    // one SecureBuffer to the other.
    const std::string head =
        "# created: " + std::string(created) + "\n# public key: " + recipient->text() + "\n";
    // The extra byte is the newline after the secret. The three Append calls below fill the buffer
    // exactly.
    SecureBuffer out = SecureBuffer::TryAllocate(head.size() + secret.size() + 1);
    if (out.empty()) return out;
    std::size_t at = 0;
    Append(out, at, head);
    Append(out, at, {reinterpret_cast<const char*>(secret.data()), secret.size()});
    Append(out, at, "\n");
    return out;
}

std::string CreationTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
    // tm_gmtoff is in seconds east of UTC. For -12600 this gives -210 minutes, printed as
    // "-03:30".
    const long minutes = local.tm_gmtoff / 60;
    if (minutes == 0) return std::string(stamp) + "Z";
    // The sign is printed separately, so the size is taken without it; the remainder keeps the
    // hours at two digits.
    const int offset = static_cast<int>(std::labs(minutes) % (24 * 60));
    char zone[16];
    std::snprintf(zone, sizeof zone, "%c%02d:%02d", minutes < 0 ? '-' : '+', offset / 60,
                  offset % 60);
    return std::string(stamp) + zone;
}

}  // namespace tavrin::age
