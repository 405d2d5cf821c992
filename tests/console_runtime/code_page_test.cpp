#include "console_runtime/code_page.h"

#include <gtest/gtest.h>

namespace tavrin::console_runtime {
namespace {

TEST(CodePage, EveryByteRoundTrips) {
    std::string all;
    std::u16string text;
    for (int b = 0; b < 256; ++b) {
        char16_t ch = AnsiByteToChar(static_cast<std::uint8_t>(b));
        EXPECT_EQ(AnsiCharToByte(ch), static_cast<std::uint8_t>(b)) << b;
        all += static_cast<char>(b);
        text += ch;
    }
    ASSERT_EQ(text.size(), 256u);
    EXPECT_EQ(EncodeAnsi(text), all);
}

TEST(CodePage, MatchesWindows1252) {
    struct Pair {
        std::uint8_t byte;
        char16_t ch;
    };
    // The five unassigned bytes keep their C1 value; the rest of 0x80-0x9F are
    // the code page's own characters; everything else is Latin-1.
    for (Pair p : {Pair{0x81, 0x0081}, Pair{0x8D, 0x008D}, Pair{0x8F, 0x008F}, Pair{0x90, 0x0090},
                   Pair{0x9D, 0x009D}, Pair{0x80, 0x20AC}, Pair{0x85, 0x2026}, Pair{0x8A, 0x0160},
                   Pair{0x92, 0x2019}, Pair{0x99, 0x2122}, Pair{0x9F, 0x0178}, Pair{0x00, 0x0000},
                   Pair{0x41, u'A'}, Pair{0xA0, 0x00A0}, Pair{0xE9, 0x00E9}, Pair{0xFF, 0x00FF}}) {
        EXPECT_EQ(AnsiByteToChar(p.byte), p.ch) << int(p.byte);
    }
}

TEST(CodePage, CharactersWithoutAByte) {
    // C1 controls other than the five, and anything above Latin-1 that the
    // code page does not hold.
    for (char16_t ch : {char16_t(0x0080), char16_t(0x008A), char16_t(0x009F), char16_t(0x0100),
                        char16_t(0x4E2D), char16_t(0xD83D), char16_t(0xFFFD)}) {
        EXPECT_FALSE(AnsiCharToByte(ch).has_value()) << int(ch);
    }
    // One '?' per character: a surrogate pair is one character.
    EXPECT_EQ(EncodeAnsi(u"a\u0100b\xD83D\xDE00"
                         u"c\xDC00"),
              "a?b?c?");
}

}  // namespace
}  // namespace tavrin::console_runtime
