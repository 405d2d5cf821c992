// The bulk of base64 (standard alphabet) with AVX2: 24 bytes to 32
// characters and back per step, for the processors that have it (the caller
// asks the processor first: this file is built for AVX2 alone). Only whole blocks are done here;
// padding, the tail and the canonical checks stay with the portable code, which also takes over at
// the first block holding anything but alphabet characters.
#pragma once

#include <cstddef>

namespace tavrin::age::base64::avx2 {

inline constexpr std::size_t kBlockBytes = 24;
inline constexpr std::size_t kBlockChars = 32;

// Encodes the first n / kBlockBytes whole blocks of `in`; returns the bytes
// done (their characters are at `out`).
std::size_t EncodeBlocks(const unsigned char* in, std::size_t n, char* out);

// Encodes `lines` groups of 48 bytes as lines of 64 characters and a LF.
void EncodeLinesOf48(const unsigned char* data, std::size_t lines, char* text);

// Decodes up to `most` lines of 64 characters, each ended by LF or CRLF and
// followed by at least one more byte, from `text` (`length` bytes) into
// `out`, 48 bytes a line. Stops before a line that is not such a line, whose
// last character is '=' or that holds a character outside the alphabet.
// Returns the lines decoded; `taken` the text bytes they took.
std::size_t DecodeLinesOf64(const unsigned char* text, std::size_t length, std::size_t most,
                            unsigned char* out, std::size_t& taken);

// Decodes whole blocks of `text` (length / kBlockChars at most) until one
// holds a character outside the alphabet; returns the characters done (their
// bytes, 3 for every 4, are at `out`). `out` may be `text` itself.
std::size_t DecodeBlocks(const unsigned char* text, std::size_t length, unsigned char* out);

}  // namespace tavrin::age::base64::avx2
