/*
 * Reads an SSH public key blob into a checked PublicKey and builds blobs, tags and text lines from
 * keys. ParsePublicKeyBlob reads the type name and hands the same reader, now past that name, to
 * the parser for that type, which must use up the remaining bytes. Both parsers rebuild the blob
 * from the parsed values instead of keeping the input, so KeyTag and KeyText see one canonical
 * encoding per key. RsaBlob and Ed25519Blob do that rebuilding and also serve callers that hold
 * only the parts.
 */
#include "age/ssh_public_key.h"

#include <sodium.h>

#include "age/ssh_wire.h"

namespace tavrin::age::ssh {
namespace {

constexpr std::size_t kTagBytes = 4;
// Public exponents longer than this are refused, as OpenSSH and age refuse them.
constexpr unsigned kMaxExponentBits = 32;

// Zero comes back as an empty span, which BitLength counts as 0 bits.
std::span<const unsigned char> WithoutLeadingZeros(std::span<const unsigned char> bytes) {
    while (!bytes.empty() && bytes[0] == 0) bytes = bytes.subspan(1);
    return bytes;
}

KeyParse ParseRsa(WireReader& fields, PublicKey& out, std::string& why) {
    std::span<const unsigned char> exponent, modulus;
    if (!fields.unsignedMpint(exponent) || !fields.unsignedMpint(modulus) || !fields.atEnd()) {
        why = "malformed ssh-rsa public key";
        return KeyParse::Malformed;
    }
    // The empty test comes first because back() needs a byte; a zero exponent arrives empty. The
    // last test refuses 1, the one odd value below 3. 65537 (01 00 01) passes with 17 bits.
    if (exponent.empty() || BitLength(exponent) > kMaxExponentBits || exponent.back() % 2 == 0 ||
        (exponent.size() == 1 && exponent[0] < 3)) {
        why = "the RSA public exponent is not usable";
        return KeyParse::Malformed;
    }
    const unsigned bits = BitLength(modulus);
    if (bits < kMinRsaBits || bits > kMaxRsaBits) {
        why = "an RSA key of " + std::to_string(bits) + " bits is refused (" +
              std::to_string(kMinRsaBits) + " to " + std::to_string(kMaxRsaBits) + " are used)";
        return KeyParse::Malformed;
    }
    // RSA arithmetic needs an odd modulus (OpenSSL's refuses an even one).
    if (modulus.back() % 2 == 0) {
        why = "the RSA modulus is not usable";
        return KeyParse::Malformed;
    }
    // The spans still point into the caller's blob, so the key takes copies.
    out.rsaExponent.assign(exponent.begin(), exponent.end());
    out.rsaModulus.assign(modulus.begin(), modulus.end());
    out.blob = RsaBlob(exponent, modulus);
    return KeyParse::Ok;
}

KeyParse ParseEd25519(WireReader& fields, PublicKey& out, std::string& why) {
    std::span<const unsigned char> key;
    if (!fields.string(key) || key.size() != kEd25519KeySize || !fields.atEnd()) {
        why = "malformed ssh-ed25519 public key";
        return KeyParse::Malformed;
    }
    // The size check above is what keeps this copy inside the fixed array.
    std::copy(key.begin(), key.end(), out.ed25519.begin());
    out.blob = Ed25519Blob(out.ed25519);
    return KeyParse::Ok;
}

// A key type name as SSH writes them: printable ASCII, no spaces.
bool IsTypeName(std::string_view name) {
    if (name.empty() || name.size() > 64) return false;
    for (char c : name) {
        // Bytes above 0x7F fail whether char is signed (negative, so below the space) or unsigned
        // (above the tilde).
        if (c <= ' ' || c > '~') return false;
    }
    return true;
}

}  // namespace

KeyParse ParsePublicKeyBlob(std::span<const unsigned char> blob, PublicKey& out, std::string& why) {
    WireReader fields(blob);
    std::string_view type;
    if (!fields.text(type) || !IsTypeName(type)) {
        why = "not an SSH public key";
        return KeyParse::Malformed;
    }
    // Parsing fills a local key, so a refused blob leaves the caller's `out` untouched.
    PublicKey key;
    key.type = type;
    KeyParse result;
    if (type == kEd25519Type) {
        result = ParseEd25519(fields, key, why);
    } else if (type == kRsaType) {
        result = ParseRsa(fields, key, why);
    } else {
        // The type name can go into the message because IsTypeName has held it to 64 printable
        // characters.
        why = "SSH keys of type " + key.type + " are not supported (ssh-ed25519 and ssh-rsa are)";
        return KeyParse::Unsupported;
    }
    if (result == KeyParse::Ok) out = std::move(key);
    return result;
}

std::vector<unsigned char> RsaBlob(std::span<const unsigned char> exponent,
                                   std::span<const unsigned char> modulus) {
    std::vector<unsigned char> blob;
    AppendString(blob, kRsaType);
    AppendMpint(blob, WithoutLeadingZeros(exponent));
    AppendMpint(blob, WithoutLeadingZeros(modulus));
    return blob;
}

std::vector<unsigned char> Ed25519Blob(std::span<const unsigned char, kEd25519KeySize> key) {
    std::vector<unsigned char> blob;
    AppendString(blob, kEd25519Type);
    AppendString(blob, key);
    return blob;
}

std::string KeyTag(std::span<const unsigned char> blob) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, blob.data(), blob.size());
    // Four bytes give six base64 characters without padding.
    return base64::Encode(digest, kTagBytes, base64::Padding::None);
}

std::string KeyText(const PublicKey& key) {
    return key.type + " " +
           base64::Encode(key.blob.data(), key.blob.size(), base64::Padding::Required);
}

unsigned BitLength(std::span<const unsigned char> magnitude) {
    magnitude = WithoutLeadingZeros(magnitude);
    if (magnitude.empty()) return 0;
    // The bytes after the first count in full and the loop adds the first one's significant bits:
    // 256 bytes starting with 0x80 give 255 * 8 + 8 = 2048.
    unsigned bits = static_cast<unsigned>(magnitude.size() - 1) * 8;
    for (unsigned top = magnitude[0]; top != 0; top >>= 1) ++bits;
    return bits;
}

}  // namespace tavrin::age::ssh
