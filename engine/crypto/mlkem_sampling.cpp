/*
 * Fills polynomials from Keccak output. SampleNtt squeezes until enough candidates pass, and its
 * result already counts as NTT form; SampleNoise feeds a fixed-length Prf output to SampleCbd and
 * gives plain coefficients, which need Ntt before any NTT-domain product.
 */
#include "crypto/mlkem_sampling.h"

#include <array>

#include "crypto/keccak.h"
#include "crypto/wiped.h"

namespace tavrin::crypto::mlkem {

void SampleNtt(std::span<const unsigned char, kSeedBytes> rho, std::uint8_t j, std::uint8_t i,
               Poly& entry) {
    KeccakSponge xof = KeccakSponge::Shake128();
    xof.Absorb(rho);
    // j goes before i; swapping them would yield the transposed matrix.
    const unsigned char indices[2] = {j, i};
    xof.Absorb(indices);
    // A SHAKE128 block is 168 bytes: 56 triples of two 12-bit candidates.
    std::array<unsigned char, 168> block;
    std::size_t count = 0;
    // About 81% of candidates pass (3329 of 4096), some 91 per block, so three blocks usually
    // suffice.
    while (count < kN) {
        xof.SqueezeBlocks(block);
        for (std::size_t at = 0; at < block.size() && count < kN; at += 3) {
            const unsigned d1 = block[at] | (block[at + 1] & 0x0fu) << 8;
            const unsigned d2 = block[at + 1] >> 4 | unsigned{block[at + 2]} << 4;
            if (d1 < kQ) entry[count++] = static_cast<std::uint16_t>(d1);
            // d1 may just have filled the last slot, hence the second count check.
            if (d2 < kQ && count < kN) entry[count++] = static_cast<std::uint16_t>(d2);
        }
    }
}

void Prf(std::span<const unsigned char, kSeedBytes> seed, std::uint8_t n,
         std::span<unsigned char, kPrfBytes> out) {
    KeccakSponge prf = KeccakSponge::Shake256();
    prf.Absorb(seed);
    const unsigned char counter[1] = {n};
    prf.Absorb(counter);
    prf.Squeeze(out);
}

void SampleCbd(std::span<const unsigned char, kPrfBytes> bytes, Poly& f) {
    for (std::size_t i = 0; i < kPrfBytes; ++i) {
        const unsigned byte = bytes[i];
        // Two coefficients a byte: four bits each, the first two added, the
        // last two subtracted.
        for (std::size_t half = 0; half < 2; ++half) {
            const unsigned bits = byte >> (4 * half);
            const unsigned x = (bits & 1) + ((bits >> 1) & 1);
            const unsigned y = ((bits >> 2) & 1) + ((bits >> 3) & 1);
            // Adding q first keeps the unsigned difference from wrapping: x = 0, y = 2 gives 3327,
            // and x = 2, y = 0 gives 3331, reduced to 2.
            f[2 * i + half] = static_cast<std::uint16_t>(SubtractQIfAbove(x + kQ - y));
        }
    }
}

void SampleNoise(std::span<const unsigned char, kSeedBytes> seed, std::uint8_t n, Poly& f) {
    // These bytes determine the noise, so they are wiped on return.
    Wiped<std::array<unsigned char, kPrfBytes>> bytes;
    Prf(seed, n, bytes);
    SampleCbd(bytes, f);
}

}  // namespace tavrin::crypto::mlkem
