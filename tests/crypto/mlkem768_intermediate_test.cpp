// One ML-KEM-768 run with every intermediate value published: the steps of
// KeyGen, Encaps and Decaps are recomputed here from the building blocks the
// implementation uses, and the first step whose value differs is named. The
// run was published for FIPS 203's initial draft, whose key generation
// hashed d alone where the standard hashes d || k; the later steps are the
// standard's.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "crypto/keccak.h"
#include "crypto/mlkem768.h"
#include "crypto/mlkem_kpke.h"
#include "crypto_test_support.h"

namespace tavrin::crypto::mlkem {
namespace {

using Bytes = std::vector<unsigned char>;

// The values computed here, each name's in the order of its steps.
class Steps {
  public:
    // A repeated name appends instead of replacing. "dkPKE" and "r" are each added twice with
    // different values, so the order of the Add calls is part of the result.
    void Add(const std::string& name, std::string value) { values_[name].push_back(value); }
    void AddBytes(const std::string& name, std::span<const unsigned char> bytes) {
        Add(name, ToHex(bytes));
    }
    // Packs the 256 coefficients at 12 bits each, 384 bytes, and keeps them as hex, the form in
    // which most steps are compared.
    void AddPoly(const std::string& name, const Poly& f) {
        std::array<unsigned char, kPolyBytes> bytes;
        ByteEncode<12>(f, bytes);
        AddBytes(name, bytes);
    }
    void AddVector(const std::string& name, const PolyVec& v) {
        std::array<unsigned char, kVectorBytes> bytes;
        EncodeVector(v, bytes);
        AddBytes(name, bytes);
    }
    // Writes decimal numbers in braces, as in "{5, 0, 7}", for the steps published as coefficient
    // lists. Spacing counts, because values are compared as text.
    void AddCoefficients(const std::string& name, const Poly& f) {
        std::string list = "{";
        for (std::size_t i = 0; i < f.size(); ++i) list += (i ? ", " : "") + std::to_string(f[i]);
        Add(name, list + "}");
    }
    // Joins the encoded rows into one string. With transposed set, row i is gathered from a[j][i],
    // which is column i of the stored matrix; the matrix itself stays as it is.
    void AddMatrix(const std::string& name, const Matrix& a, bool transposed) {
        std::string hex;
        for (std::size_t i = 0; i < kK; ++i) {
            PolyVec row;
            for (std::size_t j = 0; j < kK; ++j) row[j] = transposed ? a[j][i] : a[i][j];
            std::array<unsigned char, kVectorBytes> bytes;
            EncodeVector(row, bytes);
            hex += ToHex(bytes);
        }
        Add(name, hex);
    }
    // The value of the occurrence-th step called `name`, or null.
    const std::string* Find(const std::string& name, std::size_t occurrence) const {
        // Occurrences count from 0. The pointer leads into values_, so a later Add under the same
        // name may invalidate it.
        auto it = values_.find(name);
        if (it == values_.end() || occurrence >= it->second.size()) return nullptr;
        return &it->second[occurrence];
    }

