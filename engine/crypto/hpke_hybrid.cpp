// The hybrid KEMs: ML-KEM-768 beside a classical Diffie-Hellman, the two
// shared secrets bound with the ciphertext's and the recipient's classical
// halves under SHA3-256:
//
//   ss = SHA3-256(ss_PQ || ss_T || ct_T || pk_T || label)
//
// MLKEM768-X25519 is X-Wing (label "\.//^\"); MLKEM768-P256 labels itself
// "MLKEM768-P256". A hybrid secret key is a 32-byte seed; SHAKE256 expands it
// into ML-KEM's (d, z) and the classical scalar. Public key = ek || pk_T,
// enc = ct_PQ || ct_T; the encapsulation randomness is ML-KEM's m, then the
// ephemeral classical scalar (for P-256, three candidates of 32 bytes: the
// first that is a scalar of the group).
#include <sodium.h>

#include <cstring>
#include <memory>
#include <string_view>

#include "crypto/hpke.h"
#include "crypto/hpke_internal.h"
#include "crypto/libcrypto.h"
#include "crypto/mlkem768.h"

namespace tavrin::crypto::hpke {
namespace {

namespace ml = mlkem768;
using Scalar = std::array<unsigned char, 32>;

constexpr std::string_view kXWingLabel = "\\.//^\\";
constexpr std::string_view kP256Label = "MLKEM768-P256";
constexpr std::size_t kSeedSize = 32;
constexpr std::size_t kSeedExpansion = 96;  // d, z, X25519 scalar

struct DigestFree {
    void operator()(EVP_MD_CTX* c) const { LoadedLibcrypto().EVP_MD_CTX_free(c); }
};
using Digest = std::unique_ptr<EVP_MD_CTX, DigestFree>;

// SHAKE256(seed) to out.size() bytes.
bool Shake256(std::span<const unsigned char> seed, std::span<unsigned char> out) {
    const LibcryptoFunctions* lc = Libcrypto();
    if (lc == nullptr) return false;
    Digest ctx(lc->EVP_MD_CTX_new());
    return ctx && lc->EVP_DigestInit_ex(ctx.get(), lc->EVP_shake256(), nullptr) == 1 &&
           lc->EVP_DigestUpdate(ctx.get(), seed.data(), seed.size()) == 1 &&
           lc->EVP_DigestFinalXOF(ctx.get(), out.data(), out.size()) == 1;
}

bool Combine(std::span<const unsigned char> pqSecret, std::span<const unsigned char> classicSecret,
             std::span<const unsigned char> classicCiphertext,
             std::span<const unsigned char> classicRecipient, std::string_view label,
             SharedSecret& out) {
    const LibcryptoFunctions* lc = Libcrypto();
    if (lc == nullptr) return false;
    Digest ctx(lc->EVP_MD_CTX_new());
    unsigned int written = 0;
    return ctx && lc->EVP_DigestInit_ex(ctx.get(), lc->EVP_sha3_256(), nullptr) == 1 &&
           lc->EVP_DigestUpdate(ctx.get(), pqSecret.data(), pqSecret.size()) == 1 &&
           lc->EVP_DigestUpdate(ctx.get(), classicSecret.data(), classicSecret.size()) == 1 &&
           lc->EVP_DigestUpdate(ctx.get(), classicCiphertext.data(), classicCiphertext.size()) ==
               1 &&
           lc->EVP_DigestUpdate(ctx.get(), classicRecipient.data(), classicRecipient.size()) == 1 &&
           lc->EVP_DigestUpdate(ctx.get(), label.data(), label.size()) == 1 &&
           lc->EVP_DigestFinal_ex(ctx.get(), out.data(), &written) == 1 && written == out.size();
}

// The expanded X-Wing secret: ML-KEM's decapsulation key and the X25519
// scalar, with their public halves. Wiped when it goes.
struct XWingKeys {
    std::array<unsigned char, ml::kEncapsulationKeySize> ek{};
    std::array<unsigned char, ml::kDecapsulationKeySize> dk{};
    Scalar classicSecret{};
    std::array<unsigned char, crypto_scalarmult_BYTES> classicPublic{};

    ~XWingKeys() {
        detail::Wipe(dk);
        detail::Wipe(classicSecret);
    }

    bool expand(std::span<const unsigned char> seed) {
        std::array<unsigned char, kSeedExpansion> expanded;
        const bool ok = Shake256(seed, expanded);
        if (ok) {
            ml::KeyGen(std::span<const unsigned char, 32>(expanded.data(), 32),
                       std::span<const unsigned char, 32>(expanded.data() + 32, 32), ek, dk);
            std::memcpy(classicSecret.data(), expanded.data() + 64, classicSecret.size());
            crypto_scalarmult_base(classicPublic.data(), classicSecret.data());
        }
        detail::Wipe(expanded);
        return ok;
    }
};

// ML-KEM's half of an encapsulation: its ciphertext into enc, its secret out.
bool EncapsulatePq(std::span<const unsigned char> publicKey, std::span<const unsigned char> m,
                   std::vector<unsigned char>& enc, std::array<unsigned char, 32>& secret) {
    enc.resize(ml::kCiphertextSize);
    return ml::Encaps(std::span<const unsigned char, ml::kEncapsulationKeySize>(
                          publicKey.data(), ml::kEncapsulationKeySize),
                      std::span<const unsigned char, 32>(m.data(), 32),
                      std::span<unsigned char, ml::kCiphertextSize>(enc.data(), enc.size()),
                      secret);
}

// The secrets of one encapsulation, wiped when it ends.
struct EncapsulationSecrets {
    std::array<unsigned char, 32> pq{}, classic{};
    Scalar ephemeral{};

