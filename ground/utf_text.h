// Strict conversions between the engine's UTF-16 argument text and UTF-8 bytes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

// UTF-16 to UTF-8; nothing when the text holds a lone surrogate.
std::optional<std::string> Utf16ToUtf8Strict(std::u16string_view text);

// UTF-16 to UTF-8 for messages: a lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8Lossy(std::u16string_view text);

// Length of the well-formed UTF-8 sequence that starts the bytes, or 0 when
// they start with none (overlong forms, surrogates, values above U+10FFFF,
// cut sequences).
std::size_t Utf8SequenceLength(std::string_view bytes);

// UTF-8 to UTF-16; nothing when the bytes are not well-formed UTF-8 (overlong
// forms, surrogates, values above U+10FFFF, cut sequences).
std::optional<std::u16string> Utf8ToUtf16Strict(std::string_view bytes);

}  // namespace tavrin
