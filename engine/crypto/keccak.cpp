#include "crypto/keccak.h"

#include <bit>

#include <sodium.h>

namespace tavrin::crypto {
namespace {

constexpr int kRounds = 24;

// The round constants from the LFSR rc(t) of FIPS 202, Algorithm 5: bit
// 2^j - 1 of round i's constant is rc(j + 7i).
constexpr bool RoundConstantBit(int t) {
    unsigned r = 1;
    for (int i = 0; i < t % 255; ++i) {
        r <<= 1;
        if (r & 0x100) r ^= 0x171;
    }
    return r & 1;
}

constexpr std::array<std::uint64_t, kRounds> MakeRoundConstants() {
    std::array<std::uint64_t, kRounds> constants{};
    for (int round = 0; round < kRounds; ++round) {
        for (int j = 0; j <= 6; ++j) {
            if (RoundConstantBit(j + 7 * round)) constants[round] |= 1ULL << ((1 << j) - 1);
        }
    }
    return constants;
}

// rho and pi together walk the 24 lanes other than (0, 0) in one cycle: pi
// moves lane (x, y) to (y, 2x + 3y), and rho rotates the t-th lane of the
// walk from (1, 0) by (t + 1)(t + 2) / 2.
struct LaneWalk {
    std::array<int, 25> lanes{};     // the walk's t-th lane index, x + 5y
    std::array<int, 24> rotation{};  // rho's rotation of that lane
};

constexpr LaneWalk MakeLaneWalk() {
    LaneWalk walk;
    int x = 1, y = 0;
    for (int t = 0; t < 25; ++t) {
        walk.lanes[t] = x + 5 * y;
        if (t < 24) walk.rotation[t] = ((t + 1) * (t + 2) / 2) % 64;
        const int next_y = (2 * x + 3 * y) % 5;
        x = y;
        y = next_y;
    }
    return walk;
}

constexpr auto kRoundConstants = MakeRoundConstants();
constexpr LaneWalk kWalk = MakeLaneWalk();
static_assert(kWalk.lanes[24] == kWalk.lanes[0], "the walk is one cycle");

void XorByte(std::array<std::uint64_t, 25>& lanes, std::size_t index, unsigned char byte) {
    lanes[index / 8] ^= std::uint64_t{byte} << (8 * (index % 8));
}

unsigned char ByteAt(const std::array<std::uint64_t, 25>& lanes, std::size_t index) {
    return static_cast<unsigned char>(lanes[index / 8] >> (8 * (index % 8)));
}

std::uint64_t LoadLittleEndian64(const unsigned char* bytes) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];
    return value;
}

void StoreLittleEndian64(std::uint64_t value, unsigned char* bytes) {
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

}  // namespace

// The loops have constant bounds and are unrolled whole, so every lane index
// is a constant and the state stays in registers as far as they go.
void KeccakF1600(std::array<std::uint64_t, 25>& a) {
    for (int round = 0; round < kRounds; ++round) {
        // theta
        std::uint64_t column[5];
#pragma GCC unroll 5
        for (int x = 0; x < 5; ++x) column[x] = a[x] ^ a[x + 5] ^ a[x + 10] ^ a[x + 15] ^ a[x + 20];
#pragma GCC unroll 5
        for (int x = 0; x < 5; ++x) {
            const std::uint64_t d = column[(x + 4) % 5] ^ std::rotl(column[(x + 1) % 5], 1);
#pragma GCC unroll 5
            for (int y = 0; y < 25; y += 5) a[x + y] ^= d;
        }
        // rho and pi: each lane of the walk moves to the next one's place
        std::uint64_t moving = a[kWalk.lanes[0]];
#pragma GCC unroll 24
        for (int t = 0; t < 24; ++t) {
            const std::uint64_t displaced = a[kWalk.lanes[t + 1]];
            a[kWalk.lanes[t + 1]] = std::rotl(moving, kWalk.rotation[t]);
            moving = displaced;
        }
        // chi
#pragma GCC unroll 5
        for (int y = 0; y < 25; y += 5) {
            std::uint64_t row[5];
#pragma GCC unroll 5
            for (int x = 0; x < 5; ++x) row[x] = a[x + y];
#pragma GCC unroll 5
            for (int x = 0; x < 5; ++x) a[x + y] = row[x] ^ (~row[(x + 1) % 5] & row[(x + 2) % 5]);
        }
        // iota
        a[0] ^= kRoundConstants[round];
    }
}

KeccakSponge::~KeccakSponge() {
    sodium_memzero(lanes_.data(), sizeof lanes_);
}

void KeccakSponge::Absorb(std::span<const unsigned char> bytes) {
    std::size_t i = 0;
    // Whole lanes where the block is lane-aligned, bytes elsewhere.
    while (i < bytes.size()) {
        if (position_ % 8 == 0 && bytes.size() - i >= 8) {
            lanes_[position_ / 8] ^= LoadLittleEndian64(bytes.data() + i);
            position_ += 8;
            i += 8;
        } else {
            XorByte(lanes_, position_++, bytes[i++]);
        }
        if (position_ == rate_) {
            KeccakF1600(lanes_);
            position_ = 0;
        }
    }
}

void KeccakSponge::Finish() {
    XorByte(lanes_, position_, domain_);
    XorByte(lanes_, rate_ - 1, 0x80);
    KeccakF1600(lanes_);
    position_ = 0;
    squeezing_ = true;
}

void KeccakSponge::Squeeze(std::span<unsigned char> out) {
    if (!squeezing_) Finish();
    std::size_t i = 0;
    while (i < out.size()) {
        if (position_ == rate_) {
            KeccakF1600(lanes_);
            position_ = 0;
        }
        // Whole lanes where the output allows, bytes elsewhere.
        if (position_ % 8 == 0 && out.size() - i >= 8 && rate_ - position_ >= 8) {
            StoreLittleEndian64(lanes_[position_ / 8], out.data() + i);
            position_ += 8;
            i += 8;
        } else {
            out[i++] = ByteAt(lanes_, position_++);
        }
    }
}

void KeccakSponge::SqueezeBlocks(std::span<unsigned char> out) {
    if (!squeezing_) Finish();
    if (position_ != 0 && position_ != rate_) return Squeeze(out);
    std::size_t block = 0;
    for (; block + rate_ <= out.size(); block += rate_) {
        if (position_ == rate_) KeccakF1600(lanes_);
        for (std::size_t lane = 0; lane < rate_ / 8; ++lane) {
            StoreLittleEndian64(lanes_[lane], out.data() + block + lane * 8);
        }
        position_ = rate_;
    }
    Squeeze(out.subspan(block));
}

namespace {
void OneShot(KeccakSponge sponge, std::span<const unsigned char> in, std::span<unsigned char> out) {
    sponge.Absorb(in);
    sponge.Squeeze(out);
}
}  // namespace

void Sha3_256(std::span<const unsigned char> in, std::span<unsigned char, 32> out) {
    OneShot(KeccakSponge::Sha3_256(), in, out);
}
void Sha3_512(std::span<const unsigned char> in, std::span<unsigned char, 64> out) {
    OneShot(KeccakSponge::Sha3_512(), in, out);
}
void Shake128(std::span<const unsigned char> in, std::span<unsigned char> out) {
    OneShot(KeccakSponge::Shake128(), in, out);
}
void Shake256(std::span<const unsigned char> in, std::span<unsigned char> out) {
    OneShot(KeccakSponge::Shake256(), in, out);
}

}  // namespace tavrin::crypto
