// Blowfish against its published vectors, and bcrypt_pbkdf against values
// from an independent implementation (pyca/bcrypt's kdf), across the output
// lengths that change how its blocks are interleaved.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "age/bcrypt_pbkdf.h"
#include "age/blowfish.h"
#include "age_test_support.h"

namespace tavrin::age {
namespace {

using testing::Bytes;
using testing::FromHex;
using testing::ToHex;

// Joins the four bytes from `at` on with the first as the highest, so 01 23 45 67 gives
// 0x01234567. Nothing checks the length: `b` must hold at least `at + 4` bytes. Each shifted byte
// is widened to 32 unsigned bits first, as a plain int could overflow on a byte of 0x80 or more
// shifted by 24.
std::uint32_t Word(const std::vector<unsigned char>& b, std::size_t at) {
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 |
           std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

TEST(Blowfish, EncryptsThePublishedVectors) {
    struct Vector {
        const char* key;
        const char* plain;
        const char* cipher;
    };
    const Vector vectors[] = {
        {"0000000000000000", "0000000000000000", "4ef997456198dd78"},
        {"ffffffffffffffff", "ffffffffffffffff", "51866fd5b85ecb8a"},
        {"0123456789abcdef", "1111111111111111", "61f9c3802281b096"},
    };
    for (const Vector& v : vectors) {
        // Key expansion works on the state in place, so each vector starts from its own copy and
        // no key carries over into the next.
        blowfish::State state = blowfish::kInitialState;
        blowfish::ExpandKey(state, FromHex(v.key));
        const auto plain = FromHex(v.plain);
        std::uint32_t left = Word(plain, 0), right = Word(plain, 4);
        blowfish::EncryptBlock(state, left, right);
        // Two words of eight digits and the terminating NUL; the zero padding in the format keeps
        // both halves at full width, as the expected text has them.
        char hex[17];
        std::snprintf(hex, sizeof hex, "%08x%08x", left, right);
        EXPECT_EQ(std::string(hex), v.cipher) << "key " << v.key;
    }
}

TEST(BcryptPbkdf, MatchesAnIndependentImplementation) {
    struct Vector {
        std::vector<unsigned char> passphrase;
        std::vector<unsigned char> salt;
        unsigned rounds;
        // Bytes of output asked for, passed on as the size of `out`; `expected` holds two hex
        // digits for each, so 65 bytes are 130 digits.
        std::size_t length;
        const char* expected;
    };
    std::vector<unsigned char> counting(16);
    for (unsigned char i = 0; i < 16; ++i) counting[i] = i;
    const Vector vectors[] = {
        // One block.
        {Bytes("password"), Bytes("salt"), 4, 32,
         "5bbf0cc293587f1c3635555c27796598d47e579071bf427e9d8fbe842aba34d9"},
        // An AES-256 key and IV, as OpenSSH derives them: two interleaved blocks.
        {Bytes("correct horse"), counting, 16, 48,
         "6bd628cd9202c5d0cb3e47dc1332be0162d3d4262dac8dac9f00998434479f36930c217fd05e33a7e77e207f"
         "680659d2"},
        // Three blocks, the last one contributing a single byte; bytes that are not text.
        {{0x00, 0xff, ' ', 'p', 'a', 's', 's'},
         Bytes("NaCl"),
         2,
         65,
         "c6ce4c572da2f87e76609eecd1764a6c68d850987b58b3fb9066f11053d258f42ccd6390c4b5ce9ac7f302"
         "8030f0d533c0dbe725633bc86a6fba66ce2b99007258"},
        // Shorter than a block.
        {Bytes("p"), Bytes("x"), 1, 7, "6bd562121d37d4"},
    };
    for (const Vector& v : vectors) {
        std::vector<unsigned char> out(v.length);
        ASSERT_TRUE(BcryptPbkdf(v.passphrase, v.salt, v.rounds, out));
        EXPECT_EQ(ToHex(out.data(), out.size()), v.expected) << v.length << " bytes";
    }
}

TEST(BcryptPbkdf, RefusesArgumentsOutOfRange) {
    // The fill is a marker: the last check finds it unchanged only if the refused calls wrote
    // nothing else into `out`.
    std::vector<unsigned char> out(32, 0xaa);
    const auto salt = Bytes("salt");
    // Each call breaks a single rule and keeps the other arguments acceptable, so a refusal can be
    // traced to that one: here the empty salt, then zero rounds, then one round over the limit.
    EXPECT_FALSE(BcryptPbkdf(Bytes("p"), {}, 16, out));
    EXPECT_FALSE(BcryptPbkdf(Bytes("p"), salt, 0, out));
    EXPECT_FALSE(BcryptPbkdf(Bytes("p"), salt, kMaxBcryptRounds + 1, out));
    // One byte over the limit, with a round count of 1 that is accepted above, so only the length
    // can cause the refusal.
    std::vector<unsigned char> tooLong(kMaxBcryptOutput + 1);
    EXPECT_FALSE(BcryptPbkdf(Bytes("p"), salt, 1, tooLong));
    EXPECT_EQ(out, std::vector<unsigned char>(32, 0xaa));
}

}  // namespace
}  // namespace tavrin::age