  private:
    std::map<std::string, std::vector<std::string>> values_;
};

// Puts the length into the type for calls that take fixed-size spans. The result views the
// vector's bytes and copies nothing, so the vector must outlive it.
template <std::size_t Size>
std::span<const unsigned char, Size> Fixed(const Bytes& bytes) {
    EXPECT_EQ(bytes.size(), Size);
    return std::span<const unsigned char, Size>(bytes.data(), Size);
}

// Carries the run between the three step functions. d, z and m are set at the start, KeyGenSteps
// fills a, ek and dk, and EncapsSteps fills c, so they must run in the order KeyGenSteps,
// EncapsSteps, DecapsSteps.
struct PublishedRun {
    Bytes d, z, m;
    Matrix a;
    std::array<unsigned char, mlkem768::kEncapsulationKeySize> ek;
    std::array<unsigned char, mlkem768::kDecapsulationKeySize> dk;
    std::array<unsigned char, mlkem768::kCiphertextSize> c;
};

void KeyGenSteps(PublishedRun& run, Steps& steps) {
    std::array<unsigned char, 64> rho_sigma;
    KeccakSponge g = KeccakSponge::Sha3_512();
    g.Absorb(run.d);
    g.Squeeze(rho_sigma);
    // The first half of G(d) seeds the matrix, the second half the noise.
    const std::span<const unsigned char, 64> both(rho_sigma);
    steps.Add("d", ToHex(run.d));
    steps.AddBytes("ρ", both.first<32>());
    steps.AddBytes("σ", both.last<32>());
    GenerateMatrix(both.first<32>(), run.a);
    steps.AddPoly("A[0, 0]", run.a[0][0]);
    steps.AddMatrix("A", run.a, false);

    PolyVec s, e, t;
    // 0 and kK are where the noise counters start. With kK = 3, s takes 0 to 2 and e takes 3 to 5,
    // so no two polynomials drawn from the same seed share a counter.
    SampleNoiseVector(both.last<32>(), 0, s);
    SampleNoiseVector(both.last<32>(), kK, e);
    steps.AddPoly("s[0]", s[0]);
    steps.AddVector("s", s);
    // Transforms in place, so the plain s has to be recorded before this line.
    NttVector(s);
    steps.AddPoly("NTT(s[0])", s[0]);
    steps.AddVector("dkPKE", s);  // as NTT(s)
    steps.AddVector("e", e);
    NttVector(e);
    steps.AddVector("NTT(e)", e);
    MultiplyMatrixVector(run.a, s, false, t);
    // Both terms are in the NTT domain here, and t stays there.
    for (std::size_t i = 0; i < kK; ++i) AddTo(t[i], e[i]);
    steps.AddVector("t", t);

    mlkem768::KeyGenInitialDraft(Fixed<32>(run.d), Fixed<32>(run.z), run.ek, run.dk);
    steps.AddBytes("ek", run.ek);
    steps.AddBytes("dkPKE", run.ek);  // the published run repeats K-PKE's key here
    steps.AddBytes("z", run.z);
    std::array<unsigned char, 32> h;
    Sha3_256(run.ek, h);
    steps.AddBytes("H(ek)", h);
    steps.AddBytes("dk", run.dk);
}

void EncapsSteps(PublishedRun& run, Steps& steps) {
    steps.AddBytes("m", run.m);
    std::array<unsigned char, 64> key_and_coins;
    KeccakSponge g = KeccakSponge::Sha3_512();
    g.Absorb(run.m);
    // Reads H(ek) out of dk, which holds the K-PKE key, ek, H(ek) and z in that order. The offset
    // skips the first two: 1152 + 1184 = 2336 bytes.
    g.Absorb(std::span(run.dk).subspan(kVectorBytes + kPkeEncryptionKeyBytes, 32));
    g.Squeeze(key_and_coins);
    const std::span<const unsigned char, 64> both(key_and_coins);
    steps.AddBytes("K", both.first<32>());
    steps.AddBytes("r", both.last<32>());

    Poly mu;
    // Each message bit becomes one coefficient: 0 stays 0, and 1 decompresses to 1665, which is
    // 3329 / 2 rounded up.
    ByteDecode<1>(Fixed<32>(run.m), mu);
    DecompressPoly<1>(mu);
    steps.AddPoly("μ", mu);
    steps.AddMatrix("A^T", run.a, true);

    PolyVec y, e1, u;
    Poly e2, v;
    SampleNoiseVector(both.last<32>(), 0, y);
    SampleNoiseVector(both.last<32>(), kK, e1);
    SampleNoise(both.last<32>(), 2 * kK, e2);
    // The second value named "r": the noise vector, after the 32 coin bytes recorded above.
    steps.AddVector("r", y);
    NttVector(y);
    steps.AddVector("NTT(r)", y);
    steps.AddVector("e1", e1);
    steps.AddPoly("e2", e2);

    MultiplyMatrixVector(run.a, y, true, u);
    for (std::size_t i = 0; i < kK; ++i) {
        // The product is in the NTT domain but e1 is not, so u has to be brought back before the
        // addition.
        InverseNtt(u[i]);
        AddTo(u[i], e1[i]);
    }
    steps.AddVector("u", u);
    steps.AddCoefficients("u[0]", u[0]);
    // Overwrites u[0], so the full u and its uncompressed coefficients are recorded first.
    CompressPoly<kDu>(u[0]);
    steps.AddCoefficients("compress(u[0])", u[0]);

    PolyVec t;
    // t is taken from ek as encoded there, already in the NTT domain, so it can be multiplied with
    // the transformed y directly.
    DecodeVector(std::span(run.ek).first<kVectorBytes>(), t);
    InnerProduct(t, y, v);
    InverseNtt(v);
    AddTo(v, e2);
    AddTo(v, mu);
    steps.AddPoly("v", v);
    CompressPoly<kDv>(v);
    steps.AddCoefficients("compress(v)", v);

    std::array<unsigned char, mlkem768::kSharedSecretSize> K;
    // The ciphertext comes from the public Encaps, not from the values above, so c1, c2 and c test
    // the implementation itself. DecapsSteps reads run.c afterwards.
    EXPECT_TRUE(mlkem768::Encaps(run.ek, Fixed<32>(run.m), run.c, K));
    steps.AddBytes("c1", std::span(run.c).first<kU>());
    steps.AddBytes("c2", std::span(run.c).subspan<kU>());
    steps.AddBytes("c", run.c);
}

void DecapsSteps(PublishedRun& run, Steps& steps) {
    const std::span<const unsigned char, mlkem768::kCiphertextSize> c(run.c);
    PolyVec u, s;
    for (std::size_t i = 0; i < kK; ++i) {
        // One polynomial takes 32 * kDu bytes, 256 coefficients of kDu bits. With kDu = 10 that is
        // 320, so i = 1 reads bytes 320 to 639.
        ByteDecode<kDu>(c.subspan(i * 32 * kDu).first<32 * kDu>(), u[i]);
        DecompressPoly<kDu>(u[i]);
    }
    steps.AddVector("uᵈ", u);
    NttVector(u);
    steps.AddVector("NTT(uᵈ)", u);
    Poly v, w;
    ByteDecode<kDv>(c.subspan<kU>(), v);
    DecompressPoly<kDv>(v);
    steps.AddPoly("vᵈ", v);
    DecodeVector(std::span(run.dk).first<kVectorBytes>(), s);
    InnerProduct(s, u, w);
    InverseNtt(w);
    // The step published as "w" ends up in v; the local w holds only the product that is
    // subtracted from it.
    SubtractFrom(v, w);
    steps.AddPoly("w", v);

    std::array<unsigned char, 32> rejection_key;
    KeccakSponge j = KeccakSponge::Shake256();
    // The last 32 bytes of dk are z. The key for a rejected ciphertext is J(z || c), computed here
    // although this ciphertext is valid.
    j.Absorb(std::span(run.dk).last<32>());
    j.Absorb(c);
    j.Squeeze(rejection_key);
    steps.AddBytes("KBar", rejection_key);
}

TEST(MlKem768IntermediateTest, EveryStepEqualsThePublishedRun) {
    if (kTestkit.empty()) GTEST_SKIP() << kNoTestkit;
    const auto published = ReadNamedValues(TestkitFile("ML-KEM/intermediate/ML-KEM-768.txt"));
    ASSERT_FALSE(published.empty()) << "cannot read the intermediate values";
    std::map<std::string, Bytes> inputs;
    for (const auto& [name, value] : published) {
        if (name == "d" || name == "z" || name == "m") inputs[name] = FromHex(value);
    }
    PublishedRun run{inputs["d"], inputs["z"], inputs["m"], {}, {}, {}, {}};
    Steps steps;
    KeyGenSteps(run, steps);
    EncapsSteps(run, steps);
    DecapsSteps(run, steps);

    std::map<std::string, std::size_t> seen;
    for (const auto& [name, value] : published) {
        // seen[name] starts at 0 and the old count is passed on, so the second "dkPKE" looks up
        // occurrence 1, while a failure message counts it as 2. The published list drives the
        // loop: a step recorded here but absent there is not compared.
        const std::string* computed = steps.Find(name, seen[name]++);
        ASSERT_NE(computed, nullptr)
            << "step \"" << name << "\" (occurrence " << seen[name] << ") is not computed here";
        ASSERT_EQ(*computed, value) << "first step that differs: \"" << name << "\"";
    }

    // The public Decaps gives Encaps' key for the run's ciphertext.
    std::array<unsigned char, mlkem768::kSharedSecretSize> K;
    mlkem768::Decaps(run.dk, run.c, K);
    // EncapsSteps has recorded "K", so the lookup finds it.
    EXPECT_EQ(ToHex(K), *steps.Find("K", 0));
}

}  // namespace
}  // namespace tavrin::crypto::mlkem
