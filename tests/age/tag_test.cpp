// The tag recipients of hardware keys (p256tag, mlkem768p256tag): their text,
// their stanzas (the P-256 one opened with the key behind it) and tags, and
// the keys refused; and the rule that a post-quantum file takes no classic
// recipient.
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
#include "age/age_mlkem768x25519.h"
#include "age/age_tag.h"
#include "age/age_x25519.h"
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
    // Read from either end, the scalar starts with a small nonzero byte (0x21 or 0x42), so it is
    // neither zero nor as large as the P-256 group order, which starts 0xFF.
    std::array<unsigned char, 32> scalar{};
    std::vector<unsigned char> point;  // uncompressed
    std::vector<unsigned char> compressed;

    TagKey() {
        scalar[0] = 0x21;
        scalar[31] = 0x42;
        EXPECT_TRUE(hpke::PublicKeyOf(hpke::Kem::P256, scalar, point));
        // The uncompressed point is 0x04, X, Y, 65 bytes in all, so its first 33 bytes are the
        // prefix and X. The prefix is then replaced by the parity of Y, read from its last byte: a
        // Y ending in 0x37 gives 0x03, one ending in 0x38 gives 0x02.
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
    // The parameters only point at mode, digest, saltCopy and ikm, so all four must live until the
    // derive call. The constructors also want writable pointers, hence the copy of the salt and
    // ikm taken by value. Length 0 for the digest name makes OpenSSL measure the string.
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_int(OSSL_KDF_PARAM_MODE, &mode),
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest.data(), 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, saltCopy.data(), saltCopy.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, ikm.data(), ikm.size()),
        OSSL_PARAM_construct_end()};
    // Extract-only mode yields the whole 32-byte SHA-256 output and accepts no shorter buffer, so
    // the cut to the tag size comes after the derivation.
    std::vector<unsigned char> out(32);
    EXPECT_EQ(EVP_KDF_derive(ctx, out.data(), out.size(), params), 1);
    EVP_KDF_CTX_free(ctx);
    EVP_KDF_free(kdf);
    out.resize(kTagSize);
    return out;
}

// The public key of a new hybrid identity: a valid ML-KEM-768 half.
std::vector<unsigned char> HybridPublicKey() {
    std::unique_ptr<HybridIdentity> identity;
    EXPECT_EQ(HybridIdentity::Generate(identity), EngineStatus::Ok);
    return identity->publicKey();
}

// The first four bytes of SHA-256 over the encoding given. The two encodings of one point hash
// differently, so a caller must pass the one its stanza type uses: compressed for p256tag,
// uncompressed for mlkem768p256tag.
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
    EXPECT_FALSE(recipient->postQuantum());
    ASSERT_EQ(recipient->wrap(fileKey, stanza), EngineStatus::Ok);
    EXPECT_EQ(stanza.type, "p256tag");
    ASSERT_EQ(stanza.args.size(), 2u);
    std::vector<unsigned char> tag, enc;
    ASSERT_TRUE(DecodeArgument(stanza.args[0], kTagSize, tag));
    // The encapsulated key is an uncompressed P-256 point: 1 + 32 + 32 = 65 bytes.
    ASSERT_TRUE(DecodeArgument(stanza.args[1], 65, enc));
    // The tag's input is the encapsulated key followed by the four hash bytes, here 65 + 4 = 69
    // bytes. Since the encapsulated key goes in, the tag is tied to this stanza as well as to the
    // recipient.
    std::vector<unsigned char> ikm = enc;
    const auto hash = PointHash(key.compressed);
    ikm.insert(ikm.end(), hash.begin(), hash.end());
    EXPECT_EQ(tag, ExtractedTag("age-encryption.org/p256tag", ikm));
    // The same string serves as the salt of the tag above and as the HPKE info; the additional
    // data stays empty. A different info string would give another key and the body would not
    // open.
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

TEST(TagRecipients, HybridTagStanzaHasItsTagAndSizes) {
    const TagKey key;
    std::vector<unsigned char> publicKey = HybridPublicKey();
    // Cutting at 1184 bytes drops the X25519 half of the hybrid key, and the 65-byte P-256 point
    // takes its place: 1184 + 65 = 1249 bytes. Random bytes would not do for the ML-KEM half,
    // since its coefficients must be in range.
    publicKey.resize(1184);  // the ML-KEM half of a valid key
    publicKey.insert(publicKey.end(), key.point.begin(), key.point.end());
    std::unique_ptr<TagRecipient> recipient;
    std::string why;
    const std::string text = bech32::Encode(kHybridTagRecipientPrefix, publicKey);
    ASSERT_EQ(TagRecipient::Parse(text, recipient, why), EngineStatus::Ok) << why;
    EXPECT_TRUE(recipient->postQuantum());
    Stanza stanza;
    ASSERT_EQ(recipient->wrap(RandomBytes(kFileKeySize), stanza), EngineStatus::Ok);
    EXPECT_EQ(stanza.type, "mlkem768p256tag");
    ASSERT_EQ(stanza.args.size(), 2u);
    std::vector<unsigned char> tag, enc;
    ASSERT_TRUE(DecodeArgument(stanza.args[0], kTagSize, tag));
    // An ML-KEM-768 ciphertext of 1088 bytes and an uncompressed P-256 point of 65 make 1153. The
    // body is checked for size alone, because HybridPublicKey drops the identity and with it the
    // ML-KEM private key.
    ASSERT_TRUE(DecodeArgument(stanza.args[1], 1153, enc));
    std::vector<unsigned char> ikm = enc;
    const auto hash = PointHash(key.point);  // the uncompressed point alone
    ikm.insert(ikm.end(), hash.begin(), hash.end());
    EXPECT_EQ(tag, ExtractedTag("age-encryption.org/mlkem768p256tag", ikm));
    EXPECT_EQ(stanza.body.size(), kHpkeBodySize);
    EXPECT_EQ(recipient->shape().args[1].size(), stanza.args[1].size());
}

