// The two builds of SMix (scrypt_smix.h): scrypt (age_scrypt.cpp) picks one at run time.
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace tavrin::age::smix {

void SMixSse2(__m128i* x, __m128i* y, __m128i* v, std::uint32_t r, std::uint64_t n);
// Only where the processor has AVX-512F and AVX-512VL.
void SMixAvx512(__m128i* x, __m128i* y, __m128i* v, std::uint32_t r, std::uint64_t n);
// The Salsa20/8 core alone, in SIMD order, for the test vectors.
void Salsa20_8Sse2(__m128i b[4]);

}  // namespace tavrin::age::smix
