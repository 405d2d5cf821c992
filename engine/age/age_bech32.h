// Bech32, the checksummed text form of age's keys: a human-readable prefix,
// the separator "1", the data in a 32-letter alphabet, and a six-letter
// checksum. age uses the original Bech32 checksum constant and no 90-letter
// limit. Text may be all lower or all upper case, never mixed; the prefix is
// returned as written, so callers compare it in the case they require.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ground/secure_buffer.h"

namespace tavrin::age::bech32 {

// Encodes data under prefix (characters 33 to 126, either case). The result
// is lower case; Upper() gives the form age writes for secret keys. Its
// working copies of the data are wiped, since the data may be a secret.
std::string Encode(std::string_view prefix, std::span<const unsigned char> data);
// The text in upper case, changed in place (moved in, a secret's text is
// not copied).
std::string Upper(std::string text);

struct Decoded {
    std::string prefix;  // as written
    std::vector<unsigned char> data;
};

// Decodes strictly: one case, a known alphabet, a valid checksum, data bits
// that fill whole bytes with zero padding. On failure returns false and sets
// `why` to a short reason ("mixed case", "invalid checksum", ...), which never
// quotes the text.
bool Decode(std::string_view text, Decoded& out, std::string& why);

// A key's bytes: Decode, then the exact prefix and `size` bytes ("wrong
// prefix", "wrong key length" otherwise). The decoded bytes live only in
// `key`'s guarded memory, since they may be a secret.
bool DecodeKey(std::string_view text, std::string_view prefix, std::size_t size, SecureBuffer& key,
               std::string& why);
// A secret key's text in upper case, in guarded memory; the working copies
// are wiped.
SecureBuffer EncodeSecret(std::string_view prefix, std::span<const unsigned char> secret);

}  // namespace tavrin::age::bech32

namespace tavrin::age {

// The human-readable part of a Bech32 text, lower-cased: what stands before
// its last '1' ("age" for "age1..."), or empty where there is no '1'. How a
// key type claims its texts.
std::string Bech32Prefix(std::string_view text);

}  // namespace tavrin::age
