/*
 * Encrypts 64-bit blocks with a 16-round Feistel network, and uses that cipher to rewrite its own
 * tables. Both key schedules XOR the key into the 18 subkeys, then replace subkeys and S-boxes
 * with the running ciphertext. The caller's state is changed in place, so a schedule builds on
 * whatever earlier ones left there.
 */
#include "age/blowfish.h"

namespace tavrin::age::blowfish {
namespace {

constexpr int kRounds = 16;

// Each byte of x, highest first, indexes its own box: 0x01020304 reads entries 1, 2, 3 and 4. The
// additions wrap modulo 2^32.
std::uint32_t Feistel(const State& state, std::uint32_t x) {
    const std::uint32_t a = state.sboxes[0][x >> 24];
    const std::uint32_t b = state.sboxes[1][(x >> 16) & 0xff];
    const std::uint32_t c = state.sboxes[2][(x >> 8) & 0xff];
    const std::uint32_t d = state.sboxes[3][x & 0xff];
    return ((a + b) ^ c) + d;
}

// The next four bytes of `bytes`, big-endian, wrapping around at its end.
class CyclicWords {
  public:
    explicit CyclicWords(std::span<const unsigned char> bytes) : bytes_(bytes) {}
    std::uint32_t next() {
        std::uint32_t word = 0;
        for (int i = 0; i < 4; ++i) {
            word = (word << 8) | bytes_[at_];
            at_ = at_ + 1 == bytes_.size() ? 0 : at_ + 1;
        }
        return word;
    }

  private:
    std::span<const unsigned char> bytes_;
    std::size_t at_ = 0;
};

void MixKeyIntoSubkeys(State& state, std::span<const unsigned char> key) {
    if (key.empty()) return;
    CyclicWords words(key);
    for (std::uint32_t& subkey : state.subkeys) subkey ^= words.next();
}

// Replaces the subkeys, then the S-boxes, two words at a time by the chained
// encryption, each block first XORed with the next two salt words (when
// there is a salt).
void RewriteState(State& state, std::span<const unsigned char> salt) {
    // One reader serves the whole pass: the subkeys take 18 words, so a 16-byte salt meets the
    // first S-box at its third word. Without a salt, next() must not run, as it would index an
    // empty span.
    CyclicWords words(salt);
    std::uint32_t left = 0, right = 0;
    const auto step = [&](std::uint32_t& first, std::uint32_t& second) {
        if (!salt.empty()) {
            left ^= words.next();
            right ^= words.next();
        }
        // Reads entries this pass has already replaced, so the order of steps shapes the result.
        EncryptBlock(state, left, right);
        first = left;
        second = right;
    };
    for (int i = 0; i < kRounds + 2; i += 2) step(state.subkeys[i], state.subkeys[i + 1]);
    for (auto& box : state.sboxes) {
        for (int i = 0; i < 256; i += 2) step(box[i], box[i + 1]);
    }
}

}  // namespace

void EncryptBlock(const State& state, std::uint32_t& left, std::uint32_t& right) {
    std::uint32_t l = left, r = right;
    for (int i = 0; i < kRounds; i += 2) {
        l ^= state.subkeys[i];
        r ^= Feistel(state, l);
        r ^= state.subkeys[i + 1];
        l ^= Feistel(state, r);
    }
    // The loop alternates the halves' roles instead of swapping them, so they leave crossed.
    left = r ^ state.subkeys[kRounds + 1];
    right = l ^ state.subkeys[kRounds];
}

void ExpandKey(State& state, std::span<const unsigned char> key) {
    MixKeyIntoSubkeys(state, key);
    RewriteState(state, {});
}

void ExpandKeyWithSalt(State& state, std::span<const unsigned char> salt,
                       std::span<const unsigned char> key) {
    MixKeyIntoSubkeys(state, key);
    RewriteState(state, salt);
}

}  // namespace tavrin::age::blowfish
