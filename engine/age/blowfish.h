// Blowfish, only as far as bcrypt_pbkdf needs it: the block function and
// bcrypt's salted, repeatable key schedule (the "expensive key setup" of
// eksblowfish), over a state the caller owns.
//
// Written here rather than taken from OpenSSL: OpenSSL 3.0 offers Blowfish
// only through its legacy provider (absent or disabled on many systems) or
// through deprecated low-level calls, and neither exposes the salted key
// schedule, which reworks the subkeys and S-boxes in a way no ordinary key
// setup does.
//
// The S-box lookups are indexed by bytes of the state, which depend on the
// password: Blowfish cannot be written free of secret-dependent indices. The
// only use here is bcrypt_pbkdf, a password hash run once, on the user's own
// machine, to open the user's own SSH key file, where a cache-timing
// observer would already share the machine with the key.
#pragma once

#include <cstdint>
#include <span>

namespace tavrin::age::blowfish {

struct State {
    std::uint32_t subkeys[18];
    std::uint32_t sboxes[4][256];
};

// The state every key schedule starts from: the hexadecimal digits of pi.
extern const State kInitialState;

// Encrypts one 64-bit block, given as its big-endian halves.
void EncryptBlock(const State& state, std::uint32_t& left, std::uint32_t& right);

// Blowfish's own key schedule on the current state: the key, repeated as
// needed, mixed into the subkeys, then every subkey and S-box entry replaced
// by the chained encryption of zeros. An empty key leaves the mixing out.
void ExpandKey(State& state, std::span<const unsigned char> key);

// The salted form: as ExpandKey, with the salt (repeated as needed) mixed
// into each block before it is encrypted.
void ExpandKeyWithSalt(State& state, std::span<const unsigned char> salt,
                       std::span<const unsigned char> key);

}  // namespace tavrin::age::blowfish
