// The system's single-byte ("ANSI") code page: Windows-1252.
//
// Byte-exact both ways for all 256 byte values: the five bytes that
// Windows-1252 leaves unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1
// control characters of the same value and back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::console_runtime {

char16_t AnsiByteToChar(std::uint8_t byte);
// The byte for a character, or nothing when the code page has none.
std::optional<std::uint8_t> AnsiCharToByte(char16_t ch);

// Characters without a byte become '?', as the system's conversion does.
std::string EncodeAnsi(std::u16string_view text);

}  // namespace tavrin::console_runtime