TEST(TagRecipients, RefusesKeysThatAreNotOnTheCurve) {
    const TagKey key;
    std::vector<unsigned char> offCurve(33, 0);
    // Length and prefix are those of a proper compressed point, which leaves the curve equation as
    // the reason to refuse it.
    offCurve[0] = 0x02;
    offCurve[32] = 1;  // x = 1 is the x of no point
    std::vector<unsigned char> uncompressedAsTag = key.point;
    // Here `why` is a piece of the message expected, so that each key is refused for its own
    // reason and not by another check with the same status. The last case has the right length,
    // 1249 bytes, but random content: 768 coefficients of 12 bits would all have to be below 3329.
    struct Case {
        std::string text, why;
    } cases[] = {
        {bech32::Encode(kTagRecipientPrefix, offCurve), "not a point"},
        {bech32::Encode(kTagRecipientPrefix, uncompressedAsTag), "wrong key length"},
        {bech32::Encode("age1tagx", key.compressed), "wrong prefix"},
        {bech32::Encode(kHybridTagRecipientPrefix, RandomBytes(1249)), "not a valid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::unique_ptr<TagRecipient> recipient;
        std::string why;
        EXPECT_EQ(TagRecipient::Parse(c.text, recipient, why), EngineStatus::BadArgument);
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
}

// The identity is destroyed on return, so the recipient handed back must not depend on it.
std::unique_ptr<Recipient> NewHybridRecipient() {
    std::unique_ptr<HybridIdentity> identity;
    EXPECT_EQ(HybridIdentity::Generate(identity), EngineStatus::Ok);
    return identity->recipient();
}

// A file is post-quantum or classic: the hybrid recipients and the tag one
// beside ML-KEM, or the others.
TEST(PostQuantumFiles, ClassicRecipientsAreRefusedBesidePostQuantumOnes) {
    const TagKey key;
    std::unique_ptr<TagRecipient> tag;
    std::string why;
    ASSERT_EQ(TagRecipient::Parse(bech32::Encode(kTagRecipientPrefix, key.compressed), tag, why),
              EngineStatus::Ok);
    std::unique_ptr<X25519Identity> classic;
    ASSERT_EQ(X25519Identity::Generate(classic), EngineStatus::Ok);
    const auto x25519 = classic->recipient();
    const auto hybrid = NewHybridRecipient(), other = NewHybridRecipient();
    // The cases hold bare pointers; the owners declared above must outlive the loop. The mixed
    // pair comes in both orders, so a check that looked only at the first recipient would fail. A
    // p256tag recipient counts as classic, as its postQuantum() is false.
    struct Case {
        const char* name;
        std::vector<const Recipient*> recipients;
        EngineStatus expected;
    } cases[] = {
        {"hybrid beside X25519", {hybrid.get(), x25519.get()}, EngineStatus::BadArgument},
        {"X25519 before hybrid", {x25519.get(), hybrid.get()}, EngineStatus::BadArgument},
        {"hybrid beside p256tag", {hybrid.get(), tag.get()}, EngineStatus::BadArgument},
        {"two hybrids", {hybrid.get(), other.get()}, EngineStatus::Ok},
        {"X25519 beside p256tag", {x25519.get(), tag.get()}, EngineStatus::Ok},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The predicate and the encryptor must agree: MixesPostQuantum is true for exactly the
        // lists EncryptStream refuses.
        EXPECT_EQ(MixesPostQuantum(c.recipients), c.expected != EngineStatus::Ok);
        const auto plain = RandomBytes(10);
        MemorySource source(plain);
        MemorySink file;
        EXPECT_EQ(EncryptStream(source, file, c.recipients, StreamOptions{}).status, c.expected);
        // The refusal has to come before the first byte of the header, so a refused call leaves
        // the sink empty.
        if (c.expected != EngineStatus::Ok) {
            EXPECT_TRUE(file.bytes().empty()) << "nothing written";
        }
    }
}

}  // namespace
}  // namespace tavrin::age
