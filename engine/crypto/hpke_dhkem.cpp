// DHKEM (RFC 9180, 4.1) over X25519 (libsodium) and P-256 (OpenSSL's EC
// arithmetic, whose scalar multiplication runs in constant time; no P-256
// operation without libcrypto).
#include <openssl/obj_mac.h>
#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "crypto/hpke.h"
#include "crypto/hpke_internal.h"
#include "crypto/libcrypto.h"

namespace tavrin::crypto::hpke {
namespace {

using Scalar = std::array<unsigned char, 32>;
// One format byte, then 32 bytes each of x and y; the compressed form below keeps x only, so 1 +
// 32.
constexpr std::size_t kP256PointSize = 65;
constexpr std::size_t kP256CompressedSize = 33;

// The order n of P-256's base point, big-endian.
constexpr Scalar kP256Order = {0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff,
                               0xff, 0xff, 0xff, 0xff, 0xff, 0xbc, 0xe6, 0xfa, 0xad, 0xa7, 0x17,
                               0x9e, 0x84, 0xf3, 0xb9, 0xca, 0xc2, 0xfc, 0x63, 0x25, 0x51};

// The deleters use LoadedLibcrypto() without a null check: unique_ptr calls them only for a
// non-null pointer, and such an object can only have come from a loaded libcrypto.
struct GroupFree {
    void operator()(EC_GROUP* g) const { LoadedLibcrypto().EC_GROUP_free(g); }
};
struct PointFree {
    // The clearing form, since a point here can be a Diffie-Hellman product, whose x coordinate is
    // the secret.
    void operator()(EC_POINT* p) const { LoadedLibcrypto().EC_POINT_clear_free(p); }
};
struct BignumFree {
    void operator()(BIGNUM* b) const { LoadedLibcrypto().BN_clear_free(b); }
};
struct ContextFree {
    void operator()(BN_CTX* c) const { LoadedLibcrypto().BN_CTX_free(c); }
};
using Point = std::unique_ptr<EC_POINT, PointFree>;
using Bignum = std::unique_ptr<BIGNUM, BignumFree>;
using BnContext = std::unique_ptr<BN_CTX, ContextFree>;

// P-256 itself, made once; read-only afterwards, so threads may share it.
// Its callers have had libcrypto.
const EC_GROUP* P256() {
    // A function-local static: the first caller builds the group while concurrent callers wait for
    // it.
    static const std::unique_ptr<EC_GROUP, GroupFree> group(
        LoadedLibcrypto().EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1));
    return group.get();
}

// A point of the curve from its SEC 1 encoding of the given size; null for
// anything else (off the curve, the point at infinity, another length).
Point ParsePoint(std::span<const unsigned char> bytes, BN_CTX* ctx) {
    const LibcryptoFunctions& lc = LoadedLibcrypto();
    Point point(lc.EC_POINT_new(P256()));
    // The infinity test is separate because SEC 1 encodes that point as a single zero byte, which
    // EC_POINT_oct2point accepts as well formed.
    if (!point ||
        lc.EC_POINT_oct2point(P256(), point.get(), bytes.data(), bytes.size(), ctx) != 1 ||
        lc.EC_POINT_is_at_infinity(P256(), point.get())) {
        return nullptr;
    }
    return point;
}

bool Uncompressed(const EC_POINT* point, unsigned char out[kP256PointSize], BN_CTX* ctx) {
    // EC_POINT_point2oct returns the number of bytes written, 0 on error, so comparing with 65
    // catches failure and any shorter encoding.
    return LoadedLibcrypto().EC_POINT_point2oct(P256(), point, POINT_CONVERSION_UNCOMPRESSED, out,
                                                kP256PointSize, ctx) == kP256PointSize;
}

// k * base (base null: the generator), uncompressed.
bool P256Multiply(const Scalar& k, const EC_POINT* base, unsigned char out[kP256PointSize]) {
    const LibcryptoFunctions* lc = Libcrypto();
    // The range check comes before any arithmetic: k = 0 would give the point at infinity, and k
    // >= n would act as k mod n, a second encoding of the same key.
    if (lc == nullptr || detail::IsP256Scalar(k) != 1) return false;
    BnContext ctx(lc->BN_CTX_new());
    Bignum scalar(lc->BN_new());
    Point product(lc->EC_POINT_new(P256()));
    if (!ctx || !scalar || !product) return false;
    // Set before the secret value is loaded, so that the multiplication below sees a scalar marked
    // for constant-time handling.
    lc->BN_set_flags(scalar.get(), BN_FLG_CONSTTIME);
    if (lc->BN_bin2bn(k.data(), static_cast<int>(k.size()), scalar.get()) == nullptr) return false;
    // EC_POINT_mul computes generator * n + q * m. The scalar therefore goes in the first slot for
    // the generator, and in the last one, beside its point, for a peer's key.
    const int made =
        base ? lc->EC_POINT_mul(P256(), product.get(), nullptr, base, scalar.get(), ctx.get())
             : lc->EC_POINT_mul(P256(), product.get(), scalar.get(), nullptr, nullptr, ctx.get());
    return made == 1 && !lc->EC_POINT_is_at_infinity(P256(), product.get()) &&
           Uncompressed(product.get(), out, ctx.get());
}

// Reads 32 bytes without checking the length. The callers rely on the rule of KemOps that
// arguments already have the sizes in its table.
Scalar ScalarOf(std::span<const unsigned char> bytes) {
    Scalar k;
    std::copy(bytes.begin(), bytes.begin() + k.size(), k.begin());
    return k;
}

// Every kem other than X25519 is taken as P-256. In that case out is resized before the
// multiplication, so its contents mean something only when the result is true.
bool PublicKey(Kem kem, const Scalar& secret, std::vector<unsigned char>& out) {
    if (kem == Kem::X25519) {
        out.resize(crypto_scalarmult_BYTES);
        crypto_scalarmult_base(out.data(), secret.data());
        return true;
    }
    out.resize(kP256PointSize);
    return P256Multiply(secret, nullptr, out.data());
}

// DH(secret, peer): X25519 refuses the all-zero result of a low-order peer.
bool DiffieHellman(Kem kem, const Scalar& secret, std::span<const unsigned char> peer,
                   Scalar& out) {
    if (kem == Kem::X25519) {
        // The length is tested first because crypto_scalarmult reads 32 bytes from a bare pointer.
        return peer.size() == crypto_scalarmult_BYTES &&
               crypto_scalarmult(out.data(), secret.data(), peer.data()) == 0;
    }
    return detail::P256SharedX(secret, peer, out);
}

// ExtractAndExpand(dh, enc || pkR).
void SharedSecretOf(Kem kem, const Scalar& dh, std::span<const unsigned char> enc,
                    std::span<const unsigned char> recipient, SharedSecret& out) {
    const auto suite = detail::KemSuiteId(kem);
    // Both sides must hash the same bytes in the same order: the sender passes its fresh share and
    // the recipient's key, the recipient passes the received enc and the public key recomputed
    // from its secret.
    std::vector<unsigned char> context(enc.begin(), enc.end());
    context.insert(context.end(), recipient.begin(), recipient.end());
    detail::Prk prk;
    detail::LabeledExtract(suite, {}, "eae_prk", dh, prk);
    detail::LabeledExpand(suite, prk, "shared_secret", context, out);
    detail::Wipe(prk);
}

}  // namespace

