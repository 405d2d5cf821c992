/*
 * Cuts the settings text into entries and converts single values between written and plain form.
 * ParseSettingsText strips a byte-order mark, has the whole text checked, then walks it line by
 * line; its entries are views, so the caller's buffer must outlive them. UnescapeValue later
 * decodes the raw value of such an entry, and AppendEscapedValue builds the written form. Parsing
 * stops at the first broken rule by throwing through Refuse, while UnescapeValue returns false and
 * leaves the report to its caller.
 */
#include "console_runtime/settings_text.h"

#include <optional>

#include "console_runtime/failure.h"
#include "ground/utf_text.h"

namespace tavrin::console_runtime {

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kSectionHeader = "[General]";

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

[[noreturn]] void Refuse(const std::string& file, int lineNumber, const std::string& rule) {
    throw Failure(ErrorNumber::SettingsInvalid, "The settings file " + file + ", line " +
                                                    std::to_string(lineNumber) + ": " + rule);
}

// The file must be text: UTF-8, no control characters but tab and line ends.
void CheckIsText(std::string_view text, const std::string& file) {
    int lineNumber = 1;
    for (std::size_t i = 0; i < text.size();) {
        // Unsigned, because where char is signed the bytes of a multi-byte character would be
        // negative and pass for control characters.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            ++lineNumber;
        } else if ((c < 0x20 && c != '\t' &&
                    !(c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) ||
                   c == 0x7F) {
            Refuse(file, lineNumber,
                   "it holds a control character or binary data; the file must be UTF-8 text");
        }
        const std::size_t length = Utf8SequenceLength(text.substr(i));
        if (length == 0) {
            Refuse(file, lineNumber,
                   "it is not UTF-8 text (a file saved as UTF-16 or in another code page must "
                   "be saved again as UTF-8)");
        }
        i += length;
    }
}

// An odd run means the last backslash is itself unescaped: two are one escaped backslash, three
// are that plus one that joins the lines.
bool EndsWithContinuation(std::string_view line) {
    std::size_t backslashes = 0;
    while (backslashes < line.size() && line[line.size() - 1 - backslashes] == '\\') ++backslashes;
    return backslashes % 2 == 1;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One UTF-16 code unit of an escape; a lone surrogate has no UTF-8 form.
bool AppendCodeUnit(std::string& out, char32_t v) {
    // The digit limits in AppendEscape keep v at or below 0xFFFF, so the cast loses nothing. Each
    // escape is converted alone, so a surrogate pair written as two escapes is refused too.
    const char16_t unit = static_cast<char16_t>(v);
    const std::optional<std::string> utf8 = Utf16ToUtf8Strict(std::u16string_view(&unit, 1));
    if (!utf8) return false;
    out += *utf8;
    return true;
}

// The index of a letter here is the index of its character in the next table, so both must keep
// the same order.
constexpr std::string_view kEscapeLetters = "abfnrtv";
constexpr std::string_view kEscapeValues = "\a\b\f\n\r\t\v";

// Reads the escape after the backslash at raw[i]; moves i to its last character.
bool AppendEscape(std::string& out, std::string_view raw, std::size_t& i) {
    const char e = raw[++i];
    if (auto k = kEscapeLetters.find(e); k != std::string_view::npos) {
        out += kEscapeValues[k];
        return true;
    }
    const bool hex = e == 'x';
    if (!hex && (e < '0' || e > '7')) {
        out += e;  // \\ \" \' \? and anything else stand for themselves
        return true;
    }
    const std::size_t first = hex ? i + 1 : i;
    const std::size_t maxDigits = hex ? 4 : 3;  // \xHHHH or \ooo
    char32_t v = 0;
    std::size_t j = first;
    // \x41 gives 4 * 16 + 1 = 65 and \101 gives 1 * 64 + 0 * 8 + 1 = 65, both the letter A.
    for (; j < raw.size() && j < first + maxDigits; ++j) {
        const int d = HexDigit(raw[j]);
        if (d < 0 || (!hex && d > 7)) break;
        v = v * (hex ? 16 : 8) + static_cast<char32_t>(d);
    }
    // Back to the last digit used, since the loop in UnescapeValue adds one.
    i = j - 1;
    return AppendCodeUnit(out, v);
}

}  // namespace

std::vector<SettingsEntry> ParseSettingsText(std::string_view text, const std::string& file) {
    if (text.substr(0, kUtf8Mark.size()) == kUtf8Mark) text.remove_prefix(kUtf8Mark.size());
    CheckIsText(text, file);
    std::vector<SettingsEntry> entries;
    int lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const auto nl = text.find('\n');
        std::string_view written = text.substr(0, nl);
        if (!written.empty() && written.back() == '\r') written.remove_suffix(1);
        const std::string_view line = Trim(written);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        if (EndsWithContinuation(line))
            Refuse(file, lineNumber, "it ends with a backslash, which joins it to the next line");
        if (line.front() == '[') {
            if (line != kSectionHeader)
                Refuse(file, lineNumber, "the only section this file may have is [General]");
            continue;
        }
        // The first = splits the line: A=B=C has the key A and the value B=C, and A= has an empty
        // value.
        const auto eq = line.find('=');
        if (eq == std::string_view::npos || Trim(line.substr(0, eq)).empty())
            Refuse(file, lineNumber, "it is neither KEY=VALUE, a comment nor [General]");
        const std::string_view key = line.substr(0, eq), value = line.substr(eq + 1);
        // The split used the trimmed line, so the first test finds blanks at its ends and the
        // other two find those beside the =.
        if (line != written || key != Trim(key) || value != Trim(value))
            Refuse(file, lineNumber,
                   "it has blanks around the name, the = or the value; a setting is written "
                   "NAME=VALUE, exactly so");
        // A key given twice yields two entries; finding that is left to the caller.
        entries.push_back({key, value, lineNumber});
    }
    return entries;
}

