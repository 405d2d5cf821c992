// bcrypt_pbkdf: the key derivation OpenSSH uses for passphrase-protected
// private key files ("kdfname bcrypt"), as OpenBSD designed it.
//
// Each 32-byte block of output is a bcrypt-style hash of the SHA-512 of the
// passphrase and of the salt with the block's number, chained `rounds` times
// and XORed together; the blocks' bytes are then interleaved, so every byte
// of a long output depends on the whole work.
//
// Blowfish underneath (blowfish.h) indexes its S-boxes with state that
// depends on the passphrase; this is a password hash run once, on the user's
// own machine, to open the user's own key file.
#pragma once

#include <cstddef>
#include <span>

namespace tavrin::age {

// Rounds above this are refused: ssh-keygen writes 16 unless asked (-a), a
// round costs some milliseconds, and a file asking for millions would take
// hours to open.
inline constexpr unsigned kMaxBcryptRounds = 2048;
// The longest output the derivation defines (32 blocks of 32 bytes).
inline constexpr std::size_t kMaxBcryptOutput = 1024;

// Fills `out` (1 to kMaxBcryptOutput bytes) from the passphrase and salt
// (1 byte or more) with `rounds` rounds (1 to kMaxBcryptRounds). false, with
// `out` untouched, for arguments out of those ranges.
bool BcryptPbkdf(std::span<const unsigned char> passphrase, std::span<const unsigned char> salt,
                 unsigned rounds, std::span<unsigned char> out);

}  // namespace tavrin::age
