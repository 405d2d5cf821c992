/*
 * Collects what can wrap or open an age file's key and hands it to the age layer. Recipients all
 * enter through add(), which keeps one that must be alone from having company, and wrap() then
 * runs over the whole list. Identities from key files are stored ready-made, while passphrases
 * stay as secret buffers until unwrap() turns them into scrypt identities. Key file texts are
 * parsed whole before anything is stored, so a malformed one changes neither list.
 */
#include "component/age_keys.h"

#include "age/age_key_files.h"
#include "age/age_scrypt.h"
#include "age/age_x25519.h"

namespace tavrin {

EngineStatus AgeRecipients::add(std::unique_ptr<age::Recipient> recipient) {
    const bool alone = recipient->mustBeAlone();
    // Checking the front is enough: a recipient that must be alone can only enter an empty list
    // and then blocks any later one, so it is never found further back.
    if (!keys_.empty() && (alone || keys_.front()->mustBeAlone())) {
        return EngineStatus::PassphraseNotAlone;
    }
    keys_.push_back(std::move(recipient));
    return EngineStatus::Ok;
}

EngineStatus AgeRecipients::addPassphrase(std::span<const unsigned char> passphrase,
                                          int workFactor) {
    if (passphrase.empty()) return EngineStatus::BadArgument;
    std::unique_ptr<age::ScryptRecipient> recipient;
    // A work factor of 0 asks for the default; other values go to Create as given, and its refusal
    // leaves the list as it was.
    if (EngineStatus s = age::ScryptRecipient::Create(
            passphrase, workFactor == 0 ? kDefaultScryptWorkFactor : workFactor, recipient);
        s != EngineStatus::Ok) {
        return s;
    }
    return add(std::move(recipient));
}

EngineStatus AgeRecipients::addRecipient(std::string_view text, std::string& why) {
    std::unique_ptr<age::X25519Recipient> recipient;
    if (age::X25519Recipient::Parse(text, recipient, why) != EngineStatus::Ok) {
        return EngineStatus::BadRecipient;
    }
    return add(std::move(recipient));
}

EngineStatus AgeRecipients::addRecipientsFile(std::string_view text, std::string& why) {
    age::X25519Recipients parsed;
    age::KeyFileError error;
    if (age::ParseRecipientsFile(text, parsed, error) != EngineStatus::Ok) {
        why = error.describe();
        return EngineStatus::BadRecipient;
    }
    // If the list already holds a recipient that must be alone, the first add() refuses and
    // nothing from the file enters. `why` is not written then, as only a parse failure fills it.
    for (auto& recipient : parsed) {
        if (EngineStatus s = add(std::move(recipient)); s != EngineStatus::Ok) return s;
    }
    return EngineStatus::Ok;
}

EngineStatus AgeRecipients::wrap(std::span<const unsigned char> fileKey,
                                 std::vector<age::Stanza>& out) const {
    const auto recipients = list();
    if (EngineStatus s = age::CheckRecipients(recipients); s != EngineStatus::Ok) return s;
    return age::WrapFileKey(recipients, fileKey, out);
}

std::vector<age::Stanza> AgeRecipients::shapes() const {
    std::vector<age::Stanza> shapes;
    for (const auto& recipient : keys_) shapes.push_back(recipient->shape());
    return shapes;
}

EngineStatus AgeIdentities::addPassphrase(std::span<const unsigned char> passphrase) {
    if (passphrase.empty()) return EngineStatus::BadArgument;
    // Kept as bytes, not as an identity, so that a later setMaxWorkFactor() still governs this
    // passphrase.
    passphrases_.push_back(SecureBuffer::CopyOf(passphrase));
    return EngineStatus::Ok;
}

EngineStatus AgeIdentities::addIdentityFile(std::string_view text, std::string& why) {
    age::X25519Identities parsed;
    age::KeyFileError error;
    if (age::ParseIdentityFile(text, parsed, error) != EngineStatus::Ok) {
        why = error.describe();
        return EngineStatus::BadIdentity;
    }
    for (auto& identity : parsed) keys_.push_back(std::move(identity));
    return EngineStatus::Ok;
}

EngineStatus AgeIdentities::setMaxWorkFactor(int maxWorkFactor) {
    if (maxWorkFactor < 1 || maxWorkFactor > kMaxScryptWorkFactor) return EngineStatus::BadArgument;
    maxWorkFactor_ = maxWorkFactor;
    return EngineStatus::Ok;
}

EngineStatus AgeIdentities::unwrap(const age::Header& header, SecureBuffer& fileKey,
                                   std::string& why) const {
    // The passphrases' identities carry the limit in force now.
    std::vector<std::unique_ptr<age::Identity>> scrypt;
    for (const SecureBuffer& passphrase : passphrases_) {
        scrypt.push_back(std::make_unique<age::ScryptIdentity>(passphrase.bytes(), maxWorkFactor_));
    }
    // `all` only borrows from keys_ and the local scrypt vector, so both must outlive the
    // UnwrapFileKey call.
    std::vector<const age::Identity*> all = age::Pointers<age::Identity>(keys_);
    for (const auto& identity : scrypt) all.push_back(identity.get());
    age::UnwrapFailure failure;
    const EngineStatus s = age::UnwrapFileKey(header, all, fileKey, failure);
    if (s == EngineStatus::Ok) return s;
    why = failure.reason == age::UnwrapReason::None ? "" : failure.describe();
    // Only this pairing of status and reason is renamed; NoMatchingStanza for another reason
    // passes through unchanged.
    if (s == EngineStatus::NoMatchingStanza &&
        failure.reason == age::UnwrapReason::NoIdentityMatched) {
        return EngineStatus::NoIdentityMatched;
    }
    return s;
}

}  // namespace tavrin
