// SMix with Salsa20/8 in general registers. One vector step of the SIMD
// builds is a chain of three instructions on four words; here each of the four
// quarter-rounds is its own chain of one-cycle instructions, and the processor
// runs the four side by side. The table and blocks keep the SIMD order, so the
// sixteen words are read from and written to their positions there. The loops
// over a block's words are unrolled whole so that the words stay in registers
// (at -O2 they would stay in memory), and this unit is built at -O3.
#include <bit>
#include <cstddef>
#include <cstdint>

#include "age/scrypt_smix.h"

namespace tavrin::age::smix {
namespace {

// Where word w of a block sits in SIMD order (position i holds word 5i mod 16).
constexpr std::size_t Position(std::size_t w) {
    return (13 * w) % 16;
}

// The eight rounds on x in place, each step of the four quarter-rounds
// written side by side so that the four chains interleave.
inline void Salsa20_8Rounds(std::uint32_t (&x)[16]) {
#define TAVRIN_STEP(to, a, b, bits) x[to] ^= std::rotl(x[a] + x[b], bits);
#define TAVRIN_HALF_ROUND(a0, b0, c0, d0, a1, b1, c1, d1, a2, b2, c2, d2, a3, b3, c3, d3) \
    TAVRIN_STEP(b0, a0, d0, 7)                                                            \
    TAVRIN_STEP(b1, a1, d1, 7)                                                            \
    TAVRIN_STEP(b2, a2, d2, 7)                                                            \
    TAVRIN_STEP(b3, a3, d3, 7)                                                            \
    TAVRIN_STEP(c0, b0, a0, 9)                                                            \
    TAVRIN_STEP(c1, b1, a1, 9)                                                            \
    TAVRIN_STEP(c2, b2, a2, 9)                                                            \
    TAVRIN_STEP(c3, b3, a3, 9)                                                            \
    TAVRIN_STEP(d0, c0, b0, 13)                                                           \
    TAVRIN_STEP(d1, c1, b1, 13)                                                           \
    TAVRIN_STEP(d2, c2, b2, 13)                                                           \
    TAVRIN_STEP(d3, c3, b3, 13)                                                           \
    TAVRIN_STEP(a0, d0, c0, 18)                                                           \
    TAVRIN_STEP(a1, d1, c1, 18)                                                           \
    TAVRIN_STEP(a2, d2, c2, 18)                                                           \
    TAVRIN_STEP(a3, d3, c3, 18)
#pragma GCC unroll 4
    for (int i = 0; i < 8; i += 2) {
        TAVRIN_HALF_ROUND(0, 4, 8, 12, 5, 9, 13, 1, 10, 14, 2, 6, 15, 3, 7, 11)  // columns
        TAVRIN_HALF_ROUND(0, 1, 2, 3, 5, 6, 7, 4, 10, 11, 8, 9, 15, 12, 13, 14)  // rows
    }
#undef TAVRIN_HALF_ROUND
#undef TAVRIN_STEP
}

struct ScalarMix {
    // out = BlockMix(in) or BlockMix(in ^ mix) over 2r blocks, as VectorMix.
    // The block being mixed stays in registers from one Salsa20/8 to the next;
    // in ^ mix is formed apart, so the chain from one to the next is an add
    // and an xor.
    template <bool kMix>
    static void BlockMix(const __m128i* inVectors, const __m128i* mixVectors, __m128i* outVectors,
                         std::uint32_t r) {
        const auto* in = reinterpret_cast<const std::uint32_t*>(inVectors);
        const auto* mix = reinterpret_cast<const std::uint32_t*>(mixVectors);
        auto* out = reinterpret_cast<std::uint32_t*>(outVectors);
        std::uint32_t x[16];
        const std::size_t last = (2 * std::size_t{r} - 1) * 16;
#pragma GCC unroll 16
        for (std::size_t w = 0; w < 16; ++w) {
            x[w] = in[last + Position(w)];
            if constexpr (kMix) x[w] ^= mix[last + Position(w)];
        }
        for (std::size_t i = 0; i < r; ++i) {
#pragma GCC unroll 2
            for (std::size_t half = 0; half < 2; ++half) {
                const std::size_t block = (2 * i + half) * 16;
                std::uint32_t t[16];
#pragma GCC unroll 16
                for (std::size_t w = 0; w < 16; ++w) {
                    std::uint32_t m = in[block + Position(w)];
                    if constexpr (kMix) m ^= mix[block + Position(w)];
                    x[w] ^= m;
                    t[w] = x[w];
                }
                Salsa20_8Rounds(t);
                std::uint32_t* to = out + (half * r + i) * 16;
#pragma GCC unroll 16
                for (std::size_t w = 0; w < 16; ++w) {
                    x[w] += t[w];
                    to[Position(w)] = x[w];
                }
            }
        }
    }
};

}  // namespace

void SMixScalar(__m128i* x, __m128i* y, __m128i* v, std::uint32_t r, std::uint64_t n) {
    SMix<ScalarMix>(x, y, v, r, n);
}

}  // namespace tavrin::age::smix
