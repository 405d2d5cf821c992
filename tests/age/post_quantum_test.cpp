// The hybrid post-quantum recipients and identities (mlkem768x25519) through
// whole files, their text forms and what is refused.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "age/age_bech32.h"
#include "age/age_core.h"
#include "age/age_mlkem768x25519.h"
#include "age/age_tag.h"
#include "age/age_x25519.h"
#include "age_test_support.h"
#include "crypto/hpke.h"

namespace tavrin::age {
namespace {

using testing::RandomBytes;
namespace hpke = crypto::hpke;

// A failed Generate is recorded with EXPECT because ASSERT works only in functions returning void.
// The test then carries on with whatever pointer was left, so look at this failure before any
// crash that follows it.
std::unique_ptr<HybridIdentity> NewHybrid() {
    std::unique_ptr<HybridIdentity> identity;
    EXPECT_EQ(HybridIdentity::Generate(identity), EngineStatus::Ok);
    return identity;
}

// The sink's bytes replace file whether or not the run succeeded, so a caller has to check the
// returned status before it uses them.
StreamResult Encrypt(std::span<const Recipient* const> recipients,
                     const std::vector<unsigned char>& plain, std::vector<unsigned char>& file,
                     bool armored = false) {
    MemorySource source(plain);
    MemorySink sink;
    StreamOptions options;
    options.armored = armored;
    const StreamResult result = EncryptStream(source, sink, recipients, options);
    file = sink.bytes();
    return result;
}

// As in Encrypt, plain is overwritten on failure too, so nothing from an earlier call stays behind
// in a reused vector.
StreamResult Decrypt(std::span<const Identity* const> identities,
                     const std::vector<unsigned char>& file, std::vector<unsigned char>& plain) {
    MemorySource source(file);
    MemorySink sink;
    const StreamResult result = DecryptStream(source, sink, identities, StreamOptions{});
    plain = sink.bytes();
    return result;
}

// Copies the bytes despite its name: callers pass the temporary that text() returns, and a real
// view would dangle once that statement ended.
std::string View(const SecureBuffer& text) {
    return {reinterpret_cast<const char*>(text.data()), text.size()};
}

TEST(HybridKeys, TextRoundTripsAndNamesTheSameKey) {
    const auto identity = NewHybrid();
    const std::string identityText = View(identity->text());
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test.
    EXPECT_EQ(identityText.rfind("AGE-SECRET-KEY-PQ-1", 0), 0u);
    std::unique_ptr<HybridIdentity> parsed;
    std::string why;
    ASSERT_EQ(HybridIdentity::Parse(identityText, parsed, why), EngineStatus::Ok) << why;
    const std::string recipientText = identity->recipient()->text();
    EXPECT_EQ(recipientText.rfind("age1pq1", 0), 0u);
    // Equal recipient texts show that the parsed identity holds the same key, without comparing
    // the secrets themselves.
    EXPECT_EQ(parsed->recipient()->text(), recipientText);
    std::unique_ptr<HybridRecipient> recipient;
    ASSERT_EQ(HybridRecipient::Parse(recipientText, recipient, why), EngineStatus::Ok) << why;
    EXPECT_EQ(recipient->publicKey(), identity->publicKey());
}

TEST(HybridKeys, RefusesTextThatIsNotOne) {
    const std::vector<unsigned char> publicKey = NewHybrid()->publicKey();
    std::vector<unsigned char> unreduced = publicKey;
    // ML-KEM packs 12-bit coefficients with the low bits first, so two 0xff bytes make the first
    // one 0xff + 0xf * 256 = 4095, not below the modulus 3329.
    std::fill(unreduced.begin(), unreduced.begin() + 2, 0xff);  // a coefficient of 4095
    std::vector<unsigned char> lowOrder = publicKey;
    // The X25519 share is the last 32 bytes, after the 1184 of the ML-KEM-768 key. The length
    // stays right, so only a check of the point can refuse it.
    std::fill(lowOrder.end() - 32, lowOrder.end(), 0);  // X25519's zero point
    std::unique_ptr<X25519Identity> classic;
    ASSERT_EQ(X25519Identity::Generate(classic), EngineStatus::Ok);
    // Bech32 allows text that is all upper case, so the refusal has to come from comparing the
    // prefix with its case.
    const std::string upper = bech32::Upper(bech32::Encode(kHybridRecipientPrefix, publicKey));
    // The why here is a fragment looked for inside the parser's message, not the whole message.
    // The random key of 1215 bytes is one short of 1184 + 32 = 1216.
    struct Case {
        std::string text, why;
    } cases[] = {
        {classic->recipient()->text(), "wrong prefix"},
        {bech32::Encode(kHybridRecipientPrefix, RandomBytes(1215)), "wrong key length"},
        {upper, "wrong prefix"},
        {bech32::Encode(kHybridRecipientPrefix, unreduced), "not a valid"},
        {bech32::Encode(kHybridRecipientPrefix, lowOrder), "not a valid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::unique_ptr<HybridRecipient> recipient;
        std::string why;
        EXPECT_EQ(HybridRecipient::Parse(c.text, recipient, why), EngineStatus::BadArgument);
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
    std::unique_ptr<HybridIdentity> identity;
    std::string why;
    // The identity parser gets a well-formed X25519 identity, so the prefix alone tells the two
    // kinds of key apart.
    EXPECT_EQ(HybridIdentity::Parse(View(classic->text()), identity, why),
              EngineStatus::BadArgument);
    EXPECT_EQ(why, "wrong prefix");
}

TEST(HybridFiles, RoundTripBinaryAndArmoredForSeveralRecipients) {
    const auto first = NewHybrid(), second = NewHybrid(), stranger = NewHybrid();
    const auto a = first->recipient(), b = second->recipient();
    // The list holds bare pointers; a and b own the recipients and must stay alive through each
    // Encrypt below.
    const Recipient* const recipients[] = {a.get(), b.get()};
    // With 64 KiB chunks this is three full ones (196608 bytes) and a short one of 3392.
    const auto plain = RandomBytes(200'000);
    for (bool armored : {false, true}) {
        SCOPED_TRACE(armored ? "armored" : "binary");
        std::vector<unsigned char> file, opened;
        ASSERT_EQ(Encrypt(recipients, plain, file, armored).status, EngineStatus::Ok);
        for (const HybridIdentity* identity : {first.get(), second.get()}) {
            const Identity* const ids[] = {identity};
            ASSERT_EQ(Decrypt(ids, file, opened).status, EngineStatus::Ok);
            EXPECT_EQ(opened, plain);
        }
        const Identity* const wrong[] = {stranger.get()};
        const StreamResult missed = Decrypt(wrong, file, opened);
        // This status also stands for a file that no key opened; the reason in failure is what
        // separates that from a passphrase that was wrong.
        EXPECT_EQ(missed.status, EngineStatus::WrongPassphrase);
        EXPECT_EQ(missed.failure.reason, UnwrapReason::NoIdentityMatched);
        // The file has two stanzas of this type but the list names it once: types are reported
        // without repeats.
        EXPECT_EQ(missed.failure.stanzaTypes, std::vector<std::string>{"mlkem768x25519"});
    }
}

}  // namespace
}  // namespace tavrin::age
