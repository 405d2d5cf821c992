#include "age/age_scrypt.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "age/age_header.h"
#include "age/kdf_budget.h"
#include "age/scrypt_kdf.h"

namespace tavrin::age {
namespace {

constexpr unsigned char kZeroNonce[crypto_aead_chacha20poly1305_IETF_NPUBBYTES] = {};
constexpr int kHighestWorkFactor = 62;  // keeps 2^wf in range; refused long before

// scrypt(passphrase, label || salt, N = 2^wf, r = 8, p = 1) into a 32-byte key,
// with the table's memory held in the KDF budget.
EngineStatus DeriveWrapKey(std::span<const unsigned char> passphrase,
                           std::span<const unsigned char> salt, int workFactor, SecureBuffer& key) {
    KdfBudget::Reservation memory;
    if (auto status = KdfBudget::Process().Reserve(ScryptTableBytes(workFactor), memory);
        status != EngineStatus::Ok) {
        return status;
    }
    key = SecureBuffer::TryAllocate(crypto_aead_chacha20poly1305_IETF_KEYBYTES);
    if (key.empty()) return EngineStatus::OutOfMemory;
    std::array<unsigned char, kScryptLabel.size() + kScryptSaltSize> fullSalt{};
    std::memcpy(fullSalt.data(), kScryptLabel.data(), kScryptLabel.size());
    std::memcpy(fullSalt.data() + kScryptLabel.size(), salt.data(), kScryptSaltSize);
    return Scrypt(passphrase, fullSalt, {std::uint64_t{1} << workFactor, 8, 1}, key.bytes());
}

// Plain decimal: digits only, no leading zero; values past the highest
// accepted factor are reported as such without overflowing.
bool ParseWorkFactor(std::string_view text, long long& value) {
    if (text.empty() || text.size() > 20 || text[0] == '0') return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        if (value < 1'000'000) value = value * 10 + (c - '0');
    }
    return true;
}

}  // namespace

EngineStatus ParseScryptStanza(const Stanza& stanza, int maxWorkFactor, ScryptStanza& out) {
    if (stanza.type != kScryptType || stanza.args.size() != 2) return EngineStatus::NotAgeFile;
    const std::string& saltText = stanza.args[0];
    unsigned char salt[base64::DecodedMaxSize(24)];
    if (saltText.size() != base64::EncodedSize(kScryptSaltSize, base64::Padding::None)) {
        return EngineStatus::NotAgeFile;
    }
    const auto n = base64::Decode(saltText, salt, base64::Padding::None);
    if (!n || *n != kScryptSaltSize) return EngineStatus::NotAgeFile;
    long long wf = 0;
    if (!ParseWorkFactor(stanza.args[1], wf)) return EngineStatus::NotAgeFile;
    if (stanza.body.size() != kScryptBodySize) return EngineStatus::NotAgeFile;
    out.workFactor = static_cast<int>(wf);
    if (wf > std::min(maxWorkFactor, kHighestWorkFactor)) return EngineStatus::WorkFactorTooHigh;
    std::memcpy(out.salt.data(), salt, kScryptSaltSize);
    std::memcpy(out.body.data(), stanza.body.data(), kScryptBodySize);
    return EngineStatus::Ok;
}

EngineStatus UnwrapScrypt(const ScryptStanza& stanza, std::span<const unsigned char> passphrase,
                          SecureBuffer& fileKey) {
    SecureBuffer wrapKey;
    EngineStatus s = DeriveWrapKey(passphrase, stanza.salt, stanza.workFactor, wrapKey);
    if (s != EngineStatus::Ok) return s;
    SecureBuffer key = SecureBuffer::TryAllocate(kFileKeySize);
    if (key.empty()) return EngineStatus::OutOfMemory;
    unsigned long long keyLen = 0;
    if (crypto_aead_chacha20poly1305_ietf_decrypt(key.data(), &keyLen, nullptr, stanza.body.data(),
                                                  stanza.body.size(), nullptr, 0, kZeroNonce,
                                                  wrapKey.data()) != 0 ||
        keyLen != kFileKeySize) {
        return EngineStatus::NoMatchingStanza;
    }
    fileKey = std::move(key);
    return EngineStatus::Ok;
}

