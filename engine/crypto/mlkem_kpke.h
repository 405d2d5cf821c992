// K-PKE, the public-key encryption under ML-KEM (FIPS 203, section 5), for
// k = 3 with du = 10 and dv = 4, and the vector and matrix steps it is made
// of.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "crypto/mlkem_poly.h"
#include "crypto/mlkem_sampling.h"

namespace tavrin::crypto::mlkem {

inline constexpr std::size_t kK = 3;
inline constexpr int kDu = 10;
inline constexpr int kDv = 4;
inline constexpr std::size_t kPolyBytes = 384;
inline constexpr std::size_t kVectorBytes = kK * kPolyBytes;                      // 1152
inline constexpr std::size_t kPkeEncryptionKeyBytes = kVectorBytes + kSeedBytes;  // 1184
inline constexpr std::size_t kPkeDecryptionKeyBytes = kVectorBytes;               // 1152
inline constexpr std::size_t kU = kK * 32 * kDu;                                  // 960
inline constexpr std::size_t kCiphertextBytes = kU + 32 * kDv;                    // 1088
inline constexpr std::size_t kMessageBytes = 32;

using PolyVec = std::array<Poly, kK>;
using Matrix = std::array<PolyVec, kK>;  // [row i][column j]

// A[i][j] = SampleNTT(rho || j || i).
void GenerateMatrix(std::span<const unsigned char, kSeedBytes> rho, Matrix& a);
// Entry i of the vector is SamplePolyCBD_2(PRF(seed, first + i)).
void SampleNoiseVector(std::span<const unsigned char, kSeedBytes> seed, std::uint8_t first,
                       PolyVec& v);
void NttVector(PolyVec& v);
// out[i] = sum over j of A[i][j] * v[j] (or A[j][i] when transposed), in the
// NTT domain.
void MultiplyMatrixVector(const Matrix& a, const PolyVec& v, bool transposed, PolyVec& out);
// sum over i of u[i] * v[i], in the NTT domain.
void InnerProduct(const PolyVec& u, const PolyVec& v, Poly& out);
void EncodeVector(const PolyVec& v, std::span<unsigned char, kVectorBytes> out);
void DecodeVector(std::span<const unsigned char, kVectorBytes> in, PolyVec& v);

// What K-PKE.KeyGen hashes into (rho, sigma): FIPS 203 hashes d || k; its
// initial public draft (August 2023) hashed d alone, and vectors published
// for that draft need it. Nothing else of the draft differs.
enum class SeedHash { DAndK, DAlone };

// K-PKE.KeyGen(d): ek = ByteEncode_12(t) || rho, dk = ByteEncode_12(NTT(s)).
void PkeKeyGen(std::span<const unsigned char, kSeedBytes> d, SeedHash seed_hash,
               std::span<unsigned char, kPkeEncryptionKeyBytes> ek,
               std::span<unsigned char, kPkeDecryptionKeyBytes> dk);
// K-PKE.Encrypt(ek, m, r) for an ek that passed the modulus check.
void PkeEncrypt(std::span<const unsigned char, kPkeEncryptionKeyBytes> ek,
                std::span<const unsigned char, kMessageBytes> m,
                std::span<const unsigned char, kSeedBytes> r,
                std::span<unsigned char, kCiphertextBytes> c);
// K-PKE.Decrypt(dk, c).
void PkeDecrypt(std::span<const unsigned char, kPkeDecryptionKeyBytes> dk,
                std::span<const unsigned char, kCiphertextBytes> c,
                std::span<unsigned char, kMessageBytes> m);

}  // namespace tavrin::crypto::mlkem
