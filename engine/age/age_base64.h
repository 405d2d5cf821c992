// Strict base64 (standard alphabet) for the age format.
//
// Decoding accepts only the one canonical encoding of a byte string: no
// characters outside the alphabet, no line breaks, padding only where the
// chosen form asks for it, and zero bits in the unused part of the last
// character. Table driven, so armor bodies decode at memory speed. Not
// constant time: it only ever sees ciphertext and public header fields.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::age::base64 {

enum class Padding { None, Required };

// Characters Encode writes for n bytes.
std::size_t EncodedSize(std::size_t n, Padding padding);
// Upper bound of the bytes Decode writes for text of the given length.
inline constexpr std::size_t DecodedMaxSize(std::size_t textLength) {
    return (textLength / 4) * 3 + 2;
}

// Writes exactly EncodedSize(n, padding) characters to out.
void Encode(const unsigned char* in, std::size_t n, char* out, Padding padding);
std::string Encode(const unsigned char* in, std::size_t n, Padding padding);

// Decodes canonical text into out, which needs room for (text.size() / 4) * 3
// bytes plus 2 (at most 48 for a 64-column line).
// Returns the number of bytes, or nothing when the text is not canonical.
std::optional<std::size_t> Decode(std::string_view text, unsigned char* out, Padding padding);

}  // namespace tavrin::age::base64
