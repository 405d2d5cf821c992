// The recipients and identities behind the C handles, over the age layer's
// Recipient and Identity: what wraps a new file's key, and what opens a file.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tavrin/engine_status.h>
#include "age/age_header.h"
#include "age/age_plugin.h"
#include "age/age_scrypt.h"
#include "age/key_types.h"
#include "ground/secure_buffer.h"

namespace tavrin {

class AgeIdentities;

class AgeRecipients {
  public:
    EngineStatus addPassphrase(std::span<const unsigned char> passphrase, int workFactor);
    // One recipient of any type ("age1..."); `why` says what is wrong with a
    // refused one.
    EngineStatus addRecipient(std::string_view text, std::string& why);
    // A recipients file's text: one recipient a line, comments and blank lines.
    // On success `why` names the lines skipped (SSH keys of types age cannot
    // encrypt to), or is empty.
    EngineStatus addRecipientsFile(std::string_view text, std::string& why);
    // The recipient of every identity (age -e -i); a passphrase has none.
    EngineStatus addRecipientsOf(const AgeIdentities& identities, std::string& why);
    std::size_t count() const { return keys_.size(); }
    const age::Recipient& at(std::size_t index) const { return *keys_[index]; }
    // The recipients as the age layer's operations take them.
    std::vector<const age::Recipient*> list() const { return age::Pointers<age::Recipient>(keys_); }
    // Stanzas of the real ones' shapes, to size the header before wrapping;
    // false from shapesKnown() where a plugin decides them.
    std::vector<age::Stanza> shapes() const;
    bool shapesKnown() const { return age::ShapesKnownAhead(list()); }
    // Where the plugins among the recipients ask the user (null: nowhere).
    void setPluginUi(std::shared_ptr<age::PluginUserChannel> ui) { pluginUi_->set(std::move(ui)); }

  private:
    // A passphrase alone; post-quantum recipients only beside their kind
    // (BadRecipient, `why` says so).
    EngineStatus add(std::unique_ptr<age::Recipient> recipient, std::string& why);
    EngineStatus addAll(age::RecipientList recipients, std::string& why);

    age::RecipientList keys_;
    std::shared_ptr<age::PluginChannelSlot> pluginUi_ = std::make_shared<age::PluginChannelSlot>();
};

class AgeIdentities {
  public:
    EngineStatus addPassphrase(std::span<const unsigned char> passphrase);
    // An identity file's text (one "AGE-SECRET-KEY-1..." or several, with
    // age-keygen's comments).
    EngineStatus addIdentityFile(std::string_view text, std::string& why);
    // A new identity of the named type ("X25519").
    EngineStatus addGenerated(std::string_view typeName, std::string& why);
    // The plugin age-plugin-NAME without an identity of its own (age -j NAME).
    EngineStatus addPlugin(std::string_view name, std::string& why);
    void setPluginUi(std::shared_ptr<age::PluginUserChannel> ui) { pluginUi_->set(std::move(ui)); }
    EngineStatus setMaxWorkFactor(int maxWorkFactor);
    // What identity files added from now on ask for a protected key's
    // passphrase (an SSH key's), when a file for that key is opened.
    void setPassphraseReader(age::PassphraseReader reader) {
        passphraseReader_ = std::move(reader);
    }
    // The identities with a text of their own (passphrases are not among them).
    std::size_t count() const { return keys_.size(); }
    const age::Identity& at(std::size_t index) const { return *keys_[index]; }
    bool hasPassphrases() const { return !passphrases_.empty(); }
    // Finds a stanza one of the identities opens and verifies the header's
    // MAC; `why` explains a failure.
    EngineStatus unwrap(const age::Header& header, SecureBuffer& fileKey, std::string& why) const;

  private:
    void add(std::unique_ptr<age::Identity> identity);

    age::IdentityList keys_;
    std::shared_ptr<age::PluginChannelSlot> pluginUi_ = std::make_shared<age::PluginChannelSlot>();
    std::vector<SecureBuffer> passphrases_;
    int maxWorkFactor_ = age::kDefaultMaxWorkFactor;
    age::PassphraseReader passphraseReader_;
};

}  // namespace tavrin
