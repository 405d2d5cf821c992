// Fuzzes ML-KEM-768's inputs from outside: encapsulation keys and
// ciphertexts. An encapsulation key is accepted exactly when every 12-bit
// coefficient is below q (checked here apart from the library), a refused
// one leaves the key zeroed, and for a key pair made from the input, Decaps
// returns Encaps' key for its ciphertext and the rejection key J(z || c) for
// any other.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "crypto/keccak.h"
#include "crypto/mlkem768.h"

using namespace tavrin::crypto;
using namespace tavrin::crypto::mlkem768;

namespace {

// The input's bytes from `at` on, repeated or cut to fill `out`.
template <std::size_t Size>
void Fill(const std::uint8_t* data, std::size_t size, std::size_t at,
          std::array<unsigned char, Size>& out) {
    out.fill(0);
    if (at >= size) return;
    for (std::size_t i = 0; i < Size; ++i) out[i] = data[at + i % (size - at)];
}

bool CoefficientsBelowQ(const std::array<unsigned char, kEncapsulationKeySize>& ek) {
    for (std::size_t i = 0; i < 1152; i += 3) {
        const unsigned first = ek[i] | (ek[i + 1] & 0x0f) << 8;
        const unsigned second = ek[i + 1] >> 4 | ek[i + 2] << 4;
        if (first >= 3329 || second >= 3329) return false;
    }
    return true;
}

void CheckEncapsulationKey(const std::uint8_t* data, std::size_t size) {
    std::array<unsigned char, kEncapsulationKeySize> ek;
    Fill(data, size, 0, ek);
    const std::array<unsigned char, kSeedSize> m{};
    std::array<unsigned char, kCiphertextSize> c;
    std::array<unsigned char, kSharedSecretSize> K;
    K.fill(0xff);
    const bool accepted = Encaps(ek, m, c, K);
    if (accepted != CoefficientsBelowQ(ek)) abort();
    if (!accepted && std::any_of(K.begin(), K.end(), [](unsigned char b) { return b != 0; })) {
        abort();
    }
}

void CheckCiphertext(const std::uint8_t* data, std::size_t size) {
    std::array<unsigned char, 3 * kSeedSize> seeds;
    Fill(data, size, 0, seeds);
    std::array<unsigned char, kEncapsulationKeySize> ek;
    std::array<unsigned char, kDecapsulationKeySize> dk;
    const std::span<const unsigned char, 3 * kSeedSize> all(seeds);
    KeyGen(all.first<kSeedSize>(), all.subspan<kSeedSize, kSeedSize>(), ek, dk);
    std::array<unsigned char, kCiphertextSize> c;
    std::array<unsigned char, kSharedSecretSize> K, decapsulated;
    if (!Encaps(ek, all.last<kSeedSize>(), c, K)) abort();

    std::array<unsigned char, kCiphertextSize> input_c;
    Fill(data, size, seeds.size(), input_c);
    Decaps(dk, input_c, decapsulated);
    if (input_c == c) {
        if (decapsulated != K) abort();
        return;
    }
    std::array<unsigned char, kSharedSecretSize> rejection;
    KeccakSponge j = KeccakSponge::Shake256();
    j.Absorb(std::span(dk).last<kSeedSize>());
    j.Absorb(input_c);
    j.Squeeze(rejection);
    // Another ciphertext may still decrypt to the same message only if it
    // re-encrypts to itself, which only Encaps' ciphertext does.
    if (decapsulated != rejection) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    if (data[0] & 1) {
        CheckEncapsulationKey(data + 1, size - 1);
    } else {
        CheckCiphertext(data + 1, size - 1);
    }
    return 0;
}
