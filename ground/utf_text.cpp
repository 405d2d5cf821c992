/*
 * Converts between UTF-16 and UTF-8 one code point at a time. Both UTF-16 entry points share
 * EncodeUtf8 and differ only in what a lone surrogate does. In the other direction
 * Utf8SequenceLength does all the checking, and Utf8ToUtf16Strict decodes only sequences it has
 * accepted.
 */
#include "ground/utf_text.h"

#include <cstdint>

namespace tavrin {

namespace {

bool IsHighSurrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char32_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Expects a code point that is no surrogate, which EncodeUtf8 sees to. U+20AC, for example, takes
// the three-byte branch and becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Encodes text; a lone surrogate ends the conversion (strict) or becomes
// U+FFFD (lossy).
std::optional<std::string> EncodeUtf8(std::u16string_view text, bool strict) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            // Each surrogate carries 10 bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // U+1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
            if (strict) return std::nullopt;
            c = 0xFFFD;
        }
        AppendUtf8(out, c);
    }
    return out;
}

}  // namespace

std::optional<std::string> Utf16ToUtf8Strict(std::u16string_view text) {
    return EncodeUtf8(text, true);
}

std::string Utf16ToUtf8Lossy(std::u16string_view text) {
    // The dereference always finds a value, because EncodeUtf8 returns nothing only when strict is
    // true.
    return *EncodeUtf8(text, false);
}

std::size_t Utf8SequenceLength(std::string_view s) {
    if (s.empty()) return 0;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const auto continuation = [&](std::size_t i) {
        // The bounds test comes first, so a sequence cut off by the end of the text is rejected
        // without reading past it.
        return i < s.size() && (byte(i) & 0xC0) == 0x80;
    };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    // C0 and C1 could only start overlong forms, so they fall through to the final 0, as do stray
    // continuation bytes and leads above F4.
    if (lead >= 0xC2 && lead <= 0xDF) return continuation(1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (!continuation(1) || !continuation(2)) return 0;
        if (lead == 0xE0 && byte(1) < 0xA0) return 0;  // overlong
        if (lead == 0xED && byte(1) > 0x9F) return 0;  // a surrogate
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (!continuation(1) || !continuation(2) || !continuation(3)) return 0;
        if (lead == 0xF0 && byte(1) < 0x90) return 0;  // overlong
        if (lead == 0xF4 && byte(1) > 0x8F) return 0;  // above U+10FFFF
        return 4;
    }
    return 0;
}

std::optional<std::u16string> Utf8ToUtf16Strict(std::string_view bytes) {
    // The lead byte's payload bits for sequences of 1 to 4 bytes.
    static constexpr unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    std::u16string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = Utf8SequenceLength(bytes.substr(i));
        if (length == 0) return std::nullopt;
        // The accepted length never exceeds the bytes that remain, so the reads at i + k below
        // stay in range.
        char32_t c = static_cast<std::uint8_t>(bytes[i]) & kLeadBits[length];
        for (std::size_t k = 1; k < length; ++k)
            c = (c << 6) | (static_cast<std::uint8_t>(bytes[i + k]) & 0x3F);
        if (c >= 0x10000) {
            // The reverse of the pairing above: U+1F600 leaves 0xF600, whose top bits 0x3D give
            // D83D and whose low ten bits 0x200 give DE00.
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
        i += length;
    }
    return out;
}

}  // namespace tavrin
