/*
 * Checks HkdfSha256 against published vectors and at its upper length limit. Each vector's
 * expected output, decoded from hex, also sets how many bytes are asked for, so one loop serves
 * outputs of different lengths.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "age/age_header.h"
#include "age_test_support.h"

namespace tavrin::age {
namespace {

using testing::FromHex;

// Both ends are included: Range(0x00, 0x0c) gives 13 bytes. The counter is unsigned rather than a
// byte, since a byte would wrap after 0xff and the loop up to 0xff would never end.
std::vector<unsigned char> Range(unsigned from, unsigned to) {
    std::vector<unsigned char> out;
    for (unsigned i = from; i <= to; ++i) out.push_back(static_cast<unsigned char>(i));
    return out;
}

struct HkdfCase {
    const char* name;
    std::vector<unsigned char> ikm, salt, info;
    const char* okm;
};

// RFC 5869, appendix A, test cases 1 to 3.
TEST(Hkdf, MatchesRfc5869) {
    // Cases 1 and 3 ask for 42 bytes, case 2 for 82, so the expansion runs over several 32-byte
    // blocks and cuts the last.
    const HkdfCase cases[] = {
        {"case 1", std::vector<unsigned char>(22, 0x0b), Range(0x00, 0x0c), Range(0xf0, 0xf9),
         "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
        {"case 2", Range(0x00, 0x4f), Range(0x60, 0xaf), Range(0xb0, 0xff),
         "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c65"
         "e"
         "590e09da3275600c2f09b8367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87"},
        {"case 3",
         std::vector<unsigned char>(22, 0x0b),
         {},
         {},
         "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
    };
    for (const HkdfCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<unsigned char> expected = FromHex(c.okm);
        std::vector<unsigned char> out(expected.size());
        const std::string info(c.info.begin(), c.info.end());
        ASSERT_TRUE(HkdfSha256(c.ikm, c.salt, info, out));
        EXPECT_EQ(out, expected);
    }
}

TEST(Hkdf, RefusesOutputLongerThan255Blocks) {
    std::vector<unsigned char> ikm(16, 1);
    // HKDF numbers its blocks with one byte starting at 1, so 255 * 32 = 8160 bytes is the most it
    // can give; 8161 must be refused.
    std::vector<unsigned char> out(255 * 32 + 1);
    EXPECT_FALSE(HkdfSha256(ikm, {}, "x", out));
    out.resize(255 * 32);
    EXPECT_TRUE(HkdfSha256(ikm, {}, "x", out));
}

}  // namespace
}  // namespace tavrin::age
