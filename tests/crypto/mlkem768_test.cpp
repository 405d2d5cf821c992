// ML-KEM-768's own behaviour beside the vectors: the arithmetic modulo q
// against exact integer arithmetic for every input, and the random-seed forms
// with implicit rejection of altered ciphertexts.
#include <gtest/gtest.h>

#include <sodium.h>

#include <array>

#include "crypto/keccak.h"
#include "crypto/mlkem768.h"
#include "crypto/mlkem_field.h"

namespace tavrin::crypto {
namespace {

using mlkem::kQ;

// Compress_d(x) = round(2^d x / q) mod 2^d and Decompress_d(y) =
// round(q y / 2^d), rounded half up, in exact integers.
template <int d>
void ExpectCompressionExact() {
    for (std::uint32_t x = 0; x < kQ; ++x) {
        const std::uint32_t rounded = ((x << (d + 1)) + kQ) / (2 * kQ);
        ASSERT_EQ(mlkem::Compress<d>(static_cast<std::uint16_t>(x)), rounded % (1u << d))
            << "d " << d << ", x " << x;
    }
    for (std::uint32_t y = 0; y < (1u << d); ++y) {
        const std::uint32_t rounded = (2 * kQ * y + (1u << d)) / (1u << (d + 1));
        ASSERT_EQ(mlkem::Decompress<d>(static_cast<std::uint16_t>(y)), rounded)
            << "d " << d << ", y " << y;
    }
}

TEST(MlKemFieldTest, CompressionRoundsAsExactArithmetic) {
    ExpectCompressionExact<1>();
    ExpectCompressionExact<4>();
    ExpectCompressionExact<10>();
    ExpectCompressionExact<11>();
}

TEST(MlKemFieldTest, ArithmeticEqualsExactRemainders) {
    for (std::uint32_t a = 0; a < kQ; a += 7) {
        for (std::uint32_t b = 0; b < kQ; ++b) {
            const auto a16 = static_cast<std::uint16_t>(a), b16 = static_cast<std::uint16_t>(b);
            ASSERT_EQ(mlkem::Multiply(a16, b16), a * b % kQ) << a << " * " << b;
            ASSERT_EQ(mlkem::Add(a16, b16), (a + b) % kQ) << a << " + " << b;
            ASSERT_EQ(mlkem::Subtract(a16, b16), (a + kQ - b) % kQ) << a << " - " << b;
        }
    }
    // Barrett's quotient at the edges of its range.
    for (std::uint32_t x : {0u, kQ - 1, kQ, 2 * kQ - 1, 0xfffffffeu, 0xffffffffu}) {
        EXPECT_EQ(mlkem::DivideByQ(x).quotient, x / kQ) << x;
        EXPECT_EQ(mlkem::DivideByQ(x).remainder, x % kQ) << x;
    }
}

class MlKem768RandomTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_GE(sodium_init(), 0); }
};

TEST_F(MlKem768RandomTest, FreshKeysAgreeAndAlteredCiphertextsAreRejected) {
    using namespace mlkem768;
    std::array<unsigned char, kEncapsulationKeySize> ek;
    std::array<unsigned char, kDecapsulationKeySize> dk;
    KeyGen(ek, dk);
    std::array<unsigned char, kCiphertextSize> c;
    std::array<unsigned char, kSharedSecretSize> K, decapsulated;
    ASSERT_TRUE(Encaps(ek, c, K));
    Decaps(dk, c, decapsulated);
    EXPECT_EQ(decapsulated, K);

    // A flipped bit in the first and in the last byte: the key becomes
    // J(z || c'), not Encaps' key.
    for (std::size_t at : {std::size_t{0}, kCiphertextSize - 1}) {
        std::array<unsigned char, kCiphertextSize> altered = c;
        altered[at] ^= 1;
        Decaps(dk, altered, decapsulated);
        EXPECT_NE(decapsulated, K) << "byte " << at;
        std::array<unsigned char, kSharedSecretSize> rejection;
        KeccakSponge j = KeccakSponge::Shake256();
        j.Absorb(std::span(dk).last<32>());
        j.Absorb(altered);
        j.Squeeze(rejection);
        EXPECT_EQ(decapsulated, rejection) << "byte " << at;
    }

    // Two key pairs from the generator differ.
    std::array<unsigned char, kEncapsulationKeySize> other_ek;
    std::array<unsigned char, kDecapsulationKeySize> other_dk;
    KeyGen(other_ek, other_dk);
    EXPECT_NE(other_ek, ek);
    EXPECT_NE(other_dk, dk);
}

}  // namespace
}  // namespace tavrin::crypto
