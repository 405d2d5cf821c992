// SMix with SSE2's shifts for the rotate: runs on every x86-64 processor.
#include "age/scrypt_smix.h"
#include "age/scrypt_smix_builds.h"

namespace tavrin::age::smix {
namespace {

struct Sse2 {
    template <int kBits>
    static __m128i Rotl(__m128i v) {
        return _mm_or_si128(_mm_slli_epi32(v, kBits), _mm_srli_epi32(v, 32 - kBits));
    }
};

}  // namespace

void SMixSse2(__m128i* x, __m128i* y, __m128i* v, std::uint32_t r, std::uint64_t n) {
    SMix<Sse2>(x, y, v, r, n);
}

void Salsa20_8Sse2(__m128i b[4]) {
    Salsa20_8<Sse2>(b);
}

}  // namespace tavrin::age::smix
