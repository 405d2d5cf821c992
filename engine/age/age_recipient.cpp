/*
 * Builds the recipients' part of an age header for writing and recovers the file key from it for
 * reading. When writing, WrapFileKey runs CheckRecipients and then has each recipient produce a
 * stanza; SealHeader must get those stanzas with the same file key, since that key authenticates
 * them. When reading, UnwrapFileKey asks the identities in turn and accepts a key only once it
 * verifies the header's MAC. Nothing is kept between calls: the details of a failure travel in the
 * caller's UnwrapFailure.
 */
#include "age/age_recipient.h"

#include <algorithm>

#include "age/age_scrypt.h"

namespace tavrin::age {
namespace {

// A type is added only when first met, so X25519, piv-p256, X25519 gives X25519, piv-p256.
std::vector<std::string> StanzaTypes(std::span<const Stanza> stanzas) {
    std::vector<std::string> types;
    for (const Stanza& st : stanzas) {
        if (std::find(types.begin(), types.end(), st.type) == types.end()) {
            types.push_back(st.type);
        }
    }
    return types;
}

std::string Joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) {
        if (!text.empty()) text += ", ";
        text += item;
    }
    return text;
}

// A passphrase-encrypted file must not be openable by anyone else: its scrypt
// stanza stands alone.
bool ScryptNotAlone(std::span<const Stanza> stanzas) {
    const bool hasScrypt = std::any_of(stanzas.begin(), stanzas.end(),
                                       [](const Stanza& st) { return st.type == kScryptType; });
    // The count covers all stanzas, so two scrypt stanzas are refused just like scrypt beside
    // another type.
    return hasScrypt && stanzas.size() != 1;
}

}  // namespace

std::string UnwrapFailure::describe() const {
    switch (reason) {
        case UnwrapReason::None:
            return "no failure";
        case UnwrapReason::NoIdentityMatched:
            return "no identity matched any of the file's recipients (stanza types: " +
                   Joined(stanzaTypes) + ")";
        case UnwrapReason::WrongPassphrase:
            return "the passphrase does not open the file (wrong passphrase)";
        case UnwrapReason::WorkFactorOverLimit:
            return "the file's scrypt work factor " + fileWorkFactor +
                   " is above the highest accepted, " + std::to_string(allowedWorkFactor);
        case UnwrapReason::HeaderMac:
            return "the header's MAC does not verify: the header was altered";
        case UnwrapReason::Malformed:
            return "the header is malformed";
        case UnwrapReason::Unsupported:
            return "the file is of an unsupported version of the format";
    }
    return "unknown failure";
}

EngineStatus CheckRecipients(std::span<const Recipient* const> recipients) {
    if (recipients.empty()) return EngineStatus::BadArgument;
    // This loop has to finish before PlaceholderHeader runs, which dereferences each pointer
    // without a test.
    for (const Recipient* r : recipients) {
        if (r == nullptr || (r->mustBeAlone() && recipients.size() != 1)) {
            return EngineStatus::BadArgument;
        }
    }
    // A header no reader (this one included) would take is not written.
    return PlaceholderHeader(recipients).size() <= kMaxHeaderSize ? EngineStatus::Ok
                                                                  : EngineStatus::BadArgument;
}

// The length is right only while each recipient's shape() agrees in size with its wrap().
std::string PlaceholderHeader(std::span<const Recipient* const> recipients) {
    std::vector<Stanza> shapes;
    for (const Recipient* r : recipients) shapes.push_back(r->shape());
    const unsigned char zeroMac[kMacSize] = {};
    return CompleteHeader(FormatHeaderForMac(shapes), zeroMac);
}

EngineStatus WrapFileKey(std::span<const Recipient* const> recipients,
                         std::span<const unsigned char> fileKey, std::vector<Stanza>& stanzas) {
    if (EngineStatus s = CheckRecipients(recipients); s != EngineStatus::Ok) return s;
    if (fileKey.size() != kFileKeySize) return EngineStatus::BadArgument;
    // Stanzas collect in a local vector, so a recipient that fails halfway leaves the caller's
    // list as it was.
    std::vector<Stanza> wrapped(recipients.size());
    for (std::size_t i = 0; i < recipients.size(); ++i) {
        if (EngineStatus s = recipients[i]->wrap(fileKey, wrapped[i]); s != EngineStatus::Ok) {
            return s;
        }
    }
    stanzas = std::move(wrapped);
    return EngineStatus::Ok;
}

std::string SealHeader(const std::vector<Stanza>& stanzas, std::span<const unsigned char> fileKey) {
    const std::string macInput = FormatHeaderForMac(stanzas);
    unsigned char mac[kMacSize];
    if (!ComputeHeaderMac(fileKey, macInput, mac)) return {};
    return CompleteHeader(macInput, mac);
}

EngineStatus UnwrapFileKey(const Header& header, std::span<const Identity* const> identities,
                           SecureBuffer& fileKey, UnwrapFailure& failure) {
    failure = UnwrapFailure{};
    failure.stanzaTypes = StanzaTypes(header.stanzas);
    if (ScryptNotAlone(header.stanzas)) {
        failure.reason = UnwrapReason::Malformed;
        return EngineStatus::NotAgeFile;
    }
    bool passphraseRefused = false;
    for (const Identity* identity : identities) {
        if (identity == nullptr) continue;
        // Each identity gets a fresh copy holding just the stanza types, so a reason left by one
        // that did not match cannot reach the next attempt.
        UnwrapFailure attempt = failure;
        const EngineStatus s = identity->unwrap(header.stanzas, fileKey, attempt);
        if (s == EngineStatus::NoMatchingStanza) {
            // Remembered across the loop: if a passphrase fails and a later X25519 identity finds
            // nothing, the answer is still WrongPassphrase.
            passphraseRefused |= attempt.reason == UnwrapReason::WrongPassphrase;
            continue;
        }
        failure = std::move(attempt);
        if (s != EngineStatus::Ok) {
            // ScryptIdentity::unwrap returns NotAgeFile without giving a reason, so the reason is
            // filled in here.
            if (s == EngineStatus::NotAgeFile) failure.reason = UnwrapReason::Malformed;
            return s;
        }
        if (EngineStatus mac = VerifyHeaderMac(header, fileKey.bytes()); mac != EngineStatus::Ok) {
            // A key that fails the MAC is dropped before returning, and the remaining identities
            // are not tried.
            fileKey.reset();
            failure.reason = UnwrapReason::HeaderMac;
            return mac;
        }
        return EngineStatus::Ok;
    }
    failure.reason =
        passphraseRefused ? UnwrapReason::WrongPassphrase : UnwrapReason::NoIdentityMatched;
    return EngineStatus::NoMatchingStanza;
}

}  // namespace tavrin::age