// On false, out may already hold part of the value, so it needs wiping then too.
bool UnescapeValue(std::string_view raw, std::string& out) {
    out.clear();
    out.reserve(raw.size());  // never longer than its written form: no copy left behind
    bool quoted = false;
    std::size_t keep = 0;  // out's length up to its last quoted or non-blank char
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '"') {
            quoted = !quoted;
            // Blanks before a quote are kept, those after the last one are not: for "ab " and two
            // more blanks, keep is 3 at the closing quote, out grows to 5 and the final resize
            // cuts it back to 3.
            keep = out.size();
            continue;
        }
        if (!quoted && c == ';') return false;  // a comment after the value
        if (!quoted && c == ',') return false;  // a list of strings
        if (!quoted && (c == ' ' || c == '\t')) {
            // Blanks outside quotes count only between other characters.
            if (!out.empty()) out += c;
            continue;
        }
        if (c == '\\' && i + 1 < raw.size()) {
            if (!AppendEscape(out, raw, i)) return false;
        } else {
            out += c;
        }
        keep = out.size();
    }
    if (quoted) return false;
    out.resize(keep);
    // Tested after decoding, so quotes do not hide the mark: @@x becomes @x, while @x or a lone @
    // is refused.
    if (out.empty() || out[0] != '@') return true;
    if (out.size() < 2 || out[1] != '@') return false;  // a typed value
    out.erase(0, 1);
    return true;
}

void AppendEscapedValue(std::string& out, std::string_view value) {
    static constexpr char kHex[] = "0123456789abcdef";
    // Without the quotes, UnescapeValue would drop blanks at the ends and refuse a semicolon or a
    // comma.
    const bool quoted = (!value.empty() && (value.front() == ' ' || value.back() == ' ')) ||
                        value.find_first_of(";,=") != std::string_view::npos;
    if (quoted) out += '"';
    if (!value.empty() && value.front() == '@') out += '@';
    for (char c : value) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            out += "\\x";
            out += kHex[u >> 4];
            out += kHex[u & 15];
        } else {
            out += c;
        }
    }
    if (quoted) out += '"';
}

}  // namespace tavrin::console_runtime
