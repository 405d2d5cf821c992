// scrypt's SMix (ROMix with BlockMix over Salsa20/8, RFC 7914) on blocks kept
// in SIMD order: position i of each 64-byte block holds word 5i mod 16, so in
// vector registers its four rows are the Salsa20 diagonals and a round is four
// vector steps and three shuffles. ROMix is one template of the BlockMix it
// runs (`Mix`), built three ways: scalar (scrypt_smix_scalar.cpp), SSE2
// (age_scrypt.cpp) and AVX-512 (scrypt_smix_avx512.cpp). The two vector builds
// share `VectorMix`, which takes the 32-bit rotate from `Ops`. Everything here
// is a template, so no build's code can stand in for another's.
#pragma once

#include <immintrin.h>

#include <cstdint>
#include <cstring>
#include <utility>

namespace tavrin::age::smix {

template <class Ops>
inline void Salsa20_8(__m128i b[4]) {
    __m128i x0 = b[0], x1 = b[1], x2 = b[2], x3 = b[3];
    for (int i = 0; i < 8; i += 2) {
        // Columns.
        x1 = _mm_xor_si128(x1, Ops::template Rotl<7>(_mm_add_epi32(x0, x3)));
        x2 = _mm_xor_si128(x2, Ops::template Rotl<9>(_mm_add_epi32(x1, x0)));
        x3 = _mm_xor_si128(x3, Ops::template Rotl<13>(_mm_add_epi32(x2, x1)));
        x0 = _mm_xor_si128(x0, Ops::template Rotl<18>(_mm_add_epi32(x3, x2)));
        x1 = _mm_shuffle_epi32(x1, 0x93);
        x2 = _mm_shuffle_epi32(x2, 0x4E);
        x3 = _mm_shuffle_epi32(x3, 0x39);
        // Rows.
        x3 = _mm_xor_si128(x3, Ops::template Rotl<7>(_mm_add_epi32(x0, x1)));
        x2 = _mm_xor_si128(x2, Ops::template Rotl<9>(_mm_add_epi32(x3, x0)));
        x1 = _mm_xor_si128(x1, Ops::template Rotl<13>(_mm_add_epi32(x2, x3)));
        x0 = _mm_xor_si128(x0, Ops::template Rotl<18>(_mm_add_epi32(x1, x2)));
        x1 = _mm_shuffle_epi32(x1, 0x39);
        x2 = _mm_shuffle_epi32(x2, 0x4E);
        x3 = _mm_shuffle_epi32(x3, 0x93);
    }
    b[0] = _mm_add_epi32(b[0], x0);
    b[1] = _mm_add_epi32(b[1], x1);
    b[2] = _mm_add_epi32(b[2], x2);
    b[3] = _mm_add_epi32(b[3], x3);
}

// BlockMix in vector registers, a 64-byte block in four of them.
template <class Ops>
struct VectorMix {
    // x ^= a (^ b): one 64-byte block.
    static void XorBlock(__m128i x[4], const __m128i* a) {
        for (int k = 0; k < 4; ++k) x[k] = _mm_xor_si128(x[k], _mm_load_si128(a + k));
    }
    static void XorBlock(__m128i x[4], const __m128i* a, const __m128i* b) {
        for (int k = 0; k < 4; ++k) {
            x[k] = _mm_xor_si128(x[k], _mm_xor_si128(_mm_load_si128(a + k), _mm_load_si128(b + k)));
        }
    }

    // out = BlockMix(in) or BlockMix(in ^ mix) over 2r blocks; out must not
    // overlap either input. Even outputs go to the first half, odd to the second.
    template <bool kMix>
    static void BlockMix(const __m128i* in, const __m128i* mix, __m128i* out, std::uint32_t r) {
        __m128i x[4];
        const std::size_t last = (2 * std::size_t{r} - 1) * 4;
        for (int k = 0; k < 4; ++k) {
            x[k] = _mm_load_si128(in + last + k);
            if constexpr (kMix) x[k] = _mm_xor_si128(x[k], _mm_load_si128(mix + last + k));
        }
        for (std::size_t i = 0; i < r; ++i) {
            for (std::size_t half = 0; half < 2; ++half) {
                const std::size_t block = (2 * i + half) * 4;
                if constexpr (kMix) {
                    XorBlock(x, in + block, mix + block);
                } else {
                    XorBlock(x, in + block);
                }
                Salsa20_8<Ops>(x);
                __m128i* to = out + (half * r + i) * 4;
                for (int k = 0; k < 4; ++k) _mm_store_si128(to + k, x[k]);
            }
        }
    }
};

// The first word of the last block (at position 0 of its SIMD order).
inline std::uint32_t Integerify(const __m128i* x, std::uint32_t r) {
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(x[(2 * std::size_t{r} - 1) * 4]));
}

// ROMix of one 128r-byte block `x` (SIMD order) in place, with the table `v`
// (n * 128r bytes) and the scratch block `y`; all 16-byte aligned.
template <class Mix>
void SMix(__m128i* x, __m128i* y, __m128i* v, std::uint32_t r, std::uint64_t n) {
    const std::size_t stride = 8 * std::size_t{r};  // vectors per 128r bytes
    std::memcpy(v, x, stride * sizeof(__m128i));
    for (std::uint64_t i = 0; i + 1 < n; ++i) {
        Mix::template BlockMix<false>(v + i * stride, nullptr, v + (i + 1) * stride, r);
    }
    Mix::template BlockMix<false>(v + (n - 1) * stride, nullptr, x, r);
    __m128i* current = x;
    __m128i* next = y;
    for (std::uint64_t i = 0; i < n; ++i) {
        const __m128i* row = v + (Integerify(current, r) & (n - 1)) * stride;
        // Ask for the whole row at once: BlockMix reads its last block first.
        for (std::size_t line = 0; line < stride; line += 4) {
            _mm_prefetch(reinterpret_cast<const char*>(row + line), _MM_HINT_T0);
        }
        Mix::template BlockMix<true>(current, row, next, r);
        std::swap(current, next);
    }
    if (current != x) std::memcpy(x, current, stride * sizeof(__m128i));
}

// The scalar build: Salsa20/8 on sixteen words in general registers, whose
// four quarter-rounds run side by side (faster where vector instructions take
// longer than scalar ones).
void SMixScalar(__m128i* x, __m128i* y, __m128i* v, std::uint32_t r, std::uint64_t n);

// The AVX-512 build, compiled with AVX-512 enabled in a unit of its own;
// called only where the processor has AVX-512F and AVX-512VL.
void SMixAvx512(__m128i* x, __m128i* y, __m128i* v, std::uint32_t r, std::uint64_t n);

}  // namespace tavrin::age::smix
