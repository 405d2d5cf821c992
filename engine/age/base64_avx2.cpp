#include "age/base64_avx2.h"

#include <immintrin.h>

#include "age/base64_lines.h"

namespace tavrin::age::base64::avx2 {
namespace {

// Each 4-byte group gets the 3 input bytes (a, b, c) it encodes as b, a, c, b:
// its two 16-bit halves are then a:b and b:c, where the four 6-bit values sit
// at bits 15..10 and 9..4 of the first and 11..6 and 5..0 of the second. The
// low lane takes bytes 0..11 of its load, the high lane bytes 4..15 of its
// own (loaded from byte 8, so that nothing past the block is read).
__m256i SpreadTriples(const unsigned char* in) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8));
    const __m256i both = _mm256_set_m128i(high, low);
    const __m256i order = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10,  //
                                           5, 4, 6, 5, 8, 7, 9, 8, 11, 10, 12, 11, 14, 13, 15, 14);
    return _mm256_shuffle_epi8(both, order);
}

// The four 6-bit values of every group, one a byte, in output order: the
// first and third moved down by a high multiply, the second and fourth up by
// a low one.
__m256i SixBitValues(__m256i spread) {
    const __m256i downBits = _mm256_and_si256(spread, _mm256_set1_epi32(0x0fc0fc00));
    const __m256i down = _mm256_mulhi_epu16(downBits, _mm256_set1_epi32(0x04000040));
    const __m256i upBits = _mm256_and_si256(spread, _mm256_set1_epi32(0x003f03f0));
    const __m256i up = _mm256_mullo_epi16(upBits, _mm256_set1_epi32(0x01000010));
    return _mm256_or_si256(down, up);
}

// 0..25 -> 'A'.., 26..51 -> 'a'.., 52..61 -> '0'.., 62 -> '+', 63 -> '/'.
__m256i Characters(__m256i values) {
    __m256i offset = _mm256_set1_epi8('A');
    const auto above = [&](int v) { return _mm256_cmpgt_epi8(values, _mm256_set1_epi8(v)); };
    const auto equal = [&](int v) { return _mm256_cmpeq_epi8(values, _mm256_set1_epi8(v)); };
    offset = _mm256_blendv_epi8(offset, _mm256_set1_epi8('a' - 26), above(25));
    offset = _mm256_blendv_epi8(offset, _mm256_set1_epi8('0' - 52), above(51));
    offset = _mm256_blendv_epi8(offset, _mm256_set1_epi8('+' - 62), equal(62));
    offset = _mm256_blendv_epi8(offset, _mm256_set1_epi8('/' - 63), equal(63));
    return _mm256_add_epi8(values, offset);
}

// What each character adds to itself to become its 6-bit value, and whether
// every one of them is in the alphabet. Bytes from 0x80 on compare as
// negative and fall in no range.
__m256i Offsets(__m256i chars, bool& valid) {
    const auto within = [&](char first, char last) {
        return _mm256_and_si256(_mm256_cmpgt_epi8(chars, _mm256_set1_epi8(first - 1)),
                                _mm256_cmpgt_epi8(_mm256_set1_epi8(last + 1), chars));
    };
    const auto is = [&](char c) { return _mm256_cmpeq_epi8(chars, _mm256_set1_epi8(c)); };
    const __m256i upper = within('A', 'Z');
    const __m256i lower = within('a', 'z');
    const __m256i digit = within('0', '9');
    const __m256i plus = is('+');
    const __m256i slash = is('/');
    const __m256i any = _mm256_or_si256(_mm256_or_si256(upper, lower),
                                        _mm256_or_si256(_mm256_or_si256(digit, plus), slash));
    valid = _mm256_movemask_epi8(any) == -1;
    __m256i offset = _mm256_and_si256(upper, _mm256_set1_epi8(-'A'));
    offset = _mm256_or_si256(offset, _mm256_and_si256(lower, _mm256_set1_epi8(26 - 'a')));
    offset = _mm256_or_si256(offset, _mm256_and_si256(digit, _mm256_set1_epi8(52 - '0')));
    offset = _mm256_or_si256(offset, _mm256_and_si256(plus, _mm256_set1_epi8(62 - '+')));
    return _mm256_or_si256(offset, _mm256_and_si256(slash, _mm256_set1_epi8(63 - '/')));
}

// Four 6-bit values a, b, c, d a group become the 24 bits a:b:c:d, then the
// three bytes of every group side by side in the first 24 bytes.
__m256i PackedBytes(__m256i values) {
    const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
    const __m256i groups = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
    const __m256i order =
        _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,  //
                         2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    const __m256i lanes = _mm256_shuffle_epi8(groups, order);
    return _mm256_permutevar8x32_epi32(lanes, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
}

}  // namespace

std::size_t EncodeBlocks(const unsigned char* in, std::size_t n, char* out) {
    std::size_t done = 0;
    for (; done + kBlockBytes <= n; done += kBlockBytes, out += kBlockChars) {
        const __m256i chars = Characters(SixBitValues(SpreadTriples(in + done)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), chars);
    }
    return done;
}

void EncodeLinesOf48(const unsigned char* data, std::size_t lines, char* text) {
    for (std::size_t i = 0; i < lines; ++i, data += 2 * kBlockBytes, text += 2 * kBlockChars + 1) {
        EncodeBlocks(data, 2 * kBlockBytes, text);
        text[2 * kBlockChars] = '\n';
    }
}

std::size_t DecodeBlocks(const unsigned char* text, std::size_t length, unsigned char* out) {
    std::size_t done = 0;
    for (; done + kBlockChars <= length; done += kBlockChars, out += kBlockBytes) {
        const __m256i chars = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + done));
        bool valid = false;
        const __m256i offsets = Offsets(chars, valid);
        if (!valid) break;
        const __m256i bytes = PackedBytes(_mm256_add_epi8(chars, offsets));
        // Exactly 24 bytes: `out` may trail the text being read by a quarter.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(bytes));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm256_extracti128_si256(bytes, 1));
    }
    return done;
}

std::size_t DecodeLinesOf64(const unsigned char* text, std::size_t length, std::size_t most,
                            unsigned char* out, std::size_t& taken) {
    static_assert(kLineColumns == 2 * kBlockChars && kLineBytes == 2 * kBlockBytes);
    return DecodeWholeLines(text, length, most, out, taken,
                            [](const unsigned char* line, unsigned char* bytes) {
                                return DecodeBlocks(line, kLineColumns, bytes) == kLineColumns;
                            });
}

}  // namespace tavrin::age::base64::avx2
