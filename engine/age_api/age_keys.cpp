/*
 * Collects the keys that encrypt a file and those that open one. Recipients, however they arrive,
 * pass through a single add() that enforces which may stand together, and batches go through
 * addAll(), which undoes a partial addition. Identities have no such rules and are simply
 * appended, while passphrases are stored apart from them as bytes. Both classes hand their plugins
 * a shared channel slot. Opening a file joins the stored identities with scrypt ones built for
 * that call and tries them together.
 */
#include "age_api/age_keys.h"

#include "age/age_key_files.h"
#include "age/age_scrypt.h"
#include "age/key_types.h"

namespace tavrin {

EngineStatus AgeRecipients::add(std::unique_ptr<age::Recipient> recipient, std::string& why) {
    const bool alone = recipient->mustBeAlone();
    // Looking at the first recipient is enough: one that must be alone can be in the set only by
    // itself. The check works in both directions, so a lone kind is refused by a filled set, and a
    // set holding one refuses whatever comes next. `why` stays untouched here; the status carries
    // the reason.
    if (!keys_.empty() && (alone || keys_.front()->mustBeAlone())) {
        return EngineStatus::PassphraseNotAlone;
    }
    // The same reasoning holds for the post-quantum property: since each addition is compared with
    // the first, the whole set shares one value.
    if (!keys_.empty() && recipient->postQuantum() != keys_.front()->postQuantum()) {
        why = age::kPostQuantumMixed;
        return EngineStatus::BadRecipient;
    }
    // The plugin gets the slot, not the channel inside it. setPluginUi() fills that same slot, so
    // the order of setting the channel and adding plugins need not matter.
    if (auto* plugin = dynamic_cast<age::PluginRecipient*>(recipient.get())) {
        plugin->useChannel(pluginUi_);
    }
    keys_.push_back(std::move(recipient));
    return EngineStatus::Ok;
}

EngineStatus AgeRecipients::addPassphrase(std::span<const unsigned char> passphrase,
                                          int workFactor) {
    if (passphrase.empty()) return EngineStatus::BadArgument;
    std::unique_ptr<age::ScryptRecipient> recipient;
    // A work factor of 0 asks for the default; other values go to Create() as they are, and its
    // refusal is returned before the set is touched.
    if (EngineStatus s = age::ScryptRecipient::Create(
            passphrase, workFactor == 0 ? kDefaultScryptWorkFactor : workFactor, recipient);
        s != EngineStatus::Ok) {
        return s;
    }
    std::string unused;
    return add(std::move(recipient), unused);
}

EngineStatus AgeRecipients::addRecipient(std::string_view text, std::string& why) {
    std::unique_ptr<age::Recipient> recipient;
    if (EngineStatus s = age::ParseRecipient(text, recipient, why); s != EngineStatus::Ok) {
        return s;
    }
    return add(std::move(recipient), why);
}

EngineStatus AgeRecipients::addRecipientsFile(std::string_view text, std::string& why) {
    age::RecipientList parsed;
    age::KeyFileError error;
    std::string skipped;
    if (age::ParseRecipientsFile(text, parsed, error, &skipped) != EngineStatus::Ok) {
        why = error.describe();
        return EngineStatus::BadRecipient;
    }
    if (EngineStatus s = addAll(std::move(parsed), why); s != EngineStatus::Ok) return s;
    // On success this overwrites `why`, so a caller reads a non-empty text as a notice about
    // skipped lines, not as a failure.
    why = skipped.empty() ? "" : "skipped " + skipped;
    return EngineStatus::Ok;
}

EngineStatus AgeRecipients::addRecipientsOf(const AgeIdentities& identities, std::string& why) {
    if (identities.hasPassphrases()) {
        why = "a passphrase is not a recipient";
        return EngineStatus::BadArgument;
    }
    age::RecipientList found;
    // Recipients are gathered first and added afterwards, so an identity without one ends the call
    // with the set unchanged. The message counts from 1: index 0 is reported as identity 1.
    for (std::size_t i = 0; i < identities.count(); ++i) {
        std::unique_ptr<age::Recipient> recipient = identities.at(i).recipient();
        if (recipient == nullptr) {
            why = "identity " + std::to_string(i + 1) + " has no recipient";
            return EngineStatus::BadIdentity;
        }
        found.push_back(std::move(recipient));
    }
    return addAll(std::move(found), why);
}

EngineStatus AgeRecipients::addAll(age::RecipientList recipients, std::string& why) {
    // All or nothing: a refused one leaves the set as it was.
    const std::size_t before = keys_.size();
    for (auto& recipient : recipients) {
        if (EngineStatus s = add(std::move(recipient), why); s != EngineStatus::Ok) {
            // With 2 recipients held and the third of five new ones refused, the set has grown to
            // 4 and shrinks back to 2, destroying the two just added.
            keys_.resize(before);
            return s;
        }
    }
    return EngineStatus::Ok;
}

std::vector<age::Stanza> AgeRecipients::shapes() const {
    std::vector<age::Stanza> shapes;
    for (const auto& recipient : keys_) shapes.push_back(recipient->shape());
    return shapes;
}

EngineStatus AgeIdentities::addPassphrase(std::span<const unsigned char> passphrase) {
    if (passphrase.empty()) return EngineStatus::BadArgument;
    // Only the bytes are kept here. The scrypt identity is built in unwrap(), which lets a later
    // setMaxWorkFactor() still apply to this passphrase.
    passphrases_.push_back(SecureBuffer::CopyOf(passphrase));
    return EngineStatus::Ok;
}

EngineStatus AgeIdentities::addIdentityFile(std::string_view text, std::string& why) {
    age::IdentityList parsed;
    age::KeyFileError error;
    if (age::ParseIdentityFile(text, parsed, error, passphraseReader_) != EngineStatus::Ok) {
        why = error.describe();
        return EngineStatus::BadIdentity;
    }
    // Reached only once the whole text has parsed, so a bad line adds no identity from the file.
    for (auto& identity : parsed) add(std::move(identity));
    return EngineStatus::Ok;
}

void AgeIdentities::add(std::unique_ptr<age::Identity> identity) {
    if (auto* plugin = dynamic_cast<age::PluginIdentity*>(identity.get())) {
        plugin->useChannel(pluginUi_);
    }
    keys_.push_back(std::move(identity));
}

EngineStatus AgeIdentities::addPlugin(std::string_view name, std::string& why) {
    std::unique_ptr<age::PluginIdentity> plugin;
    if (EngineStatus s = age::PluginIdentity::WithoutData(name, plugin, why);
        s != EngineStatus::Ok) {
        return s;
    }
    add(std::move(plugin));
    return EngineStatus::Ok;
}

EngineStatus AgeIdentities::addGenerated(std::string_view typeName, std::string& why) {
    std::unique_ptr<age::Identity> made;
    if (EngineStatus s = age::GenerateIdentity(typeName, made); s != EngineStatus::Ok) {
        // Other failures leave `why` as the caller passed it, and the status alone tells the
        // cause.
        if (s == EngineStatus::BadArgument) why = "the library cannot make keys of this type";
        return s;
    }
    add(std::move(made));
    return EngineStatus::Ok;
}

EngineStatus AgeIdentities::setMaxWorkFactor(int maxWorkFactor) {
    // A refused value leaves the previous limit in force.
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
    std::vector<const age::Identity*> all = age::Pointers<age::Identity>(keys_);
    // `all` holds bare pointers, so `scrypt` and keys_ must both outlive the call below.
    // Passphrases come after the stored identities in the list.
    for (const auto& identity : scrypt) all.push_back(identity.get());
    age::UnwrapFailure failure;
    const EngineStatus s = age::UnwrapFileKey(header, all, fileKey, failure);
    if (s == EngineStatus::Ok) return s;
    why = failure.reason == age::UnwrapReason::None ? "" : failure.describe();
    // A wrong passphrase and a file that none of the identities fits can arrive with the same
    // status; the recorded reason separates them for the caller.
    if (s == EngineStatus::WrongPassphrase &&
        failure.reason == age::UnwrapReason::NoIdentityMatched) {
        return EngineStatus::NoIdentityMatched;
    }
    return s;
}

}  // namespace tavrin
