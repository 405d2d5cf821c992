/*
 * Takes two signed 16-bit numbers and a path off one text. A shrinking view is the state the steps
 * share: each helper strips what it accepts and leaves the rest for the next, so the calls must
 * follow the order of the grammar.
 */
#include "component/scramble_argument.h"

#include <optional>

namespace tavrin {

namespace {

// Reads one number text from the front of `text`, consuming it.
std::optional<std::int16_t> TakeNumber(std::u16string_view& text) {
    if (text.empty() || (text[0] != u' ' && text[0] != u'-')) return std::nullopt;
    const bool negative = text[0] == u'-';
    std::size_t i = 1;
    std::int32_t value = 0;
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
        if (i > 5) return std::nullopt;  // more than five digits cannot fit
        value = value * 10 + (text[i] - u'0');
        ++i;
    }
    const std::size_t digits = i - 1;
    if (digits == 0) return std::nullopt;
    // Together with the next test this leaves one spelling per value: " 7" passes, " 07" does not,
    // and a lone " 0" is allowed.
    if (digits > 1 && text[1] == u'0') return std::nullopt;  // leading zero
    if (negative && value == 0) return std::nullopt;         // "-0" is written " 0"
    if (negative ? value > 32768 : value > 32767) return std::nullopt;
    // Text is consumed only on success; a refused number leaves the view unchanged.
    text.remove_prefix(i);
    return static_cast<std::int16_t>(negative ? -value : value);
}

bool TakeColon(std::u16string_view& text) {
    if (text.empty() || text[0] != u':') return false;
    text.remove_prefix(1);
    return true;
}

}  // namespace

// "-5:-7:c:\test.dat" yields -5, then -7, and leaves "c:\test.dat" to be mapped. parts is assigned
// last, so a failure does not alter it.
EngineStatus ParseScrambleArgument(std::u16string_view arg, ScrambleArgumentParts& parts) {
    std::u16string_view rest = arg;
    const auto first = TakeNumber(rest);
    if (!first || !TakeColon(rest)) return EngineStatus::BadArgument;
    const auto second = TakeNumber(rest);
    if (!second || !TakeColon(rest)) return EngineStatus::BadArgument;
    if (rest.empty() || rest.find(u' ') != std::u16string_view::npos) {
        return EngineStatus::BadArgument;
    }
    ScrambleArgumentParts parsed;
    if (auto status = MapPathArgument(rest, parsed.path); status != EngineStatus::Ok) {
        return status;
    }
    parsed.first = *first;
    parsed.second = *second;
    parts = std::move(parsed);
    return EngineStatus::Ok;
}

}  // namespace tavrin
