/*
 * Derives a key in three stages: PBKDF2 stretches the passphrase and salt into p blocks, SMix
 * scrambles each block in place, and a second PBKDF2 takes the scrambled blocks as its salt to
 * make the output. The blocks go through SMix one after another, so a single table and a single
 * work buffer serve them all. Bytes are put in SIMD order just before SMix and back just after it.
 * Memory is obtained before any hashing, so running out leaves the output untouched.
 */
#include "age/scrypt_kdf.h"

#include <sodium.h>
#include <sys/mman.h>

#include <cstring>
#include <limits>
#include <new>

#include "age/scrypt_smix_builds.h"
#include "ground/secure_buffer.h"

namespace tavrin::age {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// The step for touching pages by hand; where pages are larger, each is still touched, only more
// than once.
constexpr std::size_t kPage = 4096;

// PBKDF2-HMAC-SHA256 with one iteration, as scrypt uses it: block i is
// HMAC(passphrase, salt || INT(i)).
void Pbkdf2Sha256(std::span<const unsigned char> passphrase, std::span<const unsigned char> salt,
                  std::span<unsigned char> out) {
    static const unsigned char kNoKey = 0;  // libsodium wants a pointer even for 0 bytes
    crypto_auth_hmacsha256_state keyed, block;
    crypto_auth_hmacsha256_init(&keyed, passphrase.empty() ? &kNoKey : passphrase.data(),
                                passphrase.size());
    // The state after passphrase and salt is the same for every block, so it is computed once and
    // copied. An 80-byte output takes blocks 1, 2 and 3, with 16 bytes used from the third.
    crypto_auth_hmacsha256_update(&keyed, salt.data(), salt.size());
    unsigned char digest[crypto_auth_hmacsha256_BYTES];
    for (std::size_t offset = 0, i = 1; offset < out.size(); offset += sizeof digest, ++i) {
        const unsigned char index[4] = {
            static_cast<unsigned char>(i >> 24), static_cast<unsigned char>(i >> 16),
            static_cast<unsigned char>(i >> 8), static_cast<unsigned char>(i)};
        block = keyed;
        crypto_auth_hmacsha256_update(&block, index, sizeof index);
        crypto_auth_hmacsha256_final(&block, digest);
        std::memcpy(out.data() + offset, digest, std::min(sizeof digest, out.size() - offset));
    }
    // Both states and the last digest derive from the passphrase, so they are wiped before the
    // stack is reused.
    sodium_memzero(&keyed, sizeof keyed);
    sodium_memzero(&block, sizeof block);
    sodium_memzero(digest, sizeof digest);
}

// The ROMix table: anonymous memory aligned to huge pages and advised to use
// them (the system may still give small ones), faulted in at once so the
// first pass does not stop on every page, wiped and unmapped when done.
class RomixTable {
  public:
    explicit RomixTable(std::size_t bytes) : bytes_(bytes) {
        // One extra huge page leaves room to move the start up to an aligned address without
        // losing any of the bytes asked for.
        mappedBytes_ = bytes + kHugePage;
        void* p =
            mmap(nullptr, mappedBytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return;
        mapped_ = static_cast<unsigned char*>(p);
        const auto address = reinterpret_cast<std::uintptr_t>(mapped_);
        // An address 4096 past a boundary moves up by 2093056 bytes; the outer modulo keeps an
        // aligned one where it is.
        data_ = mapped_ + ((kHugePage - address % kHugePage) % kHugePage);
        madvise(data_, bytes_, MADV_HUGEPAGE);
        // Where the kernel does not know this advice the call fails, and writing one byte per page
        // faults the table in instead.
        if (madvise(data_, bytes_, MADV_POPULATE_WRITE) != 0) {
            for (std::size_t i = 0; i < bytes_; i += kPage) data_[i] = 0;
        }
    }
    ~RomixTable() {
        if (mapped_ == nullptr) return;
        sodium_memzero(data_, bytes_);
        // munmap needs the address mmap returned, not the aligned data_.
        munmap(mapped_, mappedBytes_);
    }
    RomixTable(const RomixTable&) = delete;
    RomixTable& operator=(const RomixTable&) = delete;
    __m128i* vectors() { return reinterpret_cast<__m128i*>(data_); }
    bool empty() const { return mapped_ == nullptr; }

  private:
    std::size_t bytes_;
    std::size_t mappedBytes_ = 0;
    unsigned char* mapped_ = nullptr;
    unsigned char* data_ = nullptr;
};

// Little-endian words of 64-byte blocks to and from SIMD order (position i
// holds word 5i mod 16).
void ToSimdOrder(const unsigned char* bytes, std::uint32_t* words, std::size_t blocks) {
    for (std::size_t k = 0; k < blocks; ++k) {
        for (std::size_t i = 0; i < 16; ++i) {
            const unsigned char* w = bytes + (k * 16 + (i * 5) % 16) * 4;
            words[k * 16 + i] = std::uint32_t{w[0]} | std::uint32_t{w[1]} << 8 |
                                std::uint32_t{w[2]} << 16 | std::uint32_t{w[3]} << 24;
        }
    }
}
// Undoes ToSimdOrder by using the same index on the byte side, so the two formulas must change
// together.
void FromSimdOrder(const std::uint32_t* words, unsigned char* bytes, std::size_t blocks) {
    for (std::size_t k = 0; k < blocks; ++k) {
        for (std::size_t i = 0; i < 16; ++i) {
            const std::uint32_t w = words[k * 16 + i];
            unsigned char* b = bytes + (k * 16 + (i * 5) % 16) * 4;
            b[0] = static_cast<unsigned char>(w);
            b[1] = static_cast<unsigned char>(w >> 8);
            b[2] = static_cast<unsigned char>(w >> 16);
            b[3] = static_cast<unsigned char>(w >> 24);
        }
    }
}

using SMixFunction = void (*)(__m128i*, __m128i*, __m128i*, std::uint32_t, std::uint64_t);

// The processor is asked once, on the first call. Both features are required, because running the
// AVX-512 build without them would stop the process on an illegal instruction.
SMixFunction ChosenSMix(SMixBuild build) {
    static const SMixFunction fastest =
        __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") ? &smix::SMixAvx512
                                                                                : &smix::SMixSse2;
    return build == SMixBuild::Sse2 ? &smix::SMixSse2 : fastest;
}

}  // namespace

bool ScryptParametersValid(const ScryptParameters& p) {
    // SMix picks a table row by masking with n - 1, which reaches every row only for a power of
    // two. It masks a 32-bit word, so rows beyond 2^32 could never be chosen.
    if (p.n < 2 || (p.n & (p.n - 1)) != 0 || p.n > (std::uint64_t{1} << 32)) return false;
    if (p.r == 0 || p.p == 0 || std::uint64_t{p.r} * p.p >= (std::uint64_t{1} << 30)) return false;
    // Half the size_t range leaves room for the huge page RomixTable adds. Dividing avoids a
    // product that could wrap; with r = 8 a row is 1024 bytes, so n = 32768 needs 32 MiB.
    const std::uint64_t limit = std::numeric_limits<std::size_t>::max() / 2;
    return p.n <= limit / (128 * std::uint64_t{p.r});
}

EngineStatus Scrypt(std::span<const unsigned char> passphrase, std::span<const unsigned char> salt,
                    const ScryptParameters& parameters, std::span<unsigned char> out,
                    SMixBuild build) {
    if (!ScryptParametersValid(parameters) || out.empty()) return EngineStatus::BadArgument;
    const std::size_t blockBytes = 128 * std::size_t{parameters.r};
    SecureBuffer b = SecureBuffer::TryAllocate(blockBytes * parameters.p);
    SecureBuffer work = SecureBuffer::TryAllocate(2 * blockBytes + 16);  // x and y, aligned below
    if (b.empty() || work.empty()) return EngineStatus::OutOfMemory;
    RomixTable table(blockBytes * parameters.n);
    if (table.empty()) return EngineStatus::OutOfMemory;

    Pbkdf2Sha256(passphrase, salt, b.bytes());
    // SMix uses aligned loads and stores, so x starts at the next multiple of 16: an address
    // ending in 8 moves up by 8, within the 16 spare bytes.
    auto* x = reinterpret_cast<__m128i*>(
        work.data() + (16 - reinterpret_cast<std::uintptr_t>(work.data()) % 16) % 16);
    auto* words = reinterpret_cast<std::uint32_t*>(x);
    const std::size_t blocks = 2 * std::size_t{parameters.r};
    const SMixFunction smix = ChosenSMix(build);
    for (std::uint32_t i = 0; i < parameters.p; ++i) {
        unsigned char* chunk = b.data() + i * blockBytes;
        ToSimdOrder(chunk, words, blocks);
        // The scratch block y follows x directly, counted in 16-byte vectors: 64 of them for r =
        // 8. SMix refills the table from x, so nothing carries over from the previous block.
        smix(x, x + blockBytes / 16, table.vectors(), parameters.r, parameters.n);
        FromSimdOrder(words, chunk, blocks);
    }
    Pbkdf2Sha256(passphrase, b.bytes(), out);
    return EngineStatus::Ok;
}

// Runs a single block through the same SIMD code SMix uses, converting the order on the way in and
// out. The input is copied first, so in and out may be the same array.
void Salsa20_8Core(const std::uint32_t in[16], std::uint32_t out[16]) {
    alignas(16) std::uint32_t block[16];
    for (std::size_t i = 0; i < 16; ++i) block[i] = in[(i * 5) % 16];
    smix::Salsa20_8Sse2(reinterpret_cast<__m128i*>(block));
    for (std::size_t i = 0; i < 16; ++i) out[(i * 5) % 16] = block[i];
}

}  // namespace tavrin::age
