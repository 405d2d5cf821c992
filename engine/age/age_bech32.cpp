#include "age/age_bech32.h"

#include <cctype>

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace tavrin::age::bech32 {
namespace {

constexpr std::string_view kAlphabet = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";
constexpr std::size_t kChecksumLength = 6;

// Secret keys travel in this encoding, so everything that touches their
// characters or values works without branches or table lookups that depend on
// them: a character's value is found by comparing it with every letter of the
// alphabet, a value's letter by selecting among all of them.

// 1 when x is zero, else 0, for x below 2^31.
constexpr std::uint32_t IsZero(std::uint32_t x) {
    return (x - 1) >> 31;
}
// 1 when lo <= c <= hi, for byte values.
constexpr std::uint32_t InRange(std::uint32_t c, std::uint32_t lo, std::uint32_t hi) {
    return ((lo - 1 - c) & (c - hi - 1)) >> 31;
}

// The value of a character (upper case taken as lower), or 32 when it is not
// in the alphabet.
std::uint32_t ValueOf(char c) {
    const auto u = static_cast<std::uint8_t>(c);
    const std::uint32_t lower = u | (InRange(u, 'A', 'Z') << 5);
    std::uint32_t value = 0, found = 0;
    for (std::uint32_t i = 0; i < kAlphabet.size(); ++i) {
        const std::uint32_t hit = IsZero(lower ^ static_cast<std::uint8_t>(kAlphabet[i]));
        value |= i & (0u - hit);
        found |= hit;
    }
    return value | ((found ^ 1) << 5);
}

// The letter of a value below 32.
char LetterOf(std::uint8_t v) {
    std::uint32_t letter = 0;
    for (std::uint32_t i = 0; i < kAlphabet.size(); ++i) {
        letter |= static_cast<std::uint8_t>(kAlphabet[i]) & (0u - IsZero(i ^ v));
    }
    return static_cast<char>(letter);
}

// The BCH code's remainder over the 5-bit values, as the format defines it.
std::uint32_t Polymod(std::span<const std::uint8_t> values) {
    constexpr std::array<std::uint32_t, 5> kGenerator = {0x3b6a57b2, 0x26508e6d, 0x1ea119fa,
                                                         0x3d4233dd, 0x2a1462b3};
    std::uint32_t check = 1;
    for (std::uint8_t v : values) {
        const std::uint32_t top = check >> 25;
        check = ((check & 0x1ffffff) << 5) ^ v;
        for (std::size_t i = 0; i < kGenerator.size(); ++i) {
            check ^= kGenerator[i] & (0u - ((top >> i) & 1));  // no branch on key bits
        }
    }
    return check;
}

// The prefix spread over 5-bit values (high bits, a zero, low bits), followed
// by the data values.
std::vector<std::uint8_t> ChecksumInput(std::string_view prefix,
                                        std::span<const std::uint8_t> values) {
    std::vector<std::uint8_t> out;
    // Leaves room for the six zeros Encode() appends; growing the vector there would free a copy
    // of the data unwiped.
    out.reserve(prefix.size() * 2 + 1 + values.size() + kChecksumLength);
    for (char c : prefix) out.push_back(static_cast<std::uint8_t>(c) >> 5);
    out.push_back(0);
    for (char c : prefix) out.push_back(static_cast<std::uint8_t>(c) & 31);
    out.insert(out.end(), values.begin(), values.end());
    return out;
}

char Lower(char c) {
    const auto u = static_cast<std::uint8_t>(c);
    return static_cast<char>(u | (InRange(u, 'A', 'Z') << 5));
}

// Regroups bits: 8 to 5 pads the last group with zeros; 5 to 8 refuses more
// than four padding bits or padding that is not zero.
bool Regroup(std::span<const std::uint8_t> in, unsigned from, unsigned to, bool pad,
             std::vector<std::uint8_t>& out) {
    unsigned acc = 0, bits = 0;
    const unsigned mask = (1u << to) - 1;
    for (std::uint8_t v : in) {
        // Old bits may fall off the top of `acc`, since fewer than `to` are pending after each
        // round. From 8 to 5, the byte 0xff gives 31 and leaves three bits, which padding turns
        // into 28.
        acc = (acc << from) | v;
        bits += from;
        while (bits >= to) {
            bits -= to;
            out.push_back(static_cast<std::uint8_t>((acc >> bits) & mask));
        }
    }
    if (pad) {
        if (bits > 0) out.push_back(static_cast<std::uint8_t>((acc << (to - bits)) & mask));
        return true;
    }
    // Back from 5 to 8, 31 and 28 give 0xff and two zero bits left over, which passes; five or
    // more left over would mean a superfluous character.
    return bits < from && ((acc << (to - bits)) & mask) == 0;
}

void Wipe(std::vector<std::uint8_t>& v) {
    if (!v.empty()) sodium_memzero(v.data(), v.size());
}

bool HasMixedCase(std::string_view text) {
    std::uint32_t lower = 0, upper = 0;
    for (char c : text) {
        const auto u = static_cast<std::uint8_t>(c);
        lower |= InRange(u, 'a', 'z');
        upper |= InRange(u, 'A', 'Z');
    }
    return (lower & upper) != 0;
}

}  // namespace

std::string Encode(std::string_view prefix, std::span<const unsigned char> data) {
    std::string lowerPrefix(prefix);
    for (char& c : lowerPrefix) c = Lower(c);
    std::vector<std::uint8_t> values;
    values.reserve((data.size() * 8 + 4) / 5 + kChecksumLength);
    Regroup(data, 8, 5, true, values);
    std::vector<std::uint8_t> input = ChecksumInput(lowerPrefix, values);
    input.insert(input.end(), kChecksumLength, 0);
    const std::uint32_t checksum = Polymod(input) ^ 1;
    for (std::size_t i = 0; i < kChecksumLength; ++i) {
        values.push_back(static_cast<std::uint8_t>((checksum >> (5 * (5 - i))) & 31));
    }
    std::string text = lowerPrefix;
    text.reserve(prefix.size() + 1 + values.size());
    text += '1';
    for (std::uint8_t v : values) text += LetterOf(v);
    Wipe(values);
    Wipe(input);
    return text;
}

std::string Upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

bool Decode(std::string_view text, Decoded& out, std::string& why) {
    if (HasMixedCase(text)) return why = "mixed case", false;
    const std::size_t separator = text.rfind('1');
    if (separator == std::string_view::npos || separator == 0 ||
        separator + 1 + kChecksumLength > text.size()) {
        return why = "separator '1' missing or misplaced", false;
    }
    const std::string_view prefix = text.substr(0, separator);
    if (!std::all_of(prefix.begin(), prefix.end(), [](char c) { return c >= 33 && c <= 126; })) {
        return why = "invalid character in the prefix", false;
    }
    std::vector<std::uint8_t> values;
    values.reserve(text.size() - separator - 1);
    std::uint32_t outside = 0;
    for (char c : text.substr(separator + 1)) {
        const std::uint32_t v = ValueOf(c);
        outside |= v >> 5;
        values.push_back(static_cast<std::uint8_t>(v & 31));
    }
    if (outside != 0) {
        Wipe(values);
        return why = "invalid character in the data", false;
    }
    std::string lowerPrefix(prefix);
    for (char& c : lowerPrefix) c = Lower(c);
    std::vector<std::uint8_t> checked = ChecksumInput(lowerPrefix, values);
    const bool valid = Polymod(checked) == 1;
    Wipe(checked);
    if (!valid) {
        Wipe(values);
        return why = "invalid checksum", false;
    }
    values.resize(values.size() - kChecksumLength);
    Decoded decoded{std::string(prefix), {}};
    decoded.data.reserve(values.size() * 5 / 8);
    const bool whole = Regroup(values, 5, 8, false, decoded.data);
    Wipe(values);
    if (!whole) {
        Wipe(decoded.data);
        return why = "invalid data padding", false;
    }
    out = std::move(decoded);
    return true;
}

bool DecodeKey(std::string_view text, std::string_view prefix, std::size_t size, SecureBuffer& key,
               std::string& why) {
    Decoded decoded;
    if (!Decode(text, decoded, why)) return false;
    const bool right = decoded.prefix == prefix && decoded.data.size() == size;
    if (right) key = SecureBuffer::CopyOf(decoded.data);
    Wipe(decoded.data);
    if (!right) why = decoded.prefix != prefix ? "wrong prefix" : "wrong key length";
    return right;
}

SecureBuffer EncodeSecret(std::string_view prefix, std::span<const unsigned char> secret) {
    std::string encoded = Upper(Encode(prefix, secret));
    SecureBuffer out = SecureBuffer::CopyOf(
        {reinterpret_cast<const unsigned char*>(encoded.data()), encoded.size()});
    sodium_memzero(encoded.data(), encoded.size());
    return out;
}

}  // namespace tavrin::age::bech32

namespace tavrin::age {

std::string Bech32Prefix(std::string_view text) {
    const std::size_t separator = text.rfind('1');
    if (separator == std::string_view::npos) return {};
    std::string prefix(text.substr(0, separator));
    for (char& c : prefix) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return prefix;
}

}  // namespace tavrin::age
