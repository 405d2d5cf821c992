// HKDF (RFC 5869) with SHA-256, built on libsodium's HMAC-SHA-256, and the
// HMAC itself, for the age header MAC and the key derivations.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace tavrin::age {

// Fills out (at most 255 * 32 bytes) with HKDF-SHA-256(ikm, salt, info).
// An empty salt stands for 32 zero bytes, as the RFC says. Returns false only
// for an over-long output.
bool HkdfSha256(std::span<const unsigned char> ikm, std::span<const unsigned char> salt,
                std::string_view info, std::span<unsigned char> out);

void HmacSha256(std::span<const unsigned char> key, std::span<const unsigned char> message,
                unsigned char out[32]);

}  // namespace tavrin::age
