// The scrypt recipient stanza: "-> scrypt SALT WORKFACTOR" with the file key
// sealed by ChaCha20-Poly1305 under scrypt(passphrase, label + salt, 2^wf, 8, 1).
// Every scrypt run holds its table's memory in the process's KDF budget.
#pragma once

#include <array>
#include <span>
#include <string_view>

#include <tavrin/kdf_limits.h>
#include "age/age_header.h"
#include "ground/secure_buffer.h"
#include "ground/sodium_start.h"

namespace tavrin::age {

inline constexpr std::string_view kScryptType = "scrypt";
inline constexpr std::string_view kScryptLabel = "age-encryption.org/v1/scrypt";
inline constexpr std::size_t kScryptSaltSize = 16;
inline constexpr int kDefaultWorkFactor = kDefaultScryptWorkFactor;
inline constexpr int kDefaultMaxWorkFactor = kMaxScryptWorkFactor;
inline constexpr std::size_t kScryptBodySize = kFileKeySize + 16;

struct ScryptStanza {
    std::array<unsigned char, kScryptSaltSize> salt{};
    int workFactor = 0;
    std::array<unsigned char, kScryptBodySize> body{};
};

// Strict reading of a stanza of type "scrypt": exactly two arguments, a
// canonical 16-byte salt, a plain decimal work factor from 1 (no sign, no
// leading zero), a 32-byte body. NotAgeFile when malformed, WorkFactorTooHigh
// above maxWorkFactor.
EngineStatus ParseScryptStanza(const Stanza& stanza, int maxWorkFactor, ScryptStanza& out);

// Runs scrypt and opens the body. NoMatchingStanza for a wrong passphrase,
// KdfOverBudget when the work factor's memory exceeds the whole KDF budget.
EngineStatus UnwrapScrypt(const ScryptStanza& stanza, std::span<const unsigned char> passphrase,
                          SecureBuffer& fileKey);

// Seals fileKey under a fresh stanza with the given salt and work factor.
EngineStatus WrapScrypt(std::span<const unsigned char> fileKey,
                        std::span<const unsigned char> passphrase, int workFactor,
                        std::span<const unsigned char, kScryptSaltSize> salt, Stanza& out);

// Chooses the scrypt stanza of a parsed header and unwraps the file key: a
// scrypt stanza must be the only one; none at all is NoMatchingStanza.
EngineStatus UnwrapWithPassphrase(const Header& header, std::span<const unsigned char> passphrase,
                                  int maxWorkFactor, SecureBuffer& fileKey);

}  // namespace tavrin::age
