// The scrypt recipient stanza: "-> scrypt SALT WORKFACTOR" with the file key
// sealed by ChaCha20-Poly1305 under scrypt(passphrase, label + salt, 2^wf, 8, 1).
// Every scrypt run holds its table's memory in the process's KDF budget.
//
// The KDF itself, scrypt (RFC 7914): PBKDF2-HMAC-SHA256 (libsodium's HMAC)
// around our own ROMix. The table lives in memory of its own, on huge pages
// where the system grants them, faulted in before the first pass, and wiped
// before it is returned. ROMix is built three ways (scrypt_smix.h): Salsa20/8
// in general registers, or four words at a time in SSE2 registers, with
// AVX-512's rotates where the processor has them; the quickest on this
// processor runs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include <tavrin/kdf_limits.h>
#include "age/age_header.h"
#include "ground/secure_buffer.h"

namespace tavrin::age {

struct ScryptParameters {
    std::uint64_t n = 0;  // a power of two from 2
    std::uint32_t r = 8;
    std::uint32_t p = 1;
};

// Whether the parameters are ones scrypt is defined for here: N a power of
// two from 2, r and p from 1 with r * p < 2^30, a table that fits in memory.
bool ScryptParametersValid(const ScryptParameters& parameters);

// Which SMix build runs: Fastest is the one that was quickest in a short trial
// of each at first use in this process; the others are named for tests and
// benchmarks. All give the same bytes.
enum class SMixBuild { Fastest, Scalar, Sse2, Avx512 };

// Whether this processor can run the build (Avx512 needs AVX-512F and VL).
bool SMixBuildAvailable(SMixBuild build);

// The named build Fastest stands for here (Scalar, Sse2 or Avx512).
SMixBuild FastestSMixBuild();

// Derives `out` (1 byte or more). BadArgument for invalid parameters or a
// build this processor lacks, OutOfMemory when the table cannot be had. The
// caller holds the table's memory in the KDF budget.
EngineStatus Scrypt(std::span<const unsigned char> passphrase, std::span<const unsigned char> salt,
                    const ScryptParameters& parameters, std::span<unsigned char> out,
                    SMixBuild build = SMixBuild::Fastest);

// The Salsa20/8 core on sixteen little-endian words (RFC 7914, section 3).
void Salsa20_8Core(const std::uint32_t in[16], std::uint32_t out[16]);

// The stanza.
inline constexpr std::string_view kScryptLabel = "age-encryption.org/v1/scrypt";
inline constexpr std::size_t kScryptSaltSize = 16;
inline constexpr int kDefaultWorkFactor = kDefaultScryptWorkFactor;
inline constexpr int kDefaultMaxWorkFactor = kMaxScryptWorkFactor;
inline constexpr std::size_t kScryptBodySize = kFileKeySize + 16;
// The work factors a new file may be made with (2^10 to 2^22 iterations).
inline constexpr int kLowestNewFileWorkFactor = kMinScryptWorkFactor;
inline constexpr int kHighestNewFileWorkFactor = kMaxScryptWorkFactor;

struct ScryptStanza {
    std::array<unsigned char, kScryptSaltSize> salt{};
    int workFactor = 0;
    std::array<unsigned char, kScryptBodySize> body{};
};

// Strict reading of a stanza of type "scrypt": exactly two arguments, a
// canonical 16-byte salt, a plain decimal work factor from 1 (no sign, no
// leading zero), a 32-byte body. NotAgeFile when malformed, WorkFactorTooHigh
// above maxWorkFactor (out.workFactor then holds the file's factor, capped at a million).
EngineStatus ParseScryptStanza(const Stanza& stanza, int maxWorkFactor, ScryptStanza& out);

// Runs scrypt and opens the body. WrongPassphrase for a wrong passphrase,
// KdfOverBudget when the work factor's memory exceeds the whole KDF budget.
EngineStatus UnwrapScrypt(const ScryptStanza& stanza, std::span<const unsigned char> passphrase,
                          SecureBuffer& fileKey);

// Seals fileKey under a fresh stanza with the given salt and work factor.
EngineStatus WrapScrypt(std::span<const unsigned char> fileKey,
                        std::span<const unsigned char> passphrase, int workFactor,
                        std::span<const unsigned char, kScryptSaltSize> salt, Stanza& out);

// A passphrase as a recipient: one scrypt stanza at the given work factor,
// which must then be the file's only stanza.
class ScryptRecipient : public Recipient {
  public:
    // BadArgument for a work factor outside 10 to 22 (what new files may use).
    static EngineStatus Create(std::span<const unsigned char> passphrase, int workFactor,
                               std::unique_ptr<ScryptRecipient>& out);
    // Any factor from 1, unchecked against the new-file range: for the
    // benchmarks and tests that time everything but scrypt.
    ScryptRecipient(std::span<const unsigned char> passphrase, int workFactor);

    EngineStatus wrap(std::span<const unsigned char> fileKey, Stanza& out) const override;
    Stanza shape() const override;
    bool mustBeAlone() const override { return true; }
    int workFactor() const { return workFactor_; }

  private:
    SecureBuffer passphrase_;
    int workFactor_;
};

// A passphrase as an identity: opens the file's scrypt stanza when its work
// factor is at most maxWorkFactor (WorkFactorTooHigh otherwise, naming both).
class ScryptIdentity : public Identity {
  public:
    ScryptIdentity(std::span<const unsigned char> passphrase,
                   int maxWorkFactor = kDefaultMaxWorkFactor);
    EngineStatus unwrap(std::span<const Stanza> stanzas, SecureBuffer& fileKey,
                        UnwrapFailure& failure) const override;

  private:
    SecureBuffer passphrase_;
    int maxWorkFactor_;
};

}  // namespace tavrin::age
