// ML-KEM's sampling (FIPS 203, section 4.2.2): the matrix entries by
// rejection from SHAKE128 (SampleNTT, read as far as it needs), and the noise
// from the centered binomial distribution with eta = 2 over the PRF
// SHAKE256(s || N).
#pragma once

#include <cstdint>
#include <span>

#include "crypto/mlkem_poly.h"

namespace tavrin::crypto::mlkem {

inline constexpr std::size_t kSeedBytes = 32;
inline constexpr int kEta = 2;
inline constexpr std::size_t kPrfBytes = 64 * kEta;

// SampleNTT(rho || j || i): the matrix entry A[i][j] in the NTT domain. Its
// rejections depend on rho alone, which is public.
void SampleNtt(std::span<const unsigned char, kSeedBytes> rho, std::uint8_t j, std::uint8_t i,
               Poly& entry);

// PRF_eta(seed, n) = SHAKE256(seed || n), 64 eta bytes.
void Prf(std::span<const unsigned char, kSeedBytes> seed, std::uint8_t n,
         std::span<unsigned char, kPrfBytes> out);

// SamplePolyCBD_2 of 128 PRF bytes: each coefficient is (b0 + b1) - (b2 + b3)
// of four bits, mod q.
void SampleCbd(std::span<const unsigned char, kPrfBytes> bytes, Poly& f);

// SamplePolyCBD_2(PRF_2(seed, n)).
void SampleNoise(std::span<const unsigned char, kSeedBytes> seed, std::uint8_t n, Poly& f);

}  // namespace tavrin::crypto::mlkem
