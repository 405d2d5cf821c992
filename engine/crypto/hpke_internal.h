// What the HPKE files share: the labeled HKDF of RFC 9180 (section 4) and
// the KEMs' table entries, which hpke.cpp finds by identifier.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "crypto/hkdf.h"
#include "crypto/hpke_suite.h"

namespace tavrin::crypto::hpke::detail {

using Prk = hkdf::Prk;

// "KEM" || kem_id, the suite of a KEM's own derivations.
std::array<unsigned char, 5> KemSuiteId(Kem kem);
// "HPKE" || kem_id || kdf_id || aead_id, the suite of the key schedule.
std::array<unsigned char, 10> HpkeSuiteId(Kem kem);

// HKDF-Extract(salt, "HPKE-v1" || suite || label || ikm); an empty salt is
// 32 zero bytes.
void LabeledExtract(std::span<const unsigned char> suite, std::span<const unsigned char> salt,
                    std::string_view label, std::span<const unsigned char> ikm, Prk& out);
// HKDF-Expand(prk, I2OSP(L, 2) || "HPKE-v1" || suite || label || info, L),
// L = out.size() (at most 255 * 32, else false).
bool LabeledExpand(std::span<const unsigned char> suite, const Prk& prk, std::string_view label,
                   std::span<const unsigned char> info, std::span<unsigned char> out);

// Wipes a secret the compiler could otherwise see as dead.
void Wipe(std::span<unsigned char> bytes);

// 1 when 0 < k < n (P-256's order), else 0, without a branch on k.
unsigned IsP256Scalar(const std::array<unsigned char, 32>& k);
// P-256 for the hybrid: k * G uncompressed (false unless 0 < k < n), and the
// x coordinate of k * peer (false for a peer that is no uncompressed point).
bool P256PublicKey(const std::array<unsigned char, 32>& k, std::array<unsigned char, 65>& out);
bool P256SharedX(const std::array<unsigned char, 32>& k, std::span<const unsigned char> peer,
                 std::array<unsigned char, 32>& out);

// One KEM: its sizes and operations, called with arguments of those sizes.
// decap and publicKey are null for a KEM the engine only encapsulates to.
struct KemOps {
    Kem kem;
    KemSizes sizes;
    bool (*encap)(std::span<const unsigned char> publicKey,
                  std::span<const unsigned char> randomness, std::vector<unsigned char>& enc,
                  SharedSecret& sharedSecret);
    bool (*decap)(std::span<const unsigned char> enc, std::span<const unsigned char> secretKey,
                  SharedSecret& sharedSecret);
    bool (*publicKey)(std::span<const unsigned char> secretKey,
                      std::vector<unsigned char>& publicKey);
};

// DHKEM(P-256) and DHKEM(X25519), hpke_dhkem.cpp.
extern const KemOps kDhkemP256;
extern const KemOps kDhkemX25519;
// MLKEM768-P256 (encapsulation only) and MLKEM768-X25519, hpke_hybrid.cpp.
extern const KemOps kMlKem768P256;
extern const KemOps kMlKem768X25519;

}  // namespace tavrin::crypto::hpke::detail
