// Arithmetic modulo ML-KEM's prime q = 3329 without data-dependent branches:
// coefficients are kept in [0, q), reductions are Barrett's with a masked
// final subtraction, and Compress divides by q the same way.
#pragma once

#include <cstdint>

namespace tavrin::crypto::mlkem {

inline constexpr std::uint32_t kQ = 3329;
inline constexpr int kN = 256;

// floor(2^32 / q): floor(x * kBarrett / 2^32) falls short of floor(x / q) by
// at most one for every x below 2^32.
inline constexpr std::uint64_t kBarrett = (std::uint64_t{1} << 32) / kQ;

// x - q when x >= q, for x < 2q.
constexpr std::uint32_t SubtractQIfAbove(std::uint32_t x) {
    const std::uint32_t t = x - kQ;
    return t + (kQ & (0u - (t >> 31)));
}

struct QuotientRemainder {
    std::uint32_t quotient;
    std::uint32_t remainder;
};

// floor(x / q) and x mod q for x < 2^32.
constexpr QuotientRemainder DivideByQ(std::uint32_t x) {
    std::uint32_t quotient = static_cast<std::uint32_t>((x * kBarrett) >> 32);
    const std::uint32_t remainder = x - quotient * kQ;  // in [0, 2q)
    const std::uint32_t t = remainder - kQ;
    const std::uint32_t below = t >> 31;  // 1 when remainder < q
    quotient += 1 - below;
    return {quotient, t + (kQ & (0u - below))};
}

constexpr std::uint16_t Reduce(std::uint32_t x) {
    return static_cast<std::uint16_t>(DivideByQ(x).remainder);
}

constexpr std::uint16_t Add(std::uint16_t a, std::uint16_t b) {
    return static_cast<std::uint16_t>(SubtractQIfAbove(std::uint32_t{a} + b));
}

constexpr std::uint16_t Subtract(std::uint16_t a, std::uint16_t b) {
    return static_cast<std::uint16_t>(SubtractQIfAbove(std::uint32_t{a} + kQ - b));
}

constexpr std::uint16_t Multiply(std::uint16_t a, std::uint16_t b) {
    return Reduce(std::uint32_t{a} * b);
}

// Multiplication by a constant c < q with its Shoup factor floor(c 2^16 / q)
// precomputed: for b < 2^16, floor(b * shoup / 2^16) falls short of
// floor(b c / q) by at most one, so 32-bit products suffice.
constexpr std::uint16_t ShoupFactor(std::uint16_t c) {
    return static_cast<std::uint16_t>((std::uint32_t{c} << 16) / kQ);
}

constexpr std::uint16_t MultiplyByConstant(std::uint16_t b, std::uint16_t c, std::uint16_t shoup) {
    const std::uint32_t estimate = (std::uint32_t{b} * shoup) >> 16;
    return static_cast<std::uint16_t>(SubtractQIfAbove(std::uint32_t{b} * c - estimate * kQ));
}

// Compress_d(x) = round(2^d x / q) mod 2^d; with q odd no value lies halfway,
// so it is floor((2^d x + (q - 1) / 2) / q).
template <int d>
constexpr std::uint16_t Compress(std::uint16_t x) {
    const std::uint32_t scaled = (std::uint32_t{x} << d) + (kQ - 1) / 2;
    return static_cast<std::uint16_t>(DivideByQ(scaled).quotient & ((1u << d) - 1));
}

// Decompress_d(y) = round(q y / 2^d).
template <int d>
constexpr std::uint16_t Decompress(std::uint16_t y) {
    return static_cast<std::uint16_t>((std::uint32_t{y} * kQ + (1u << (d - 1))) >> d);
}

}  // namespace tavrin::crypto::mlkem
