#include "age/base64_avx512.h"

#include <immintrin.h>

#include <array>
#include <cstdint>

#include "age/base64_lines.h"

namespace tavrin::age::base64::avx512 {
namespace {

constexpr unsigned char kForeign = 0x80;
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The 6-bit value of every 7-bit character, kForeign for those outside the
// alphabet (characters from 0x80 on are refused apart).
struct ValueTable {
    std::array<unsigned char, 128> values{};
    constexpr ValueTable() {
        for (auto& v : values) v = kForeign;
        for (unsigned i = 0; i < 64; ++i) values[static_cast<unsigned char>(kAlphabet[i])] = i;
    }
};
constexpr ValueTable kValues{};

// Byte i of the 48 a line decodes to sits at byte 2 - i % 3 of the 32-bit
// group i / 3, once each group holds its four values' 24 bits.
struct PackOrder {
    std::array<unsigned char, 64> order{};
    constexpr PackOrder() {
        for (unsigned i = 0; i < 64; ++i) {
            order[i] = i < kLineBytes ? static_cast<unsigned char>(4 * (i / 3) + 2 - i % 3) : 0;
        }
    }
};
constexpr PackOrder kPack{};

// Group g of a line's 16 takes its 3 bytes (a, b, c) as b, a, c, b, so that
// its 32 bits hold the four 6-bit values at bits 10, 4, 22 and 16.
struct SpreadOrder {
    std::array<unsigned char, 64> order{};
    constexpr SpreadOrder() {
        for (unsigned g = 0; g < 16; ++g) {
            order[4 * g] = static_cast<unsigned char>(3 * g + 1);
            order[4 * g + 1] = static_cast<unsigned char>(3 * g);
            order[4 * g + 2] = static_cast<unsigned char>(3 * g + 2);
            order[4 * g + 3] = static_cast<unsigned char>(3 * g + 1);
        }
    }
};
constexpr SpreadOrder kSpread{};

// Where each output character's 6 bits start in its 64-bit word (two groups).
constexpr std::uint64_t kShifts = 10 | 4ull << 8 | 22ull << 16 | 16ull << 24 | 42ull << 32 |
                                  36ull << 40 | 54ull << 48 | 48ull << 56;

// The 48 bytes of one line of 64 characters, or false when a character is
// outside the alphabet.
bool DecodeLine(const unsigned char* line, unsigned char* out, __m512i low, __m512i high,
                __m512i pack) {
    const __m512i chars = _mm512_loadu_si512(line);
    const __m512i values = _mm512_permutex2var_epi8(low, chars, high);
    if (_mm512_movepi8_mask(_mm512_or_si512(values, chars)) != 0) return false;
    const __m512i pairs = _mm512_maddubs_epi16(values, _mm512_set1_epi32(0x01400140));
    const __m512i groups = _mm512_madd_epi16(pairs, _mm512_set1_epi32(0x00011000));
    const __mmask64 first48 = (std::uint64_t{1} << kLineBytes) - 1;
    const __m512i bytes = _mm512_maskz_permutexvar_epi8(first48, pack, groups);
    _mm512_mask_storeu_epi8(out, first48, bytes);
    return true;
}

}  // namespace

void EncodeLinesOf48(const unsigned char* data, std::size_t lines, char* text) {
    const __mmask64 first48 = (std::uint64_t{1} << kLineBytes) - 1;
    const __m512i spread = _mm512_loadu_si512(kSpread.order.data());
    const __m512i shifts = _mm512_set1_epi64(static_cast<long long>(kShifts));
    const __m512i alphabet = _mm512_loadu_si512(kAlphabet);
    for (std::size_t i = 0; i < lines; ++i, data += kLineBytes, text += kLineColumns + 1) {
        const __m512i bytes = _mm512_maskz_loadu_epi8(first48, data);
        const __m512i groups = _mm512_maskz_permutexvar_epi8(~__mmask64{0}, spread, bytes);
        const __m512i values = _mm512_maskz_multishift_epi64_epi8(~__mmask64{0}, shifts, groups);
        // The permutation looks at each value's low 6 bits only.
        _mm512_storeu_si512(text, _mm512_maskz_permutexvar_epi8(~__mmask64{0}, values, alphabet));
        text[kLineColumns] = '\n';
    }
}

std::size_t DecodeLinesOf64(const unsigned char* text, std::size_t length, std::size_t most,
                            unsigned char* out, std::size_t& taken) {
    const __m512i low = _mm512_loadu_si512(kValues.values.data());
    const __m512i high = _mm512_loadu_si512(kValues.values.data() + 64);
    const __m512i pack = _mm512_loadu_si512(kPack.order.data());
    return DecodeWholeLines(text, length, most, out, taken,
                            [&](const unsigned char* line, unsigned char* bytes) {
                                return DecodeLine(line, bytes, low, high, pack);
                            });
}

}  // namespace tavrin::age::base64::avx512
