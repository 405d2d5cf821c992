// The engine's in-memory tokens.
//
// A sealed token is salt (16) || nonce (24) || XChaCha20-Poly1305 ciphertext
// with its 16-byte tag. The key is Argon2id of the side's key text with that
// salt, so a token made in any run decrypts in any other with the same key.
// The carrier's version label is bound in as associated data.
//
//   text side:   "TV1:" + standard base64 (with padding) of the sealed token
//   binary side: version byte 0x01 + sealed token, one byte per character
//                (U+0000 to U+00FF)
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <tavrin/engine_status.h>
#include "component/key_store.h"

namespace tavrin {

inline constexpr char16_t kTextTokenPrefix[] = u"TV1:";
inline constexpr unsigned char kBinaryTokenVersion = 0x01;
// Salt, nonce and tag: the size of a token with an empty plaintext.
std::size_t SealedOverhead();

// Seals plaintext with the side's run key into the side's carrier text.
EngineStatus EncryptToken(KeyStore& keys, EngineSide side, std::string_view plaintext,
                          std::u16string& token);
// Opens a token of the side's carrier; the plaintext on success.
EngineStatus DecryptToken(KeyStore& keys, EngineSide side, std::u16string_view token,
                          std::string& plaintext);

// The carriers alone, without keys (exposed for tests and fuzzing).
std::u16string WrapTextToken(std::string_view sealed);
std::u16string WrapBinaryToken(std::string_view sealed);
// BadToken, TokenTruncated or Ok with the sealed bytes.
EngineStatus UnwrapTextToken(std::u16string_view token, std::string& sealed);
EngineStatus UnwrapBinaryToken(std::u16string_view token, std::string& sealed);

}  // namespace tavrin
