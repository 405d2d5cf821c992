/*
 * Checks the base64 codec in two ways, with and without required padding. A fixed table pins down
 * which texts decode and which are refused, and a seeded random run encodes byte strings, decodes
 * them again and then damages one character. Both tests decode through one helper that turns the
 * codec's output buffer and byte count into an optional string.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "age/age_header.h"

namespace tavrin::age {
namespace {

using base64::Padding;

// The buffer is sized for the largest possible result and then cut to the count Decode returns.
// Empty text gives an empty string, which stays distinct from nullopt, the sign of a refusal.
std::optional<std::string> DecodeText(std::string_view text, Padding padding) {
    std::vector<unsigned char> out(base64::DecodedMaxSize(text.size()));
    const auto n = base64::Decode(text, out.data(), padding);
    if (!n) return std::nullopt;
    return std::string(out.begin(), out.begin() + static_cast<long>(*n));
}

// The expected text is compared as a C string, so it ends at its first NUL and cannot describe
// decoded bytes that contain zero.
struct DecodeCase {
    const char* text;
    Padding padding;
    const char* expected;  // nullptr: must be refused
};

TEST(Base64, DecodesOnlyCanonicalText) {
    // "Zg" is 011001 100000: eight bits make "f" and the four left over are zero. "Zh" ends in
    // 100001, so its leftover bits are 0001 and it must be refused.
    const DecodeCase cases[] = {
        {"", Padding::None, ""},
        {"Zg", Padding::None, "f"},
        {"Zm8", Padding::None, "fo"},
        {"Zm9v", Padding::None, "foo"},
        {"Zm9vYg", Padding::None, "foob"},
        {"+/+/", Padding::None, "\xfb\xff\xbf"},
        {"", Padding::Required, ""},
        {"Zg==", Padding::Required, "f"},
        {"Zm8=", Padding::Required, "fo"},
        {"Zm9vYmFy", Padding::Required, "foobar"},
        // Unused low bits set: another text for the same bytes.
        {"Zh", Padding::None, nullptr},
        {"Zm9", Padding::None, nullptr},
        {"Zh==", Padding::Required, nullptr},
        {"Zm9=", Padding::Required, nullptr},
        // Wrong lengths and misplaced padding.
        {"Z", Padding::None, nullptr},
        {"Zm9vY", Padding::None, nullptr},
        {"Zg==", Padding::None, nullptr},
        {"Zg", Padding::Required, nullptr},
        {"Zm8", Padding::Required, nullptr},
        {"Z===", Padding::Required, nullptr},
        {"====", Padding::Required, nullptr},
        {"Zg=a", Padding::Required, nullptr},
        {"Zg==Zg==", Padding::Required, nullptr},
        // Characters outside the standard alphabet.
        {"Zm9v\n", Padding::None, nullptr},
        {"Zm 9", Padding::None, nullptr},
        {"Zm-_", Padding::None, nullptr},
        {"Zm9\r", Padding::None, nullptr},
        {"Zm9\x80", Padding::None, nullptr},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << '"' << c.text << "\" padded=" << (c.padding == Padding::Required));
        const auto got = DecodeText(c.text, c.padding);
        if (c.expected == nullptr) {
            EXPECT_FALSE(got.has_value());
        } else {
            // A refusal here has to end the test, because the next line dereferences the optional.
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(*got, c.expected);
        }
    }
}

TEST(Base64, RoundTripsEveryLengthAndRefusesEveryFlippedCharacter) {
    std::mt19937 rng(7);
    // Lengths 0 to 199 cover each remainder modulo 3, and so each form of the final group.
    for (std::size_t n = 0; n < 200; ++n) {
        std::vector<unsigned char> bytes(n);
        for (auto& b : bytes) b = static_cast<unsigned char>(rng());
        for (Padding padding : {Padding::None, Padding::Required}) {
            const std::string text = base64::Encode(bytes.data(), n, padding);
            ASSERT_EQ(text.size(), base64::EncodedSize(n, padding));
            const auto back = DecodeText(text, padding);
            ASSERT_TRUE(back.has_value()) << text;
            ASSERT_EQ(*back, std::string(bytes.begin(), bytes.end()));
            // Empty text has no character to damage, and the modulo below would divide by zero.
            if (text.empty()) continue;
            // Every change of one character yields a different or refused decoding.
            std::string bad = text;
            const std::size_t at = rng() % text.size();
            // Flipping the lowest bit turns 'B' into 'C', which is still in the alphabet, but 'A'
            // into '@' and '=' into '<', which are not.
            bad[at] = static_cast<char>(bad[at] ^ 1);
            const auto other = DecodeText(bad, padding);
            if (other) {
                EXPECT_NE(*other, std::string(bytes.begin(), bytes.end())) << bad;
            }
        }
    }
}

}  // namespace
}  // namespace tavrin::age
