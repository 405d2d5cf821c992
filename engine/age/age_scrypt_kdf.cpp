#include "age_scrypt_kdf.h"

#include <sodium.h>
#include <sys/mman.h>

#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavrin::age {
namespace {

#if defined(__SSE2__)

constexpr std::size_t kHugePage = std::size_t{2} << 20;

// Working memory of one derivation: anonymous pages, aligned for huge pages,
// returned to the system on destruction.
class HugeRegion {
  public:
    explicit HugeRegion(std::size_t bytes) : mapped_(bytes + kHugePage) {
        void* p =
            ::mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return;
        base_ = p;
        const auto at = (reinterpret_cast<std::uintptr_t>(p) + kHugePage - 1) & ~(kHugePage - 1);
        data_ = reinterpret_cast<unsigned char*>(at);
#if defined(MADV_HUGEPAGE)
        ::madvise(data_, bytes, MADV_HUGEPAGE);  // a hint: fine when refused
#endif
    }
    ~HugeRegion() {
        if (base_) ::munmap(base_, mapped_);
    }
    HugeRegion(const HugeRegion&) = delete;
    HugeRegion& operator=(const HugeRegion&) = delete;
    unsigned char* data() const {
        return data_;
    }

  private:
    std::size_t mapped_;
    void* base_ = nullptr;
    unsigned char* data_ = nullptr;
};

void Pbkdf2Sha256Once(std::span<const unsigned char> passphrase,
                      std::span<const unsigned char> salt, unsigned char* out, std::size_t n) {
    for (std::uint32_t block = 1; n > 0; ++block) {
        crypto_auth_hmacsha256_state state;
        crypto_auth_hmacsha256_init(&state, passphrase.data(), passphrase.size());
        crypto_auth_hmacsha256_update(&state, salt.data(), salt.size());
        const unsigned char counter[4] = {
            static_cast<unsigned char>(block >> 24), static_cast<unsigned char>(block >> 16),
            static_cast<unsigned char>(block >> 8), static_cast<unsigned char>(block)};
        crypto_auth_hmacsha256_update(&state, counter, sizeof counter);
        unsigned char mac[crypto_auth_hmacsha256_BYTES];
        crypto_auth_hmacsha256_final(&state, mac);
        const std::size_t take = n < sizeof mac ? n : sizeof mac;
        std::memcpy(out, mac, take);
        sodium_memzero(mac, sizeof mac);
        sodium_memzero(&state, sizeof state);
        out += take;
        n -= take;
    }
}

// Inside the mixing, every 64-byte block keeps its sixteen words in diagonal
// order (word k holds word 5k mod 16), so that one SIMD register holds one
// diagonal of the Salsa20 matrix and a round needs only three shuffles.
constexpr std::size_t Diagonal(std::size_t k) {
    return (k * 5) % 16;
}

std::uint32_t Load32(const unsigned char* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}
void Store32(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

struct Block {
    __m128i w[4];
};

inline __m128i Rotl(__m128i v, int n) {
    return _mm_xor_si128(_mm_slli_epi32(v, n), _mm_srli_epi32(v, 32 - n));
}

// Salsa20/8 core on x (diagonal order), in place.
inline void Salsa8(Block& x) {
    __m128i x0 = x.w[0], x1 = x.w[1], x2 = x.w[2], x3 = x.w[3];
    for (int i = 0; i < 8; i += 2) {
        x1 = _mm_xor_si128(x1, Rotl(_mm_add_epi32(x0, x3), 7));
        x2 = _mm_xor_si128(x2, Rotl(_mm_add_epi32(x1, x0), 9));
        x3 = _mm_xor_si128(x3, Rotl(_mm_add_epi32(x2, x1), 13));
        x0 = _mm_xor_si128(x0, Rotl(_mm_add_epi32(x3, x2), 18));
        x1 = _mm_shuffle_epi32(x1, 0x93);
        x2 = _mm_shuffle_epi32(x2, 0x4E);
        x3 = _mm_shuffle_epi32(x3, 0x39);
        x3 = _mm_xor_si128(x3, Rotl(_mm_add_epi32(x0, x1), 7));
        x2 = _mm_xor_si128(x2, Rotl(_mm_add_epi32(x3, x0), 9));
        x1 = _mm_xor_si128(x1, Rotl(_mm_add_epi32(x2, x3), 13));
        x0 = _mm_xor_si128(x0, Rotl(_mm_add_epi32(x1, x2), 18));
        x1 = _mm_shuffle_epi32(x1, 0x39);
        x2 = _mm_shuffle_epi32(x2, 0x4E);
        x3 = _mm_shuffle_epi32(x3, 0x93);
    }
    x.w[0] = _mm_add_epi32(x.w[0], x0);
    x.w[1] = _mm_add_epi32(x.w[1], x1);
    x.w[2] = _mm_add_epi32(x.w[2], x2);
    x.w[3] = _mm_add_epi32(x.w[3], x3);
}

inline void XorInto(Block& x, const Block& b) {
    for (int i = 0; i < 4; ++i) x.w[i] = _mm_xor_si128(x.w[i], b.w[i]);
}

static_assert(sizeof(Block) == 64);

// BlockMix over 2r blocks: out's first half takes the even steps, the second
// half the odd ones. With `extra`, in is first XORed with it (the second loop
// of ROMix), without storing the sum.
void BlockMix(const Block* in, const Block* extra, Block* out, std::uint32_t r) {
    Block x = in[2 * r - 1];
    if (extra) XorInto(x, extra[2 * r - 1]);
    for (std::uint32_t i = 0; i < 2 * r; ++i) {
        XorInto(x, in[i]);
        if (extra) XorInto(x, extra[i]);
        Salsa8(x);
        out[(i / 2) + (i % 2) * r] = x;
    }
}

std::uint32_t Integerify(const Block* b, std::uint32_t r) {
    std::uint32_t first;
    std::memcpy(&first, &b[2 * r - 1], sizeof first);  // word 0 sits first in both orders
    return first;
}

// ROMix on one 128r-byte block of B, with V (N blocks) and scratch XY.
void RoMix(unsigned char* b, std::uint32_t r, std::uint64_t n, Block* v, Block* xy) {
    Block* x = xy;
    Block* y = xy + 2 * r;
    for (std::uint32_t k = 0; k < 2 * r; ++k) {
        std::uint32_t words[16];
        for (std::size_t i = 0; i < 16; ++i) words[i] = Load32(b + (k * 16 + Diagonal(i)) * 4);
        std::memcpy(&x[k], words, sizeof words);
    }
    for (std::uint64_t i = 0; i < n; i += 2) {
        std::memcpy(&v[i * 2 * r], x, 128 * r);
        BlockMix(x, nullptr, y, r);
        std::memcpy(&v[(i + 1) * 2 * r], y, 128 * r);
        BlockMix(y, nullptr, x, r);
    }
    for (std::uint64_t i = 0; i < n; i += 2) {
        std::uint64_t j = Integerify(x, r) & (n - 1);
        BlockMix(x, &v[j * 2 * r], y, r);
        j = Integerify(y, r) & (n - 1);
        BlockMix(y, &v[j * 2 * r], x, r);
    }
    for (std::uint32_t k = 0; k < 2 * r; ++k) {
        std::uint32_t words[16];
        std::memcpy(words, &x[k], sizeof words);
        for (std::size_t i = 0; i < 16; ++i) Store32(b + (k * 16 + Diagonal(i)) * 4, words[i]);
    }
    sodium_memzero(xy, 4 * r * sizeof(Block));
}

#endif  // __SSE2__

}  // namespace

bool ScryptKdf(std::span<const unsigned char> passphrase, std::span<const unsigned char> salt,
               int log2N, std::uint32_t r, std::uint32_t p, std::span<unsigned char> out) {
    // N >= 2 (the loops go in pairs), and 128 r N must fit in memory.
    if (log2N < 1 || log2N > 40 || r == 0 || p == 0 || r > (1u << 20) || p > (1u << 20)) {
        return false;
    }
    const std::uint64_t n = std::uint64_t{1} << log2N;
    const std::uint64_t blockBytes = 128ull * r;
    if (n > (std::uint64_t{1} << 48) / blockBytes) return false;
#if !defined(__SSE2__)
    // Elsewhere libsodium's own scrypt does the work.
    static const unsigned char kNone = 0;
    return crypto_pwhash_scryptsalsa208sha256_ll(passphrase.empty() ? &kNone : passphrase.data(),
                                                 passphrase.size(), salt.data(), salt.size(), n, r,
                                                 p, out.data(), out.size()) == 0;
#else

    std::vector<unsigned char> b(static_cast<std::size_t>(blockBytes * p));
    HugeRegion v(static_cast<std::size_t>(blockBytes * n));
    std::vector<Block> xy(4 * r);
    if (!v.data()) return false;
    static const unsigned char kEmpty = 0;
    const std::span<const unsigned char> pass =
        passphrase.empty() ? std::span<const unsigned char>(&kEmpty, 0) : passphrase;

    Pbkdf2Sha256Once(pass, salt, b.data(), b.size());
    for (std::uint32_t i = 0; i < p; ++i) {
        RoMix(b.data() + i * blockBytes, r, n, reinterpret_cast<Block*>(v.data()), xy.data());
    }
    Pbkdf2Sha256Once(pass, b, out.data(), out.size());
    sodium_memzero(b.data(), b.size());
    return true;
#endif
}

}  // namespace tavrin::age
