// The accumulated test: deterministic KeyGen, Encaps and Decaps runs drawn
// from SHAKE128 of the empty string, every output absorbed into a second
// SHAKE128 whose first 32 bytes are published for 10,000 and 1,000,000 runs.
// The million runs are the slow stage's (label "slow"), not the suite's. The
// published digests were made with the initial draft's key generation (G(d)
// for G(d || k)); Encaps and Decaps are the standard's.
#include <gtest/gtest.h>

#include <array>

#include "crypto/keccak.h"
#include "crypto/mlkem768.h"
#include "crypto_test_support.h"

namespace tavrin::crypto::mlkem768 {
namespace {

std::string AccumulatedDigest(std::size_t runs) {
    KeccakSponge source = KeccakSponge::Shake128();
    KeccakSponge accumulated = KeccakSponge::Shake128();
    std::array<unsigned char, kSeedSize> d, z, m;
    std::array<unsigned char, kCiphertextSize> random_c, c;
    std::array<unsigned char, kEncapsulationKeySize> ek;
    std::array<unsigned char, kDecapsulationKeySize> dk;
    std::array<unsigned char, kSharedSecretSize> K, decapsulated;
    for (std::size_t run = 0; run < runs; ++run) {
        source.Squeeze(d);
        source.Squeeze(z);
        source.Squeeze(m);
        source.Squeeze(random_c);
        KeyGenInitialDraft(d, z, ek, dk);
        if (!Encaps(ek, m, c, K)) {
            ADD_FAILURE() << "run " << run << ": a generated key refused";
            return {};
        }
        accumulated.Absorb(ek);
        accumulated.Absorb(dk);
        accumulated.Absorb(c);
        accumulated.Absorb(K);
        Decaps(dk, c, decapsulated);
        if (decapsulated != K) {
            ADD_FAILURE() << "run " << run << ": Decaps gives another key than Encaps";
            return {};
        }
        Decaps(dk, random_c, decapsulated);
        accumulated.Absorb(decapsulated);
    }
    std::array<unsigned char, 32> digest;
    accumulated.Squeeze(digest);
    return ToHex(digest);
}

TEST(MlKem768AccumulatedTest, SourceStreamStartsAsPublished) {
    KeccakSponge source = KeccakSponge::Shake128();
    std::array<unsigned char, 16> start;
    source.Squeeze(start);
    EXPECT_EQ(ToHex(start), "7f9c2ba4e88f827d616045507605853e");
}

TEST(MlKem768AccumulatedTest, TenThousandRuns) {
    EXPECT_EQ(AccumulatedDigest(10'000),
              "f7db260e1137a742e05fe0db9525012812b004d29040a5b606aad3d134b548d3");
}

TEST(MlKem768AccumulatedSlowTest, MillionRuns) {
    EXPECT_EQ(AccumulatedDigest(1'000'000),
              "70090cc5842aad0ec43d5042c783fae9bc320c047b5dafcb6e134821db02384d");
}

}  // namespace
}  // namespace tavrin::crypto::mlkem768
