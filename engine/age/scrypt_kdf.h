// scrypt (RFC 7914): PBKDF2-HMAC-SHA256 (libsodium's HMAC) around our own
// ROMix. The table lives in memory of its own, on huge pages where the system
// grants them, faulted in before the first pass, and wiped before it is
// returned; Salsa20/8 works on four words at a time in SSE2 registers, with
// AVX-512's rotates where the processor has them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include <tavrin/engine_status.h>

namespace tavrin::age {

struct ScryptParameters {
    std::uint64_t n = 0;  // a power of two from 2
    std::uint32_t r = 8;
    std::uint32_t p = 1;
};

// Whether the parameters are ones scrypt is defined for here: N a power of
// two from 2, r and p from 1 with r * p < 2^30, a table that fits in memory.
bool ScryptParametersValid(const ScryptParameters& parameters);

// Which SMix build runs: the fastest this processor has, or the SSE2 one that
// runs everywhere (so tests can check both here).
enum class SMixBuild { Fastest, Sse2 };

// Derives `out` (1 byte or more). BadArgument for invalid parameters,
// OutOfMemory when the table cannot be had. The caller holds the table's
// memory in the KDF budget.
EngineStatus Scrypt(std::span<const unsigned char> passphrase, std::span<const unsigned char> salt,
                    const ScryptParameters& parameters, std::span<unsigned char> out,
                    SMixBuild build = SMixBuild::Fastest);

// The Salsa20/8 core on sixteen little-endian words (RFC 7914, section 3).
void Salsa20_8Core(const std::uint32_t in[16], std::uint32_t out[16]);

}  // namespace tavrin::age
