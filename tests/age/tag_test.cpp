// The tag recipients of hardware keys (p256tag): their text, their stanza
// opened with the P-256 key behind it and its tag, and the keys refused.
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/sha.h>

#include <memory>
#include <string>
#include <vector>

#include "age/age_bech32.h"
#include "age/age_core.h"
#include "age/age_hpke_stanza.h"
#include "age/age_tag.h"
#include "age/key_types.h"
#include "age_test_support.h"
#include "crypto/hpke.h"

namespace tavrin::age {
namespace {

using testing::RandomBytes;
namespace hpke = crypto::hpke;

// A recipient key made from a P-256 scalar, so that its stanzas can be
// opened in the test.
struct TagKey {
    std::array<unsigned char, 32> scalar{};
    std::vector<unsigned char> point;  // uncompressed
    std::vector<unsigned char> compressed;

    TagKey() {
        scalar[0] = 0x21;
        scalar[31] = 0x42;
        EXPECT_TRUE(hpke::PublicKeyOf(hpke::Kem::P256, scalar, point));
        compressed.assign(point.begin(), point.begin() + 33);
        compressed[0] = static_cast<unsigned char>(0x02 | (point.back() & 1));
    }
};

// HKDF-Extract(salt, ikm)[:4] with OpenSSL's HKDF, beside the engine's HMAC.
std::vector<unsigned char> ExtractedTag(std::string_view salt, std::vector<unsigned char> ikm) {
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf);
    int mode = EVP_KDF_HKDF_MODE_EXTRACT_ONLY;
    std::string digest = "SHA256";
    std::string saltCopy(salt);
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_int(OSSL_KDF_PARAM_MODE, &mode),
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest.data(), 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, saltCopy.data(), saltCopy.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, ikm.data(), ikm.size()),
        OSSL_PARAM_construct_end()};
    std::vector<unsigned char> out(32);
    EXPECT_EQ(EVP_KDF_derive(ctx, out.data(), out.size(), params), 1);
    EVP_KDF_CTX_free(ctx);
    EVP_KDF_free(kdf);
    out.resize(kTagSize);
    return out;
}

std::vector<unsigned char> PointHash(std::span<const unsigned char> point) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(point.data(), point.size(), digest);
    return {digest, digest + 4};
}

TEST(TagRecipients, P256TagStanzaOpensWithTheKeyBehindIt) {
    const TagKey key;
    std::unique_ptr<TagRecipient> recipient;
    std::string why;
    const std::string text = bech32::Encode(kTagRecipientPrefix, key.compressed);
    ASSERT_EQ(TagRecipient::Parse(text, recipient, why), EngineStatus::Ok) << why;
    EXPECT_EQ(recipient->text(), text);
    std::unique_ptr<Recipient> registered;  // any recipient text finds its type
    ASSERT_EQ(ParseRecipient(text, registered, why), EngineStatus::Ok) << why;
    EXPECT_EQ(registered->text(), text);
    const auto fileKey = RandomBytes(kFileKeySize);
    Stanza stanza;
    ASSERT_EQ(recipient->wrap(fileKey, stanza), EngineStatus::Ok);
    EXPECT_EQ(stanza.type, "p256tag");
    ASSERT_EQ(stanza.args.size(), 2u);
    std::vector<unsigned char> tag, enc;
    ASSERT_TRUE(DecodeArgument(stanza.args[0], kTagSize, tag));
    ASSERT_TRUE(DecodeArgument(stanza.args[1], 65, enc));
    std::vector<unsigned char> ikm = enc;
    const auto hash = PointHash(key.compressed);
    ikm.insert(ikm.end(), hash.begin(), hash.end());
    EXPECT_EQ(tag, ExtractedTag("age-encryption.org/p256tag", ikm));
    const std::string_view info = "age-encryption.org/p256tag";
    std::vector<unsigned char> opened(kFileKeySize);
    ASSERT_TRUE(hpke::OpenBase(hpke::Kem::P256, enc, key.scalar,
                               {reinterpret_cast<const unsigned char*>(info.data()), info.size()},
                               {}, stanza.body, opened));
    EXPECT_EQ(opened, fileKey);
    // The header was sized from the shape.
    const Stanza shape = recipient->shape();
    EXPECT_EQ(shape.args[0].size(), stanza.args[0].size());
    EXPECT_EQ(shape.args[1].size(), stanza.args[1].size());
    EXPECT_EQ(shape.body.size(), stanza.body.size());
}

TEST(TagRecipients, RefusesKeysThatAreNotOnTheCurve) {
    const TagKey key;
    std::vector<unsigned char> offCurve(33, 0);
    offCurve[0] = 0x02;
    offCurve[32] = 1;  // x = 1 is the x of no point
    std::vector<unsigned char> uncompressedAsTag = key.point;
    struct Case {
        std::string text, why;
    } cases[] = {
        {bech32::Encode(kTagRecipientPrefix, offCurve), "not a point"},
        {bech32::Encode(kTagRecipientPrefix, uncompressedAsTag), "wrong key length"},
        {bech32::Encode("age1tagx", key.compressed), "wrong prefix"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::unique_ptr<TagRecipient> recipient;
        std::string why;
        EXPECT_EQ(TagRecipient::Parse(c.text, recipient, why), EngineStatus::BadArgument);
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
}

}  // namespace
}  // namespace tavrin::age
