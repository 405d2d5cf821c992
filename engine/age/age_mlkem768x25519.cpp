/*
 * Implements age's hybrid key type on top of HPKE. The 32-byte seed is the whole secret: FromSeed
 * derives the public key from it, and Generate and Parse both end there. A recipient seals the
 * file key into a stanza with wrap, and an identity finds and opens that stanza with unwrap; the
 * two agree only if KEM, label and sizes are the same on both sides. kHybridKeyType offers both
 * classes to the code that handles key types in general.
 */
#include "age/age_mlkem768x25519.h"

#include <sodium.h>

#include "age/age_bech32.h"
#include "age/age_hpke_stanza.h"
#include "crypto/hpke.h"

namespace tavrin::age {
namespace {

namespace hpke = crypto::hpke;
constexpr hpke::Kem kKem = hpke::Kem::MlKem768X25519;

// Must be the same label that wrap passes when sealing, since HPKE mixes it into the key schedule:
// with any other, no stanza would open.
std::span<const unsigned char> Info() {
    return {reinterpret_cast<const unsigned char*>(kHybridLabel.data()), kHybridLabel.size()};
}

// A public key an encapsulation takes: ML-KEM's modulus check, and an
// X25519 half that is not of low order.
bool Encapsulable(std::span<const unsigned char> publicKey) {
    // A trial run of which only success or failure counts: the encapsulated key is dropped and the
    // shared secret wiped, so fixed randomness is enough and the same key gets the same answer
    // each time.
    const std::vector<unsigned char> randomness(hpke::SizesOf(kKem).randomness, 0);
    std::vector<unsigned char> enc;
    hpke::SharedSecret shared;
    const bool ok = hpke::Encap(kKem, publicKey, randomness, enc, shared);
    sodium_memzero(shared.data(), shared.size());
    return ok;
}

}  // namespace

EngineStatus HybridRecipient::FromPublicKey(std::span<const unsigned char> publicKey,
                                            std::unique_ptr<HybridRecipient>& out) {
    // The length is checked first, so a key of the wrong size never reaches the encapsulation.
    if (publicKey.size() != kHybridPublicKeySize || !Encapsulable(publicKey)) {
        return EngineStatus::BadArgument;
    }
    out.reset(new HybridRecipient({publicKey.begin(), publicKey.end()}));
    return EngineStatus::Ok;
}

EngineStatus HybridRecipient::Parse(std::string_view text, std::unique_ptr<HybridRecipient>& out,
                                    std::string& why) {
    SecureBuffer key;
    if (!bech32::DecodeKey(text, kHybridRecipientPrefix, kHybridPublicKeySize, key, why)) {
        return EngineStatus::BadArgument;
    }
    if (FromPublicKey(key.bytes(), out) != EngineStatus::Ok) {
        why = "not a valid ML-KEM-768 + X25519 public key";
        return EngineStatus::BadArgument;
    }
    return EngineStatus::Ok;
}

std::string HybridRecipient::text() const {
    return bech32::Encode(kHybridRecipientPrefix, publicKey_);
}

EngineStatus HybridRecipient::wrap(std::span<const unsigned char> fileKey, Stanza& out) const {
    std::vector<unsigned char> enc, body;
    // `out` is assigned only at the end, so a failed sealing leaves the caller's stanza alone.
    if (EngineStatus s = HpkeSealFileKey(kKem, publicKey_, kHybridLabel, fileKey, enc, body);
        s != EngineStatus::Ok) {
        return s;
    }
    Stanza stanza;
    stanza.type = kHybridType;
    stanza.args = {EncodeArgument(enc)};
    stanza.body = std::move(body);
    out = std::move(stanza);
    return EngineStatus::Ok;
}

Stanza HybridRecipient::shape() const {
    Stanza stanza;
    stanza.type = kHybridType;
    // Stands in for a real stanza of the same size, without any cryptography. 1120 bytes take 1494
    // characters of unpadded base64: 373 groups of 3 bytes make 1492, and the byte left over makes
    // 2. It has to change together with wrap.
    stanza.args = {std::string(base64::EncodedSize(kHybridEncSize, base64::Padding::None), 'A')};
    stanza.body.assign(kHpkeBodySize, 0);
    return stanza;
}

EngineStatus HybridIdentity::Generate(std::unique_ptr<HybridIdentity>& out) {
    // libsodium has to be started before randombytes_buf is used. FromSeed starts it again because
    // it can also be called directly.
    if (!StartSodium()) return EngineStatus::Internal;
    SecureBuffer seed = SecureBuffer::TryAllocate(kHybridSeedSize);
    if (seed.empty()) return EngineStatus::OutOfMemory;
    randombytes_buf(seed.data(), seed.size());
    return FromSeed(seed.bytes(), out);
}

EngineStatus HybridIdentity::Parse(std::string_view text, std::unique_ptr<HybridIdentity>& out,
                                   std::string& why) {
    SecureBuffer seed;
    if (!bech32::DecodeKey(text, kHybridIdentityPrefix, kHybridSeedSize, seed, why)) {
        return EngineStatus::BadArgument;
    }
    return FromSeed(seed.bytes(), out);
}

EngineStatus HybridIdentity::FromSeed(std::span<const unsigned char> seed,
                                      std::unique_ptr<HybridIdentity>& out) {
    if (seed.size() != kHybridSeedSize) return EngineStatus::BadArgument;
    if (!StartSodium()) return EngineStatus::Internal;
    // The identity owns its seed in guarded memory, so the caller's bytes need not outlive this
    // call.
    SecureBuffer copy = SecureBuffer::TryAllocate(kHybridSeedSize);
    if (copy.empty()) return EngineStatus::OutOfMemory;
    std::copy(seed.begin(), seed.end(), copy.data());
    std::vector<unsigned char> publicKey;
    // Deriving the public key here, not accepting one, means that seed and public key cannot
    // disagree.
    if (!hpke::PublicKeyOf(kKem, copy.bytes(), publicKey)) return EngineStatus::Internal;
    out.reset(new HybridIdentity(std::move(copy), std::move(publicKey)));
    return EngineStatus::Ok;
}

std::unique_ptr<Recipient> HybridIdentity::recipient() const {
    // Goes round FromPublicKey and its trial encapsulation, since the key was derived from the
    // seed. make_unique could not reach the private constructor, which is open to this class as a
    // friend.
    return std::unique_ptr<Recipient>(new HybridRecipient(publicKey_));
}

SecureBuffer HybridIdentity::text() const {
    return bech32::EncodeSecret(kHybridIdentityPrefix, seed_.bytes());
}

EngineStatus HybridIdentity::unwrap(std::span<const Stanza> stanzas, SecureBuffer& fileKey,
                                    UnwrapFailure& failure) const {
    for (const Stanza& stanza : stanzas) {
        if (stanza.type != kHybridType) continue;
        std::vector<unsigned char> enc;
        if (stanza.args.size() != 1 || !DecodeArgument(stanza.args[0], kHybridEncSize, enc) ||
            stanza.body.size() != kHpkeBodySize) {
            // A malformed stanza of this type ends the search at once, even if a later one would
            // open.
            failure.reason = UnwrapReason::Malformed;
            return EngineStatus::NotAgeFile;
        }
        hpke::Context context;
        // Decapsulation fails only on an X25519 share of low order.
        if (!hpke::SetupBaseR(kKem, enc, seed_.bytes(), Info(), context)) {
            failure.reason = UnwrapReason::Malformed;
            return EngineStatus::NotAgeFile;
        }
        SecureBuffer key = SecureBuffer::TryAllocate(kFileKeySize);
        if (key.empty()) return EngineStatus::OutOfMemory;
        // A failed open is no error: a file may hold a stanza for each of several recipients, so
        // the loop goes on to the next. fileKey is touched only when one opens.
        if (context.open({}, stanza.body, key.bytes())) {
            fileKey = std::move(key);
            return EngineStatus::Ok;
        }
    }
    // Also reached when the header holds no stanza of this type at all.
    failure.reason = UnwrapReason::NoIdentityMatched;
    return EngineStatus::WrongPassphrase;
}

// The identity prefix is compared in lower case although identities are written in upper case, so
// this relies on Bech32Prefix giving its result in lower case.
const KeyType kHybridKeyType = {
    .name = kHybridType,
    .isRecipient =
        [](std::string_view text) { return Bech32Prefix(text) == kHybridRecipientPrefix; },
    .isIdentity = [](std::string_view text) { return Bech32Prefix(text) == "age-secret-key-pq-"; },
    .parseRecipient = ParseAs<HybridRecipient, Recipient>,
    .parseIdentity = ParseAs<HybridIdentity, Identity>,
    .generate =
        [](std::unique_ptr<Identity>& out) {
            // Generate needs a pointer of the exact class, which a unique_ptr<Identity> cannot be
            // bound to. If it fails, `made` is still empty and `out` becomes null.
            std::unique_ptr<HybridIdentity> made;
            const EngineStatus s = HybridIdentity::Generate(made);
            out = std::move(made);
            return s;
        },
};

}  // namespace tavrin::age
