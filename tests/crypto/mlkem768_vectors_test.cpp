// ML-KEM-768 against the published vectors: a key whose matrix sampling reads
// past the first blocks of SHAKE128, implicit rejection of a ciphertext that
// differs only after a zero byte, and the modulus check on 780 bad keys.
#include <gtest/gtest.h>

#include <zlib.h>

#include <array>
#include <map>
#include <memory>
#include <string>

#include "crypto/mlkem768.h"
#include "crypto_test_support.h"
#include "json_reader.h"

namespace tavrin::crypto::mlkem768 {
namespace {

using Bytes = std::vector<unsigned char>;

// The values of a file by name (the last one where a name repeats).
std::map<std::string, Bytes> ReadVector(std::string_view relative) {
    std::map<std::string, Bytes> values;
    for (const auto& [name, hex] : ReadNamedValues(TestkitFile(relative))) {
        values[name] = FromHex(hex);
    }
    return values;
}

template <std::size_t Size>
std::span<const unsigned char, Size> Fixed(const Bytes& bytes) {
    EXPECT_EQ(bytes.size(), Size);
    return std::span<const unsigned char, Size>(bytes.data(), Size);
}

Bytes HexMember(const json::Value& suite, std::string_view name) {
    return FromHex(suite[name].text);
}

// HPKE's ML-KEM-768 suite (kem 0x41) was made with FIPS 203 as published:
// its key seed is d || z, its encapsulation seed m, and its shared secret K.
TEST(MlKem768VectorTest, HpkeSuiteFollowsThePublishedStandard) {
    if (kTestkit.empty()) GTEST_SKIP() << kNoTestkit;
    std::size_t suites = 0;
    for (const json::Value& suite :
         json::ParseFile(TestkitFile("hpke/hpke-pq.json").string()).items) {
        if (suite["kem_id"].number != 0x41) continue;
        ++suites;
        const Bytes seed = HexMember(suite, "skRm");
        ASSERT_EQ(seed.size(), 64u);
        std::array<unsigned char, kEncapsulationKeySize> ek;
        std::array<unsigned char, kDecapsulationKeySize> dk;
        KeyGen(std::span<const unsigned char, 32>(seed.data(), 32),
               std::span<const unsigned char, 32>(seed.data() + 32, 32), ek, dk);
        EXPECT_EQ(ToHex(ek), ToHex(HexMember(suite, "pkRm")));

        std::array<unsigned char, kCiphertextSize> c;
        std::array<unsigned char, kSharedSecretSize> K;
        ASSERT_TRUE(Encaps(ek, Fixed<32>(HexMember(suite, "ikmE")), c, K));
        EXPECT_EQ(ToHex(c), ToHex(HexMember(suite, "enc")));
        EXPECT_EQ(ToHex(K), ToHex(HexMember(suite, "shared_secret")));
        Decaps(dk, c, K);
        EXPECT_EQ(ToHex(K), ToHex(HexMember(suite, "shared_secret")));
    }
    EXPECT_GT(suites, 0u) << "no ML-KEM-768 suite in hpke-pq.json";
}

// The ML-KEM vectors of the testkit were made with the initial draft's key
// generation (G(d) for G(d || k)); Encaps and Decaps are the standard's.
TEST(MlKem768VectorTest, UnluckySampleKeyEncapsulatesAndDecapsulates) {
    if (kTestkit.empty()) GTEST_SKIP() << kNoTestkit;
    auto v = ReadVector("ML-KEM/unluckysample/ML-KEM-768.txt");
    ASSERT_FALSE(v.empty()) << "cannot read the unlucky-sample vector";

    std::array<unsigned char, kEncapsulationKeySize> ek;
    std::array<unsigned char, kDecapsulationKeySize> dk;
    KeyGenInitialDraft(Fixed<32>(v["d"]), Fixed<32>(v["z"]), ek, dk);
    EXPECT_EQ(ToHex(ek), ToHex(v["ek"]));
    EXPECT_EQ(ToHex(dk), ToHex(v["dk"]));

    std::array<unsigned char, kCiphertextSize> c;
    std::array<unsigned char, kSharedSecretSize> K;
    ASSERT_TRUE(Encaps(ek, Fixed<32>(v["m"]), c, K));
    EXPECT_EQ(ToHex(c), ToHex(v["c"]));
    EXPECT_EQ(ToHex(K), ToHex(v["K"]));

    std::array<unsigned char, kSharedSecretSize> decapsulated;
    Decaps(dk, c, decapsulated);
    EXPECT_EQ(ToHex(decapsulated), ToHex(v["K"]));
}

TEST(MlKem768VectorTest, RejectsCiphertextThatDiffersAfterAZeroByte) {
    if (kTestkit.empty()) GTEST_SKIP() << kNoTestkit;
    auto v = ReadVector("ML-KEM/strcmp/ML-KEM-768.txt");
    ASSERT_FALSE(v.empty()) << "cannot read the strcmp vector";
    std::array<unsigned char, kSharedSecretSize> K;
    Decaps(Fixed<kDecapsulationKeySize>(v["dk"]), Fixed<kCiphertextSize>(v["c"]), K);
    EXPECT_EQ(ToHex(K), ToHex(v["K"]));
}

TEST(MlKem768VectorTest, RefusesEveryKeyWithACoefficientFromQUp) {
    if (kTestkit.empty()) GTEST_SKIP() << kNoTestkit;
    const std::string path = TestkitFile("ML-KEM/modulus/ML-KEM-768.txt.gz").string();
    std::unique_ptr<gzFile_s, decltype(&gzclose)> file(gzopen(path.c_str(), "rb"), &gzclose);
    ASSERT_TRUE(file) << "cannot open " << path;

    std::array<char, 2 * kEncapsulationKeySize + 8> line;
    std::size_t keys = 0;
    while (gzgets(file.get(), line.data(), static_cast<int>(line.size())) != nullptr) {
        std::string hex(line.data());
        while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) hex.pop_back();
        if (hex.empty()) continue;
        const Bytes ek = FromHex(hex);
        ASSERT_EQ(ek.size(), kEncapsulationKeySize) << "key " << keys;
        std::array<unsigned char, kCiphertextSize> c;
        std::array<unsigned char, kSharedSecretSize> K;
        K.fill(0xaa);
        EXPECT_FALSE(Encaps(Fixed<kEncapsulationKeySize>(ek), c, K)) << "key " << keys;
        EXPECT_EQ(K, decltype(K){}) << "key " << keys << ": a refused key leaves K zeroed";
        ++keys;
    }
    EXPECT_EQ(keys, 780u);
}

}  // namespace
}  // namespace tavrin::crypto::mlkem768
