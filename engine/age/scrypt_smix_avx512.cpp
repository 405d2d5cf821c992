// SMix with AVX-512's rotate (one instruction instead of two shifts and an
// or). Built with AVX-512 enabled; called only where the processor has it.
#include "age/scrypt_smix.h"

namespace tavrin::age::smix {
namespace {

struct Avx512 {
    template <int kBits>
    static __m128i Rotl(__m128i v) {
        return _mm_rol_epi32(v, kBits);
    }
};

}  // namespace

void SMixAvx512(__m128i* x, __m128i* y, __m128i* v, std::uint32_t r, std::uint64_t n) {
    SMix<VectorMix<Avx512>>(x, y, v, r, n);
}

}  // namespace tavrin::age::smix