EngineStatus WrapScrypt(std::span<const unsigned char> fileKey,
                        std::span<const unsigned char> passphrase, int workFactor,
                        std::span<const unsigned char, kScryptSaltSize> salt, Stanza& out) {
    if (fileKey.size() != kFileKeySize || workFactor < 1 || workFactor > kHighestWorkFactor) {
        return EngineStatus::BadArgument;
    }
    SecureBuffer wrapKey;
    EngineStatus s = DeriveWrapKey(passphrase, salt, workFactor, wrapKey);
    if (s != EngineStatus::Ok) return s;
    out = Stanza{};
    out.type = kScryptType;
    out.args = {base64::Encode(salt.data(), salt.size(), base64::Padding::None),
                std::to_string(workFactor)};
    out.body.resize(kScryptBodySize);
    unsigned long long len = 0;
    crypto_aead_chacha20poly1305_ietf_encrypt(out.body.data(), &len, fileKey.data(), fileKey.size(),
                                              nullptr, 0, nullptr, kZeroNonce, wrapKey.data());
    return EngineStatus::Ok;
}

EngineStatus ScryptRecipient::Create(std::span<const unsigned char> passphrase, int workFactor,
                                     std::unique_ptr<ScryptRecipient>& out) {
    if (workFactor < kLowestNewFileWorkFactor || workFactor > kHighestNewFileWorkFactor) {
        return EngineStatus::BadArgument;
    }
    out = std::make_unique<ScryptRecipient>(passphrase, workFactor);
    return EngineStatus::Ok;
}

ScryptRecipient::ScryptRecipient(std::span<const unsigned char> passphrase, int workFactor)
    : passphrase_(SecureBuffer::CopyOf(passphrase)), workFactor_(workFactor) {}

EngineStatus ScryptRecipient::wrap(std::span<const unsigned char> fileKey, Stanza& out) const {
    std::array<unsigned char, kScryptSaltSize> salt;
    randombytes_buf(salt.data(), salt.size());
    return WrapScrypt(fileKey, passphrase_.bytes(), workFactor_, salt, out);
}

Stanza ScryptRecipient::shape() const {
    Stanza stanza;
    stanza.type = kScryptType;
    stanza.args = {std::string(base64::EncodedSize(kScryptSaltSize, base64::Padding::None), 'A'),
                   std::to_string(workFactor_)};
    stanza.body.assign(kScryptBodySize, 0);
    return stanza;
}

ScryptIdentity::ScryptIdentity(std::span<const unsigned char> passphrase, int maxWorkFactor)
    : passphrase_(SecureBuffer::CopyOf(passphrase)), maxWorkFactor_(maxWorkFactor) {}

EngineStatus ScryptIdentity::unwrap(std::span<const Stanza> stanzas, SecureBuffer& fileKey,
                                    UnwrapFailure& failure) const {
    const auto isScrypt = [](const Stanza& st) { return st.type == kScryptType; };
    const auto it = std::find_if(stanzas.begin(), stanzas.end(), isScrypt);
    if (it == stanzas.end()) {
        failure.reason = UnwrapReason::NoIdentityMatched;
        return EngineStatus::NoMatchingStanza;
    }
    ScryptStanza stanza;
    const EngineStatus parsed = ParseScryptStanza(*it, maxWorkFactor_, stanza);
    if (parsed == EngineStatus::WorkFactorTooHigh) {
        failure.reason = UnwrapReason::WorkFactorOverLimit;
        failure.fileWorkFactor = it->args[1];
        failure.allowedWorkFactor = maxWorkFactor_;
    }
    if (parsed != EngineStatus::Ok) return parsed;
    const EngineStatus opened = UnwrapScrypt(stanza, passphrase_.bytes(), fileKey);
    if (opened == EngineStatus::NoMatchingStanza) failure.reason = UnwrapReason::WrongPassphrase;
    return opened;
}

}  // namespace tavrin::age
