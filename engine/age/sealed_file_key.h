// The parts the X25519 family of stanzas (X25519, ssh-ed25519) share: the
// file key sealed by ChaCha20-Poly1305 under a key derived for that one
// stanza, with a zero nonce (each such key seals once), and the ephemeral
// share written as canonical base64 of its 32 bytes.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tavrin/engine_status.h>
#include "ground/secure_buffer.h"

namespace tavrin::age {

inline constexpr std::size_t kFileKeyWrapKeySize = 32;
inline constexpr std::size_t kSealedFileKeySize = 32;  // 16 bytes of key, 16 of tag
inline constexpr std::size_t kShareTextSize = 43;      // 32 bytes, base64 without padding

using ShareBytes = std::array<unsigned char, 32>;

// The body for a 16-byte file key.
std::vector<unsigned char> SealFileKey(std::span<const unsigned char> wrapKey,
                                       std::span<const unsigned char> fileKey);
// Ok with the key in guarded memory; WrongPassphrase when the body does not
// open under this key; OutOfMemory.
EngineStatus OpenFileKey(std::span<const unsigned char> wrapKey,
                         std::span<const unsigned char> body, SecureBuffer& fileKey);

std::string EncodeShare(const ShareBytes& share);
// false unless the text is the canonical encoding of 32 bytes.
bool DecodeShare(std::string_view text, ShareBytes& share);

}  // namespace tavrin::age
