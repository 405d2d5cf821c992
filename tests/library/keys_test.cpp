// Recipients and identities through the C interface: generated X25519 keys,
// several recipients in one file, recipients and identity files' texts, and
// what is refused with what.
#include "library_test_support.h"

namespace tavrin::library_test {
namespace {

// Checks which keys and passphrases are accepted, which are refused, and what status and error
// sentence a refusal gives. Key pairs come from the C functions as terminated strings, while most
// checks go through the C++ Recipients and Identities classes. The tests share no state: each
// generates its own keys, and sealed files stay in memory.
struct KeyPair {
    char identity[TAVRIN_AGE_X25519_IDENTITY_SIZE];
    char recipient[TAVRIN_AGE_X25519_RECIPIENT_SIZE];
};

// Uses EXPECT because a fatal ASSERT cannot sit in a function that returns a value. The zeroed
// pair keeps both strings terminated if generation fails.
KeyPair Generated() {
    KeyPair pair{};
    EXPECT_EQ(tavrin_age_x25519_generate(pair.identity, pair.recipient), TAVRIN_OK);
    return pair;
}

TEST(Keys, GeneratedKeysHaveAgesFormAndGiveTheirRecipient) {
    const KeyPair pair = Generated();
    EXPECT_EQ(std::string(pair.identity).rfind("AGE-SECRET-KEY-1", 0), 0u);
    // The size constants include the terminator, hence one less here.
    EXPECT_EQ(std::strlen(pair.identity), TAVRIN_AGE_X25519_IDENTITY_SIZE - 1u);
    EXPECT_EQ(std::string(pair.recipient).rfind("age1", 0), 0u);
    EXPECT_EQ(std::strlen(pair.recipient), TAVRIN_AGE_X25519_RECIPIENT_SIZE - 1u);
    char derived[TAVRIN_AGE_X25519_RECIPIENT_SIZE];
    ASSERT_EQ(tavrin_age_x25519_recipient(pair.identity, derived), TAVRIN_OK);
    EXPECT_STREQ(derived, pair.recipient);
    // The temporary pair lives until the end of this statement, so its array is still valid during
    // the comparison.
    EXPECT_STRNE(Generated().identity, pair.identity);
}

// One file for three recipients, given one by one and as a recipients file:
// each identity alone opens it; one that is not among them does not, and the
// sentence names the file's stanza type.
TEST(Keys, EveryRecipientOfAFileCanOpenIt) {
    const KeyPair a = Generated(), b = Generated(), c = Generated(), stranger = Generated();
    age::Recipients to;
    ASSERT_EQ(to.add(a.recipient), EngineStatus::Ok);
    // Mixes a comment, a CRLF ending, a blank line and an LF ending. Only the two keys may count,
    // taking the total from 1 to 3.
    const std::string file =
        std::string("# team keys\n") + b.recipient + "\r\n\n" + c.recipient + "\n";
    ASSERT_EQ(to.addFile(file), EngineStatus::Ok) << age::LastError();
    EXPECT_EQ(to.count(), 3u);
    // Three bytes over one chunk, so the payload spans two chunks.
    const Bytes plain = Pattern(kChunk + 3);
    Bytes sealed;
    ASSERT_EQ(age::EncryptMemory(to, age::Format::Binary, plain, sealed), EngineStatus::Ok);
    // Fresh identities in each pass, so no key from an earlier pass can open the file.
    for (const KeyPair* pair : {&a, &b, &c}) {
        age::Identities ids;
        const std::string identityFile = std::string("# created: today\n") + pair->identity + "\n";
        ASSERT_EQ(ids.add(identityFile), EngineStatus::Ok) << age::LastError();
        Bytes back;
        ASSERT_EQ(age::DecryptMemory(ids, sealed, back), EngineStatus::Ok) << age::LastError();
        EXPECT_TRUE(back == plain);
    }
    age::Identities wrong;
    ASSERT_EQ(wrong.add(stranger.identity), EngineStatus::Ok);
    Bytes back;
    EXPECT_EQ(age::DecryptMemory(wrong, sealed, back), EngineStatus::NoIdentityMatched);
    EXPECT_NE(age::LastError().find("X25519"), std::string::npos) << age::LastError();
}

TEST(Keys, RefusalsSayWhatIsWrong) {
    const KeyPair pair = Generated();
    std::string badChecksum = pair.recipient;
    // Swaps in a different character that is still valid in Bech32, so the checksum is what fails.
    badChecksum.back() = badChecksum.back() == 'q' ? 'p' : 'q';
    age::Recipients to;
    EXPECT_EQ(to.add(badChecksum), EngineStatus::BadRecipient);
    EXPECT_FALSE(age::LastError().empty());
    EXPECT_EQ(age::LastError().find(badChecksum), std::string::npos) << "never quotes the text";
    EXPECT_EQ(to.addFile(std::string(pair.recipient) + "\nnot a key\n"),
              EngineStatus::BadRecipient);
    EXPECT_NE(age::LastError().find("line 2"), std::string::npos) << age::LastError();
    EXPECT_EQ(to.count(), 0u) << "a refused file adds nothing";

    age::Identities ids;
    std::string secret = pair.identity;
    // Index 20 lies past the 16-character prefix, so the key still looks like an identity but its
    // data no longer matches its checksum.
    secret[20] = secret[20] == 'Q' ? 'P' : 'Q';
    EXPECT_EQ(ids.add(secret), EngineStatus::BadIdentity);
    EXPECT_EQ(age::LastError().find(secret), std::string::npos) << "never quotes a key";

    // A passphrase is a file's only recipient, whichever comes first.
    ASSERT_EQ(to.add(pair.recipient), EngineStatus::Ok);
    // Here the key comes first and the passphrase is refused; the pass object below tries the
    // opposite order.
    EXPECT_EQ(to.addPassphrase("pass", kFastWorkFactor), EngineStatus::PassphraseNotAlone);
    age::Recipients pass;
    ASSERT_EQ(pass.addPassphrase("pass", kFastWorkFactor), EngineStatus::Ok);
    EXPECT_EQ(pass.add(pair.recipient), EngineStatus::PassphraseNotAlone);
    // 9 is one below the factor of 10 accepted above, and 23 is too high. Each gets an empty list,
    // so no other recipient can cause the refusal.
    for (const int factor : {9, 23}) {
        age::Recipients r;
        EXPECT_EQ(r.addPassphrase("pass", factor), EngineStatus::BadArgument) << factor;
    }
}

}  // namespace
}  // namespace tavrin::library_test