bool DeriveSecretKey(Kem kem, std::span<const unsigned char> ikm, Scalar& secretKey) {
    if ((kem != Kem::X25519 && kem != Kem::P256) || ikm.size() < secretKey.size()) return false;
    const auto suite = detail::KemSuiteId(kem);
    detail::Prk prk;
    detail::LabeledExtract(suite, {}, "dkp_prk", ikm, prk);
    bool found = false;
    if (kem == Kem::X25519) {
        // One expansion is enough for X25519: its scalar multiplication clamps the scalar, so any
        // 32 bytes serve as a secret key.
        found = detail::LabeledExpand(suite, prk, "sk", {}, secretKey);
    } else {
        // Candidates until one is a scalar of the group (the bitmask is 0xff).
        for (unsigned counter = 0; counter < 256 && !found; ++counter) {
            // The counter is the one-byte info, so 0 to 255 are all the distinct candidates there
            // are. A retry is rare: n starts with ff ff ff ff 00, so a candidate must begin with
            // four ff bytes to be too large, a chance of about 2^-32.
            const unsigned char info = static_cast<unsigned char>(counter);
            detail::LabeledExpand(suite, prk, "candidate", std::span(&info, 1), secretKey);
            found = detail::IsP256Scalar(secretKey) == 1;
        }
    }
    detail::Wipe(prk);
    return found;
}

