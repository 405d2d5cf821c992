// What the HPKE-based stanzas (mlkem768x25519, p256tag, mlkem768p256tag)
// share: the file key sealed with HPKE's SealBase under the stanza's label,
// and their arguments' strict base64.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tavrin/engine_status.h>
#include "crypto/hpke.h"

namespace tavrin::age {

// The body's size: a sealed 16-byte file key.
inline constexpr std::size_t kHpkeBodySize = 16 + crypto::hpke::kTagSize;

// SealBase(publicKey, info = label, aad = "", fileKey): enc and the body.
// BadArgument when the public key is refused, OutOfMemory, Internal.
EngineStatus HpkeSealFileKey(crypto::hpke::Kem kem, std::span<const unsigned char> publicKey,
                             std::string_view label, std::span<const unsigned char> fileKey,
                             std::vector<unsigned char>& enc, std::vector<unsigned char>& body);

// The bytes of a stanza argument that must be the canonical base64 (no
// padding) of exactly `size` bytes; false otherwise.
bool DecodeArgument(std::string_view argument, std::size_t size, std::vector<unsigned char>& out);

// The base64 of bytes, as a stanza argument.
std::string EncodeArgument(std::span<const unsigned char> bytes);

}  // namespace tavrin::age
