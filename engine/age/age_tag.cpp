/*
 * Wraps file keys with HPKE for recipients whose stanzas carry a short tag, over plain P-256 or
 * over ML-KEM-768 combined with P-256. The two kinds differ only in a row of kKinds, which Parse
 * picks by the text's prefix and the recipient points to from then on. Parse checks the key and
 * the constructor hashes its P-256 point; wrap then seals the file key and computes the tag from
 * the encapsulation it got back.
 */
#include "age/age_tag.h"

#include <sodium.h>

#include <algorithm>

#include "age/age_bech32.h"
#include "age/age_hpke_stanza.h"
#include "crypto/hpke.h"

namespace tavrin::age {

namespace hpke = crypto::hpke;

// What sets one kind apart from another. Recipients keep a pointer to their row, so rows must have
// static storage, as those of kKinds do.
struct TagKind {
    std::string_view prefix;
    std::string_view type;
    std::string_view label;
    hpke::Kem kem;
    std::size_t keySize;     // bytes of the key in its text
    std::size_t pointStart;  // where the P-256 point starts in them
    bool postQuantum;
};

namespace {

// ML-KEM-768's encapsulation key: three polynomials of 384 bytes and a 32-byte seed, 3 * 384 + 32
// = 1184.
constexpr std::size_t kMlKemKeySize = 1184;

// The plain kind is a compressed point of 33 bytes, so its point starts at 0. The hybrid kind is
// 1184 + 65 = 1249 bytes, with an uncompressed point after the ML-KEM key.
constexpr TagKind kKinds[] = {
    {kTagRecipientPrefix, kTagType, "age-encryption.org/p256tag", hpke::Kem::P256, 33, 0, false},
    {kHybridTagRecipientPrefix, kHybridTagType, "age-encryption.org/mlkem768p256tag",
     hpke::Kem::MlKem768P256, kMlKemKeySize + 65, kMlKemKeySize, true},
};

// The key as HPKE takes it; false when it is none (a point off the curve, an
// ML-KEM key with coefficients not reduced).
bool HpkeKeyOf(const TagKind& kind, std::span<const unsigned char> encoded,
               std::vector<unsigned char>& out) {
    if (kind.kem == hpke::Kem::P256) {
        // The text holds the compressed form and HPKE takes the uncompressed one, 65 bytes.
        std::array<unsigned char, 65> point;
        if (!hpke::DecompressP256(encoded, point)) return false;
        out.assign(point.begin(), point.end());
        return true;
    }
    // A trial encapsulation checks both halves.
    const std::vector<unsigned char> randomness(hpke::SizesOf(kind.kem).randomness, 1);
    // Only the verdict of the trial counts, which is why its randomness can be a constant. Both
    // outputs are dropped, and neither may ever be used to seal anything.
    std::vector<unsigned char> enc;
    hpke::SharedSecret shared;
    const bool ok = hpke::Encap(kind.kem, encoded, randomness, enc, shared);
    sodium_memzero(shared.data(), shared.size());
    if (ok) out.assign(encoded.begin(), encoded.end());
    return ok;
}

}  // namespace

TagRecipient::TagRecipient(const TagKind& kind, std::vector<unsigned char> encoded,
                           std::vector<unsigned char> hpkeKey)
    : kind_(&kind), encoded_(std::move(encoded)), hpkeKey_(std::move(hpkeKey)) {
    // Reads encoded_, since the parameter has been moved from. The hash covers the point as the
    // text holds it, 33 bytes for the plain kind and 65 for the hybrid, and only its first
    // kTagSize bytes are kept.
    unsigned char digest[crypto_hash_sha256_BYTES];
    const auto point = std::span(encoded_).subspan(kind.pointStart);
    crypto_hash_sha256(digest, point.data(), point.size());
    std::copy(digest, digest + kTagSize, pointHash_.begin());
}

EngineStatus TagRecipient::Parse(std::string_view text, std::unique_ptr<TagRecipient>& out,
                                 std::string& why) {
    bech32::Decoded decoded;
    if (!bech32::Decode(text, decoded, why)) return EngineStatus::BadArgument;
    const auto kind = std::find_if(std::begin(kKinds), std::end(kKinds),
                                   [&](const TagKind& k) { return k.prefix == decoded.prefix; });
    if (kind == std::end(kKinds)) return why = "wrong prefix", EngineStatus::BadArgument;
    // The constructor cuts the point out at pointStart without a check of its own, so the length
    // has to be settled here.
    if (decoded.data.size() != kind->keySize) {
        return why = "wrong key length", EngineStatus::BadArgument;
    }
    std::vector<unsigned char> hpkeKey;
    // Comes before the first use of libsodium, in HpkeKeyOf and in the constructor's hash.
    if (!StartSodium()) return EngineStatus::Internal;
    if (!HpkeKeyOf(*kind, decoded.data, hpkeKey)) {
        why = kind->postQuantum ? "not a valid ML-KEM-768 + P-256 public key"
                                : "not a point of the P-256 curve";
        return EngineStatus::BadArgument;
    }
    out.reset(new TagRecipient(*kind, std::move(decoded.data), std::move(hpkeKey)));
    return EngineStatus::Ok;
}

std::string TagRecipient::text() const {
    // Uses the bytes as parsed. hpkeKey_ would not do, because for plain P-256 it is the
    // decompressed point.
    return bech32::Encode(kind_->prefix, encoded_);
}

std::string_view TagRecipient::stanzaType() const {
    return kind_->type;
}

bool TagRecipient::postQuantum() const {
    return kind_->postQuantum;
}

// This is HKDF-Extract written as HMAC-SHA-256: the label is the salt, and enc followed by the
// point's hash is the input, cut to kTagSize bytes. As enc goes in, the tag differs from stanza to
// stanza, unlike a fixed key tag.
std::array<unsigned char, kTagSize> TagRecipient::tagFor(std::span<const unsigned char> enc) const {
    crypto_auth_hmacsha256_state state;
    const auto salt = reinterpret_cast<const unsigned char*>(kind_->label.data());
    crypto_auth_hmacsha256_init(&state, salt, kind_->label.size());
    crypto_auth_hmacsha256_update(&state, enc.data(), enc.size());
    crypto_auth_hmacsha256_update(&state, pointHash_.data(), pointHash_.size());
    unsigned char extracted[crypto_auth_hmacsha256_BYTES];
    crypto_auth_hmacsha256_final(&state, extracted);
    std::array<unsigned char, kTagSize> tag;
    std::copy(extracted, extracted + kTagSize, tag.begin());
    return tag;
}

EngineStatus TagRecipient::wrap(std::span<const unsigned char> fileKey, Stanza& out) const {
    std::vector<unsigned char> enc, body;
    if (EngineStatus s = HpkeSealFileKey(kind_->kem, hpkeKey_, kind_->label, fileKey, enc, body);
        s != EngineStatus::Ok) {
        return s;
    }
    Stanza stanza;
    stanza.type = kind_->type;
    // Needs the enc that sealing produced, so the tag cannot be worked out beforehand.
    stanza.args = {EncodeArgument(tagFor(enc)), EncodeArgument(enc)};
    stanza.body = std::move(body);
    out = std::move(stanza);
    return EngineStatus::Ok;
}

// Here the tag is filler too, as there is no enc to compute it from. The lengths are those of
// unpadded base64: a 65-byte enc takes 87 characters.
Stanza TagRecipient::shape() const {
    const std::size_t encSize = hpke::SizesOf(kind_->kem).enc;
    Stanza stanza;
    stanza.type = kind_->type;
    stanza.args = {std::string(base64::EncodedSize(kTagSize, base64::Padding::None), 'A'),
                   std::string(base64::EncodedSize(encSize, base64::Padding::None), 'A')};
    stanza.body.assign(kHpkeBodySize, 0);
    return stanza;
}

// Recognises a recipient by prefix alone; whether the key itself is valid is decided in
// TagRecipient::Parse.
const KeyType kTagKeyType = {
    .name = kTagType,
    .isRecipient = [](std::string_view text) { return Bech32Prefix(text) == kTagRecipientPrefix; },
    .parseRecipient = ParseAs<TagRecipient, Recipient>,
};

// Shares its parser with the plain kind, since Parse finds the right row from the prefix.
const KeyType kHybridTagKeyType = {
    .name = kHybridTagType,
    .isRecipient =
        [](std::string_view text) { return Bech32Prefix(text) == kHybridTagRecipientPrefix; },
    .parseRecipient = ParseAs<TagRecipient, Recipient>,
};

}  // namespace tavrin::age