bool DecompressP256(std::span<const unsigned char> compressed,
                    std::array<unsigned char, 65>& uncompressed) {
    // The prefix gives the parity of y: 0x02 for even, 0x03 for odd. Length and prefix are settled
    // before libcrypto is needed.
    if (compressed.size() != kP256CompressedSize ||
        (compressed[0] != 0x02 && compressed[0] != 0x03)) {
        return false;
    }
    const LibcryptoFunctions* lc = Libcrypto();
    if (lc == nullptr) return false;
    BnContext ctx(lc->BN_CTX_new());
    if (!ctx) return false;
    // Parsing solves the curve equation for y. About half of all x values have no solution, and
    // those give null here.
    const Point point = ParsePoint(compressed, ctx.get());
    return point && Uncompressed(point.get(), uncompressed.data(), ctx.get());
}

namespace detail {

// Computes k - n from the last byte to the first and keeps only the borrow, which ends as 1
// exactly when k < n. The loop always covers all 32 bytes, so its timing does not show where k and
// n differ.
unsigned IsP256Scalar(const Scalar& k) {
    unsigned borrow = 0, any = 0;
    for (std::size_t i = k.size(); i-- > 0;) {
        // Unsigned wraparound sets bit 8 when a byte goes below zero: 0x50 - 0x51 gives
        // 0xffffffff, borrow 1, while 0x51 - 0x51 gives 0, borrow 0. For k = n no byte borrows, so
        // n itself is refused.
        const unsigned difference = unsigned{k[i]} - unsigned{kP256Order[i]} - borrow;
        borrow = (difference >> 8) & 1;
        any |= k[i];
    }
    // The second factor is 0 only for k = 0: any = 0 gives 0xff >> 8 = 0, any = 1 gives 0x100 >> 8
    // = 1, and any = 0xff gives 0x1fe >> 8 = 1.
    return borrow & ((any + 0xff) >> 8);
}

bool P256PublicKey(const Scalar& k, std::array<unsigned char, 65>& out) {
    return P256Multiply(k, nullptr, out.data());
}

// The x coordinate of k * peer, the P-256 Diffie-Hellman result.
bool P256SharedX(const Scalar& k, std::span<const unsigned char> peer, Scalar& out) {
    // ParsePoint would also take a compressed point, so the uncompressed form is enforced here.
    if (peer.size() != kP256PointSize || peer[0] != 0x04) return false;
    const LibcryptoFunctions* lc = Libcrypto();
    if (lc == nullptr) return false;
    BnContext ctx(lc->BN_CTX_new());
    if (!ctx) return false;
    // Parsing also proves the peer's point lies on the curve. Multiplying a point of some other,
    // weaker curve could reveal parts of k.
    const Point point = ParsePoint(peer, ctx.get());
    unsigned char product[kP256PointSize];
    if (!point || !P256Multiply(k, point.get(), product)) return false;
    // Skips the 0x04 byte and copies bytes 1 to 32, the x coordinate; y is dropped.
    std::memcpy(out.data(), product + 1, out.size());
    Wipe(product);
    return true;
}

namespace {

// The randomness is keying material for DeriveSecretKey, not the ephemeral scalar itself. The
// chain stops at the first failure, and enc and sharedSecret are written only when every step
// succeeded.
bool DhkemEncap(Kem kem, std::span<const unsigned char> publicKey,
                std::span<const unsigned char> randomness, std::vector<unsigned char>& enc,
                SharedSecret& sharedSecret) {
    Scalar ephemeral, dh;
    std::vector<unsigned char> share;
    const bool ok = DeriveSecretKey(kem, randomness, ephemeral) &&
                    PublicKey(kem, ephemeral, share) &&
                    DiffieHellman(kem, ephemeral, publicKey, dh);
    if (ok) {
        SharedSecretOf(kem, dh, share, publicKey, sharedSecret);
        // Moved last, because the derivation above still reads share.
        enc = std::move(share);
    }
    Wipe(ephemeral);
    Wipe(dh);
    return ok;
}

bool DhkemDecap(Kem kem, std::span<const unsigned char> enc,
                std::span<const unsigned char> secretKey, SharedSecret& sharedSecret) {
    Scalar secret = ScalarOf(secretKey), dh;
    std::vector<unsigned char> recipient;
    // The recipient's public key is recomputed from the secret because the shared secret is bound
    // to it, which costs a second scalar multiplication.
    const bool ok = DiffieHellman(kem, secret, enc, dh) && PublicKey(kem, secret, recipient);
    if (ok) SharedSecretOf(kem, dh, enc, recipient, sharedSecret);
    Wipe(secret);
    Wipe(dh);
    return ok;
}

bool DhkemPublicKey(Kem kem, std::span<const unsigned char> secretKey,
                    std::vector<unsigned char>& publicKey) {
    Scalar secret = ScalarOf(secretKey);
    const bool ok = PublicKey(kem, secret, publicKey);
    Wipe(secret);
    return ok;
}

// The table's entries: the operations above for one curve.
template <Kem K>
bool Encap(std::span<const unsigned char> publicKey, std::span<const unsigned char> randomness,
           std::vector<unsigned char>& enc, SharedSecret& sharedSecret) {
    // KemOps holds plain function pointers with no Kem argument, so the template parameter fixes
    // the KEM at compile time.
    return DhkemEncap(K, publicKey, randomness, enc, sharedSecret);
}

template <Kem K>
bool Decap(std::span<const unsigned char> enc, std::span<const unsigned char> secretKey,
           SharedSecret& sharedSecret) {
    return DhkemDecap(K, enc, secretKey, sharedSecret);
}

template <Kem K>
bool PublicKeyOfSecret(std::span<const unsigned char> secretKey,
                       std::vector<unsigned char>& publicKey) {
    return DhkemPublicKey(K, secretKey, publicKey);
}

}  // namespace

// The sizes are, in order, public key, secret key, enc and randomness. The 32 bytes of randomness
// are just the minimum that DeriveSecretKey accepts. A namespace-scope const is local to its
// source file by default; the extern declaration in hpke_internal.h is what makes this one visible
// to others.
const KemOps kDhkemP256 = {Kem::P256,
                           {kP256PointSize, 32, kP256PointSize, 32},
                           Encap<Kem::P256>,
                           Decap<Kem::P256>,
                           PublicKeyOfSecret<Kem::P256>};
const KemOps kDhkemX25519 = {Kem::X25519,
                             {32, 32, 32, 32},
                             Encap<Kem::X25519>,
                             Decap<Kem::X25519>,
                             PublicKeyOfSecret<Kem::X25519>};

}  // namespace detail
}  // namespace tavrin::crypto::hpke
