/*
 * Finds which key type a text belongs to by asking each table entry in turn, then hands the text
 * to that entry's parser. The first entry to claim a text decides: if its parser fails, no later
 * type is tried. Text that nobody claims gets a hint about what it resembles, or else the default
 * type's own complaint. Lookup by name, whole-file detection and key generation walk the same
 * constant table, so supporting another type means adding an entry there.
 */
#include "age/key_types.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "age/age_bech32.h"
#include "age/age_mlkem768x25519.h"
#include "age/age_plugin.h"
#include "age/age_ssh_ed25519.h"
#include "age/age_ssh_rsa.h"
#include "age/age_tag.h"
#include "age/age_x25519.h"
#include "age/ssh_authorized_key.h"
#include "age/ssh_identity_file.h"

namespace tavrin::age {
namespace {

// Claimed in this order; a form more specific than another comes first. The
// first is the default type: a text of no known form is refused with its
// parser's reason ("separator '1' missing or misplaced").
constexpr std::array<const KeyType*, 7> kTypes = {
    &kX25519KeyType,
    &kHybridKeyType,
    &kTagKeyType,
    &kHybridTagKeyType,
    &kSshEd25519KeyType,
    &kSshRsaKeyType,
    // Any other "age1NAME1...": last, after every type of age's own.
    &kPluginKeyType,
};

// substr shortens the count to what the text has, so a text shorter than the prefix simply
// compares unequal.
bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // std::tolower is undefined for negative values other than EOF, which a plain char
               // above 0x7f can be; hence the casts.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// What an unclaimed recipient looks like, and what to do about it; empty
// where it looks like no kind of key in particular.
std::string UnknownRecipient(std::string_view text) {
    // Runs only after every type has declined the text, so an SSH key named here is one the table
    // does not claim. The message repeats only the key's type, not the key.
    if (const std::string_view type = ssh::AuthorizedKeyType(text); !type.empty()) {
        return "an SSH public key of type " + std::string(type) +
               ", which age cannot encrypt to: give an ssh-ed25519 or ssh-rsa key, or an "
               "age1... recipient (tavrin-age-keygen makes one)";
    }
    if (StartsWith(text, "AGE-SECRET-KEY-") || StartsWith(text, "AGE-PLUGIN-")) {
        return "an identity (a secret key), not a recipient: give its public key, which "
               "tavrin-age-keygen -y prints";
    }
    return {};
}

// The same for identities; never quotes the text, which may be a secret.
std::string UnknownIdentity(std::string_view text) {
    const std::string prefix = Bech32Prefix(text);
    if (StartsWith(prefix, "age-plugin-")) {
        return "an identity of an age plugin whose name has other characters than the letters, "
               "digits and -_.+ that age allows";
    }
    if (StartsWith(text, "-----BEGIN ")) {
        return "a private key file of a kind not read here (OpenSSH, PEM and PKCS#8 keys are)";
    }
    if (!ssh::AuthorizedKeyType(text).empty()) {
        return "an SSH public key, not a private key: give the private key's file "
               "(such as ~/.ssh/id_ed25519)";
    }
    if (StartsWith(text, "age1")) {
        return "a recipient (a public key), not an identity";
    }
    return {};
}

}  // namespace

// The span views an array of static storage, so callers may keep it for the life of the program.
std::span<const KeyType* const> KeyTypes() {
    return kTypes;
}

const KeyType* FindKeyType(std::string_view name) {
    for (const KeyType* type : kTypes) {
        // Case does not matter: "x25519" finds the type named "X25519".
        if (EqualsIgnoringCase(type->name, name)) return type;
    }
    return nullptr;
}

EngineStatus ParseRecipient(std::string_view text, std::unique_ptr<Recipient>& out,
                            std::string& why) {
    for (const KeyType* type : kTypes) {
        // An entry without a recipient form leaves this pointer null and is passed over.
        // parseRecipient is called without such a test, so an entry that sets isRecipient must set
        // it too.
        if (type->isRecipient == nullptr || !type->isRecipient(text)) continue;
        if (type->parseRecipient(text, out, why) == EngineStatus::Ok) return EngineStatus::Ok;
        // Whatever status the parser gave becomes BadRecipient; the detail survives only in `why`.
        return EngineStatus::BadRecipient;
    }
    why = UnknownRecipient(text);
    // Run only for the reason it writes to `why`. Its status is ignored and `out` is cleared
    // below, so the call reports failure with no key whatever the parser did. The first entry must
    // therefore have a parser for recipients, and likewise one for identities.
    if (why.empty()) kTypes.front()->parseRecipient(text, out, why);
    out.reset();
    return EngineStatus::BadRecipient;
}

EngineStatus ParseIdentity(std::string_view text, std::unique_ptr<Identity>& out,
                           std::string& why) {
    for (const KeyType* type : kTypes) {
        // The same rule as for recipients: the first claim is final, and an entry that sets
        // isIdentity must also set parseIdentity.
        if (type->isIdentity == nullptr || !type->isIdentity(text)) continue;
        if (type->parseIdentity(text, out, why) == EngineStatus::Ok) return EngineStatus::Ok;
        return EngineStatus::BadIdentity;
    }
    why = UnknownIdentity(text);
    if (why.empty()) kTypes.front()->parseIdentity(text, out, why);
    out.reset();
    return EngineStatus::BadIdentity;
}

// Takes the text of the whole file, not one line. Null means that no type claims it as a single
// multi-line key.
const KeyType* IdentityFileType(std::string_view text) {
    for (const KeyType* type : kTypes) {
        if (type->isIdentityFile != nullptr && type->isIdentityFile(text)) return type;
    }
    return nullptr;
}

EngineStatus GenerateIdentity(std::string_view typeName, std::unique_ptr<Identity>& out) {
    const KeyType* type = FindKeyType(typeName);
    // An unknown name and a known type without a generator give the same BadArgument, with `out`
    // left as it was.
    if (type == nullptr || type->generate == nullptr) return EngineStatus::BadArgument;
    return type->generate(out);
}

}  // namespace tavrin::age
