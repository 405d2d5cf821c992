/*
 * Turns the text of plugin keys into recipient and identity objects, and runs the plugin's program
 * to wrap or unwrap a file key with them. Both Parse methods take the plugin's name from the
 * Bech32 prefix, then check the whole text, and keep name and text but not the decoded data.
 * Wrapping or unwrapping with one key passes a group of one to the group method, which collects
 * the keys, fetches the user channel from the shared slot and makes a single run. A failed wrap
 * leaves its sentence in a per-thread string.
 */
#include "age/age_plugin.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "age/age_bech32.h"
#include "age/plugin_process.h"
#include "age/plugin_session.h"

namespace tavrin::age {
namespace {

constexpr std::string_view kRecipientHead = "age1";
constexpr std::string_view kIdentityHead = "age-plugin-";

// Recipient forms of age's own types that newer releases know (post-quantum,
// hardware-key tags): never sent to a plugin of that name.
constexpr std::string_view kBuiltInNames[] = {"pq", "tag", "tagpq"};

std::string Lowered(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char comes first because std::tolower is undefined for negative values,
    // which a byte above 127 can be in a plain char.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The plugin a recipient's Bech32 prefix names ("age1yubikey" -> "yubikey"),
// or empty.
std::string RecipientPluginName(std::string_view text) {
    const std::string prefix = Bech32Prefix(text);
    // Bech32 splits at the last "1", so "age1yubikey1q..." has the prefix "age1yubikey", while an
    // X25519 key "age1q..." has only "age" and is too short to pass. The size must exceed 4, so
    // that at least one character of a name is left.
    if (prefix.size() <= kRecipientHead.size() || prefix.substr(0, 4) != kRecipientHead) return {};
    const std::string name = prefix.substr(kRecipientHead.size());
    if (!IsPluginName(name)) return {};
    if (std::find(std::begin(kBuiltInNames), std::end(kBuiltInNames), name) !=
        std::end(kBuiltInNames)) {
        return {};
    }
    return name;
}

// The same for an identity ("AGE-PLUGIN-YUBIKEY-" -> "yubikey").
std::string IdentityPluginName(std::string_view text) {
    const std::string prefix = Bech32Prefix(text);
    // The head has 11 characters, and a name of one character and the closing "-" make 13, the
    // shortest prefix accepted. This also keeps the length computed below from wrapping around.
    // For "age-plugin-yubikey-" it is 19 - 11 - 1 = 7.
    if (prefix.size() <= kIdentityHead.size() + 1 ||
        prefix.substr(0, kIdentityHead.size()) != kIdentityHead || prefix.back() != '-') {
        return {};
    }
    const std::string name =
        prefix.substr(kIdentityHead.size(), prefix.size() - kIdentityHead.size() - 1);
    return IsPluginName(name) ? name : std::string();
}

// Checks only that the text decodes; the data is dropped. On failure, why first receives the
// decoder's reason and is then rebuilt with the plugin's name in front.
bool ValidBech32(std::string_view text, const std::string& name, std::string& why) {
    bech32::Decoded decoded;
    if (bech32::Decode(text, decoded, why)) return true;
    why = "malformed key for the plugin age-plugin-" + name + ": " + why;
    return false;
}

// One string per thread, so wraps running at the same time do not mix their sentences. It must be
// taken on the thread that did the wrap.
thread_local std::string tWrapFailure;

std::shared_ptr<PluginUserChannel> UiOf(const std::shared_ptr<PluginChannelSlot>& slot) {
    return slot != nullptr ? slot->get() : nullptr;
}

}  // namespace

std::string TakePluginWrapFailure() {
    return std::exchange(tWrapFailure, std::string());
}

void PluginChannelSlot::set(std::shared_ptr<PluginUserChannel> ui) {
    // The former channel is let go while the lock is held, so a channel's destructor must not call
    // back into this slot.
    std::lock_guard lock(mutex_);
    ui_ = std::move(ui);
}

// Returns an owning copy made under the lock: a run that has fetched its channel keeps it alive
// even if set() replaces it meanwhile.
std::shared_ptr<PluginUserChannel> PluginChannelSlot::get() const {
    std::lock_guard lock(mutex_);
    return ui_;
}

EngineStatus PluginRecipient::Parse(std::string_view text, std::unique_ptr<PluginRecipient>& out,
                                    std::string& why) {
    std::string name = RecipientPluginName(text);
    if (name.empty()) {
        why = "not a plugin recipient";
        return EngineStatus::BadArgument;
    }
    if (!ValidBech32(text, name, why)) return EngineStatus::BadArgument;
    // The constructor is private, which rules out std::make_unique. The text is kept in lower
    // case, whichever case was given.
    out.reset(new PluginRecipient(std::move(name), Lowered(text), SecureBuffer()));
    return EngineStatus::Ok;
}

std::unique_ptr<PluginRecipient> PluginRecipient::OfIdentity(std::string name,
                                                             SecureBuffer identity) {
    // The empty text goes with a non-empty identity; standsForIdentity() tells the two kinds apart
    // by the identity alone.
    return std::unique_ptr<PluginRecipient>(
        new PluginRecipient(std::move(name), std::string(), std::move(identity)));
}

std::string PluginRecipient::text() const {
    return text_;
}

EngineStatus PluginRecipient::wrap(std::span<const unsigned char> fileKey, Stanza& out) const {
    // Alone, as a group of one; a plugin may give more than one stanza, and
    // only the first has a place here.
    std::vector<Stanza> stanzas;
    const Recipient* self = this;
    if (EngineStatus s = wrapTogether({&self, 1}, fileKey, stanzas); s != EngineStatus::Ok) {
        return s;
    }
    out = std::move(stanzas.front());
    return EngineStatus::Ok;
}

EngineStatus PluginRecipient::wrapTogether(std::span<const Recipient* const> group,
                                           std::span<const unsigned char> fileKey,
                                           std::vector<Stanza>& out) const {
    PluginKeys keys;
    for (const Recipient* member : group) {
        const auto* recipient = dynamic_cast<const PluginRecipient*>(member);
        // A member of another type or for another plugin ends the call before the plugin is
        // started.
        if (recipient == nullptr || recipient->name_ != name_) return EngineStatus::Internal;
        if (recipient->standsForIdentity()) {
            // Identities are passed by address, not copied, so the group's members must stay alive
            // until the run ends.
            keys.identities.push_back(&recipient->identity_);
        } else {
            keys.recipients.push_back(recipient->text_);
        }
    }
    // The channel comes from the member called, not from the rest of the group. This local owner
    // keeps the raw pointer passed below valid for the whole run.
    const std::shared_ptr<PluginUserChannel> ui = UiOf(slot_);
    std::string why;
    const EngineStatus s = RunRecipientV1(name_, keys, fileKey, ui.get(), out, why);
    if (s != EngineStatus::Ok) tWrapFailure = why;
    return s;
}

EngineStatus PluginIdentity::Parse(std::string_view text, std::unique_ptr<PluginIdentity>& out,
                                   std::string& why) {
    std::string name = IdentityPluginName(text);
    if (name.empty()) {
        why = "not a plugin identity";
        return EngineStatus::BadArgument;
    }
    if (!ValidBech32(text, name, why)) return EngineStatus::BadArgument;
    SecureBuffer copy =
        SecureBuffer::CopyOf({reinterpret_cast<const unsigned char*>(text.data()), text.size()});
    // Changed in place inside the secure buffer, so this step leaves no copy of the identity in an
    // ordinary string.
    for (unsigned char& c : copy.bytes()) c = static_cast<unsigned char>(std::toupper(c));
    out.reset(new PluginIdentity(std::move(name), std::move(copy)));
    return EngineStatus::Ok;
}

EngineStatus PluginIdentity::WithoutData(std::string_view name,
                                         std::unique_ptr<PluginIdentity>& out, std::string& why) {
    if (!IsPluginName(name)) {
        why = "a plugin name has only letters, digits and the characters -_.+";
        return EngineStatus::BadArgument;
    }
    // With no data, only prefix, separator and checksum remain: "yubikey" gives
    // "AGE-PLUGIN-YUBIKEY-1" and the checksum.
    const std::string text =
        bech32::Upper(bech32::Encode(std::string(kIdentityHead) + Lowered(name) + "-", {}));
    out.reset(new PluginIdentity(
        Lowered(name),
        SecureBuffer::CopyOf({reinterpret_cast<const unsigned char*>(text.data()), text.size()})));
    return EngineStatus::Ok;
}

std::unique_ptr<Recipient> PluginIdentity::recipient() const {
    // The recipient gets its own copy of the identity's text, so it may outlive this object; the
    // slot is shared, so a later channel change reaches both.
    auto made = PluginRecipient::OfIdentity(name_, SecureBuffer::CopyOf(text_.bytes()));
    made->useChannel(slot_);
    return made;
}

EngineStatus PluginIdentity::unwrap(std::span<const Stanza> stanzas, SecureBuffer& fileKey,
                                    UnwrapFailure& failure) const {
    const Identity* self = this;
    return unwrapTogether({&self, 1}, stanzas, fileKey, failure);
}

EngineStatus PluginIdentity::unwrapTogether(std::span<const Identity* const> group,
                                            std::span<const Stanza> stanzas, SecureBuffer& fileKey,
                                            UnwrapFailure& failure) const {
    PluginKeys keys;
    for (const Identity* member : group) {
        const auto* identity = dynamic_cast<const PluginIdentity*>(member);
        if (identity == nullptr || identity->name_ != name_) return EngineStatus::Internal;
        keys.identities.push_back(&identity->text_);
    }
    const std::shared_ptr<PluginUserChannel> ui = UiOf(slot_);
    std::string why;
    const EngineStatus s = RunIdentityV1(name_, keys, stanzas, ui.get(), fileKey, why);
    if (s == EngineStatus::WrongPassphrase) {
        failure.reason = UnwrapReason::NoIdentityMatched;
    } else if (s != EngineStatus::Ok) {
        failure.reason = UnwrapReason::Plugin;
        failure.detail = why;
    }
    return s;
}

// The two tests look at the prefix alone. A key with a plugin's prefix and a bad checksum is
// therefore still claimed here, and the parser then reports it as malformed, with the plugin's
// name.
const KeyType kPluginKeyType = {
    .name = "plugin",
    .isRecipient = [](std::string_view text) { return !RecipientPluginName(text).empty(); },
    .isIdentity = [](std::string_view text) { return !IdentityPluginName(text).empty(); },
    .parseRecipient = ParseAs<PluginRecipient, Recipient>,
    .parseIdentity = ParseAs<PluginIdentity, Identity>,
};

}  // namespace tavrin::age
