#include "age/age_scrypt.h"

#include <sodium.h>
#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "age/age_header.h"
#include "age/age_pipeline.h"
#include "age/cpu_features.h"
#include "age/kdf_budget.h"
#include "age/scrypt_smix.h"

namespace tavrin::age {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kPage = 4096;

// PBKDF2-HMAC-SHA256 with one iteration, as scrypt uses it: block i is
// HMAC(passphrase, salt || INT(i)).
void Pbkdf2Sha256(std::span<const unsigned char> passphrase, std::span<const unsigned char> salt,
                  std::span<unsigned char> out) {
    static const unsigned char kNoKey = 0;  // libsodium wants a pointer even for 0 bytes
    crypto_auth_hmacsha256_state keyed, block;
    // The passphrase and salt are absorbed once into keyed; each output block starts from a copy
    // of that state and adds only its own number.
    crypto_auth_hmacsha256_init(&keyed, passphrase.empty() ? &kNoKey : passphrase.data(),
                                passphrase.size());
    crypto_auth_hmacsha256_update(&keyed, salt.data(), salt.size());
    unsigned char digest[crypto_auth_hmacsha256_BYTES];
    // Block numbers start at 1, as PBKDF2 defines them. A 40-byte output takes two rounds: 32
    // bytes from block 1, then the first 8 of block 2.
    for (std::size_t offset = 0, i = 1; offset < out.size(); offset += sizeof digest, ++i) {
        const unsigned char index[4] = {
            static_cast<unsigned char>(i >> 24), static_cast<unsigned char>(i >> 16),
            static_cast<unsigned char>(i >> 8), static_cast<unsigned char>(i)};
        block = keyed;
        crypto_auth_hmacsha256_update(&block, index, sizeof index);
        crypto_auth_hmacsha256_final(&block, digest);
        std::memcpy(out.data() + offset, digest, std::min(sizeof digest, out.size() - offset));
    }
    sodium_memzero(&keyed, sizeof keyed);
    sodium_memzero(&block, sizeof block);
    sodium_memzero(digest, sizeof digest);
}

// The ROMix table: anonymous memory aligned to huge pages and advised to use
// them (the system may still give small ones), faulted in ahead of the first
// pass so that it does not stop on every page, wiped and unmapped when done.
// Faulting in is mostly the system clearing the pages (some 40 ms for 256 MiB);
// where the process may run on more than one CPU a thread of its own does it,
// a few megabytes at a time from the start, while the first pass writes
// behind it. That thread only asks for pages (MADV_POPULATE_WRITE keeps what
// is written), never writes to them, and is joined before the wipe.
class RomixTable {
  public:
    explicit RomixTable(std::size_t bytes) : bytes_(bytes) {
        // The extra 2 MiB leave room to move the start up to a huge page boundary and still have
        // the full size behind it.
        mappedBytes_ = bytes + kHugePage;
        void* p =
            mmap(nullptr, mappedBytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // mapped_ stays null here, which is how empty() reports the failure and why the destructor
        // has nothing to do.
        if (p == MAP_FAILED) return;
        mapped_ = static_cast<unsigned char*>(p);
        const auto address = reinterpret_cast<std::uintptr_t>(mapped_);
        // An address 4096 bytes past a boundary moves up by 2 MiB - 4096. The outer modulo keeps
        // an already aligned address in place instead of moving it a whole huge page.
        data_ = mapped_ + ((kHugePage - address % kHugePage) % kHugePage);
        madvise(data_, bytes_, MADV_HUGEPAGE);
        if (bytes_ >= kPopulateAsideFrom && DefaultWorkerCount() != 0) {
            try {
                // data_ and bytes_ are set before the thread starts and do not change afterwards,
                // so it can read them without a lock.
                populating_ = std::jthread([this] { PopulateInSteps(); });
                return;
            } catch (const std::system_error&) {
                // No thread: fault the table in here.
            }
        }
        if (madvise(data_, bytes_, MADV_POPULATE_WRITE) != 0) {
            // Storing zeros is fine only because the table holds nothing yet. The same loop in the
            // populating thread would overwrite what the first pass has written.
            for (std::size_t i = 0; i < bytes_; i += kPage) data_[i] = 0;
        }
    }
    ~RomixTable() {
        if (mapped_ == nullptr) return;
        if (populating_.joinable()) populating_.join();
        sodium_memzero(data_, bytes_);
        // The unmapping takes the original address and length, not the aligned start that the rest
        // of the class works with.
        munmap(mapped_, mappedBytes_);
    }
    // A copy would unmap the same memory twice, and the populating thread holds this object's
    // address, so it must stay where it was built.
    RomixTable(const RomixTable&) = delete;
    RomixTable& operator=(const RomixTable&) = delete;
    __m128i* vectors() { return reinterpret_cast<__m128i*>(data_); }
    bool empty() const { return mapped_ == nullptr; }

  private:
    // Smaller tables (low work factors, tests) take a few milliseconds at most
    // to fault in: inline.
    static constexpr std::size_t kPopulateAsideFrom = std::size_t{32} << 20;
    static constexpr std::size_t kPopulateStep = std::size_t{8} << 20;

    // Where the system cannot populate, the first pass's own writes fault the
    // pages in.
    void PopulateInSteps() {
        // 256 MiB take 32 steps of 8 MiB; the last step is shortened when the size is no multiple
        // of the step.
        for (std::size_t offset = 0; offset < bytes_; offset += kPopulateStep) {
            if (madvise(data_ + offset, std::min(kPopulateStep, bytes_ - offset),
                        MADV_POPULATE_WRITE) != 0) {
                return;
            }
        }
    }

    std::size_t bytes_;
    // Usable size plus the alignment slack; needed again for munmap.
    std::size_t mappedBytes_ = 0;
    unsigned char* mapped_ = nullptr;
    unsigned char* data_ = nullptr;
    // Not joinable when the table was faulted in inline or the thread could not be started.
    std::jthread populating_;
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
void FromSimdOrder(const std::uint32_t* words, unsigned char* bytes, std::size_t blocks) {
    for (std::size_t k = 0; k < blocks; ++k) {
        for (std::size_t i = 0; i < 16; ++i) {
            const std::uint32_t w = words[k * 16 + i];
            // Uses the same index on the byte side as ToSimdOrder, which makes this its exact
            // inverse.
            unsigned char* b = bytes + (k * 16 + (i * 5) % 16) * 4;
            b[0] = static_cast<unsigned char>(w);
            b[1] = static_cast<unsigned char>(w >> 8);
            b[2] = static_cast<unsigned char>(w >> 16);
            b[3] = static_cast<unsigned char>(w >> 24);
        }
    }
}

// SMix with SSE2's shifts for the rotate: runs on every x86-64 processor.
struct Sse2 {
    template <int kBits>
    static __m128i Rotl(__m128i v) {
        // SSE2 has no rotate instruction; the two shifts fill separate bits, so the OR joins them.
        // For 7 bits that is left by 7 and right by 25.
        return _mm_or_si128(_mm_slli_epi32(v, kBits), _mm_srli_epi32(v, 32 - kBits));
    }
};

void SMixSse2(__m128i* x, __m128i* y, __m128i* v, std::uint32_t r, std::uint64_t n) {
    smix::SMix<smix::VectorMix<Sse2>>(x, y, v, r, n);
}

using SMixFunction = void (*)(__m128i*, __m128i*, __m128i*, std::uint32_t, std::uint64_t);

// As glibc's loader found the processor (see HasAvx2).
bool HasAvx512() {
    return CPU_FEATURE_ACTIVE(AVX512F) && CPU_FEATURE_ACTIVE(AVX512VL);
}

SMixFunction FunctionOf(SMixBuild build) {
    switch (build) {
        case SMixBuild::Scalar:
            return &smix::SMixScalar;
        case SMixBuild::Sse2:
            return &SMixSse2;
        case SMixBuild::Avx512:
            return HasAvx512() ? &smix::SMixAvx512 : nullptr;
        case SMixBuild::Fastest:
            break;
    }
    return FunctionOf(FastestSMixBuild());
}

// Which build is fastest depends on more than the instruction set (how long a
// vector instruction takes against a scalar one, how many scalar units there
// are), so each build runs a small ROMix a few times and the quickest run
// wins. The inputs are fixed, not secret; every build gives the same bytes.
SMixBuild QuickestOnThisProcessor(bool withAvx512) {
    constexpr std::uint32_t r = 8;
    constexpr std::uint64_t n = 8;
    constexpr std::size_t stride = 8 * r;
    struct alignas(16) Vector {
        std::uint32_t words[4];
    };
    std::vector<Vector> memory((2 + n) * stride);
    for (std::size_t i = 0; i < memory.size(); ++i) {
        for (std::uint32_t& w : memory[i].words)
            w = 0x9E3779B9u * static_cast<std::uint32_t>(i + 1);
    }
    auto* vectors = reinterpret_cast<__m128i*>(memory.data());
    std::vector<SMixBuild> builds = {SMixBuild::Scalar, SMixBuild::Sse2};
    if (withAvx512 && HasAvx512()) builds.push_back(SMixBuild::Avx512);
    std::vector<std::chrono::steady_clock::duration> quickest(
        builds.size(), std::chrono::steady_clock::duration::max());
    for (int round = 0; round < 5; ++round) {
        for (std::size_t k = 0; k < builds.size(); ++k) {
            const auto start = std::chrono::steady_clock::now();
            FunctionOf(builds[k])(vectors, vectors + stride, vectors + 2 * stride, r, n);
            quickest[k] = std::min(quickest[k], std::chrono::steady_clock::now() - start);
        }
    }
    return builds[std::min_element(quickest.begin(), quickest.end()) - quickest.begin()];
}

// TAVRIN_SCRYPT_BUILD names a build for benchmarks (scalar, sse2, avx512), or
// asks for the choice a processor without AVX-512 would make (no-avx512); a
// build this processor lacks, or any other value, is ignored.
SMixBuild ChooseFastest() {
    const char* named = std::getenv("TAVRIN_SCRYPT_BUILD");
    const std::string_view name = named == nullptr ? "" : named;
    if (name == "scalar") return SMixBuild::Scalar;
    if (name == "sse2") return SMixBuild::Sse2;
    if (name == "avx512" && HasAvx512()) return SMixBuild::Avx512;
    return QuickestOnThisProcessor(name != "no-avx512");
}

}  // namespace

SMixBuild FastestSMixBuild() {
    static const SMixBuild fastest = ChooseFastest();
    return fastest;
}

bool SMixBuildAvailable(SMixBuild build) {
    return build != SMixBuild::Avx512 || HasAvx512();
}

bool ScryptParametersValid(const ScryptParameters& p) {
    // n & (n - 1) clears the lowest set bit, so only a power of two leaves zero: 8 & 7 is 0, but 6
    // & 5 is 4.
    if (p.n < 2 || (p.n & (p.n - 1)) != 0 || p.n > (std::uint64_t{1} << 32)) return false;
    if (p.r == 0 || p.p == 0 || std::uint64_t{p.r} * p.p >= (std::uint64_t{1} << 30)) return false;
    const std::uint64_t limit = std::numeric_limits<std::size_t>::max() / 2;
    // Dividing the limit avoids the overflow that computing 128 * r * n could cause. Half the
    // size_t range stays free, so the slack RomixTable adds cannot wrap either.
    return p.n <= limit / (128 * std::uint64_t{p.r});
}

EngineStatus Scrypt(std::span<const unsigned char> passphrase, std::span<const unsigned char> salt,
                    const ScryptParameters& parameters, std::span<unsigned char> out,
                    SMixBuild build) {
    if (!ScryptParametersValid(parameters) || out.empty() || !SMixBuildAvailable(build)) {
        return EngineStatus::BadArgument;
    }
    const std::size_t blockBytes = 128 * std::size_t{parameters.r};
    SecureBuffer b = SecureBuffer::TryAllocate(blockBytes * parameters.p);
    SecureBuffer work = SecureBuffer::TryAllocate(2 * blockBytes + 16);  // x and y, aligned below
    if (b.empty() || work.empty()) return EngineStatus::OutOfMemory;
    RomixTable table(blockBytes * parameters.n);
    if (table.empty()) return EngineStatus::OutOfMemory;

    Pbkdf2Sha256(passphrase, salt, b.bytes());
    auto* x = reinterpret_cast<__m128i*>(
        work.data() + (16 - reinterpret_cast<std::uintptr_t>(work.data()) % 16) % 16);
    auto* words = reinterpret_cast<std::uint32_t*>(x);
    const std::size_t blocks = 2 * std::size_t{parameters.r};
    const SMixFunction smix = FunctionOf(build);
    for (std::uint32_t i = 0; i < parameters.p; ++i) {
        unsigned char* chunk = b.data() + i * blockBytes;
        ToSimdOrder(chunk, words, blocks);
        smix(x, x + blockBytes / 16, table.vectors(), parameters.r, parameters.n);
        FromSimdOrder(words, chunk, blocks);
    }
    Pbkdf2Sha256(passphrase, b.bytes(), out);
    return EngineStatus::Ok;
}

// Takes and returns words in their normal order. The whole input is copied into the aligned block
// before anything is written, so in and out may be the same array.
void Salsa20_8Core(const std::uint32_t in[16], std::uint32_t out[16]) {
    alignas(16) std::uint32_t block[16];
    for (std::size_t i = 0; i < 16; ++i) block[i] = in[(i * 5) % 16];
    smix::Salsa20_8<Sse2>(reinterpret_cast<__m128i*>(block));
    for (std::size_t i = 0; i < 16; ++i) out[(i * 5) % 16] = block[i];
}

namespace {

// A constant nonce is acceptable only while each wrap key seals one file key.
// ScryptRecipient::wrap ensures that with a new random salt per call; a caller of WrapScrypt must
// not repeat a salt with the same passphrase for another key.
constexpr unsigned char kZeroNonce[crypto_aead_chacha20poly1305_IETF_NPUBBYTES] = {};
constexpr int kHighestWorkFactor = 62;  // keeps 2^wf in range; refused long before

// scrypt(passphrase, label || salt, N = 2^wf, r = 8, p = 1) into a 32-byte key,
// with the table's memory held in the KDF budget.
EngineStatus DeriveWrapKey(std::span<const unsigned char> passphrase,
                           std::span<const unsigned char> salt, int workFactor, SecureBuffer& key) {
    // More than the machine can give is refused before any work, as more than
    // the whole budget is.
    if (std::string why; CheckScryptMemory(workFactor, why) != EngineStatus::Ok) {
        return EngineStatus::KdfOverBudget;
    }
    KdfBudget::Reservation memory;
    if (auto status = KdfBudget::Process().Reserve(ScryptTableBytes(workFactor), memory);
        status != EngineStatus::Ok) {
        return status;
    }
    key = SecureBuffer::TryAllocate(crypto_aead_chacha20poly1305_IETF_KEYBYTES);
    if (key.empty()) return EngineStatus::OutOfMemory;
    std::array<unsigned char, kScryptLabel.size() + kScryptSaltSize> fullSalt{};
    std::memcpy(fullSalt.data(), kScryptLabel.data(), kScryptLabel.size());
    std::memcpy(fullSalt.data() + kScryptLabel.size(), salt.data(), kScryptSaltSize);
    return Scrypt(passphrase, fullSalt, {std::uint64_t{1} << workFactor, 8, 1}, key.bytes());
}

// Plain decimal: digits only, no leading zero; values past the highest
// accepted factor are reported as such without overflowing.
bool ParseWorkFactor(std::string_view text, long long& value) {
    // The test for a leading zero also refuses a plain "0", so an accepted factor is at least 1.
    if (text.empty() || text.size() > 20 || text[0] == '0') return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        // Digits stop counting once the value reaches a million, though they are still checked:
        // "12345678" gives 1234567. The result stays under ten million and fits an int.
        if (value < 1'000'000) value = value * 10 + (c - '0');
    }
    return true;
}

}  // namespace

// The format checks all come before the limit, so WorkFactorTooHigh is returned only for a stanza
// that is otherwise well formed.
EngineStatus ParseScryptStanza(const Stanza& stanza, int maxWorkFactor, ScryptStanza& out) {
    if (stanza.type != kScryptType || stanza.args.size() != 2) return EngineStatus::NotAgeFile;
    const std::string& saltText = stanza.args[0];
    unsigned char salt[base64::DecodedMaxSize(24)];
    if (saltText.size() != base64::EncodedSize(kScryptSaltSize, base64::Padding::None)) {
        return EngineStatus::NotAgeFile;
    }
    const auto n = base64::Decode(saltText, salt, base64::Padding::None);
    if (!n || *n != kScryptSaltSize) return EngineStatus::NotAgeFile;
    long long wf = 0;
    if (!ParseWorkFactor(stanza.args[1], wf)) return EngineStatus::NotAgeFile;
    if (stanza.body.size() != kScryptBodySize) return EngineStatus::NotAgeFile;
    // Stored before the limit is tested, so after WorkFactorTooHigh only this field of out is
    // filled in, not the salt or body.
    out.workFactor = static_cast<int>(wf);
    if (wf > std::min(maxWorkFactor, kHighestWorkFactor)) return EngineStatus::WorkFactorTooHigh;
    std::memcpy(out.salt.data(), salt, kScryptSaltSize);
    std::memcpy(out.body.data(), stanza.body.data(), kScryptBodySize);
    return EngineStatus::Ok;
}

EngineStatus UnwrapScrypt(const ScryptStanza& stanza, std::span<const unsigned char> passphrase,
                          SecureBuffer& fileKey) {
    SecureBuffer wrapKey;
    EngineStatus s = DeriveWrapKey(passphrase, stanza.salt, stanza.workFactor, wrapKey);
    if (s != EngineStatus::Ok) return s;
    SecureBuffer key = SecureBuffer::TryAllocate(kFileKeySize);
    if (key.empty()) return EngineStatus::OutOfMemory;
    unsigned long long keyLen = 0;
    if (crypto_aead_chacha20poly1305_ietf_decrypt(key.data(), &keyLen, nullptr, stanza.body.data(),
                                                  stanza.body.size(), nullptr, 0, kZeroNonce,
                                                  wrapKey.data()) != 0 ||
        keyLen != kFileKeySize) {
        return EngineStatus::WrongPassphrase;
    }
    fileKey = std::move(key);
    return EngineStatus::Ok;
}

EngineStatus WrapScrypt(std::span<const unsigned char> fileKey,
                        std::span<const unsigned char> passphrase, int workFactor,
                        std::span<const unsigned char, kScryptSaltSize> salt, Stanza& out) {
    // Accepts factors from 1 up, independently of the range that Create enforces for new files.
    if (fileKey.size() != kFileKeySize || workFactor < 1 || workFactor > kHighestWorkFactor) {
        return EngineStatus::BadArgument;
    }
    SecureBuffer wrapKey;
    EngineStatus s = DeriveWrapKey(passphrase, salt, workFactor, wrapKey);
    if (s != EngineStatus::Ok) return s;
    out = Stanza{};
    out.type = kScryptType;
    out.args = {base64::Encode(salt.data(), salt.size(), base64::Padding::None),
                std::to_string(workFactor)};
    // The body has to hold the 16 key bytes and the 16-byte Poly1305 tag that the encryption
    // appends.
    out.body.resize(kScryptBodySize);
    unsigned long long len = 0;
    crypto_aead_chacha20poly1305_ietf_encrypt(out.body.data(), &len, fileKey.data(), fileKey.size(),
                                              nullptr, 0, nullptr, kZeroNonce, wrapKey.data());
    return EngineStatus::Ok;
}

// The range is checked only here; the constructor takes the factor as given.
EngineStatus ScryptRecipient::Create(std::span<const unsigned char> passphrase, int workFactor,
                                     std::unique_ptr<ScryptRecipient>& out) {
    if (workFactor < kLowestNewFileWorkFactor || workFactor > kHighestNewFileWorkFactor) {
        return EngineStatus::BadArgument;
    }
    out = std::make_unique<ScryptRecipient>(passphrase, workFactor);
    return EngineStatus::Ok;
}

ScryptRecipient::ScryptRecipient(std::span<const unsigned char> passphrase, int workFactor)
    : passphrase_(SecureBuffer::CopyOf(passphrase)), workFactor_(workFactor) {}

EngineStatus ScryptRecipient::wrap(std::span<const unsigned char> fileKey, Stanza& out) const {
    std::array<unsigned char, kScryptSaltSize> salt;
    randombytes_buf(salt.data(), salt.size());
    return WrapScrypt(fileKey, passphrase_.bytes(), workFactor_, salt, out);
}

Stanza ScryptRecipient::shape() const {
    Stanza stanza;
    stanza.type = kScryptType;
    // Filler of the salt's encoded length together with the real factor's digits gives the exact
    // stanza length without running scrypt.
    stanza.args = {std::string(base64::EncodedSize(kScryptSaltSize, base64::Padding::None), 'A'),
                   std::to_string(workFactor_)};
    stanza.body.assign(kScryptBodySize, 0);
    return stanza;
}

ScryptIdentity::ScryptIdentity(std::span<const unsigned char> passphrase, int maxWorkFactor)
    : passphrase_(SecureBuffer::CopyOf(passphrase)), maxWorkFactor_(maxWorkFactor) {}

EngineStatus ScryptIdentity::unwrap(std::span<const Stanza> stanzas, SecureBuffer& fileKey,
                                    UnwrapFailure& failure) const {
    const auto isScrypt = [](const Stanza& st) { return st.type == kScryptType; };
    const auto it = std::find_if(stanzas.begin(), stanzas.end(), isScrypt);
    if (it == stanzas.end()) {
        failure.reason = UnwrapReason::NoIdentityMatched;
        return EngineStatus::WrongPassphrase;
    }
    ScryptStanza stanza;
    const EngineStatus parsed = ParseScryptStanza(*it, maxWorkFactor_, stanza);
    if (parsed == EngineStatus::WorkFactorTooHigh) {
        failure.reason = UnwrapReason::WorkFactorOverLimit;
        failure.fileWorkFactor = it->args[1];
        failure.allowedWorkFactor = maxWorkFactor_;
    }
    if (parsed != EngineStatus::Ok) return parsed;
    const EngineStatus opened = UnwrapScrypt(stanza, passphrase_.bytes(), fileKey);
    if (opened == EngineStatus::WrongPassphrase) failure.reason = UnwrapReason::WrongPassphrase;
    return opened;
}

}  // namespace tavrin::age
