// The engine's scrypt against RFC 7914's vectors and against libsodium's
// scrypt over a spread of parameters, passphrases and salts.
#include <gtest/gtest.h>
#include <sodium.h>

#include <string>
#include <vector>

#include "age_scrypt_kdf.h"

namespace tavrin::age {
namespace {

// The span only points into the string, so the string must outlive the call it is passed to.
std::span<const unsigned char> Bytes(const std::string& s) {
    return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

std::string Hex(const std::vector<unsigned char>& bytes) {
    // sodium_bin2hex also writes a terminating NUL and needs room for it: 32 bytes take 65
    // characters, and pop_back then drops the NUL.
    std::string out(bytes.size() * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), bytes.data(), bytes.size());
    out.pop_back();
    return out;
}

TEST(ScryptKdf, MatchesTheRfcVectors) {
    struct Vector {
        std::string passphrase, salt;
        int log2N;
        std::uint32_t r, p;
        const char* hex;  // the first 32 of the 64 bytes the RFC gives
    };
    const Vector vectors[] = {
        {"", "", 4, 1, 1, "77d6576238657b203b19ca42c18a0497f16b4844e3074ae8dfdffa3fede21442"},
        {"password", "NaCl", 10, 8, 16,
         "fdbabe1c9d3472007856e7190d01e9fe7c6ad7cbc8237830e77376634b373162"},
        {"pleaseletmein", "SodiumChloride", 14, 8, 1,
         "7023bdcb3afd7348461c06cd81fd38ebfda8fbba904f8e3ea9b543f6545da1f2"},
    };
    for (const Vector& v : vectors) {
        SCOPED_TRACE(v.passphrase);
        // Half the length is enough to compare: scrypt's output comes from PBKDF2 in blocks of 32
        // bytes, so a shorter output is the start of a longer one.
        std::vector<unsigned char> out(32);
        ASSERT_TRUE(ScryptKdf(Bytes(v.passphrase), Bytes(v.salt), v.log2N, v.r, v.p, out));
        EXPECT_EQ(Hex(out), v.hex);
    }
}

TEST(ScryptKdf, AgreesWithLibsodium) {
    // sodium_init returns 1 when the library is already set up and a negative value only on
    // failure, so 0 and 1 both pass.
    ASSERT_GE(sodium_init(), 0);
    struct Params {
        int log2N;
        std::uint32_t r, p;
        std::size_t outLen;
    };
    // The output lengths include 16, less than one 32-byte block, and 100, which is three blocks
    // and 4 bytes.
    const Params params[] = {{1, 1, 1, 32}, {2, 2, 1, 16}, {5, 3, 2, 100},
                             {8, 8, 1, 32}, {12, 8, 1, 32}, {10, 1, 3, 64}};
    // 100 characters exceed the 64-byte block of HMAC-SHA256, so that passphrase is hashed before
    // it is used as a key.
    const std::string passphrases[] = {"", "123456789", std::string(100, 'x')};
    for (const Params& q : params) {
        for (const std::string& pass : passphrases) {
            SCOPED_TRACE(::testing::Message() << "N=2^" << q.log2N << " r=" << q.r << " p=" << q.p
                                              << " pass length " << pass.size());
            std::vector<unsigned char> salt(44);
            randombytes_buf(salt.data(), salt.size());
            std::vector<unsigned char> ours(q.outLen), theirs(q.outLen);
            ASSERT_TRUE(ScryptKdf(Bytes(pass), salt, q.log2N, q.r, q.p, ours));
            static const unsigned char none = 0;
            // An empty passphrase is passed as the address of a real byte with length 0. libsodium
            // takes N itself and not its logarithm, hence the shift: 12 becomes 4096.
            ASSERT_EQ(crypto_pwhash_scryptsalsa208sha256_ll(
                          pass.empty() ? &none : reinterpret_cast<const unsigned char*>(pass.data()),
                          pass.size(), salt.data(), salt.size(), std::uint64_t{1} << q.log2N, q.r,
                          q.p, theirs.data(), theirs.size()),
                      0);
            EXPECT_EQ(Hex(ours), Hex(theirs));
        }
    }
}

TEST(ScryptKdf, RefusesParametersOutOfRange) {
    std::vector<unsigned char> out(32);
    const std::string pass = "123456789";
    // 2^0 gives N = 1, and scrypt needs N above 1.
    EXPECT_FALSE(ScryptKdf(Bytes(pass), Bytes(pass), 0, 8, 1, out));
    EXPECT_FALSE(ScryptKdf(Bytes(pass), Bytes(pass), 10, 0, 1, out));
    EXPECT_FALSE(ScryptKdf(Bytes(pass), Bytes(pass), 10, 8, 0, out));
    // With r = 8 the table would take 128 * 8 * 2^63 = 2^73 bytes, more than 64 bits can count, so
    // this has to be refused before any memory is asked for.
    EXPECT_FALSE(ScryptKdf(Bytes(pass), Bytes(pass), 63, 8, 1, out));
}

}  // namespace
}  // namespace tavrin::age
