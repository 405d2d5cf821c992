// The Bech32 codec under age's keys: the format's own valid strings, strict
// refusals with their reasons, and round trips in both cases.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "age/age_bech32.h"
#include "age_test_support.h"

namespace tavrin::age {
namespace {

// Valid strings published with the format; some are longer than 90
// letters, a limit age does not keep.
TEST(Bech32, DecodesTheFormatsValidStringsAndEncodesThemBack) {
    for (std::string_view text : {
             "A12UEL5L",
             "a12uel5l",
             "an83characterlonghumanreadablepartthatcontainsthenumber1andtheexcludedcharactersbio1"
             "tt5tgs",
             "abcdef1qpzry9x8gf2tvdw0s3jn54khce6mua7lmqqqxw",
             "11qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq"
             "c8247j",
             "split1checkupstagehandshakeupstreamerranterredcaperred2y9e3w",
             "?1ezyfcl",
         }) {
        bech32::Decoded decoded;
        std::string why;
        ASSERT_TRUE(bech32::Decode(text, decoded, why)) << text << ": " << why;
        EXPECT_EQ(decoded.prefix, text.substr(0, text.rfind('1')));
        std::string lower(text);
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(bech32::Encode(decoded.prefix, decoded.data), lower);
    }
}

TEST(Bech32, RoundTripsBytesInEitherCase) {
    for (std::size_t n : {0u, 1u, 5u, 31u, 32u, 33u}) {
        const auto data = testing::RandomBytes(n);
        const std::string text = bech32::Encode("age", data);
        for (const std::string& form : {text, bech32::Upper(text)}) {
            bech32::Decoded decoded;
            std::string why;
            ASSERT_TRUE(bech32::Decode(form, decoded, why)) << form << ": " << why;
            EXPECT_EQ(decoded.data, data);
            EXPECT_EQ(decoded.prefix, form.substr(0, 3));
        }
    }
}

TEST(Bech32, RefusesWhatIsNotStrictlyBech32) {
    const std::string good = "age1rl26es8a4jc7dqyr2gn0ucad8fd4yj835kapw5a0xah0fdwr0f9q87rr32";
    std::string altered = good;
    altered[10] = altered[10] == 'q' ? 'p' : 'q';
    struct Case {
        std::string text;
        std::string_view reason;
    };
    const Case cases[] = {
        {"age1Rl26es8a4jc7dqyr2gn0ucad8fd4yj835kapw5a0xah0fdwr0f9q87rr32", "mixed case"},
        {altered, "invalid checksum"},
        {good.substr(0, good.size() - 1), "invalid checksum"},
        {"age1bl26es8a4jc7dqyr2gn0ucad8fd4yj835kapw5a0xah0fdwr0f9q87rr32",
         "invalid character in the data"},
        {"agerl26es8a4jc7dqyr2gn0ucad8fd4yj835kapw5a0xah0fdwr0f9q87rr32",
         "separator '1' missing or misplaced"},
        {"1pzry9x0s0muk", "separator '1' missing or misplaced"},
        {"li1dgmt3", "separator '1' missing or misplaced"},
        {" age1rl26es8a4jc7dqyr2gn0ucad8fd4yj835kapw5a0xah0fdwr0f9q87rr32",
         "invalid character in the prefix"},
        // A valid checksum over data whose last letter carries bits past the
        // last whole byte, and over data with seven bits too many.
        {"age15feryxhrdz9m6y09mr8wrerwzgj6f8ntxvhxyrdlm5aahn0t09npagwhun", "invalid data padding"},
        {"age1l4ujy8624fl6zy54klay937yrnujckpak28lrdjg0eel92ue3gmh2mq7a", "invalid data padding"},
    };
    for (const Case& c : cases) {
        bech32::Decoded decoded;
        std::string why;
        EXPECT_FALSE(bech32::Decode(c.text, decoded, why)) << c.text;
        EXPECT_EQ(why, c.reason) << c.text;
    }
}

}  // namespace
}  // namespace tavrin::age
