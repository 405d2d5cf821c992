// Inspection through the public interface: the stanzas and sizes of files of
// every form, told without a key, and the inputs that are not age files.
#include <tavrin/age_cxx.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "library_test_support.h"

namespace tavrin::library_test {
namespace {

using Handle = std::unique_ptr<tavrin_age_inspection, void (*)(tavrin_age_inspection*)>;

// The result of one inspection. The handle owns what the library made and frees it when this goes
// out of scope; it is null if the input was refused.
struct Inspected {
    int status = TAVRIN_OK;
    // The deleter is a plain function pointer, so it has to be given here: such a unique_ptr
    // cannot be default-constructed.
    Handle handle{nullptr, tavrin_age_inspection_free};
};

// Runs one inspection over bytes in memory, with step limiting how much the reader hands out per
// call. The reader ends with this function, so later queries must work from what the inspection
// has already gathered.
Inspected Inspect(const Bytes& file, std::size_t step = SIZE_MAX) {
    MemoryReader reader{file, step};
    tavrin_age_inspection* made = nullptr;
    Inspected out;
    out.status = tavrin_age_inspect(&made, MemoryReader::Read, &reader);
    out.handle.reset(made);
    return out;
}

std::uint64_t Size(const Inspected& i, int part) {
    return tavrin_age_inspection_size(i.handle.get(), part);
}

// Two X25519 recipients of generated keys.
age::Recipients TwoKeys() {
    age::Recipients to;
    for (int i = 0; i < 2; ++i) {
        // The identities are dropped, so nobody can open files made for these recipients;
        // inspection has to manage without a key.
        char identity[TAVRIN_AGE_X25519_IDENTITY_SIZE];
        char recipient[TAVRIN_AGE_X25519_RECIPIENT_SIZE];
        EXPECT_EQ(tavrin_age_x25519_generate(identity, recipient), TAVRIN_OK);
        EXPECT_EQ(to.add(recipient), EngineStatus::Ok);
    }
    return to;
}

TEST(Inspect, TellsTheStanzasAndTheSizesOfEveryForm) {
    struct Case {
        bool passphrase;
        age::Format format;
        std::size_t plaintext;
    };
    // The sizes lie around the chunk borders: nothing, one byte, exactly one chunk, one byte more,
    // and three chunks with a short fourth.
    const Case cases[] = {
        {true, age::Format::Binary, 0},
        {true, age::Format::Armored, 1},
        {false, age::Format::Binary, kChunk},
        {false, age::Format::Armored, kChunk + 1},
        {false, age::Format::Binary, 3 * kChunk + 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.plaintext << " bytes, passphrase " << c.passphrase
                                          << ", armored " << (c.format == age::Format::Armored));
        const Bytes file = c.passphrase ? Encrypted(Pattern(c.plaintext), c.format) : [&] {
            Bytes out;
            EXPECT_EQ(age::EncryptMemory(TwoKeys(), c.format, Pattern(c.plaintext), out),
                      EngineStatus::Ok);
            return out;
        }();
        // Handed out a few bytes at a time, as a pipe may.
        const Inspected i = Inspect(file, 7);
        ASSERT_EQ(i.status, TAVRIN_OK) << age::LastError();
        const tavrin_age_inspection* h = i.handle.get();
        EXPECT_EQ(tavrin_age_inspection_armored(h), c.format == age::Format::Armored ? 1 : 0);
        // A passphrase file holds a single stanza, the others one for each of the two recipients.
        ASSERT_EQ(tavrin_age_inspection_stanza_count(h), c.passphrase ? 1u : 2u);
        for (std::size_t s = 0; s < tavrin_age_inspection_stanza_count(h); ++s) {
            EXPECT_STREQ(tavrin_age_inspection_stanza_type(h, s),
                         c.passphrase ? "scrypt" : "X25519");
            EXPECT_EQ(tavrin_age_inspection_stanza_argument_count(h, s), c.passphrase ? 2u : 1u);
            // Both kinds wrap the 16-byte file key and add a 16-byte tag.
            EXPECT_EQ(tavrin_age_inspection_stanza_body_size(h, s), 32u);
        }
        if (c.passphrase) {
            EXPECT_STREQ(tavrin_age_inspection_stanza_argument(h, 0, 1),
                         std::to_string(kFastWorkFactor).c_str());
        }
        // Rounds up: kChunk + 1 bytes make 2 chunks. Zero is handled apart because the division
        // would give 0, while an empty plaintext still has one chunk, holding only its tag.
        const std::uint64_t chunks = c.plaintext == 0 ? 1 : (c.plaintext + kChunk - 1) / kChunk;
        EXPECT_EQ(Size(i, TAVRIN_AGE_SIZE_PLAINTEXT), c.plaintext);
        // A 16-byte nonce, the plaintext and a 16-byte tag per chunk. For 3 * kChunk + 5 bytes
        // that is 4 chunks, so 80 bytes more than the plaintext.
        EXPECT_EQ(Size(i, TAVRIN_AGE_SIZE_PAYLOAD), 16 + c.plaintext + 16 * chunks);
        EXPECT_EQ(Size(i, TAVRIN_AGE_SIZE_FILE), file.size());
        // The binary form's parts add up to it; the armor is the rest.
        std::uint64_t binary = 0;
        // TwoKeys makes new keys here, other than those the file was encrypted to. That does not
        // matter, as the size follows from the number and kind of stanzas.
        EXPECT_EQ(age::EncryptedSize(c.passphrase ? PassphraseRecipients() : TwoKeys(),
                                     age::Format::Binary, c.plaintext, binary),
                  EngineStatus::Ok);
        EXPECT_EQ(Size(i, TAVRIN_AGE_SIZE_HEADER) + Size(i, TAVRIN_AGE_SIZE_PAYLOAD), binary);
        // For a binary file both sides are 0.
        EXPECT_EQ(Size(i, TAVRIN_AGE_SIZE_ARMOR), file.size() - binary);
    }
}

TEST(Inspect, RefusesWhatIsNoAgeFileAsADecryptionWould) {
    const Bytes good = Encrypted(Pattern(100));
    const std::string text(good.begin(), good.end());
    // The inner find gives the start of the MAC line, the outer one its line break, so headerEnd
    // is the offset of the first payload byte, where the nonce begins.
    const std::size_t headerEnd = text.find('\n', text.find("\n---") + 1) + 1;
    struct Case {
        std::string name;
        Bytes input;
        int status;
    };
    // The shortest whole payload is 32 bytes, a nonce and the tag of an empty chunk; the last case
    // stops at 31, one byte short.
    const Case cases[] = {
        {"empty", {}, TAVRIN_E_NOT_AGE_FILE},
        {"text", Bytes{'h', 'i', '\n'}, TAVRIN_E_NOT_AGE_FILE},
        {"a newer version",
         [&] {
             std::string newer = text;
             // The replacement is as long as the 21 characters it overwrites, so only the version
             // digit changes.
             newer.replace(0, 21, "age-encryption.org/v2");
             return Bytes(newer.begin(), newer.end());
         }(),
         TAVRIN_E_UNSUPPORTED_VERSION},
        {"the header alone", Bytes(good.begin(), good.begin() + headerEnd), TAVRIN_E_TRUNCATED},
        {"the nonce and a part of a tag", Bytes(good.begin(), good.begin() + headerEnd + 16 + 15),
         TAVRIN_E_TRUNCATED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Inspected i = Inspect(c.input);
        EXPECT_EQ(i.status, c.status) << age::LastError();
        // A refusal must not hand out a half-made inspection that the caller would have to free.
        EXPECT_EQ(i.handle, nullptr);
        EXPECT_FALSE(age::LastError().empty());
    }
    EXPECT_EQ(tavrin_age_inspect(nullptr, MemoryReader::Read, nullptr), TAVRIN_E_BAD_ARGUMENT);
    // Queries on a null handle answer with null or 0, so a caller who missed the failed status
    // gets an empty answer.
    EXPECT_EQ(tavrin_age_inspection_stanza_type(nullptr, 0), nullptr);
    EXPECT_EQ(tavrin_age_inspection_size(nullptr, TAVRIN_AGE_SIZE_FILE), 0u);
}

}  // namespace
}  // namespace tavrin::library_test
