/*
 * Checks the HPKE code against published vectors and against keys, points and messages it has to
 * refuse. The vector tests select one suite from the testkit's JSON by its identifiers, run sender
 * and recipient side by side and compare results as lower-case hex; without a testkit they are
 * skipped. The accumulated runs reduce a thousand outputs to one 16-byte digest, so a single wrong
 * byte or a changed order shows only at the end. The refusal tests need no files: they build valid
 * values from small fixed secrets and then spoil one part.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "crypto/hpke.h"
#include "crypto_test_support.h"
#include "json_reader.h"

namespace tavrin::crypto::hpke {
namespace {

using Bytes = std::vector<unsigned char>;

// A field that is not valid hex throws in FromHex, which ends the running test.
Bytes Hex(const json::Value& v, std::string_view name) {
    return FromHex(v[name].text);
}

struct DigestFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// The published vectors' accumulation: inputs drawn from one SHAKE128 stream
// (a length byte, then that many bytes), outputs absorbed into another, of
// which 16 bytes are compared.
class Shake128 {
  public:
    Shake128() : ctx_(EVP_MD_CTX_new()) {
        // EXPECT is used here and in squeeze because a fatal ASSERT expands to a plain return,
        // which neither a constructor nor a function with a result can hold.
        EXPECT_EQ(EVP_DigestInit_ex(ctx_.get(), EVP_shake128(), nullptr), 1);
    }
    void absorb(std::span<const unsigned char> bytes) {
        EVP_DigestUpdate(ctx_.get(), bytes.data(), bytes.size());
    }
    // Finalises the context, so it has to be the last call on an object, after everything is
    // absorbed. With nothing absorbed it gives the SHAKE128 stream of the empty message.
    Bytes squeeze(std::size_t n) {
        Bytes out(n);
        EXPECT_EQ(EVP_DigestFinalXOF(ctx_.get(), out.data(), n), 1);
        return out;
    }

  private:
    std::unique_ptr<EVP_MD_CTX, DigestFree> ctx_;
};

// Cuts inputs of 0 to 255 bytes from a fixed stream. Each new object starts at the first byte
// again, so two objects hand out the same sequence. The spans point into stream_ and must not
// outlive the object.
class DrawnInputs {
  public:
    // OpenSSL 3.0 squeezes an XOF once: the whole stream the draws can reach.
    DrawnInputs() : stream_(Shake128().squeeze(1000 * 2 * 256)) {}
    std::span<const unsigned char> next() {
        // With at_ = 0 and a length byte of 3, the input is bytes 1 to 3 and at_ becomes 4; a
        // length of 0 gives an empty input and moves on by one. A draw uses at most 256 bytes, so
        // 2000 draws fit in the 512000 bytes squeezed.
        const std::size_t n = stream_.at(at_);
        std::span<const unsigned char> out(stream_.data() + at_ + 1, n);
        at_ += 1 + n;
        return out;
    }

  private:
    Bytes stream_;
    std::size_t at_ = 0;
};

// Returns copies of the base-mode (mode 0) entries with these three identifiers, so they outlive
// the parsed file. The result is empty when no testkit is configured or nothing matches; callers
// check for exactly one entry before they index it.
std::vector<json::Value> Suites(std::string_view file, std::uint16_t kem, std::uint16_t kdf,
                                std::uint16_t aead) {
    const auto path = TestkitFile(std::string("hpke/") + std::string(file));
    if (path.empty()) return {};
    std::vector<json::Value> found;
    for (const json::Value& v : json::ParseFile(path.string()).items) {
        if (v["mode"].number == 0 && v["kem_id"].number == kem && v["kdf_id"].number == kdf &&
            v["aead_id"].number == aead) {
            found.push_back(v);
        }
    }
    return found;
}

const char* KemName(Kem kem) {
    return kem == Kem::P256 ? "DHKEM(P-256)" : "DHKEM(X25519)";
}

// DeriveKeyPair, SetupBaseS from ikmE, SetupBaseR; then 1000 seals and 1000
// exports of drawn inputs, each opened or exported again by the recipient.
void CheckAccumulated(Kem kem, const json::Value& v) {
    SCOPED_TRACE(KemName(kem));
    std::array<unsigned char, 32> derived;
    ASSERT_TRUE(DeriveSecretKey(kem, Hex(v, "ikmR"), derived));
    EXPECT_EQ(ToHex(derived), v["skRm"].text);
    Bytes publicKey;
    ASSERT_TRUE(PublicKeyOf(kem, Hex(v, "skRm"), publicKey));
    EXPECT_EQ(ToHex(publicKey), v["pkRm"].text);

    std::array<unsigned char, 32> ephemeral;
    ASSERT_TRUE(DeriveSecretKey(kem, Hex(v, "ikmE"), ephemeral));
    Bytes enc;
    Context sender, recipient;
    // Passing ikmE fixes the ephemeral key, which makes enc and everything derived from it
    // repeatable and so comparable with the vector.
    ASSERT_TRUE(SetupBaseS(kem, publicKey, Hex(v, "info"), Hex(v, "ikmE"), enc, sender));
    EXPECT_EQ(ToHex(enc), v["enc"].text);
    ASSERT_TRUE(SetupBaseR(kem, enc, Hex(v, "skRm"), Hex(v, "info"), recipient));

    DrawnInputs source;
    Shake128 sink;
    for (int i = 0; i < 1000; ++i) {
        // The associated data is drawn before the plaintext. Swapping the two draws would change
        // the ciphertexts and with them the accumulated digest.
        const auto aad = source.next();
        const auto plaintext = source.next();
        Bytes ciphertext;
        ASSERT_TRUE(sender.seal(aad, plaintext, ciphertext));
        sink.absorb(ciphertext);
        Bytes opened(plaintext.size());
        // HPKE takes each nonce from a message counter, so the recipient has to open every message
        // once and in the order sealed; a skipped open would make the next one fail.
        ASSERT_TRUE(recipient.open(aad, ciphertext, opened)) << "message " << i;
        ASSERT_TRUE(std::equal(opened.begin(), opened.end(), plaintext.begin()));
    }
    EXPECT_EQ(ToHex(sink.squeeze(16)), v["encryptions_accumulated"].text);

    // A new object, so the export contexts start from the beginning of the stream and not where
    // the messages stopped.
    DrawnInputs contexts;
    Shake128 exports;
    // The loop counter is also the export length: 0 bytes first, 999 last, 499500 bytes absorbed
    // in all. The empty first export still draws a context, which keeps later draws in place.
    for (std::size_t length = 0; length < 1000; ++length) {
        const auto context = contexts.next();
        Bytes value(length), again(length);
        ASSERT_TRUE(sender.exportSecret(context, value));
        ASSERT_TRUE(recipient.exportSecret(context, again));
        ASSERT_EQ(value, again);
        exports.absorb(value);
    }
    EXPECT_EQ(ToHex(exports.squeeze(16)), v["exports_accumulated"].text);
}

TEST(Hpke, DhkemSuitesMatchRfc9180Vectors) {
    if (TestkitFile("hpke").empty()) GTEST_SKIP() << kNoTestkit;
    for (Kem kem : {Kem::P256, Kem::X25519}) {
        const auto suites = Suites("rfc9180.json", static_cast<std::uint16_t>(kem), kKdfHkdfSha256,
                                   kAeadChaCha20Poly1305);
        // Without a match, suites[0] below would read past the end, so this check has to be fatal.
        ASSERT_EQ(suites.size(), 1u) << KemName(kem);
        CheckAccumulated(kem, suites[0]);
    }
}

// The hybrid KEM of age's post-quantum stanza: the key from the seed, enc and
// the shared secret from the encapsulation randomness, the key schedule's
// outputs, every encryption and export.
TEST(Hpke, MlKem768X25519MatchesPublishedVector) {
    if (TestkitFile("hpke").empty()) GTEST_SKIP() << kNoTestkit;
    const auto suites = Suites("hpke-pq.json", 0x647a, kKdfHkdfSha256, kAeadChaCha20Poly1305);
    ASSERT_EQ(suites.size(), 1u);
    const json::Value& v = suites[0];
    const Kem kem = Kem::MlKem768X25519;
    Bytes publicKey;
    ASSERT_TRUE(PublicKeyOf(kem, Hex(v, "skRm"), publicKey));
    ASSERT_EQ(ToHex(publicKey), v["pkRm"].text);

    Bytes enc;
    SharedSecret shared;
    // Encap is called by itself first because the shared secret can be compared here, before the
    // key schedule mixes it with info.
    ASSERT_TRUE(Encap(kem, publicKey, Hex(v, "ikmE"), enc, shared));
    EXPECT_EQ(ToHex(enc), v["enc"].text);
    EXPECT_EQ(ToHex(shared), v["shared_secret"].text);
    ASSERT_TRUE(Decap(kem, enc, Hex(v, "skRm"), shared));
    EXPECT_EQ(ToHex(shared), v["shared_secret"].text);

    Context sender, recipient;
    ASSERT_TRUE(SetupBaseS(kem, publicKey, Hex(v, "info"), Hex(v, "ikmE"), enc, sender));
    ASSERT_TRUE(SetupBaseR(kem, enc, Hex(v, "skRm"), Hex(v, "info"), recipient));
    // Comparing the key schedule's outputs first tells a wrong schedule from a wrong encryption
    // when the loop below fails.
    EXPECT_EQ(ToHex(sender.key()), v["key"].text);
    EXPECT_EQ(ToHex(sender.baseNonce()), v["base_nonce"].text);
    EXPECT_EQ(ToHex(sender.exporterSecret()), v["exporter_secret"].text);
    // The entries run in file order on new contexts, since the nonce depends on how many messages
    // came before; leaving one out would change the ciphertexts after it.
    for (const json::Value& e : v["encryptions"].items) {
        Bytes ciphertext;
        ASSERT_TRUE(sender.seal(Hex(e, "aad"), Hex(e, "pt"), ciphertext));
        EXPECT_EQ(ToHex(ciphertext), e["ct"].text);
        // The ciphertext carries the 16-byte tag at its end: 36 bytes of ciphertext open to 20
        // bytes of plaintext.
        Bytes opened(ciphertext.size() - kTagSize);
        ASSERT_TRUE(recipient.open(Hex(e, "aad"), ciphertext, opened));
        EXPECT_EQ(ToHex(opened), e["pt"].text);
    }
    for (const json::Value& x : v["exports"].items) {
        // The size of value is the requested length L. Exports do not depend on the message
        // counter, so they can follow the encryptions.
        Bytes value(static_cast<std::size_t>(x["L"].number));
        ASSERT_TRUE(recipient.exportSecret(Hex(x, "exporter_context"), value));
        EXPECT_EQ(ToHex(value), x["exported_value"].text);
    }
}

// MLKEM768-P256, the sender side of the post-quantum tag stanza: enc and the
// shared secret (the vector's AEAD is another; the KEM does not depend on it).
TEST(Hpke, MlKem768P256EncapMatchesPublishedVector) {
    if (TestkitFile("hpke").empty()) GTEST_SKIP() << kNoTestkit;
    const auto suites = Suites("hpke-pq.json", 0x0050, kKdfHkdfSha256, 0x0001);
    ASSERT_EQ(suites.size(), 1u);
    const json::Value& v = suites[0];
    Bytes enc;
    SharedSecret shared;
    ASSERT_TRUE(Encap(Kem::MlKem768P256, Hex(v, "pkRm"), Hex(v, "ikmE"), enc, shared));
    EXPECT_EQ(ToHex(enc), v["enc"].text);
    EXPECT_EQ(ToHex(shared), v["shared_secret"].text);
}

// A point of order 8 on Curve25519 (its Diffie-Hellman result is all zeros).
Bytes LowOrderX25519() {
    return FromHex("e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800");
}

TEST(Hpke, RefusesKeysAndEncsThatAreNotPoints) {
    std::array<unsigned char, 32> secret{};
    // For P-256 this is the big-endian scalar 7, inside the valid range; X25519 clamps whatever 32
    // bytes it gets, so one array serves both.
    secret[31] = 7;
    Bytes p256Point, x25519Point;
    ASSERT_TRUE(PublicKeyOf(Kem::P256, secret, p256Point));
    ASSERT_TRUE(PublicKeyOf(Kem::X25519, secret, x25519Point));
    Bytes offCurve = p256Point;
    // Changes the lowest bit of y and keeps x. An x has at most two y values on the curve, y and p
    // - y, and the altered one is neither.
    offCurve.back() ^= 1;
    Bytes compressedForm = p256Point;
    // The lead byte now announces a compressed point, but the length is still that of the
    // uncompressed form.
    compressedForm[0] = 0x02;
    const Bytes randomness(32, 0x42);
    struct Case {
        const char* name;
        Kem kem;
        Bytes point;
    } cases[] = {
        {"P-256 point off the curve", Kem::P256, offCurve},
        {"P-256 point with a wrong leading byte", Kem::P256, compressedForm},
        {"P-256 of the wrong size", Kem::P256, Bytes(p256Point.begin(), p256Point.end() - 1)},
        {"X25519 low-order point", Kem::X25519, LowOrderX25519()},
        {"X25519 all zeros", Kem::X25519, Bytes(32, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes enc;
        SharedSecret shared;
        // In these KEMs enc is itself a public key, so each bad point is tried in both roles: as
        // the recipient's key in Encap and as the sender's share in Decap.
        EXPECT_FALSE(Encap(c.kem, c.point, randomness, enc, shared));
        EXPECT_FALSE(Decap(c.kem, c.point, secret, shared));
    }
    // A valid point still works both ways.
    Bytes enc;
    SharedSecret sent, received;
    ASSERT_TRUE(Encap(Kem::P256, p256Point, randomness, enc, sent));
    ASSERT_TRUE(Decap(Kem::P256, enc, secret, received));
    EXPECT_EQ(sent, received);
}

// A private scalar has to lie between 1 and the group order minus 1. Zero and the order itself
// both lead to the point at infinity, so the test takes both ends and then the largest valid
// scalar.
TEST(Hpke, P256ScalarsOutsideTheGroupAreRefused) {
    Bytes publicKey;
    EXPECT_FALSE(PublicKeyOf(Kem::P256, Bytes(32, 0), publicKey));
    const Bytes order = FromHex("ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551");
    EXPECT_FALSE(PublicKeyOf(Kem::P256, order, publicKey));
    Bytes belowOrder = order;
    // The order ends in 0x51, so this gives 0x50 with no borrow from the byte before.
    belowOrder.back() -= 1;
    EXPECT_TRUE(PublicKeyOf(Kem::P256, belowOrder, publicKey));
}

TEST(Hpke, DecompressesP256Points) {
    std::array<unsigned char, 32> secret{};
    secret[0] = 0x5a;
    secret[31] = 3;
    Bytes point;
    ASSERT_TRUE(PublicKeyOf(Kem::P256, secret, point));
    // An uncompressed point is 0x04, 32 bytes of x and 32 bytes of y, so the first 33 bytes are
    // the lead byte and x.
    Bytes compressed(point.begin(), point.begin() + 33);
    // The lead byte carries the parity of y: a last byte of 0x51 is odd and gives 0x03, an even
    // one gives 0x02.
    compressed[0] = static_cast<unsigned char>(0x02 | (point.back() & 1));
    std::array<unsigned char, 65> back;
    ASSERT_TRUE(DecompressP256(compressed, back));
    EXPECT_EQ(Bytes(back.begin(), back.end()), point);
    compressed[0] ^= 1;  // the other y: another point, same x
    ASSERT_TRUE(DecompressP256(compressed, back));
    EXPECT_NE(Bytes(back.begin(), back.end()), point);
    EXPECT_FALSE(DecompressP256(Bytes(point.begin(), point.begin() + 33), back));  // 0x04 lead
    Bytes offCurveX(33, 0);
    offCurveX[0] = 0x02;
    offCurveX[32] = 1;  // x = 1 is the x of no point of the curve
    EXPECT_FALSE(DecompressP256(offCurveX, back));
}

TEST(Hpke, OpenRefusesATamperedMessageAndTheWrongKey) {
    for (Kem kem : {Kem::P256, Kem::X25519, Kem::MlKem768X25519}) {
        SCOPED_TRACE(static_cast<int>(kem));
        std::array<unsigned char, 32> secret{}, other{};
        secret[31] = 9;
        // X25519 clamping turns the last bytes 9 and 10 into 0x49 and 0x4a, so the two secrets
        // remain different keys there as well.
        other[31] = 10;
        Bytes publicKey, enc, ciphertext;
        ASSERT_TRUE(PublicKeyOf(kem, secret, publicKey));
        const Bytes info = {'i'}, aad = {'a'}, message(16, 0x33);
        ASSERT_TRUE(SealBase(kem, publicKey, info, aad, message, enc, ciphertext));
        ASSERT_EQ(enc.size(), SizesOf(kem).enc);
        Bytes opened(message.size());
        ASSERT_TRUE(OpenBase(kem, enc, secret, info, aad, ciphertext, opened));
        EXPECT_EQ(opened, message);
        // A wrong secret can still decapsulate to some shared secret, so the refusal may come only
        // from the tag check in the AEAD.
        EXPECT_FALSE(OpenBase(kem, enc, other, info, aad, ciphertext, opened));
        // The info enters the key schedule, so another info gives another key although enc and the
        // secret are right.
        EXPECT_FALSE(OpenBase(kem, enc, secret, Bytes{'j'}, aad, ciphertext, opened));
        Bytes tampered = ciphertext;
        // Byte 3 lies in the encrypted message, ahead of the tag, which has to cover it.
        tampered[3] ^= 0x80;
        EXPECT_FALSE(OpenBase(kem, enc, secret, info, aad, tampered, opened));
    }
}

TEST(Hpke, XWingRefusesALowOrderShare) {
    std::array<unsigned char, 32> seed{};
    seed[0] = 1;
    Bytes publicKey, enc;
    SharedSecret shared;
    ASSERT_TRUE(PublicKeyOf(Kem::MlKem768X25519, seed, publicKey));
    // The untouched encapsulation has to succeed first, so that the refusal below can only come
    // from the replaced share.
    ASSERT_TRUE(Encap(Kem::MlKem768X25519, publicKey, Bytes(64, 7), enc, shared));
    const Bytes low = LowOrderX25519();
    // The X25519 share is the last 32 bytes of enc. The ML-KEM part before it stays valid, so that
    // half gives no reason to refuse.
    std::copy(low.begin(), low.end(), enc.end() - 32);
    EXPECT_FALSE(Decap(Kem::MlKem768X25519, enc, seed, shared));
    // And a recipient whose X25519 half is low order gets no encapsulation.
    std::copy(low.begin(), low.end(), publicKey.end() - 32);
    EXPECT_FALSE(Encap(Kem::MlKem768X25519, publicKey, Bytes(64, 7), enc, shared));
}

}  // namespace
}  // namespace tavrin::crypto::hpke
