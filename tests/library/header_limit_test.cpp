// One limit on a header for the writer, the size prediction and the reader:
// 1 MiB, which holds 10,699 X25519 recipients. Whatever the writer accepts
// the reader opens, and past the limit all three refuse with the same status
// and a sentence that names it.
#include <algorithm>
#include <random>

#include "library_test_support.h"

namespace tavrin::library_test {
namespace {

// 70 bytes of version and MAC lines, 98 a stanza: 70 + 98 n <= 2^20.
constexpr std::size_t kMostX25519 = 10699;

struct Key {
    std::string identity;
    std::string recipient;
};

const std::vector<Key>& Keys() {
    static const std::vector<Key> keys = [] {
        std::vector<Key> made(kMostX25519 + 1);
        for (Key& k : made) {
            char identity[TAVRIN_AGE_X25519_IDENTITY_SIZE];
            char recipient[TAVRIN_AGE_X25519_RECIPIENT_SIZE];
            EXPECT_EQ(tavrin_age_x25519_generate(identity, recipient), TAVRIN_OK);
            k = {identity, recipient};
        }
        return made;
    }();
    return keys;
}

age::Recipients FirstRecipients(std::size_t n) {
    std::string file;
    for (std::size_t i = 0; i < n; ++i) file += Keys()[i].recipient + "\n";
    age::Recipients to;
    EXPECT_EQ(to.addFile(file), EngineStatus::Ok) << age::LastError();
    return to;
}

// Encrypted to the first n keys; opened with key `opener` alone.
void ExpectWrittenAndRead(std::size_t n, std::size_t opener, age::Format format) {
    SCOPED_TRACE(std::to_string(n) + " recipients, opened by number " + std::to_string(opener));
    const age::Recipients to = FirstRecipients(n);
    const Bytes plain = Pattern(1000 + n);
    std::uint64_t predicted = 0;
    ASSERT_EQ(age::EncryptedSize(to, format, plain.size(), predicted), EngineStatus::Ok)
        << age::LastError();
    Bytes file;
    ASSERT_EQ(age::EncryptMemory(to, format, plain, file), EngineStatus::Ok) << age::LastError();
    EXPECT_EQ(file.size(), predicted);
    age::Identities ids;
    ASSERT_EQ(ids.add(Keys()[opener].identity), EngineStatus::Ok);
    Bytes back;
    ASSERT_EQ(age::DecryptMemory(ids, file, back), EngineStatus::Ok) << age::LastError();
    EXPECT_EQ(back, plain);
}

void ExpectTheLimitNamed() {
    const std::string sentence = age::LastError();
    EXPECT_NE(sentence.find("larger than 1 MiB (1048576 bytes)"), std::string::npos) << sentence;
}

TEST(HeaderLimit, TheWriterTakesUpToTheLimitAndTheReaderOpensIt) {
    // Around the old reader's 4096 stanzas, and the last that fits, opened by
    // the last stanza's key (every stanza before it is tried).
    for (const std::size_t n : {std::size_t{4096}, std::size_t{4097}, kMostX25519}) {
        ExpectWrittenAndRead(n, n - 1, age::Format::Binary);
    }
    ExpectWrittenAndRead(kMostX25519, 0, age::Format::Armored);
}

TEST(HeaderLimit, OnePastItIsRefusedByAllThreeNamingIt) {
    const age::Recipients to = FirstRecipients(kMostX25519 + 1);
    std::uint64_t size = 0;
    EXPECT_EQ(age::EncryptedSize(to, age::Format::Binary, 10, size), EngineStatus::HeaderTooLarge);
    ExpectTheLimitNamed();
    Bytes file;
    EXPECT_EQ(age::EncryptMemory(to, age::Format::Binary, Pattern(10), file),
              EngineStatus::HeaderTooLarge);
    ExpectTheLimitNamed();

    // A file of one stanza more than fits, as another writer may make it:
    // the last stanza doubled. The reader stops at the limit, before the MAC.
    ASSERT_EQ(
        age::EncryptMemory(FirstRecipients(kMostX25519), age::Format::Binary, Pattern(10), file),
        EngineStatus::Ok);
    const std::string text(file.begin(), file.end());
    const std::size_t macLine = text.find("\n---") + 1;
    const std::size_t lastStanza = text.rfind("\n-> ", macLine - 2) + 1;
    Bytes over(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(macLine));
    over.insert(over.end(), file.begin() + static_cast<std::ptrdiff_t>(lastStanza), file.end());
    age::Identities ids;
    ASSERT_EQ(ids.add(Keys()[0].identity), EngineStatus::Ok);
    Bytes back;
    EXPECT_EQ(age::DecryptMemory(ids, over, back), EngineStatus::HeaderTooLarge);
    ExpectTheLimitNamed();
}

// Recipient counts drawn at random up to the limit, in either form, opened
// by a key drawn among them: what the writer accepts, the reader opens.
TEST(HeaderLimit, WhateverTheWriterAcceptsTheReaderOpens) {
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    for (int round = 0; round < 6; ++round) {
        const std::size_t n = std::uniform_int_distribution<std::size_t>(1, kMostX25519)(random);
        const std::size_t opener = std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
        ExpectWrittenAndRead(n, opener,
                             round % 2 == 0 ? age::Format::Binary : age::Format::Armored);
    }
}

}  // namespace
}  // namespace tavrin::library_test
