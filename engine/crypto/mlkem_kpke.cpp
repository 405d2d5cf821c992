/*
 * Encrypts a 32-byte message under a module-lattice key, with all randomness passed in as seeds,
 * so equal inputs give equal outputs. Products are taken in the NTT domain: the matrix is sampled
 * there directly, and both keys store their vectors in that form, so they are decoded without a
 * transform. Noise, message and ciphertext polynomials live in the normal domain, and each
 * function converts between the two where a product needs it.
 */
#include "crypto/mlkem_kpke.h"

#include "crypto/constant_time.h"
#include "crypto/keccak.h"
#include "crypto/wiped.h"

namespace tavrin::crypto::mlkem {
namespace {

template <std::size_t Size>
using Bytes = std::array<unsigned char, Size>;

std::span<const unsigned char, kPolyBytes> PolyBytes(std::span<const unsigned char, kVectorBytes> v,
                                                     std::size_t i) {
    return v.subspan(i * kPolyBytes).first<kPolyBytes>();
}

}  // namespace

// The column byte goes before the row byte: a[0][2] is sampled with 2, then 0. Swapping them would
// yield the transposed matrix and so different keys.
void GenerateMatrix(std::span<const unsigned char, kSeedBytes> rho, Matrix& a) {
    for (std::size_t i = 0; i < kK; ++i) {
        for (std::size_t j = 0; j < kK; ++j) {
            SampleNtt(rho, static_cast<std::uint8_t>(j), static_cast<std::uint8_t>(i), a[i][j]);
        }
    }
}

// Each polynomial gets its own counter byte, so one seed can serve several vectors: first = 0 uses
// 0 to 2, first = kK uses 3 to 5, and PkeEncrypt takes 6 for e2.
void SampleNoiseVector(std::span<const unsigned char, kSeedBytes> seed, std::uint8_t first,
                       PolyVec& v) {
    for (std::size_t i = 0; i < kK; ++i) {
        SampleNoise(seed, static_cast<std::uint8_t>(first + i), v[i]);
    }
}

void NttVector(PolyVec& v) {
    for (Poly& f : v) Ntt(f);
}

// Products of a row are summed unreduced and reduced once at its end. out must not be v, since
// out[i] is written while later rows still read all of v.
void MultiplyMatrixVector(const Matrix& a, const PolyVec& v, bool transposed, PolyVec& out) {
    for (std::size_t i = 0; i < kK; ++i) {
        Wiped<WidePoly> sum;
        for (std::size_t j = 0; j < kK; ++j) {
            MultiplyNttsAccumulate(transposed ? a[j][i] : a[i][j], v[j], sum);
        }
        ReduceWide(sum, out[i]);
    }
}

void InnerProduct(const PolyVec& u, const PolyVec& v, Poly& out) {
    Wiped<WidePoly> sum;
    for (std::size_t i = 0; i < kK; ++i) MultiplyNttsAccumulate(u[i], v[i], sum);
    ReduceWide(sum, out);
}

void EncodeVector(const PolyVec& v, std::span<unsigned char, kVectorBytes> out) {
    // 256 coefficients of 12 bits fill the 384 bytes of each slice.
    for (std::size_t i = 0; i < kK; ++i) {
        ByteEncode<12>(v[i], out.subspan(i * kPolyBytes).first<kPolyBytes>());
    }
}

void DecodeVector(std::span<const unsigned char, kVectorBytes> in, PolyVec& v) {
    for (std::size_t i = 0; i < kK; ++i) ByteDecode<12>(PolyBytes(in, i), v[i]);
}

void PkeKeyGen(std::span<const unsigned char, kSeedBytes> d, SeedHash seed_hash,
               std::span<unsigned char, kPkeEncryptionKeyBytes> ek,
               std::span<unsigned char, kPkeDecryptionKeyBytes> dk) {
    // (rho, sigma) = G(d || k)
    Wiped<Bytes<64>> rho_sigma;
    KeccakSponge g = KeccakSponge::Sha3_512();
    g.Absorb(d);
    const unsigned char k[1] = {kK};
    // The byte k = 3 separates the two seed hashes; leaving it out changes both rho and sigma.
    if (seed_hash == SeedHash::DAndK) g.Absorb(k);
    g.Squeeze(rho_sigma);
    const auto rho = std::span<const unsigned char, 64>(rho_sigma).first<kSeedBytes>();
    const auto sigma = std::span<const unsigned char, 64>(rho_sigma).last<kSeedBytes>();
    Declassify(rho);  // the matrix seed is part of the public key

    Matrix a;
    GenerateMatrix(rho, a);
    Wiped<PolyVec> s, e;
    SampleNoiseVector(sigma, 0, s);
    SampleNoiseVector(sigma, kK, e);
    NttVector(s);
    NttVector(e);
    PolyVec t;
    MultiplyMatrixVector(a, s, false, t);
    // e was transformed too, so the sum stays in the NTT domain, the form in which t and s are
    // encoded.
    for (std::size_t i = 0; i < kK; ++i) AddTo(t[i], e[i]);

    EncodeVector(t, ek.first<kVectorBytes>());
    std::copy(rho.begin(), rho.end(), ek.begin() + kVectorBytes);
    EncodeVector(s, dk);
}

void PkeEncrypt(std::span<const unsigned char, kPkeEncryptionKeyBytes> ek,
                std::span<const unsigned char, kMessageBytes> m,
                std::span<const unsigned char, kSeedBytes> r,
                std::span<unsigned char, kCiphertextBytes> c) {
    PolyVec t;
    DecodeVector(ek.first<kVectorBytes>(), t);
    Matrix a;
    GenerateMatrix(ek.subspan<kVectorBytes>(), a);

    Wiped<PolyVec> y, e1, u;
    Wiped<Poly> e2, mu, v;
    SampleNoiseVector(r, 0, y);
    SampleNoiseVector(r, kK, e1);
    SampleNoise(r, 2 * kK, e2);
    NttVector(y);

    // u = NTT^-1(A^T y) + e1
    MultiplyMatrixVector(a, y, true, u);
    for (std::size_t i = 0; i < kK; ++i) {
        // The inverse comes before the addition because e1 was never transformed.
        InverseNtt(u[i]);
        AddTo(u[i], e1[i]);
    }
    // v = NTT^-1(t^T y) + e2 + Decompress_1(m)
    InnerProduct(t, y, v);
    InverseNtt(v);
    AddTo(v, e2);
    ByteDecode<1>(m, mu);
    // Spreads the message bits far apart: 0 stays 0 and 1 becomes (3329 + 1) / 2 = 1665.
    DecompressPoly<1>(mu);
    AddTo(v, mu);

    // Each u[i] takes 320 bytes, at offsets 0, 320 and 640; v follows at 960 with 128 bytes.
    for (std::size_t i = 0; i < kK; ++i) {
        CompressPoly<kDu>(u[i]);
        ByteEncode<kDu>(u[i], c.subspan(i * 32 * kDu).first<32 * kDu>());
    }
    CompressPoly<kDv>(v);
    ByteEncode<kDv>(v, c.subspan<kU>());
}

void PkeDecrypt(std::span<const unsigned char, kPkeDecryptionKeyBytes> dk,
                std::span<const unsigned char, kCiphertextBytes> c,
                std::span<unsigned char, kMessageBytes> m) {
    PolyVec u;
    for (std::size_t i = 0; i < kK; ++i) {
        ByteDecode<kDu>(c.subspan(i * 32 * kDu).first<32 * kDu>(), u[i]);
        DecompressPoly<kDu>(u[i]);
    }
    Wiped<Poly> v;  // becomes the secret w
    ByteDecode<kDv>(c.subspan<kU>(), v);
    DecompressPoly<kDv>(v);

    // w = v - NTT^-1(s^T NTT(u))
    Wiped<PolyVec> s;
    DecodeVector(dk, s);
    // u arrives in the normal domain and needs the transform; s was stored already transformed.
    NttVector(u);
    Wiped<Poly> w;
    InnerProduct(s, u, w);
    InverseNtt(w);
    SubtractFrom(v, w);
    // Rounds the leftover noise away: coefficients from 833 to 2496 give bit 1, those nearer 0 or
    // q give 0.
    CompressPoly<1>(v);
    ByteEncode<1>(v, m);
}

}  // namespace tavrin::crypto::mlkem