    ~EncapsulationSecrets() {
        detail::Wipe(pq);
        detail::Wipe(classic);
        detail::Wipe(ephemeral);
    }
};

// enc = ct_PQ || ct_T, once both halves and the combiner succeeded.
bool Finish(bool ok, std::vector<unsigned char>& pqCiphertext, std::span<const unsigned char> share,
            std::vector<unsigned char>& enc) {
    if (!ok) return false;
    pqCiphertext.insert(pqCiphertext.end(), share.begin(), share.end());
    enc = std::move(pqCiphertext);
    return true;
}

bool XWingEncap(std::span<const unsigned char> publicKey, std::span<const unsigned char> randomness,
                std::vector<unsigned char>& enc, SharedSecret& sharedSecret) {
    const auto recipient = publicKey.subspan(ml::kEncapsulationKeySize);
    EncapsulationSecrets s;
    std::memcpy(s.ephemeral.data(), randomness.data() + 32, s.ephemeral.size());
    std::array<unsigned char, crypto_scalarmult_BYTES> share;
    crypto_scalarmult_base(share.data(), s.ephemeral.data());
    std::vector<unsigned char> made;
    const bool ok =
        EncapsulatePq(publicKey, randomness.first(32), made, s.pq) &&
        crypto_scalarmult(s.classic.data(), s.ephemeral.data(), recipient.data()) == 0 &&
        Combine(s.pq, s.classic, share, recipient, kXWingLabel, sharedSecret);
    return Finish(ok, made, share, enc);
}

bool XWingDecap(std::span<const unsigned char> enc, std::span<const unsigned char> seed,
                SharedSecret& sharedSecret) {
    XWingKeys keys;
    if (!keys.expand(seed)) return false;
    const auto share = enc.subspan(ml::kCiphertextSize);
    std::array<unsigned char, 32> pqSecret, classicSecret;
    ml::Decaps(keys.dk,
               std::span<const unsigned char, ml::kCiphertextSize>(enc.data(), ml::kCiphertextSize),
               pqSecret);
    // The all-zero result of a low-order share is refused, as DHKEM does.
    const bool ok =
        crypto_scalarmult(classicSecret.data(), keys.classicSecret.data(), share.data()) == 0 &&
        Combine(pqSecret, classicSecret, share, keys.classicPublic, kXWingLabel, sharedSecret);
    detail::Wipe(pqSecret);
    detail::Wipe(classicSecret);
    return ok;
}

// The first candidate that is a P-256 scalar, chosen without a branch on
// which one it is; false when none is (chance 2^-96).
bool FirstP256Scalar(std::span<const unsigned char> candidates, Scalar& out) {
    unsigned chosen = 0;
    out.fill(0);
    for (std::size_t at = 0; at + out.size() <= candidates.size(); at += out.size()) {
        Scalar candidate;
        std::memcpy(candidate.data(), candidates.data() + at, candidate.size());
        const unsigned take = detail::IsP256Scalar(candidate) & (chosen ^ 1);
        const auto mask = static_cast<unsigned char>(0 - take);
        for (std::size_t i = 0; i < out.size(); ++i) out[i] |= candidate[i] & mask;
        chosen |= take;
        detail::Wipe(candidate);
    }
    return chosen == 1;
}

bool P256HybridEncap(std::span<const unsigned char> publicKey,
                     std::span<const unsigned char> randomness, std::vector<unsigned char>& enc,
                     SharedSecret& sharedSecret) {
    const auto recipient = publicKey.subspan(ml::kEncapsulationKeySize);
    EncapsulationSecrets s;
    std::array<unsigned char, 65> share;
    std::vector<unsigned char> made;
    const bool ok = FirstP256Scalar(randomness.subspan(32), s.ephemeral) &&
                    detail::P256PublicKey(s.ephemeral, share) &&
                    detail::P256SharedX(s.ephemeral, recipient, s.classic) &&
                    EncapsulatePq(publicKey, randomness.first(32), made, s.pq) &&
                    Combine(s.pq, s.classic, share, recipient, kP256Label, sharedSecret);
    return Finish(ok, made, share, enc);
}

bool XWingPublicKey(std::span<const unsigned char> seed, std::vector<unsigned char>& publicKey) {
    XWingKeys keys;
    if (!keys.expand(seed)) return false;
    publicKey.assign(keys.ek.begin(), keys.ek.end());
    publicKey.insert(publicKey.end(), keys.classicPublic.begin(), keys.classicPublic.end());
    return true;
}

}  // namespace

namespace detail {

const KemOps kMlKem768P256 = {
    Kem::MlKem768P256,
    {ml::kEncapsulationKeySize + 65, 32, ml::kCiphertextSize + 65, 32 + 3 * 32},
    P256HybridEncap,
    nullptr,
    nullptr};
const KemOps kMlKem768X25519 = {Kem::MlKem768X25519,
                                {ml::kEncapsulationKeySize + crypto_scalarmult_BYTES, kSeedSize,
                                 ml::kCiphertextSize + crypto_scalarmult_BYTES, 64},
                                XWingEncap,
                                XWingDecap,
                                XWingPublicKey};

}  // namespace detail
}  // namespace tavrin::crypto::hpke
