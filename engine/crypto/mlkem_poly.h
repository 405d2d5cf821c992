// ML-KEM's polynomials of R_q = Z_q[X]/(X^256 + 1) and their NTT images
// (FIPS 203, sections 4.2.1 and 4.3): the number-theoretic transform and its
// inverse, products of NTT images, sums, and the byte and compression codecs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "crypto/mlkem_field.h"

namespace tavrin::crypto::mlkem {

using Poly = std::array<std::uint16_t, kN>;  // coefficients in [0, q)

// A sum of NTT-domain products kept unreduced: each product adds less than
// 2 q^2 to a coefficient, so up to 190 of them fit in 32 bits.
using WidePoly = std::array<std::uint32_t, kN>;

void Ntt(Poly& f);
void InverseNtt(Poly& f);
// h += f * g in the NTT domain (MultiplyNTTs), not reduced.
void MultiplyNttsAccumulate(const Poly& f, const Poly& g, WidePoly& h);
// out = h mod q.
void ReduceWide(const WidePoly& h, Poly& out);
void AddTo(Poly& f, const Poly& g);
void SubtractFrom(Poly& f, const Poly& g);

// ByteEncode_d / ByteDecode_d on 32 d bytes. ByteDecode_12 reduces modulo q.
template <int d>
void ByteEncode(const Poly& f, std::span<unsigned char, 32 * d> out);
template <int d>
void ByteDecode(std::span<const unsigned char, 32 * d> in, Poly& f);

// Whether ByteDecode_12 of `in` holds only coefficients below q (the
// encapsulation key's modulus check); reads public data only.
bool CoefficientsBelowQ(std::span<const unsigned char, 384> in);

template <int d>
void CompressPoly(Poly& f);
template <int d>
void DecompressPoly(Poly& f);

}  // namespace tavrin::crypto::mlkem
