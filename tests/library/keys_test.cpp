// Recipients and identities through the C interface: generated X25519 and
// hybrid keys, several recipients in one file, recipients and identity files'
// texts, and what is refused with what.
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

// The hybrid post-quantum type through the same calls: a generated identity,
// its recipient's text, a file it opens and a classic identity does not; and
// a classic recipient refused beside it, with the reason.
TEST(Keys, HybridKeysGoThroughTheSameCalls) {
    age::Identities ids;
    ASSERT_EQ(ids.generate("mlkem768x25519"), EngineStatus::Ok) << age::LastError();
    age::Recipients to;
    ASSERT_EQ(to.addIdentities(ids), EngineStatus::Ok) << age::LastError();
    const std::string recipient = to.text(0);
    EXPECT_EQ(recipient.rfind("age1pq1", 0), 0u);
    age::Recipients again;
    ASSERT_EQ(again.add(recipient), EngineStatus::Ok) << age::LastError();
    const Bytes plain = Pattern(kChunk + 3);
    Bytes sealed, back;
    ASSERT_EQ(age::EncryptMemory(again, age::Format::Armored, plain, sealed), EngineStatus::Ok);
    ASSERT_EQ(age::DecryptMemory(ids, sealed, back), EngineStatus::Ok) << age::LastError();
    EXPECT_TRUE(back == plain);
    age::Identities classic;
    ASSERT_EQ(classic.add(Generated().identity), EngineStatus::Ok);
    EXPECT_EQ(age::DecryptMemory(classic, sealed, back), EngineStatus::NoIdentityMatched);
    EXPECT_NE(age::LastError().find("mlkem768x25519"), std::string::npos) << age::LastError();

    EXPECT_EQ(again.add(Generated().recipient), EngineStatus::BadRecipient);
    EXPECT_NE(age::LastError().find("post-quantum"), std::string::npos) << age::LastError();
    EXPECT_EQ(again.count(), 1u);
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

// The calls that name no key type: a generated identity's texts, its
// identity file, and the recipients of identities, which open what is made
// for them.
TEST(Keys, TypeNeutralCallsAgreeWithEachOther) {
    age::Identities ids;
    ASSERT_EQ(ids.generate(), EngineStatus::Ok) << age::LastError();
    ASSERT_EQ(ids.generate("x25519"), EngineStatus::Ok) << "type names ignore case";
    ASSERT_EQ(ids.count(), 2u);
    age::Recipients to;
    ASSERT_EQ(to.addIdentities(ids), EngineStatus::Ok) << age::LastError();
    ASSERT_EQ(to.count(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        char identity[TAVRIN_AGE_X25519_IDENTITY_SIZE];
        std::size_t length = 0;
        ASSERT_EQ(tavrin_age_identities_text(ids.get(), i, identity, sizeof identity, &length),
                  TAVRIN_OK);
        EXPECT_EQ(length, sizeof identity - 1);
        char derived[TAVRIN_AGE_X25519_RECIPIENT_SIZE];
        ASSERT_EQ(tavrin_age_x25519_recipient(identity, derived), TAVRIN_OK);
        EXPECT_EQ(to.text(i), derived);

        std::size_t fileLength = 0;
        EXPECT_EQ(tavrin_age_identities_file(ids.get(), i, nullptr, 0, &fileLength),
                  TAVRIN_E_BUFFER_TOO_SMALL);
        std::string file(fileLength, '\0');
        ASSERT_EQ(tavrin_age_identities_file(ids.get(), i, file.data(), fileLength + 1, nullptr),
                  TAVRIN_OK);
        EXPECT_EQ(file.rfind("# created: ", 0), 0u) << file;
        EXPECT_NE(file.find("\n# public key: " + std::string(derived) + "\n" + identity + "\n"),
                  std::string::npos)
            << file;
        age::Identities again;
        EXPECT_EQ(again.addFile(file), EngineStatus::Ok) << age::LastError();
    }
    const Bytes plain = Pattern(100);
    Bytes sealed, back;
    ASSERT_EQ(age::EncryptMemory(to, age::Format::Binary, plain, sealed), EngineStatus::Ok);
    ASSERT_EQ(age::DecryptMemory(ids, sealed, back), EngineStatus::Ok) << age::LastError();
    EXPECT_TRUE(back == plain);
}

TEST(Keys, TypeNeutralCallsRefuseWhatTheyCannotDo) {
    age::Identities ids;
    EXPECT_EQ(ids.generate("ssh-ed25519-unknown"), EngineStatus::BadArgument);
    EXPECT_EQ(ids.count(), 0u);
    ASSERT_EQ(ids.generate(), EngineStatus::Ok);
    char small[10];
    std::size_t length = 0;
    EXPECT_EQ(tavrin_age_identities_text(ids.get(), 0, small, sizeof small, &length),
              TAVRIN_E_BUFFER_TOO_SMALL);
    EXPECT_EQ(length, TAVRIN_AGE_X25519_IDENTITY_SIZE - 1u) << "the length it needs";
    EXPECT_EQ(tavrin_age_identities_text(ids.get(), 1, small, sizeof small, &length),
              TAVRIN_E_BAD_ARGUMENT);
    EXPECT_EQ(tavrin_age_identities_text(ids.get(), 0, nullptr, 10, &length), TAVRIN_E_BAD_ARGUMENT)
        << "no buffer, yet a size";
    age::Recipients to;
    EXPECT_EQ(tavrin_age_recipients_text(to.get(), 0, small, sizeof small, &length),
              TAVRIN_E_BAD_ARGUMENT);

    // A passphrase has no recipient: nothing is added.
    ASSERT_EQ(ids.addPassphrase("pass"), EngineStatus::Ok);
    EXPECT_EQ(to.addIdentities(ids), EngineStatus::BadArgument);
    EXPECT_EQ(to.count(), 0u);
    // Nor does a set that already holds a passphrase take them.
    age::Identities keys;
    ASSERT_EQ(keys.generate(), EngineStatus::Ok);
    ASSERT_EQ(to.addPassphrase("pass", kFastWorkFactor), EngineStatus::Ok);
    EXPECT_EQ(to.addIdentities(keys), EngineStatus::PassphraseNotAlone);
    EXPECT_EQ(to.count(), 1u);
}

// A key of a type the library does not take is refused with what it looks
// like, and an identity's text is never quoted.
TEST(Keys, KeysOfOtherTypesAreNamed) {
    struct Case {
        bool recipient;
        std::string text;
        std::string said;
    };
    const Case cases[] = {
        {true,
         "ecdsa-sha2-nistp256 "
         "AAAAE2VjZHNhLXNoYTItbmlzdHAyNTYAAAAIbmlzdHAyNTYAAABBBGFo6PClN8QRbD96Uk7"
         "IGdTwmq1xsiXOEFmvE8pK2ViOX33zBegvn8J244drmCfhsEJQkn1RNteOslJwcnAS3jQ=",
         "SSH public key of type ecdsa-sha2-nistp256"},
        {true, "age1yubikey1qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq",
         "malformed key for the plugin age-plugin-yubikey"},
        {true, "AGE-SECRET-KEY-1QQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQ",
         "an identity (a secret key), not a recipient"},
        {false, "AGE-PLUGIN-YUBIKEY-1QQQQQQQQQQQQQQQQQQQQQQQQQQQQ",
         "malformed key for the plugin age-plugin-yubikey"},
        {false, "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAA\n",
         "not an SSH private key file"},
        {false, "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIHsKLqeplhpW+uObz5dvMgjz1OxfM/XXUB/VHtZ6+kqN",
         "an SSH public key, not a private key"},
        {false, "age1qyqszqgpqyqszqgpqyqszqgpqyqszqgpqyqszqgpqyqszqgpqyqs3290gq",
         "a recipient (a public key), not an identity"},
    };
    for (const Case& c : cases) {
        int status;
        if (c.recipient) {
            age::Recipients to;
            status = ToInt(to.add(c.text));
            EXPECT_EQ(status, TAVRIN_E_BAD_RECIPIENT) << c.text;
        } else {
            age::Identities ids;
            status = ToInt(ids.add(c.text));
            EXPECT_EQ(status, TAVRIN_E_BAD_IDENTITY) << c.text;
            EXPECT_EQ(age::LastError().find(c.text.substr(12)), std::string::npos)
                << "never quotes an identity";
        }
        EXPECT_NE(age::LastError().find(c.said), std::string::npos)
            << c.text << ": " << age::LastError();
    }
}

}  // namespace
}  // namespace tavrin::library_test
