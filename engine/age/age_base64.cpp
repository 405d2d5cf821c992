#include "age/age_base64.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace tavrin::age::base64 {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint32_t kBad = 0xff000000u;

// Two output characters for every 12-bit value: two lookups per 3 input bytes.
struct PairTable {
    std::array<std::uint16_t, 4096> pairs{};
    constexpr PairTable() {
        for (unsigned v = 0; v < 4096; ++v) {
            const auto hi = static_cast<std::uint8_t>(kAlphabet[v >> 6]);
            const auto lo = static_cast<std::uint8_t>(kAlphabet[v & 63]);
            // Stored in memory order (first character first) for a 2-byte copy.
            pairs[v] = static_cast<std::uint16_t>(hi | (lo << 8));
        }
    }
};

// Four tables, each holding a character's 6 bits already shifted into place,
// or kBad for characters outside the alphabet (including '=').
struct DecodeTables {
    std::array<std::uint32_t, 256> t0{}, t1{}, t2{}, t3{};
    constexpr DecodeTables() {
        for (unsigned c = 0; c < 256; ++c) {
            t0[c] = t1[c] = t2[c] = t3[c] = kBad;
        }
        for (unsigned i = 0; i < 64; ++i) {
            const auto c = static_cast<std::uint8_t>(kAlphabet[i]);
            t0[c] = i << 18;
            t1[c] = i << 12;
            t2[c] = i << 6;
            t3[c] = i;
        }
    }
};

constexpr DecodeTables kDecode{};

// The same tables with each character's bits already placed where its three
// output bytes sit in memory on a little-endian machine, so a quad becomes
// one 4-byte store (the fourth byte is overwritten by the next quad).
struct StoreTables {
    std::array<std::uint32_t, 256> t0{}, t1{}, t2{}, t3{};
    constexpr StoreTables() {
        for (unsigned c = 0; c < 256; ++c) {
            t0[c] = t1[c] = t2[c] = t3[c] = kBad;
        }
        for (unsigned i = 0; i < 64; ++i) {
            const auto c = static_cast<std::uint8_t>(kAlphabet[i]);
            t0[c] = i << 2;
            t1[c] = (i >> 4) | ((i & 0x0f) << 12);
            t2[c] = ((i >> 2) << 8) | ((i & 0x03) << 22);
            t3[c] = i << 16;
        }
    }
};

constexpr StoreTables kStore{};
constexpr PairTable kPairs{};

inline void StorePair(char* out, unsigned v) {
    std::memcpy(out, &kPairs.pairs[v], 2);
}

// The pair and store tables are laid out for little-endian machines; others
// take the character-by-character loops.
constexpr bool kLittleEndian = std::endian::native == std::endian::little;

}  // namespace

std::size_t EncodedSize(std::size_t n, Padding padding) {
    const std::size_t full = (n / 3) * 4;
    const std::size_t rest = n % 3;
    if (rest == 0) return full;
    return full + (padding == Padding::Required ? 4 : rest + 1);
}

void Encode(const unsigned char* in, std::size_t n, char* out, Padding padding) {
    constexpr bool fast = kLittleEndian;
    std::size_t i = 0;
    if (fast) {
        for (; i + 3 <= n; i += 3, out += 4) {
            const unsigned v = (unsigned{in[i]} << 16) | (unsigned{in[i + 1]} << 8) | in[i + 2];
            StorePair(out, v >> 12);
            StorePair(out + 2, v & 0xfff);
        }
    } else {
        for (; i + 3 <= n; i += 3, out += 4) {
            const unsigned v = (unsigned{in[i]} << 16) | (unsigned{in[i + 1]} << 8) | in[i + 2];
            out[0] = kAlphabet[v >> 18];
            out[1] = kAlphabet[(v >> 12) & 63];
            out[2] = kAlphabet[(v >> 6) & 63];
            out[3] = kAlphabet[v & 63];
        }
    }
    const std::size_t rest = n - i;
    if (rest == 0) return;
    unsigned v = unsigned{in[i]} << 16;
    if (rest == 2) v |= unsigned{in[i + 1]} << 8;
    out[0] = kAlphabet[v >> 18];
    out[1] = kAlphabet[(v >> 12) & 63];
    if (rest == 2) {
        out[2] = kAlphabet[(v >> 6) & 63];
        if (padding == Padding::Required) out[3] = '=';
    } else if (padding == Padding::Required) {
        out[2] = '=';
        out[3] = '=';
    }
}

std::string Encode(const unsigned char* in, std::size_t n, Padding padding) {
    std::string text(EncodedSize(n, padding), '\0');
    Encode(in, n, text.data(), padding);
    return text;
}

namespace {

// The length of the text without its padding, or nothing when its length or
// padding is wrong for `padding`.
std::optional<std::size_t> UnpaddedLength(const unsigned char* s, std::size_t len,
                                          Padding padding) {
    if (padding == Padding::Required) {
        if (len % 4 != 0) return std::nullopt;
        // Strip the padding of the last quad; what is left must be a valid
        // unpadded tail of 2 or 3 characters.
        if (len >= 4 && s[len - 1] == '=') len -= s[len - 2] == '=' ? 2 : 1;
        return len;
    }
    if (len % 4 == 1) return std::nullopt;
    return len;
}

}  // namespace

std::optional<std::size_t> Decode(std::string_view text, unsigned char* out, Padding padding) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::optional<std::size_t> unpadded = UnpaddedLength(s, text.size(), padding);
    if (!unpadded) return std::nullopt;
    const std::size_t len = *unpadded;

    const std::size_t quads = (len - (len % 4)) / 4;
    std::uint32_t bad = 0;
    unsigned char* o = out;
    std::size_t q = 0;
    constexpr bool fast = kLittleEndian;
    if (fast && quads > 1) {
        // All but the last quad: one store each, writing one byte ahead.
        for (; q + 1 < quads; ++q, s += 4, o += 3) {
            const std::uint32_t v =
                kStore.t0[s[0]] | kStore.t1[s[1]] | kStore.t2[s[2]] | kStore.t3[s[3]];
            bad |= v;
            std::memcpy(o, &v, 4);
        }
    }
    for (; q < quads; ++q, s += 4, o += 3) {
        const std::uint32_t v =
            kDecode.t0[s[0]] | kDecode.t1[s[1]] | kDecode.t2[s[2]] | kDecode.t3[s[3]];
        bad |= v;
        o[0] = static_cast<unsigned char>(v >> 16);
        o[1] = static_cast<unsigned char>(v >> 8);
        o[2] = static_cast<unsigned char>(v);
    }
    if (len % 4 == 2) {
        const std::uint32_t v = kDecode.t0[s[0]] | kDecode.t1[s[1]];
        bad |= v | ((v & 0xffff) ? kBad : 0);  // 4 unused bits must be zero
        *o++ = static_cast<unsigned char>(v >> 16);
    } else if (len % 4 == 3) {
        const std::uint32_t v = kDecode.t0[s[0]] | kDecode.t1[s[1]] | kDecode.t2[s[2]];
        bad |= v | ((v & 0xff) ? kBad : 0);  // 2 unused bits must be zero
        o[0] = static_cast<unsigned char>(v >> 16);
        o[1] = static_cast<unsigned char>(v >> 8);
        o += 2;
    }
    if (bad & kBad) return std::nullopt;
    return static_cast<std::size_t>(o - out);
}

}  // namespace tavrin::age::base64
