// Helpers for code that must not branch or index on secrets: an optimisation
// barrier, masks from comparisons, selection by mask, and the marking of
// values the algorithm publishes (for the constant-time check run under
// Valgrind's memcheck, where secrets are marked undefined).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#ifdef TAVRIN_CONSTANT_TIME_CHECK
#include <valgrind/memcheck.h>
#endif

namespace tavrin::crypto {

// Hides a value from the optimiser so that mask arithmetic is not turned
// back into a branch.
inline std::uint32_t ValueBarrier(std::uint32_t value) {
#if defined(__GNUC__) || defined(__clang__)
    __asm__("" : "+r"(value));
#endif
    return value;
}

// 0xff when the two byte strings are equal, 0 otherwise; reads every byte.
inline std::uint8_t EqualMask(std::span<const unsigned char> a, std::span<const unsigned char> b) {
    std::uint32_t difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) difference |= a[i] ^ b[i];
    // difference - 1 wraps to a set top bit only for 0.
    return static_cast<std::uint8_t>(0u - ((ValueBarrier(difference) - 1) >> 31));
}

// out = mask ? a : b, byte by byte, for a mask of 0xff or 0.
inline void SelectByMask(std::uint8_t mask, std::span<const unsigned char> a,
                         std::span<const unsigned char> b, std::span<unsigned char> out) {
    const auto keep = static_cast<unsigned char>(ValueBarrier(mask));
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<unsigned char>((a[i] & keep) | (b[i] & ~keep));
    }
}

// Bytes computed from secrets that the algorithm makes public (ML-KEM's
// matrix seed): defined again for the constant-time check, nothing otherwise.
inline void Declassify([[maybe_unused]] std::span<const unsigned char> bytes) {
#ifdef TAVRIN_CONSTANT_TIME_CHECK
    VALGRIND_MAKE_MEM_DEFINED(bytes.data(), bytes.size());
#endif
}

}  // namespace tavrin::crypto
