// The Keccak sponge of FIPS 202 on Keccak-f[1600]: SHA3-256, SHA3-512,
// SHAKE128 and SHAKE256. Written here because ML-KEM's matrix sampling reads
// an XOF stream as far as its rejection sampling needs, and OpenSSL 3.0's XOF
// gives its output in one call only. Absorb any number of times, then
// squeeze any number of times; a squeeze ends the absorbing for good. The
// state is wiped when the object goes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tavrin::crypto {

class KeccakSponge {
  public:
    static KeccakSponge Sha3_256() { return KeccakSponge(136, 0x06); }
    static KeccakSponge Sha3_512() { return KeccakSponge(72, 0x06); }
    static KeccakSponge Shake128() { return KeccakSponge(168, 0x1f); }
    static KeccakSponge Shake256() { return KeccakSponge(136, 0x1f); }

    ~KeccakSponge();
    KeccakSponge(const KeccakSponge&) = default;
    KeccakSponge& operator=(const KeccakSponge&) = default;

    void Absorb(std::span<const unsigned char> bytes);
    void Squeeze(std::span<unsigned char> out);
    // The same stream as Squeeze, faster for readers that take it a block of
    // `rate()` bytes at a time.
    void SqueezeBlocks(std::span<unsigned char> out);
    std::size_t rate() const { return rate_; }

  private:
    KeccakSponge(std::size_t rate, unsigned char domain) : rate_(rate), domain_(domain) {}
    void Finish();

    std::array<std::uint64_t, 25> lanes_{};
    std::size_t rate_;
    std::size_t position_ = 0;  // next byte of the block being absorbed or squeezed
    unsigned char domain_;
    bool squeezing_ = false;
};

// Keccak-f[1600] on 25 lanes, lane (x, y) at index x + 5y.
void KeccakF1600(std::array<std::uint64_t, 25>& lanes);

// One-shot forms.
void Sha3_256(std::span<const unsigned char> in, std::span<unsigned char, 32> out);
void Sha3_512(std::span<const unsigned char> in, std::span<unsigned char, 64> out);
void Shake128(std::span<const unsigned char> in, std::span<unsigned char> out);
void Shake256(std::span<const unsigned char> in, std::span<unsigned char> out);

}  // namespace tavrin::crypto
