// SSH public keys as age encrypts to them: the wire-format blob of an
// "ssh-ed25519" or "ssh-rsa" key, and the tag that names the key in a
// stanza (so that an identity skips the stanzas of other keys at no cost):
// the first four bytes of the blob's SHA-256, base64 without padding.
//
// RSA moduli are held to kMinRsaBits..kMaxRsaBits: smaller keys are too
// weak to wrap a file key, larger ones would let a hostile key make every
// decryption cost minutes.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "age/age_header.h"

namespace tavrin::age::ssh {

inline constexpr std::string_view kEd25519Type = "ssh-ed25519";
inline constexpr std::string_view kRsaType = "ssh-rsa";
inline constexpr std::size_t kEd25519KeySize = 32;
inline constexpr unsigned kMinRsaBits = 2048;
inline constexpr unsigned kMaxRsaBits = 16384;

struct PublicKey {
    std::string type;                 // the blob's own key type name
    std::vector<unsigned char> blob;  // the canonical blob, what the tag is of
    // ssh-ed25519: the key.
    std::array<unsigned char, kEd25519KeySize> ed25519{};
    // ssh-rsa: big-endian magnitudes without leading zeros.
    std::vector<unsigned char> rsaExponent;
    std::vector<unsigned char> rsaModulus;
};

enum class KeyParse {
    Ok,
    Unsupported,  // a well-formed SSH key of a type age has no stanza for
    Malformed,
};

// Parses a blob. Unsupported names the type in `why`; Malformed says what is
// wrong (RSA outside the size range included).
KeyParse ParsePublicKeyBlob(std::span<const unsigned char> blob, PublicKey& out, std::string& why);

// The blob of an RSA key from its parts (magnitudes, leading zeros allowed).
std::vector<unsigned char> RsaBlob(std::span<const unsigned char> exponent,
                                   std::span<const unsigned char> modulus);
std::vector<unsigned char> Ed25519Blob(std::span<const unsigned char, kEd25519KeySize> key);

// The key's tag in stanzas.
std::string KeyTag(std::span<const unsigned char> blob);
// The public key as one line of text: "TYPE BASE64".
std::string KeyText(const PublicKey& key);

// Bits of a big-endian magnitude without leading zeros.
unsigned BitLength(std::span<const unsigned char> magnitude);

}  // namespace tavrin::age::ssh
