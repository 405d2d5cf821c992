// Private keys in the PEM forms OpenSSL writes and older ssh-keygen wrote:
// "-----BEGIN RSA PRIVATE KEY-----" (PKCS#1) and "-----BEGIN PRIVATE KEY-----"
// (PKCS#8, RSA or Ed25519), unencrypted. Decoded by OpenSSL.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "age/age_header.h"

namespace tavrin::age::ssh {

// Whether the text starts as such a PEM file, encrypted ones included (so
// that they are refused with a reason rather than taken for something else).
bool IsPemPrivateKey(std::string_view text);

// The key as an identity: ssh-rsa (in the size range) or ssh-ed25519.
// BadArgument with `why` for an encrypted file, another key type, or text
// OpenSSL does not decode.
EngineStatus ParsePemPrivateKey(std::string_view text, std::unique_ptr<Identity>& out,
                                std::string& why);

}  // namespace tavrin::age::ssh
