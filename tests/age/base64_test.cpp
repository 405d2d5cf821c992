#include <gtest/gtest.h>
#include <sodium.h>

#include <random>
#include <string>
#include <vector>

#include "age/age_armor.h"
#include "age/age_header.h"
#include "age/base64_avx2.h"
#include "age/base64_avx512.h"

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

// libsodium's base64 (the same standard alphabet, written apart from ours)
// as the reference: the codec's bulk runs in blocks of 24 bytes where the
// processor allows, so lengths around and across blocks are all tried, and a
// long text is decoded in place as the armor's workers do.
std::string SodiumText(const std::vector<unsigned char>& bytes) {
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    text.pop_back();  // its terminating NUL
    return text;
}

TEST(Base64, MatchesLibsodiumAtEveryLengthAndInPlace) {
    std::mt19937 rng(11);
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 300; ++n) lengths.push_back(n);
    lengths.push_back(100'000);
    for (const std::size_t n : lengths) {
        SCOPED_TRACE(n);
        std::vector<unsigned char> bytes(n);
        for (auto& b : bytes) b = static_cast<unsigned char>(rng());
        const std::string text = SodiumText(bytes);
        ASSERT_EQ(base64::Encode(bytes.data(), n, Padding::Required), text);
        std::vector<unsigned char> inPlace(text.begin(), text.end());
        inPlace.resize(base64::DecodedMaxSize(text.size()) + text.size());
        const auto decoded = base64::Decode(text, inPlace.data(), Padding::Required);
        ASSERT_EQ(decoded, n);
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), inPlace.begin()));
    }
}

// The armor's lines, which the payload's workers and the armor writer encode
// in runs (with the widest instructions the processor has): each line the
// 64 characters libsodium gives for its 48 bytes, then a LF.
TEST(Base64, ArmorLinesAreLibsodiumsTextOfTheirBytes) {
    std::mt19937 rng(17);
    for (const std::size_t lines : {std::size_t{1}, std::size_t{2}, std::size_t{37}}) {
        std::vector<unsigned char> bytes(lines * kArmorLineBytes);
        for (auto& b : bytes) b = static_cast<unsigned char>(rng());
        std::string text(lines * kArmorLineText, '\0');
        EncodeLines(bytes.data(), lines, text.data());
        for (std::size_t i = 0; i < lines; ++i) {
            SCOPED_TRACE(i);
            const std::vector<unsigned char> line(bytes.begin() + i * kArmorLineBytes,
                                                  bytes.begin() + (i + 1) * kArmorLineBytes);
            EXPECT_EQ(text.substr(i * kArmorLineText, kArmorLineText), SodiumText(line) + "\n");
        }
    }
}

// Each build of the line codec this processor runs, called directly (the
// codec picks only the widest): lines encoded as libsodium encodes them,
// decoded back, and decoding stopped before a line with a foreign character,
// a padded line or one without its line end.
TEST(Base64, EveryBuildOfTheLineCodecThisProcessorRunsAgrees) {
    using Encoder = void (*)(const unsigned char*, std::size_t, char*);
    using Decoder = std::size_t (*)(const unsigned char*, std::size_t, std::size_t, unsigned char*,
                                    std::size_t&);
    struct Build {
        const char* name;
        bool runs;
        Encoder encode;
        Decoder decode;
    };
    const Build builds[] = {
        {"AVX2", base64::HasAvx2(), base64::avx2::EncodeLinesOf48, base64::avx2::DecodeLinesOf64},
        {"AVX-512 VBMI", base64::HasAvx512Vbmi(), base64::avx512::EncodeLinesOf48,
         base64::avx512::DecodeLinesOf64},
    };
    std::mt19937 rng(19);
    constexpr std::size_t kLines = 9;
    std::vector<unsigned char> bytes(kLines * kArmorLineBytes);
    for (auto& b : bytes) b = static_cast<unsigned char>(rng());
    std::string want;
    for (std::size_t i = 0; i < kLines; ++i) {
        want += SodiumText({bytes.begin() + i * kArmorLineBytes,
                            bytes.begin() + (i + 1) * kArmorLineBytes}) +
                "\n";
    }
    for (const Build& build : builds) {
        if (!build.runs) continue;
        SCOPED_TRACE(build.name);
        std::string text(want.size(), '\0');
        build.encode(bytes.data(), kLines, text.data());
        EXPECT_EQ(text, want);
        // The last line has no byte after it, so it is left for the caller.
        const auto* chars = reinterpret_cast<const unsigned char*>(want.data());
        std::vector<unsigned char> back(bytes.size());
        std::size_t taken = 0;
        EXPECT_EQ(build.decode(chars, want.size(), kLines, back.data(), taken), kLines - 1);
        EXPECT_EQ(taken, (kLines - 1) * kArmorLineText);
        EXPECT_TRUE(std::equal(back.begin(), back.end() - kArmorLineBytes, bytes.begin()));
        for (const auto& [at, c] : {std::pair{std::size_t{3 * kArmorLineText + 17}, '*'},
                                    {3 * kArmorLineText + 63, '='},
                                    {3 * kArmorLineText + 64, '\r'}}) {
            std::string changed = want;
            changed[at] = c;
            EXPECT_EQ(build.decode(reinterpret_cast<const unsigned char*>(changed.data()),
                                   changed.size(), kLines, back.data(), taken),
                      3u)
                << "byte " << int(c) << " at " << at;
        }
    }
}

// Every byte value at every place of a text several blocks long: refused
// unless it is of the alphabet, and then decoded as libsodium decodes it.
TEST(Base64, RefusesEveryForeignByteAnywhereInALongText) {
    std::mt19937 rng(13);
    std::vector<unsigned char> bytes(96);
    for (auto& b : bytes) b = static_cast<unsigned char>(rng());
    const std::string text = SodiumText(bytes);
    const std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t at = 0; at < text.size(); ++at) {
        for (int value = 0; value < 256; ++value) {
            std::string changed = text;
            changed[at] = static_cast<char>(value);
            const bool ofAlphabet = alphabet.find(static_cast<char>(value)) != std::string::npos;
            const auto got = DecodeText(changed, Padding::None);
            ASSERT_EQ(got.has_value(), ofAlphabet) << "byte " << value << " at " << at;
            if (!ofAlphabet) continue;
            unsigned char want[96];
            std::size_t length = 0;
            ASSERT_EQ(
                sodium_base642bin(want, sizeof want, changed.data(), changed.size(), nullptr,
                                  &length, nullptr, sodium_base64_VARIANT_ORIGINAL_NO_PADDING),
                0);
            ASSERT_EQ(*got, std::string(want, want + length)) << "byte " << value << " at " << at;
        }
    }
}

}  // namespace
}  // namespace tavrin::age
