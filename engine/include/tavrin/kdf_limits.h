// The key derivations' defaults and limits, in one place: the scrypt work
// factor (log2 N) of age files, and the memory every derivation of the process
// may hold at once. The engine, its settings and the program's settings file
// all take them from here.
#pragma once

#include <cstdint>

namespace tavrin {

// New age files: 2^18 (256 MiB, under a second), age's own default.
inline constexpr int kDefaultScryptWorkFactor = 18;
// The lowest work factor written into new files; lower ones are refused.
inline constexpr int kMinScryptWorkFactor = 10;
// The highest work factor written into new files, and the default highest one
// accepted when decrypting (2^22: 4 GiB and many seconds per attempt).
inline constexpr int kMaxScryptWorkFactor = 22;

// The memory-hard table of scrypt with r = 8 (age's): 128 * r * 2^workFactor
// bytes; the largest count there is when that does not fit in 64 bits.
constexpr std::uint64_t ScryptTableBytes(int workFactor) {
    return workFactor < 54 ? std::uint64_t{128 * 8} << workFactor : ~std::uint64_t{0};
}

// Every key derivation of the process (scrypt for files, Argon2id for tokens)
// counts its table against one budget: a derivation waits while the others
// leave no room, and one that could never fit is refused.
// The library's own, until a program sets one: one derivation at the highest
// work factor accepted (4 GiB), so that every accepted factor runs.
inline constexpr std::uint64_t kLibraryKdfMemoryBudget = ScryptTableBytes(kMaxScryptWorkFactor);
// The console engine's default (EngineSettings): four derivations at the
// default work factor, or one at 2^20.
inline constexpr std::uint64_t kDefaultKdfMemoryBudget = std::uint64_t{1} << 30;
// The smallest budget a program may set: one token key (Argon2id, 64 MiB).
inline constexpr std::uint64_t kMinKdfMemoryBudget = std::uint64_t{64} << 20;

}  // namespace tavrin
