// In-memory tokens: round trips, tokens from another run, and every failure.
#include <gtest/gtest.h>

#include <sodium.h>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "component/key_store.h"
#include "component/operation_catalogue.h"
#include "ground/utf_text.h"
#include "support/engine_fixture.h"

namespace tavrin::test {
namespace {

using Op = std::int32_t (EncryptionEngine::*)(EngineArg&);

// Yields code units U+0000 to U+00FF in order, so a round trip meets each byte value once, the
// zero character included. The counter is an int because an 8-bit one could never reach 256 and
// end the loop.
std::u16string AllLatin1() {
    std::u16string text;
    for (int c = 0; c < 256; ++c) text += static_cast<char16_t>(c);
    return text;
}

// The accepted range runs from space (0x20) to tilde (0x7E), so control characters, DEL and
// anything beyond ASCII fail. An empty string passes.
bool IsPrintableAscii(const std::u16string& text) {
    for (char16_t c : text) {
        if (c < 0x20 || c > 0x7E) return false;
    }
    return true;
}

class TokenTest : public EngineTest {};

// Each case names its operations as member pointers, so one loop drives both sides. The engine
// replaces the argument with its result, which is why the token is copied out before the same
// argument is decrypted.
TEST_F(TokenTest, TextAndBinaryRoundTrips) {
    KeyText();
    KeyBinary();
    struct Case {
        const char* name;
        Op encrypt, decrypt;
        std::u16string plaintext;
    };
    const Case cases[] = {
        {"text sample", &EncryptionEngine::EncryptText, &EncryptionEngine::DecryptText,
         u"This is a test for all to see and hear."},
        {"text empty", &EncryptionEngine::EncryptText, &EncryptionEngine::DecryptText, u""},
        {"text non-ASCII", &EncryptionEngine::EncryptText, &EncryptionEngine::DecryptText,
         u"Gr\u00fc\u00dfe \u65e5\u672c \U0001F510 \u0000end"},
        {"text all Latin-1", &EncryptionEngine::EncryptText, &EncryptionEngine::DecryptText,
         AllLatin1()},
        {"binary sample", &EncryptionEngine::EncryptBinary, &EncryptionEngine::DecryptBinary,
         u"This is a test."},
        {"binary all 256 values", &EncryptionEngine::EncryptBinary,
         &EncryptionEngine::DecryptBinary, AllLatin1()},
        {"binary non-Latin-1", &EncryptionEngine::EncryptBinary, &EncryptionEngine::DecryptBinary,
         u"\u20ac \U0001F600"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto engine = NewEngine();
        EngineArg arg = c.plaintext;
        ASSERT_EQ(((*engine).*c.encrypt)(arg), 0);
        const std::u16string token = arg;
        EXPECT_NE(token, c.plaintext);
        // The operation pointer tells which token format to expect: a text token is the prefix
        // TV1: followed by printable characters, while a binary token starts with the unit U+0001
        // and holds one byte value per character.
        if (c.encrypt == &EncryptionEngine::EncryptText) {
            EXPECT_EQ(token.substr(0, 4), u"TV1:");
            EXPECT_TRUE(IsPrintableAscii(token));
        } else {
            EXPECT_EQ(token[0], u'\x01');
            for (char16_t ch : token) EXPECT_LE(ch, 0xFF);
        }
        ASSERT_EQ(((*engine).*c.decrypt)(arg), 0);
        EXPECT_EQ(arg, c.plaintext);
    }
}

// The derivation counter belongs to the process, so the test compares it with an earlier reading
// and not with zero. The last check takes the 4 prefix characters and 20 base64 characters; those
// 20 encode 15 bytes, all within the 16-byte salt, so the nonce that follows cannot affect it.
TEST_F(TokenTest, RepeatedClicksReuseTheRunKeyAndStillDifferInNonce) {
    const auto before = KeyStore::Process().DerivationsForTesting();
    KeyText();
    EXPECT_EQ(KeyStore::Process().DerivationsForTesting(), before) << "Init derives nothing";
    std::u16string first, second;
    // Looping over pointers lets one body fill both strings, with a new engine for each pass, so a
    // reused key must come from shared state and not from the instance.
    for (std::u16string* token : {&first, &second}) {
        auto engine = NewEngine();
        EngineArg arg = u"This is a test for all to see and hear.";
        ASSERT_EQ(engine->EncryptText(arg), 0);
        *token = arg;
        ASSERT_EQ(engine->DecryptText(arg), 0);
    }
    EXPECT_EQ(KeyStore::Process().DerivationsForTesting(), before + 1)
        << "the first token derives the run key, and round trips with its salt reuse it";
    EXPECT_NE(first, second) << "each token needs a fresh nonce";
    // Same run salt: the first 16 bytes of the sealed token agree.
    EXPECT_EQ(first.substr(0, 4 + 20), second.substr(0, 4 + 20));
}

// A token built here with libsodium alone, as another run would have made it.
std::u16string IndependentTextToken(const std::string& key, const std::string& plaintext) {
    unsigned char salt[16];
    randombytes_buf(salt, sizeof salt);
    unsigned char derived[32];
    // The check is an EXPECT because a fatal ASSERT returns without a value and would not compile
    // in a function that returns a string. The limits and algorithm must match the engine's, or
    // the derived key differs and decryption fails.
    EXPECT_EQ(crypto_pwhash(derived, sizeof derived, key.data(), key.size(), salt,
                            crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE,
                            crypto_pwhash_ALG_ARGON2ID13),
              0);
    // The sealed layout is salt (16), nonce (24), ciphertext (as long as the plaintext) and tag
    // (16). The 13 UTF-8 bytes used below therefore give 16 + 24 + 13 + 16 = 69 bytes.
    std::string sealed(16 + 24 + plaintext.size() + 16, '\0');
    auto* out = reinterpret_cast<unsigned char*>(sealed.data());
    std::memcpy(out, salt, 16);
    randombytes_buf(out + 16, 24);
    // The prefix is authenticated as associated data. It is spelled as single characters so that
    // sizeof gives 4; a string literal would add its terminating zero and change the tag.
    const unsigned char label[] = {'T', 'V', '1', ':'};
    // Ciphertext goes in at offset 40, after salt and nonce, and the function appends the tag to
    // it. The nonce is read from offset 16 of the same buffer.
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        out + 40, nullptr, reinterpret_cast<const unsigned char*>(plaintext.data()),
        plaintext.size(), label, sizeof label, nullptr, out + 16, derived);
    // The encoded length macro counts a terminating zero, which pop_back removes below. For 69
    // sealed bytes it gives 93, leaving 92 base64 characters.
    std::string b64(sodium_base64_ENCODED_LEN(sealed.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(b64.data(), b64.size(), out, sealed.size(), sodium_base64_VARIANT_ORIGINAL);
    b64.pop_back();
    return u"TV1:" + std::u16string(b64.begin(), b64.end());
}

TEST_F(TokenTest, TokenFromAnotherRunDecrypts) {
    // Made outside the engine entirely: pins the token format.
    EngineArg arg = IndependentTextToken("12345678", "caf\xc3\xa9 au lait");
    // Keying uses the same digits the independent token was derived from; the salt is read from
    // the token, so no state from its maker is needed.
    KeyText();
    ASSERT_EQ(NewEngine()->DecryptText(arg), 0);
    EXPECT_EQ(arg, u"caf\u00e9 au lait");

    // Made by the engine, then the process state is forgotten and re-keyed.
    KeyBinary();
    EngineArg binary = AllLatin1();
    ASSERT_EQ(NewEngine()->EncryptBinary(binary), 0);
    // The reset makes the token's salt unknown to the store, so opening it must derive a key
    // again. The counter is read only after this, so the check does not depend on what a reset
    // does to it.
    KeyStore::Process().ResetForTesting();
    KeyBinary();
    const auto before = KeyStore::Process().DerivationsForTesting();
    // Decryption overwrites its argument, so a copy is opened first and the token itself is kept
    // for the second attempt.
    EngineArg again = binary;
    ASSERT_EQ(NewEngine()->DecryptBinary(again), 0);
    EXPECT_EQ(again, AllLatin1());
    EXPECT_EQ(KeyStore::Process().DerivationsForTesting(), before + 1);
    // The other run's salt is cached now.
    ASSERT_EQ(NewEngine()->DecryptBinary(binary), 0);
    EXPECT_EQ(KeyStore::Process().DerivationsForTesting(), before + 1);
}

// One failing call: the operation, a function that prepares its argument, and the status it must
// return. The function gets the fixture because a case may need to change the keys between making
// a token and using it.
struct FailureCase {
    const char* name;
    Op op;
    // Builds the argument after keying; may re-key or shut down.
    std::function<std::u16string(TokenTest&)> argument;
    EngineStatus expected;
};

// Encrypts its own copy of the plaintext in place and hands that back as the token. The side used
// must already be keyed, or the check inside records a failure.
std::u16string MakeToken(Op encrypt, std::u16string plaintext) {
    auto engine = CreateEncryptionEngine();
    EXPECT_EQ(((*engine).*encrypt)(plaintext), 0);
    return plaintext;
}

std::u16string TextToken() {
    return MakeToken(&EncryptionEngine::EncryptText, u"secret text");
}
std::u16string BinaryToken() {
    return MakeToken(&EncryptionEngine::EncryptBinary, u"bytes");
}

TEST_F(TokenTest, FailuresHaveDistinctStatusesAndLeaveTheArgument) {
    const Op decText = &EncryptionEngine::DecryptText;
    const Op decBin = &EncryptionEngine::DecryptBinary;
    const Op encText = &EncryptionEngine::EncryptText;
    const Op encBin = &EncryptionEngine::EncryptBinary;
    // The lambdas run one by one in the loop below, not while this table is built, so a reset or
    // Shutdown in one of them acts only on the state prepared for its own case.
    const std::vector<FailureCase> cases = {
        {"text unkeyed encrypt", encText,
         [](TokenTest& t) {
             // Only the binary side is keyed after the reset, which shows that its key does not
             // serve the text side.
             KeyStore::Process().ResetForTesting();
             t.KeyBinary();
             return std::u16string(u"plain");
         },
         EngineStatus::NotKeyed},
        {"binary unkeyed decrypt", decBin,
         [](TokenTest&) {
             auto token = BinaryToken();
             KeyStore::Process().ResetForTesting();
             return token;
         },
         EngineStatus::NotKeyed},
        {"text wrong key", decText,
         [](TokenTest& t) {
             auto token = TextToken();
             KeyStore::Process().ResetForTesting();
             // The replacement key is valid and differs in its last digit only, so the refusal has
             // to come from the token's authentication and not from the check on keys.
             t.KeyText(u"12345679");
             return token;
         },
         EngineStatus::TokenAuthFailed},
        {"binary re-keyed with another key", decBin,
         [](TokenTest& t) {
             auto token = BinaryToken();
             // Here the key is replaced without a reset, so a key cached for the old digits must
             // not open the token.
             t.KeyBinary(u"000000000");
             return token;
         },
         EngineStatus::TokenAuthFailed},
        {"text tampered character", decText,
         [](TokenTest&) {
             auto token = TextToken();
             // The swap always changes the character and keeps it within the base64 alphabet, so
             // decoding succeeds and authentication has to catch it. In the layout above, the
             // 11-byte text gives 67 sealed bytes, 92 base64 characters and a token of 96; index
             // 48 is then base64 position 44, which falls in byte 33, part of the nonce.
             char16_t& c = token[token.size() / 2];
             c = c == u'A' ? u'B' : u'A';
             return token;
         },
         EngineStatus::TokenAuthFailed},
        {"binary tampered byte", decBin,
         [](TokenTest&) {
             auto token = BinaryToken();
             // Flipping the lowest bit keeps the unit within one byte, so the token still has a
             // valid form and only its authentication fails.
             token.back() ^= 0x01;
             return token;
         },
         EngineStatus::TokenAuthFailed},
        {"binary token fed to the text side", decText, [](TokenTest&) { return BinaryToken(); },
         EngineStatus::BadToken},
        {"text token fed to the binary side", decBin, [](TokenTest&) { return TextToken(); },
         EngineStatus::BadToken},
        {"text last character cut", decText,
         [](TokenTest&) {
             auto token = TextToken();
             // Base64 with padding comes in groups of four, so 92 characters become 91 and the
             // incomplete last group is reported as truncation.
             token.pop_back();
             return token;
         },
         EngineStatus::TokenTruncated},
        {"text too short for a token", decText,
         [](TokenTest&) { return std::u16string(u"TV1:AAAAAAAA"); }, EngineStatus::TokenTruncated},
        {"binary too short for a token", decBin,
         [](TokenTest&) { return BinaryToken().substr(0, 40); }, EngineStatus::TokenTruncated},
        {"binary last byte cut", decBin,
         [](TokenTest&) {
             auto token = BinaryToken();
             // Raw bytes have no grouping that would reveal a missing one, so this cut shows up as
             // an authentication failure, unlike the same cut in a text token.
             token.pop_back();
             return token;
         },
         EngineStatus::TokenAuthFailed},
        {"text character outside base64", decText,
         [](TokenTest&) {
             auto token = TextToken();
             // Index 10 lies beyond the four prefix characters, so the fault is in the base64
             // body.
             token[10] = u'!';
             return token;
         },
         EngineStatus::BadToken},
        {"text non-ASCII character", decText,
         [](TokenTest&) {
             auto token = TextToken();
             token[10] = u'\u00e9';
             return token;
         },
         EngineStatus::BadToken},
        {"text without prefix", decText, [](TokenTest&) { return TextToken().substr(4); },
         EngineStatus::BadToken},
        {"text other version", decText,
         [](TokenTest&) {
             auto token = TextToken();
             // Index 2 is the digit in the prefix TV1:, so only the version changes.
             token[2] = u'2';
             return token;
         },
         EngineStatus::BadToken},
        {"text empty", decText, [](TokenTest&) { return std::u16string(); },
         EngineStatus::BadToken},
        {"binary character above U+00FF", decBin,
         [](TokenTest&) {
             auto token = BinaryToken();
             // Cut down to its low byte, U+0100 would become 0x00; the expected status requires it
             // to be refused as malformed instead.
             token[20] = u'\u0100';
             return token;
         },
         EngineStatus::BadToken},
        {"binary other version byte", decBin,
         [](TokenTest&) {
             auto token = BinaryToken();
             token[0] = u'\x02';
             return token;
         },
         EngineStatus::BadToken},
        {"binary empty", decBin, [](TokenTest&) { return std::u16string(); },
         EngineStatus::BadToken},
        {"text lone surrogate", encText, [](TokenTest&) { return std::u16string(u"a\xD800z"); },
         EngineStatus::BadArgument},
        {"binary lone low surrogate", encBin, [](TokenTest&) { return std::u16string(u"\xDC00"); },
         EngineStatus::BadArgument},
        {"text after Shutdown", decText,
         [](TokenTest&) {
             // The token has to be made before Shutdown, since encryption is refused afterwards.
             auto token = TextToken();
             EngineArg empty;
             EXPECT_EQ(CreateEncryptionEngine()->Shutdown(empty), 0);
             return token;
         },
         EngineStatus::ShutDown},
        {"binary encrypt after Shutdown", encBin,
         [](TokenTest&) {
             EngineArg empty;
             EXPECT_EQ(CreateEncryptionEngine()->Shutdown(empty), 0);
             return std::u16string(u"plain");
         },
         EngineStatus::ShutDown},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The reset clears whatever the previous case left, a Shutdown or a different key
        // included. Both sides are then keyed before the case builds its argument, and the
        // operation runs last.
        KeyStore::Process().ResetForTesting();
        KeyText();
        KeyBinary();
        // The prepared argument is kept apart from the one passed in, so that a partial change
        // made by a failing operation would show.
        const std::u16string original = c.argument(*this);
        EngineArg arg = original;
        const auto status = ((*NewEngine()).*c.op)(arg);
        EXPECT_EQ(status, ToInt(c.expected)) << "got " << EngineStatusName(status);
        EXPECT_EQ(arg, original) << "a failed operation must leave the argument as it was";
    }
}

TEST_F(TokenTest, InitAcceptsOnlyExactDigitCounts) {
    struct Case {
        bool text;
        std::u16string key;
        EngineStatus expected;
    };
    // The text side takes 8 ASCII digits and the binary side 9. Full-width and Arabic-Indic digits
    // have the right count but are refused. The case ending in a zero character gives its length,
    // 9, explicitly; without it the string would stop at 8 and test only the count.
    const Case cases[] = {
        {true, u"12345678", EngineStatus::Ok},
        {true, u"00000000", EngineStatus::Ok},
        {true, u"1234567", EngineStatus::BadKey},
        {true, u"123456789", EngineStatus::BadKey},
        {true, u"1234567a", EngineStatus::BadKey},
        {true, u" 1234567", EngineStatus::BadKey},
        {true, u"12345678 ", EngineStatus::BadKey},
        {true, u"\uff11\uff12\uff13\uff14\uff15\uff16\uff17\uff18", EngineStatus::BadKey},
        {true, u"", EngineStatus::BadKey},
        {false, u"987654321", EngineStatus::Ok},
        {false, u"98765432", EngineStatus::BadKey},
        {false, u"9876543210", EngineStatus::BadKey},
        {false, u"98765432\u0661", EngineStatus::BadKey},
        {false, std::u16string(u"98765432\0", 9), EngineStatus::BadKey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8Lossy(c.key));
        KeyStore::Process().ResetForTesting();
        EngineArg arg = c.key;
        // Address and length are saved before the call because Init empties the argument, after
        // which neither the old length nor the wiped characters can be reached through its size.
        const char16_t* storage = arg.data();
        const std::size_t length = arg.size();
        auto engine = NewEngine();
        const auto status = c.text ? engine->TextInit(arg) : engine->BinaryInit(arg);
        EXPECT_EQ(status, ToInt(c.expected));
        EXPECT_TRUE(arg.empty()) << "the key text must not stay in the argument";
        // Keys of 7 characters or fewer skip this check. The address is compared first, since the
        // saved pointer is worth reading only while the string still uses the same buffer.
        if (length > 7) {  // heap storage: the characters must have been zeroed in place
            ASSERT_EQ(arg.data(), storage);
            for (std::size_t i = 0; i < length; ++i) EXPECT_EQ(storage[i], u'\0');
        }
        // The store was reset before the call, so a refused key must leave the side unkeyed,
        // whichever side the case used.
        const auto usable =
            KeyStore::Process().Usable(c.text ? EngineSide::Text : EngineSide::Binary);
        EXPECT_EQ(usable,
                  c.expected == EngineStatus::Ok ? EngineStatus::Ok : EngineStatus::NotKeyed);
    }
}

TEST_F(TokenTest, KeyingAgainWithTheSameKeyKeepsTheCache) {
    KeyText();
    // Making the token derives the run key, so the reading below already includes it. Had the
    // second keying dropped the cached key, opening this token would raise the count.
    const std::u16string token = TextToken();
    const auto before = KeyStore::Process().DerivationsForTesting();
    KeyText();
    EXPECT_EQ(KeyStore::Process().DerivationsForTesting(), before);
    EngineArg arg = token;
    ASSERT_EQ(NewEngine()->DecryptText(arg), 0);
    EXPECT_EQ(arg, u"secret text");
    EXPECT_EQ(KeyStore::Process().DerivationsForTesting(), before);
}

// Threads that need the run key at once share one derivation of it.
TEST_F(TokenTest, FirstTokensOnManyThreadsDeriveTheRunKeyOnce) {
    KeyBinary();
    const auto before = KeyStore::Process().DerivationsForTesting();
    constexpr int kThreads = 8;
    // Both vectors get their full size up front, so each thread writes to its own element and
    // nothing is reallocated meanwhile. The initial -1 makes a result that was never stored count
    // as a failure.
    std::vector<std::u16string> tokens(kThreads);
    std::vector<std::int32_t> statuses(kThreads, -1);
    {
        // A jthread joins when destroyed, so the end of this block waits for all of them before
        // the results are read.
        std::vector<std::jthread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&, i] {
                tokens[i] = u"thread " + std::u16string(1, static_cast<char16_t>(u'0' + i));
                statuses[i] = CreateEncryptionEngine()->EncryptBinary(tokens[i]);
            });
        }
    }
    for (int i = 0; i < kThreads; ++i) {
        ASSERT_EQ(statuses[i], 0) << "thread " << i;
        ASSERT_EQ(NewEngine()->DecryptBinary(tokens[i]), 0);
        EXPECT_EQ(tokens[i], u"thread " + std::u16string(1, static_cast<char16_t>(u'0' + i)));
    }
    // The total covers eight encryptions and eight decryptions, so opening the tokens must not
    // have derived anything either.
    EXPECT_EQ(KeyStore::Process().DerivationsForTesting(), before + 1);
}

// The token key is derived when a token operation needs it: a new key made
// before or after that wins, and Shutdown leaves nothing usable.
TEST_F(TokenTest, TokenWorkAfterReKeyingUsesTheNewKey) {
    // Init wipes its argument, so it is given a copy of the key constant; the emptied variable is
    // then reused for plaintext.
    EngineArg arg = std::u16string(kTextKey);
    ASSERT_EQ(NewEngine()->TextInit(arg), 0);
    arg = u"first";
    ASSERT_EQ(NewEngine()->EncryptText(arg), 0);
    // Saved before the side is keyed again, to be tried under the second key later.
    const std::u16string underFirstKey = arg;

    EngineArg other = u"87654321";
    ASSERT_EQ(NewEngine()->TextInit(other), 0);
    arg = u"second";
    ASSERT_EQ(NewEngine()->EncryptText(arg), 0);
    ASSERT_EQ(NewEngine()->DecryptText(arg), 0);
    EXPECT_EQ(arg, u"second");
    arg = underFirstKey;
    EXPECT_EQ(NewEngine()->DecryptText(arg), ToInt(EngineStatus::TokenAuthFailed))
        << "the replaced key's token must not open under the new key";

    // The binary side is keyed before Shutdown, so a side that never had a key cannot explain the
    // refusal below.
    EngineArg binary = std::u16string(kBinaryKey);
    ASSERT_EQ(NewEngine()->BinaryInit(binary), 0);
    EngineArg empty;
    ASSERT_EQ(NewEngine()->Shutdown(empty), 0);
    arg = u"after";
    EXPECT_EQ(NewEngine()->EncryptBinary(arg), ToInt(EngineStatus::ShutDown));
    EXPECT_EQ(arg, u"after");
}

TEST_F(TokenTest, ShutdownRefusesEveryOperationAfterwards) {
    KeyText();
    KeyBinary();
    // A real file gives the file operations something to work on, so the unchanged snapshot at the
    // end means more than a missing input.
    WriteFile("test.txt", "hello");
    auto holder = NewEngine();  // an instance made before Shutdown is refused too
    EngineArg empty;
    ASSERT_EQ(NewEngine()->Shutdown(empty), 0);
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(KeyStore::Process().Usable(EngineSide::Text), EngineStatus::ShutDown);
    const auto before = Snapshot();
    // The list mixes path pairs, a single path, a prefixed path and both keys. Each catalogued
    // operation is tried with all five, and the status must be ShutDown even where the argument
    // does not suit the operation.
    const std::u16string arguments[] = {u"c:\\test.txt c:\\test.out", u"c:\\test.txt",
                                        u" 1: 2:c:\\test.txt", u"12345678", u"987654321"};
    for (const EngineOperationEntry& op : kEngineOperations) {
        for (const auto& text : arguments) {
            // A new argument is built for each call, so nothing one operation does to it can reach
            // the next.
            EngineArg arg = text;
            EXPECT_EQ(holder->Call(op.op, arg), ToInt(EngineStatus::ShutDown)) << op.name;
        }
    }
    EXPECT_EQ(Snapshot(), before);
}

}  // namespace
}  // namespace tavrin::test
