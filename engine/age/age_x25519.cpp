/*
 * Seals a file key to a Curve25519 public key and opens it with the matching secret. Both
 * directions meet in DeriveWrapKey: wrap gives it a fresh ephemeral secret and the recipient's
 * key, unwrap the identity's secret and the stanza's share, and since the two Diffie-Hellman
 * products are equal, both arrive at the same wrapping key. Generate and Parse both end in
 * FromSecret, which computes the public key kept beside the secret because unwrap needs it for the
 * salt.
 */
#include "age/age_x25519.h"

#include <sodium.h>

#include <cstring>

#include "age/age_bech32.h"
#include "age/age_header.h"
#include "age/sealed_file_key.h"
#include "ground/secure_buffer.h"

namespace tavrin::age {
namespace {

constexpr std::size_t kWrapKeySize = kFileKeyWrapKeySize;
constexpr std::size_t kBodySize = kSealedFileKeySize;

// libsodium takes bare pointers here, so the 32-byte buffers below rest on these sizes agreeing.
static_assert(crypto_scalarmult_BYTES == kX25519KeySize);
static_assert(crypto_scalarmult_SCALARBYTES == kX25519KeySize);

// The key that seals the file key: HKDF over the shared secret, salted with
// the share and the recipient. ZeroSecret when the peer is a low-order point.
enum class Derived { Ok, ZeroSecret, NoMemory };

// `peer` is the other side's public key: the recipient when sealing, the share when opening.
// `share` and `recipient` go into the salt in that order on both sides; swapping them on one side
// would give a different key.
Derived DeriveWrapKey(std::span<const unsigned char> secret, const X25519Key& peer,
                      const X25519Key& share, const X25519Key& recipient, SecureBuffer& wrapKey) {
    SecureBuffer shared = SecureBuffer::TryAllocate(kX25519KeySize);
    wrapKey = SecureBuffer::TryAllocate(kWrapKeySize);
    if (shared.empty() || wrapKey.empty()) return Derived::NoMemory;
    // libsodium refuses (non-zero) when the result is all zeros.
    if (crypto_scalarmult(shared.data(), secret.data(), peer.data()) != 0) {
        return Derived::ZeroSecret;
    }
    unsigned char salt[2 * kX25519KeySize];
    std::memcpy(salt, share.data(), kX25519KeySize);
    std::memcpy(salt + kX25519KeySize, recipient.data(), kX25519KeySize);
    HkdfSha256(shared.bytes(), salt, kX25519Label, wrapKey.bytes());
    return Derived::Ok;
}

// A stanza's share: the one argument.
bool ParseShare(const Stanza& stanza, X25519Key& share) {
    return stanza.args.size() == 1 && DecodeShare(stanza.args[0], share);
}

}  // namespace

EngineStatus X25519Recipient::Parse(std::string_view text, std::unique_ptr<X25519Recipient>& out,
                                    std::string& why) {
    SecureBuffer key;
    if (!bech32::DecodeKey(text, kRecipientPrefix, kX25519KeySize, key, why))
        return EngineStatus::BadArgument;
    X25519Key publicKey;
    std::memcpy(publicKey.data(), key.data(), kX25519KeySize);
    out = std::make_unique<X25519Recipient>(publicKey);
    return EngineStatus::Ok;
}

std::string X25519Recipient::text() const {
    return bech32::Encode(kRecipientPrefix, publicKey_);
}

EngineStatus X25519Recipient::wrap(std::span<const unsigned char> fileKey, Stanza& out) const {
    // `out` is assigned after the last failure return, so a refused wrap leaves the caller's
    // stanza as it was.
    if (fileKey.size() != kFileKeySize) return EngineStatus::BadArgument;
    if (!StartSodium()) return EngineStatus::Internal;
    SecureBuffer ephemeral = SecureBuffer::TryAllocate(kX25519KeySize);
    if (ephemeral.empty()) return EngineStatus::OutOfMemory;
    randombytes_buf(ephemeral.data(), ephemeral.size());
    X25519Key share;
    // The stanza carries this public half; the ephemeral secret ends with this call, so a later
    // opening needs the recipient's own secret.
    crypto_scalarmult_base(share.data(), ephemeral.data());
    SecureBuffer wrapKey;
    // Only a low-order recipient key gives the zero secret: no one could open it.
    switch (DeriveWrapKey(ephemeral.bytes(), publicKey_, share, publicKey_, wrapKey)) {
        case Derived::Ok:
            break;
        case Derived::ZeroSecret:
            return EngineStatus::BadArgument;
        case Derived::NoMemory:
            return EngineStatus::OutOfMemory;
    }
    Stanza stanza;
    stanza.type = kX25519Type;
    stanza.args = {EncodeShare(share)};
    stanza.body = SealFileKey(wrapKey.bytes(), fileKey);
    out = std::move(stanza);
    return EngineStatus::Ok;
}

// Mirrors wrap's type, argument count and field sizes with filler, without a key operation or
// random bytes; a change to wrap's layout has to be made here too.
Stanza X25519Recipient::shape() const {
    Stanza stanza;
    stanza.type = kX25519Type;
    stanza.args = {std::string(kShareTextSize, 'A')};
    stanza.body.assign(kBodySize, 0);
    return stanza;
}

EngineStatus X25519Identity::Generate(std::unique_ptr<X25519Identity>& out) {
    if (!StartSodium()) return EngineStatus::Internal;
    SecureBuffer secret = SecureBuffer::TryAllocate(kX25519KeySize);
    if (secret.empty()) return EngineStatus::OutOfMemory;
    // Any 32 bytes will do as a secret, since X25519 clamps the scalar as it multiplies.
    randombytes_buf(secret.data(), secret.size());
    return FromSecret(secret.bytes(), out);
}

EngineStatus X25519Identity::Parse(std::string_view text, std::unique_ptr<X25519Identity>& out,
                                   std::string& why) {
    SecureBuffer secret;
    if (!bech32::DecodeKey(text, kIdentityPrefix, kX25519KeySize, secret, why))
        return EngineStatus::BadArgument;
    return FromSecret(secret.bytes(), out);
}

EngineStatus X25519Identity::FromSecret(std::span<const unsigned char> secret,
                                        std::unique_ptr<X25519Identity>& out) {
    if (secret.size() != kX25519KeySize) return EngineStatus::BadArgument;
    if (!StartSodium()) return EngineStatus::Internal;
    SecureBuffer copy = SecureBuffer::TryAllocate(kX25519KeySize);
    if (copy.empty()) return EngineStatus::OutOfMemory;
    std::memcpy(copy.data(), secret.data(), kX25519KeySize);
    X25519Key publicKey;
    crypto_scalarmult_base(publicKey.data(), copy.data());
    out.reset(new X25519Identity(std::move(copy), publicKey));
    return EngineStatus::Ok;
}

SecureBuffer X25519Identity::text() const {
    return bech32::EncodeSecret(kIdentityPrefix, secret_.bytes());
}

// Tries the X25519 stanzas in order. One sealed to another key just moves the loop on, while a
// malformed one ends it, even if a later stanza would have opened. With a stanza for a stranger,
// one of another type and one for this identity, the first gives WrongPassphrase, the second is
// skipped and the third returns Ok. An empty list ends in NoIdentityMatched.
EngineStatus X25519Identity::unwrap(std::span<const Stanza> stanzas, SecureBuffer& fileKey,
                                    UnwrapFailure& failure) const {
    for (const Stanza& stanza : stanzas) {
        if (stanza.type != kX25519Type) continue;
        X25519Key share;
        if (!ParseShare(stanza, share) || stanza.body.size() != kBodySize) {
            failure.reason = UnwrapReason::Malformed;
            return EngineStatus::NotAgeFile;
        }
        SecureBuffer wrapKey;
        const Derived derived = DeriveWrapKey(secret_.bytes(), share, share, publicKey_, wrapKey);
        if (derived == Derived::NoMemory) return EngineStatus::OutOfMemory;
        if (derived == Derived::ZeroSecret) {
            failure.reason = UnwrapReason::Malformed;
            return EngineStatus::NotAgeFile;
        }
        const EngineStatus opened = OpenFileKey(wrapKey.bytes(), stanza.body, fileKey);
        if (opened != EngineStatus::WrongPassphrase) return opened;
    }
    failure.reason = UnwrapReason::NoIdentityMatched;
    return EngineStatus::WrongPassphrase;
}

namespace {

// A unique_ptr<X25519Identity> cannot bind to a unique_ptr<Identity>&, so the table needs this
// adapter. When Generate fails, `made` is still null and so `out` becomes null.
EngineStatus GenerateAny(std::unique_ptr<Identity>& out) {
    std::unique_ptr<X25519Identity> made;
    const EngineStatus s = X25519Identity::Generate(made);
    out = std::move(made);
    return s;
}

}  // namespace

// Prefixes are compared whole, so a longer one such as age1tag does not match age.
const KeyType kX25519KeyType = {
    .name = kX25519Type,
    .isRecipient = [](std::string_view text) { return Bech32Prefix(text) == kRecipientPrefix; },
    .isIdentity = [](std::string_view text) { return Bech32Prefix(text) == "age-secret-key-"; },
    .parseRecipient = ParseAs<X25519Recipient, Recipient>,
    .parseIdentity = ParseAs<X25519Identity, Identity>,
    .generate = GenerateAny,
};

}  // namespace tavrin::age
