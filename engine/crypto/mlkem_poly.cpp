/*
 * Carries polynomials into and out of NTT form, multiplies them there and packs them into bytes.
 * The factor tables are built at compile time, and the two transforms walk the same table in
 * opposite directions. A product runs Ntt on both factors, sums MultiplyNttsAccumulate into a
 * zeroed WidePoly, then calls ReduceWide and InverseNtt. For widths below 12, CompressPoly comes
 * before ByteEncode and DecompressPoly after ByteDecode.
 */
#include "crypto/mlkem_poly.h"

namespace tavrin::crypto::mlkem {
namespace {

constexpr std::uint16_t Power(std::uint32_t base, unsigned exponent) {
    std::uint32_t result = 1;
    for (unsigned i = 0; i < exponent; ++i) result = result * base % kQ;
    return static_cast<std::uint16_t>(result);
}

// Mirrors seven bits, so 1 becomes 64 and 3 becomes 96; the NTT visits its blocks in this order.
constexpr unsigned BitReverse7(unsigned i) {
    unsigned reversed = 0;
    for (int bit = 0; bit < 7; ++bit) reversed |= ((i >> bit) & 1) << (6 - bit);
    return reversed;
}

constexpr std::uint32_t kZeta = 17;  // a primitive 256th root of unity mod q

// zeta^BitRev7(i), the NTT's factors.
constexpr std::array<std::uint16_t, 128> MakeZetas() {
    std::array<std::uint16_t, 128> zetas{};
    for (unsigned i = 0; i < 128; ++i) zetas[i] = Power(kZeta, BitReverse7(i));
    return zetas;
}

// zeta^(2 BitRev7(i) + 1), the moduli X^2 - gamma of the base-case products.
constexpr std::array<std::uint16_t, 128> MakeGammas() {
    std::array<std::uint16_t, 128> gammas{};
    for (unsigned i = 0; i < 128; ++i) gammas[i] = Power(kZeta, 2 * BitReverse7(i) + 1);
    return gammas;
}

constexpr auto kZetas = MakeZetas();

// Each factor belongs to the constant at the same index; MultiplyByConstant must be given the two
// as a pair.
constexpr std::array<std::uint16_t, 128> MakeShoupFactors(const std::array<std::uint16_t, 128>& c) {
    std::array<std::uint16_t, 128> factors{};
    for (std::size_t i = 0; i < c.size(); ++i) factors[i] = ShoupFactor(c[i]);
    return factors;
}

constexpr auto kZetaShoups = MakeShoupFactors(kZetas);
constexpr auto kGammas = MakeGammas();
// 128 * 3303 = 422784 = 127 * 3329 + 1.
constexpr std::uint16_t kInverse128 = 3303;  // 128^-1 mod q
constexpr std::uint16_t kInverse128Shoup = ShoupFactor(kInverse128);

}  // namespace

void Ntt(Poly& f) {
    // Entry 0 is skipped: the seven layers take 1 + 2 + ... + 64 = 127 factors, one per block.
    // Halving stops at length 2 because q has no 512th root of unity, which leaves 128 remainders
    // of two coefficients each.
    std::size_t k = 1;
    for (std::size_t length = 128; length >= 2; length /= 2) {
        for (std::size_t start = 0; start < kN; start += 2 * length) {
            const std::uint16_t zeta = kZetas[k], shoup = kZetaShoups[k];
            ++k;
            for (std::size_t j = start; j < start + length; ++j) {
                const std::uint16_t t = MultiplyByConstant(f[j + length], zeta, shoup);
                // The upper half is written first, while f[j] still holds its old value.
                f[j + length] = Subtract(f[j], t);
                f[j] = Add(f[j], t);
            }
        }
    }
}

void InverseNtt(Poly& f) {
    // Undoes the layers last to first, so k runs down from 127 and ends at 0.
    std::size_t k = 127;
    for (std::size_t length = 2; length <= 128; length *= 2) {
        for (std::size_t start = 0; start < kN; start += 2 * length) {
            const std::uint16_t zeta = kZetas[k], shoup = kZetaShoups[k];
            --k;
            for (std::size_t j = start; j < start + length; ++j) {
                const std::uint16_t t = f[j];
                f[j] = Add(t, f[j + length]);
                // Upper minus lower, not the reverse: the swapped sign turns the forward table
                // into the inverse factors. In the last layer the inverse of 17^64 is 17^192 =
                // -17^64.
                f[j + length] = MultiplyByConstant(Subtract(f[j + length], t), zeta, shoup);
            }
        }
    }
    // Each of the seven layers doubled the values, so 2^7 is divided out at the end.
    for (std::uint16_t& coefficient : f) {
        coefficient = MultiplyByConstant(coefficient, kInverse128, kInverse128Shoup);
    }
}

// a1 * b1 is reduced before it meets gamma, since three factors below q can exceed 32 bits. The
// caller zeroes h before the first product.
void MultiplyNttsAccumulate(const Poly& f, const Poly& g, WidePoly& h) {
    for (std::size_t i = 0; i < 128; ++i) {
        const std::uint32_t a0 = f[2 * i], a1 = f[2 * i + 1];
        const std::uint32_t b0 = g[2 * i], b1 = g[2 * i + 1];
        // (a0 + a1 X)(b0 + b1 X) mod X^2 - gamma: each part below 2 q^2.
        h[2 * i] += a0 * b0 + std::uint32_t{Multiply(Reduce(a1 * b1), kGammas[i])};
        h[2 * i + 1] += a0 * b1 + a1 * b0;
    }
}

void ReduceWide(const WidePoly& h, Poly& out) {
    for (std::size_t i = 0; i < kN; ++i) out[i] = Reduce(h[i]);
}

void AddTo(Poly& f, const Poly& g) {
    for (std::size_t i = 0; i < kN; ++i) f[i] = Add(f[i], g[i]);
}

void SubtractFrom(Poly& f, const Poly& g) {
    for (std::size_t i = 0; i < kN; ++i) f[i] = Subtract(f[i], g[i]);
}

// Packs low bits first; a coefficient of 2^d or more would spill into its neighbour. With d = 12,
// 0xABC and 0x123 become BC 3A 12. At most 7 + 12 bits are pending, and 256 d bits fill the output
// exactly, so no flush is needed.
template <int d>
void ByteEncode(const Poly& f, std::span<unsigned char, 32 * d> out) {
    std::uint32_t pending = 0;
    int pending_bits = 0;
    std::size_t o = 0;
    for (std::size_t i = 0; i < kN; ++i) {
        pending |= std::uint32_t{f[i]} << pending_bits;
        pending_bits += d;
        while (pending_bits >= 8) {
            out[o++] = static_cast<unsigned char>(pending);
            pending >>= 8;
            pending_bits -= 8;
        }
    }
}

template <int d>
void ByteDecode(std::span<const unsigned char, 32 * d> in, Poly& f) {
    std::uint32_t pending = 0;
    int pending_bits = 0;
    std::size_t o = 0;
    for (std::size_t i = 0; i < kN; ++i) {
        // Refills only when short of d bits, so the last coefficient uses up the last byte and
        // nothing is read past it.
        while (pending_bits < d) {
            pending |= std::uint32_t{in[o++]} << pending_bits;
            pending_bits += 8;
        }
        const std::uint32_t value = pending & ((1u << d) - 1);
        pending >>= d;
        pending_bits -= d;
        if constexpr (d == 12) {
            // 12-bit values reach 4095 < 2q: one masked subtraction reduces them.
            f[i] = static_cast<std::uint16_t>(SubtractQIfAbove(value));
        } else {
            f[i] = static_cast<std::uint16_t>(value);
        }
    }
}

// Works on the raw bytes because ByteDecode<12> would silently turn 3329 into 0. The bytes 01 0D
// 00 give low = 0xD01 = 3329 and fail.
bool CoefficientsBelowQ(std::span<const unsigned char, 384> in) {
    for (std::size_t i = 0; i < 384; i += 3) {
        const unsigned low = in[i] | (in[i + 1] & 0x0fu) << 8;
        const unsigned high = in[i + 1] >> 4 | unsigned{in[i + 2]} << 4;
        if (low >= kQ || high >= kQ) return false;
    }
    return true;
}

// Leaves d-bit values, not residues mod q, so the result is for ByteEncode<d> and not for
// arithmetic.
template <int d>
void CompressPoly(Poly& f) {
    for (std::uint16_t& coefficient : f) coefficient = Compress<d>(coefficient);
}

template <int d>
void DecompressPoly(Poly& f) {
    for (std::uint16_t& coefficient : f) coefficient = Decompress<d>(coefficient);
}

// The widths ML-KEM-768 uses: 1 (messages), 4 (dv), 10 (du), 12 (keys).
template void ByteEncode<1>(const Poly&, std::span<unsigned char, 32>);
template void ByteEncode<4>(const Poly&, std::span<unsigned char, 128>);
template void ByteEncode<10>(const Poly&, std::span<unsigned char, 320>);
template void ByteEncode<12>(const Poly&, std::span<unsigned char, 384>);
template void ByteDecode<1>(std::span<const unsigned char, 32>, Poly&);
template void ByteDecode<4>(std::span<const unsigned char, 128>, Poly&);
template void ByteDecode<10>(std::span<const unsigned char, 320>, Poly&);
template void ByteDecode<12>(std::span<const unsigned char, 384>, Poly&);
// Width 12 has no compression, as it holds a coefficient whole. Another width needs its own
// instantiation here, since the template bodies are visible only in this source.
template void CompressPoly<1>(Poly&);
template void CompressPoly<4>(Poly&);
template void CompressPoly<10>(Poly&);
template void DecompressPoly<1>(Poly&);
template void DecompressPoly<4>(Poly&);
template void DecompressPoly<10>(Poly&);

}  // namespace tavrin::crypto::mlkem
