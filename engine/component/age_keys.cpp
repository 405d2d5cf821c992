#include "component/age_keys.h"

#include <sodium.h>

#include <algorithm>
#include <array>

namespace tavrin {
namespace {

// "X25519, ssh-ed25519": the stanza types of a header, each once, in order.
std::string StanzaTypes(const age::Header& header) {
    std::vector<std::string> types;
    for (const age::Stanza& stanza : header.stanzas) {
        if (std::find(types.begin(), types.end(), stanza.type) == types.end()) {
            types.push_back(stanza.type);
        }
    }
    std::string text;
    for (const std::string& type : types) text += (text.empty() ? "" : ", ") + type;
    return text.empty() ? "none" : text;
}

}  // namespace

EngineStatus AgeRecipients::addPassphrase(std::span<const unsigned char> passphrase,
                                          int workFactor) {
    if (workFactor == 0) workFactor = kDefaultScryptWorkFactor;
    if (passphrase.empty() || workFactor < kMinScryptWorkFactor ||
        workFactor > kMaxScryptWorkFactor) {
        return EngineStatus::BadArgument;
    }
    if (count() > 0) return EngineStatus::PassphraseNotAlone;
    passphrases_.push_back({SecureBuffer::CopyOf(passphrase), workFactor});
    return EngineStatus::Ok;
}

EngineStatus AgeRecipients::wrap(std::span<const unsigned char> fileKey,
                                 std::vector<age::Stanza>& out) const {
    out.clear();
    for (const PassphraseRecipient& recipient : passphrases_) {
        std::array<unsigned char, age::kScryptSaltSize> salt;
        randombytes_buf(salt.data(), salt.size());
        age::Stanza stanza;
        if (EngineStatus s = age::WrapScrypt(fileKey, recipient.passphrase.bytes(),
                                             recipient.workFactor, salt, stanza);
            s != EngineStatus::Ok) {
            return s;
        }
        out.push_back(std::move(stanza));
    }
    return out.empty() ? EngineStatus::BadArgument : EngineStatus::Ok;
}

std::vector<age::Stanza> AgeRecipients::shapes() const {
    std::vector<age::Stanza> shapes;
    for (const PassphraseRecipient& recipient : passphrases_) {
        age::Stanza stanza;
        stanza.type = age::kScryptType;
        stanza.args = {std::string(22, 'A'), std::to_string(recipient.workFactor)};
        stanza.body.assign(age::kScryptBodySize, 0);
        shapes.push_back(std::move(stanza));
    }
    return shapes;
}

EngineStatus AgeIdentities::addPassphrase(std::span<const unsigned char> passphrase) {
    if (passphrase.empty()) return EngineStatus::BadArgument;
    passphrases_.push_back(SecureBuffer::CopyOf(passphrase));
    return EngineStatus::Ok;
}

EngineStatus AgeIdentities::setMaxWorkFactor(int maxWorkFactor) {
    if (maxWorkFactor < 1 || maxWorkFactor > kMaxScryptWorkFactor) return EngineStatus::BadArgument;
    maxWorkFactor_ = maxWorkFactor;
    return EngineStatus::Ok;
}

EngineStatus AgeIdentities::unwrapScrypt(const age::Stanza& stanza, SecureBuffer& fileKey,
                                         std::string& why) const {
    age::ScryptStanza parsed;
    if (EngineStatus s = age::ParseScryptStanza(stanza, maxWorkFactor_, parsed);
        s != EngineStatus::Ok) {
        why = s == EngineStatus::WorkFactorTooHigh
                  ? "the file's scrypt work factor " + stanza.args[1] +
                        " is above the highest accepted, " + std::to_string(maxWorkFactor_)
                  : "the file's scrypt stanza is malformed";
        return s;
    }
    for (const SecureBuffer& passphrase : passphrases_) {
        const EngineStatus s = age::UnwrapScrypt(parsed, passphrase.bytes(), fileKey);
        if (s == EngineStatus::NoMatchingStanza) continue;
        if (s == EngineStatus::KdfOverBudget) {
            why = "scrypt at work factor " + stanza.args[1] + " needs more memory than allowed";
        }
        return s;
    }
    why = "the passphrase is wrong (it does not open the file's scrypt stanza)";
    return EngineStatus::NoMatchingStanza;
}

EngineStatus AgeIdentities::unwrap(const age::Header& header, SecureBuffer& fileKey,
                                   std::string& why) const {
    const auto isScrypt = [](const age::Stanza& st) { return st.type == age::kScryptType; };
    const auto scrypt = std::find_if(header.stanzas.begin(), header.stanzas.end(), isScrypt);
    if (scrypt != header.stanzas.end() && header.stanzas.size() != 1) {
        why = "the file has a scrypt stanza beside others, which age does not allow";
        return EngineStatus::NotAgeFile;
    }
    if (scrypt != header.stanzas.end() && !passphrases_.empty()) {
        return unwrapScrypt(*scrypt, fileKey, why);
    }
    why = "no identity matched: the file's stanzas are of type " + StanzaTypes(header) +
          (scrypt != header.stanzas.end() ? " (it needs a passphrase)" : "");
    return EngineStatus::NoIdentityMatched;
}

}  // namespace tavrin
