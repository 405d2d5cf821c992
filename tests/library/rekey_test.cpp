// Rekeying: a file's recipients replaced, its payload copied byte for byte.
#include "library_test_support.h"

namespace tavrin::library_test {
namespace {

// A fresh key pair for each object. The recipient is derived from the identity, so the identity
// has to be generated first. The constructor uses EXPECT because ASSERT returns from the function,
// which a constructor does not allow.
struct Key {
    age::Identities identity;
    age::Recipients recipient;
    Key() {
        EXPECT_EQ(identity.generate(), EngineStatus::Ok);
        EXPECT_EQ(recipient.addIdentities(identity), EngineStatus::Ok);
    }
};

// Returns whatever AppendTo gathered, even when the call fails, so a caller can check that a
// refusal wrote nothing. The result itself comes back through status, overwritten by each call.
Bytes Rekeyed(const age::Identities& with, const age::Recipients& to, const Bytes& file, int flags,
              int& status) {
    MemoryReader reader{file, 1000};
    Bytes out;
    status =
        tavrin_age_rekey(with.get(), to.get(), flags, MemoryReader::Read, &reader, AppendTo, &out);
    return out;
}

// The payload key comes from the file key, which stays: the new file ends in
// the old one's nonce and chunks, whatever form either is in, and opens with
// the new identity alone.
TEST(Rekey, TheNewRecipientsOpenTheSamePayload) {
    // Three full chunks and a short one of 17 bytes, so the copy has to handle a partial last
    // chunk too.
    const Bytes plain = Pattern(3 * kChunk + 17);
    for (const age::Format from : {age::Format::Binary, age::Format::Armored}) {
        for (const int flags : {TAVRIN_AGE_BINARY, TAVRIN_AGE_ARMOR}) {
            SCOPED_TRACE(::testing::Message() << "from armored " << (from == age::Format::Armored)
                                              << ", to armored " << flags);
            Key old, mine, theirs;
            Bytes file;
            ASSERT_EQ(age::EncryptMemory(old.recipient, from, plain, file), EngineStatus::Ok);
            age::Recipients both;
            ASSERT_EQ(both.addIdentities(mine.identity), EngineStatus::Ok);
            ASSERT_EQ(both.addIdentities(theirs.identity), EngineStatus::Ok);
            int status = 0;
            const Bytes rekeyed = Rekeyed(old.identity, both, file, flags, status);
            ASSERT_EQ(status, TAVRIN_OK) << age::LastError();
            for (const Key* key : {&mine, &theirs}) {
                Bytes back;
                ASSERT_EQ(age::DecryptMemory(key->identity, rekeyed, back), EngineStatus::Ok)
                    << age::LastError();
                EXPECT_TRUE(back == plain);
            }
            Bytes back;
            EXPECT_EQ(age::DecryptMemory(old.identity, rekeyed, back),
                      EngineStatus::NoIdentityMatched);
            // Only binary to binary can be compared byte for byte, since armor holds the same
            // payload as base64 text.
            if (from == age::Format::Binary && flags == TAVRIN_AGE_BINARY) {
                // A 16-byte nonce, then four chunks with a 16-byte tag each, the last holding 17
                // bytes instead of kChunk: 3 * kChunk + 17 + 80 in all.
                const std::size_t payload = 16 + 4 * (kChunk + 16) - kChunk + 17;
                // Keeps the subtraction from rekeyed.end() below inside the buffer. The size must
                // be strictly greater because a header precedes the payload.
                ASSERT_GT(rekeyed.size(), payload);
                EXPECT_TRUE(
                    std::equal(rekeyed.end() - payload, rekeyed.end(), file.end() - payload))
                    << "the nonce and the chunks are the old file's";
            }
        }
    }
}

TEST(Rekey, RefusesWhatItCannotOpenOrWrap) {
    const Bytes plain = Pattern(100);
    Key old, stranger, next;
    Bytes file;
    ASSERT_EQ(age::EncryptMemory(old.recipient, age::Format::Binary, plain, file),
              EngineStatus::Ok);
    int status = 0;
    EXPECT_TRUE(Rekeyed(stranger.identity, next.recipient, file, 0, status).empty());
    EXPECT_EQ(status, TAVRIN_E_NO_IDENTITY_MATCHED);

    Bytes tampered = file;
    // The version line takes the first 22 bytes, so byte 30 lies in the stanza line after it. The
    // test accepts any failure status here.
    tampered[30] ^= 1;  // inside the header
    Rekeyed(old.identity, next.recipient, tampered, 0, status);
    EXPECT_NE(status, TAVRIN_OK);

    const age::Recipients none;
    EXPECT_TRUE(Rekeyed(old.identity, none, file, 0, status).empty());
    EXPECT_EQ(status, TAVRIN_E_BAD_ARGUMENT);
    EXPECT_TRUE(Rekeyed(old.identity, next.recipient, file, 4, status).empty());
    EXPECT_EQ(status, TAVRIN_E_BAD_ARGUMENT) << "unknown flags";
}

}  // namespace
}  // namespace tavrin::library_test
