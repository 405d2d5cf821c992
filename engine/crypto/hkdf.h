// HKDF (RFC 5869) with SHA-256, on libsodium's HMAC-SHA-256, its inputs given
// in parts so that callers that build labels (HPKE) need no copies of their
// secrets. Every working copy is wiped.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <span>

namespace tavrin::crypto::hkdf {

inline constexpr std::size_t kHashSize = 32;
using Prk = std::array<unsigned char, kHashSize>;
using Parts = std::initializer_list<std::span<const unsigned char>>;

// HKDF-Extract(salt, the parts of ikm one after the other). HMAC pads its key
// with zeros, so an empty salt is the RFC's string of 32 zero bytes.
void Extract(std::span<const unsigned char> salt, Parts ikm, Prk& out);
// HKDF-Expand(prk, the parts of info, out.size()); false for more than
// 255 * 32 bytes.
bool Expand(const Prk& prk, Parts info, std::span<unsigned char> out);

}  // namespace tavrin::crypto::hkdf
