// Keys of age plugins: recipients "age1NAME1..." and identities
// "AGE-PLUGIN-NAME-1..." (Bech32; NAME of letters, digits and "-_.+"), each
// wrapping or unwrapping through the program age-plugin-NAME (plugin_process.h)
// over the plugin protocol's recipient-v1 and identity-v1 state machines
// (plugin_session.h). The library does not look inside the keys: their data
// is the plugin's own.
//
// One run of a plugin per plugin and file. The library's Recipient::wrap and
// Identity::unwrap work one key at a time, but a plugin wants all of a file's
// keys of its kind at once (one PIN asked, one touch of a token for them all).
// So a plugin's keys name a group (wrapGroup/unwrapGroup, "plugin:NAME") and
// WrapFileKey and UnwrapFileKey hand each group to its first member
// (wrapTogether/unwrapTogether), which starts the plugin once with every key
// of the group. The order of the others in a list is kept.
//
// What the plugin asks of the user (messages, PINs, confirmations) goes to
// the PluginUserChannel of the set the keys were added to (useChannel), and is refused
// where there is none.
#pragma once

#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "age/age_header.h"
#include "age/key_type.h"
#include "age/plugin_user_channel.h"
#include "ground/secure_buffer.h"

namespace tavrin::age {

// Where the keys of one set find the user interface: shared by the set and
// its keys, so that a later change reaches keys added earlier.
class PluginChannelSlot {
  public:
    void set(std::shared_ptr<PluginUserChannel> ui);
    std::shared_ptr<PluginUserChannel> get() const;

  private:
    mutable std::mutex mutex_;
    std::shared_ptr<PluginUserChannel> ui_;
};

class PluginRecipient : public Recipient {
  public:
    // "age1NAME1..." with a valid checksum; BadArgument with `why` otherwise.
    static EngineStatus Parse(std::string_view text, std::unique_ptr<PluginRecipient>& out,
                              std::string& why);
    // The recipient an identity of the plugin stands for: the plugin is given
    // the identity itself (add-identity), as age does for `-e -i` and `-e -j`.
    static std::unique_ptr<PluginRecipient> OfIdentity(std::string name, SecureBuffer identity);

    const std::string& pluginName() const { return name_; }
    // The recipient's text; empty for one that stands for an identity.
    std::string text() const override;
    bool standsForIdentity() const { return !identity_.empty(); }
    const SecureBuffer& identityText() const { return identity_; }
    void useChannel(std::shared_ptr<PluginChannelSlot> slot) { slot_ = std::move(slot); }

    EngineStatus wrap(std::span<const unsigned char> fileKey, Stanza& out) const override;
    Stanza shape() const override { return {}; }
    std::string wrapGroup() const override { return "plugin:" + name_; }
    EngineStatus wrapTogether(std::span<const Recipient* const> group,
                              std::span<const unsigned char> fileKey,
                              std::vector<Stanza>& out) const override;

  private:
    PluginRecipient(std::string name, std::string text, SecureBuffer identity)
        : name_(std::move(name)), text_(std::move(text)), identity_(std::move(identity)) {}

    std::string name_;
    std::string text_;
    SecureBuffer identity_;
    std::shared_ptr<PluginChannelSlot> slot_;
};

class PluginIdentity : public Identity {
  public:
    // "AGE-PLUGIN-NAME-1..." with a valid checksum; BadArgument otherwise.
    static EngineStatus Parse(std::string_view text, std::unique_ptr<PluginIdentity>& out,
                              std::string& why);
    // The identity without data that stands for the plugin itself (age -j NAME).
    static EngineStatus WithoutData(std::string_view name, std::unique_ptr<PluginIdentity>& out,
                                    std::string& why);

    const std::string& pluginName() const { return name_; }
    SecureBuffer text() const override { return SecureBuffer::CopyOf(text_.bytes()); }
    std::unique_ptr<Recipient> recipient() const override;
    void useChannel(std::shared_ptr<PluginChannelSlot> slot) { slot_ = std::move(slot); }

    EngineStatus unwrap(std::span<const Stanza> stanzas, SecureBuffer& fileKey,
                        UnwrapFailure& failure) const override;
    std::string unwrapGroup() const override { return "plugin:" + name_; }
    EngineStatus unwrapTogether(std::span<const Identity* const> group,
                                std::span<const Stanza> stanzas, SecureBuffer& fileKey,
                                UnwrapFailure& failure) const override;

  private:
    PluginIdentity(std::string name, SecureBuffer text)
        : name_(std::move(name)), text_(std::move(text)) {}

    std::string name_;
    SecureBuffer text_;
    std::shared_ptr<PluginChannelSlot> slot_;
};

// The sentence of the calling thread's latest failed plugin wrap ("age-plugin-
// NAME: ..."), taken once (empty when there is none): WrapFileKey returns a
// status alone.
std::string TakePluginWrapFailure();

// The type's entry in the key types' table.
extern const KeyType kPluginKeyType;

}  // namespace tavrin::age
