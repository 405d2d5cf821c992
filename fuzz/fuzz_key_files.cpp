// Fuzzes the identity-file and recipients-file parsers (every key type of
// the registry). A file either gives keys, identities that are a line of the
// file as written and give their recipient, recipients whose text parses to
// themselves, or an error with a reason and a line that exists; an identity
// written back in age-keygen's form parses to the same key.
#include <cstdlib>
#include <string>
#include <string_view>

#include "age/age_key_files.h"
#include "age/key_types.h"

using namespace tavrin;
using namespace tavrin::age;

namespace {

std::size_t LineCount(std::string_view text) {
    std::size_t lines = 0;
    for (char c : text) lines += c == '\n';
    return lines + (!text.empty() && text.back() != '\n');
}

void CheckError(EngineStatus status, const KeyFileError& error, std::string_view text) {
    if (status != EngineStatus::BadArgument || error.reason.empty() ||
        error.line > LineCount(text)) {
        abort();
    }
}

std::string_view View(const SecureBuffer& buffer) {
    return {reinterpret_cast<const char*>(buffer.data()), buffer.size()};
}

void CheckIdentities(std::string_view text) {
    IdentityList identities;
    KeyFileError error;
    const EngineStatus status = ParseIdentityFile(text, identities, error);
    if (status != EngineStatus::Ok) return CheckError(status, error, text);
    if (identities.empty()) abort();
    for (const auto& identity : identities) {
        const SecureBuffer own = identity->text();
        if (!own.empty() && text.find(View(own)) == std::string_view::npos) abort();
        if (identity->recipient() == nullptr) abort();
    }
    // A key with no one-line form (a whole SSH key file) is not written back.
    const SecureBuffer rewritten = FormatIdentityFile(*identities.front(), CreationTime());
    if (rewritten.empty()) return;
    IdentityList again;
    if (ParseIdentityFile(View(rewritten), again, error) != EngineStatus::Ok || again.size() != 1 ||
        again.front()->recipient()->text() != identities.front()->recipient()->text()) {
        abort();
    }
}

void CheckRecipients(std::string_view text) {
    RecipientList recipients;
    KeyFileError error;
    const EngineStatus status = ParseRecipientsFile(text, recipients, error);
    if (status != EngineStatus::Ok) return CheckError(status, error, text);
    if (recipients.empty()) abort();
    // Each recipient's text is a recipient of that same text (an SSH key's is
    // its line in canonical form, without options or comment).
    for (const auto& recipient : recipients) {
        std::unique_ptr<Recipient> again;
        std::string why;
        if (ParseRecipient(recipient->text(), again, why) != EngineStatus::Ok ||
            again->text() != recipient->text()) {
            abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CheckIdentities(text);
    CheckRecipients(text);
    return 0;
}
