// The age v1 header: version line, recipient stanzas, MAC line.
//
//   age-encryption.org/v1
//   -> TYPE ARG...
//   BODY (base64 without padding, 64-column lines, the last one shorter)
//   --- MAC (base64 of HMAC-SHA-256 over everything up to and including "---")
//
// And the format's base64 (standard alphabet), strict: decoding accepts only
// the one canonical encoding of a byte string: no characters outside the
// alphabet, no line breaks, padding only where the chosen form asks for it
// (the header has none, armor has it), and zero bits in the unused part of the
// last character. Table driven, so armor bodies decode at memory speed. Not
// constant time: it only ever sees ciphertext and public header fields.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "age/byte_io.h"
#include "ground/secure_buffer.h"
#include "ground/sodium_start.h"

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

namespace tavrin::age {

inline constexpr std::string_view kVersionLine = "age-encryption.org/v1";
inline constexpr std::size_t kFileKeySize = 16;
inline constexpr std::size_t kMacSize = 32;
inline constexpr std::size_t kMaxHeaderSize = 1 << 20;

struct Stanza {
    std::string type;
    std::vector<std::string> args;
    std::vector<unsigned char> body;
};

struct Header {
    std::vector<Stanza> stanzas;
    std::array<unsigned char, kMacSize> mac{};
    std::string macInput;  // the header text through "---", what the MAC covers
};

// Parses the header from the front of `in`, leaving the payload. Malformed
// headers give NotAgeFile, another version UnsupportedVersion; a failing
// source passes its own status through (so armor errors stay armor errors).
EngineStatus ReadHeader(BufferedSource& in, Header& header);

// The header text through "---" for these stanzas (args as given, bodies
// encoded in 64-column lines).
std::string FormatHeaderForMac(const std::vector<Stanza>& stanzas);
// macInput followed by " MAC\n".
std::string CompleteHeader(const std::string& macInput, const unsigned char mac[kMacSize]);

// The header MAC's primitives, which the payload key and X25519's wrap key
// are derived with too: HKDF (RFC 5869) with SHA-256 on libsodium's
// HMAC-SHA-256, and the HMAC itself.

// Fills out (at most 255 * 32 bytes) with HKDF-SHA-256(ikm, salt, info).
// An empty salt stands for 32 zero bytes, as the RFC says. Returns false only
// for an over-long output.
bool HkdfSha256(std::span<const unsigned char> ikm, std::span<const unsigned char> salt,
                std::string_view info, std::span<unsigned char> out);

void HmacSha256(std::span<const unsigned char> key, std::span<const unsigned char> message,
                unsigned char out[32]);

// MAC of macInput under HKDF(fileKey, "", "header").
bool ComputeHeaderMac(std::span<const unsigned char> fileKey, std::string_view macInput,
                      unsigned char mac[kMacSize]);
// HeaderMacMismatch unless the header's MAC verifies under fileKey.
EngineStatus VerifyHeaderMac(const Header& header, std::span<const unsigned char> fileKey);

}  // namespace tavrin::age
