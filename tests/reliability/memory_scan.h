// Looks for a secret anywhere in this process's memory. The secret is held
// only masked, so the scan never finds a plain copy the test itself made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::reliability {

// A random number of `digits` decimal digits, kept masked.
struct MaskedKey {
    static constexpr unsigned char kMask = 0x5A;
    explicit MaskedKey(std::size_t digits);
    // The digits as UTF-16 text, for an engine argument.
    std::u16string Text() const;
    // Appends the plain digits to `out` (the caller wipes it).
    void AppendPlain(std::string& out) const;
    // Whether `bytes` holds the key as ASCII (step 1) or UTF-16LE (step 2) at `at`.
    bool At(const unsigned char* bytes, std::size_t size, std::size_t at, std::size_t step) const;
    bool In(std::u16string_view text) const;
    std::vector<unsigned char> masked;
};

struct MemoryHit {
    std::uintptr_t address;
    bool utf16;   // else ASCII
    bool locked;  // in libsodium's guarded memory: locked into RAM (or, under
                  // AddressSanitizer, between guard pages)
};

struct ScanResult {
    std::vector<MemoryHit> hits;
    std::uint64_t bytesScanned = 0;
    bool canaryFound = false;
    std::size_t Count(bool utf16) const;
    std::size_t Unlocked() const;
};

// Reads every mapping of this process through /proc/self/mem (which also
// reaches pages the process itself made inaccessible) and lists where the key
// appears. `canary` is a number the caller holds in plain memory, to show the
// scan sees it. The scan's own buffer is left out.
ScanResult ScanMemory(const MaskedKey& key, const MaskedKey& canary);

}  // namespace tavrin::reliability
