/*
 * Implements HPKE base mode over a table of KEMs, with HKDF-SHA-256 and ChaCha20-Poly1305. A
 * sender's SetupBaseS encapsulates to a public key and a receiver's SetupBaseR decapsulates with
 * the secret key; both pass the shared secret to KeySchedule, which fills a Context with key, base
 * nonce and exporter secret. The Context then seals or opens messages, counting them to give each
 * its own nonce, so both ends must handle them in the same order. SealBase and OpenBase do all of
 * this for a single message.
 */
#include "crypto/hpke.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "crypto/hkdf.h"
#include "crypto/hpke_internal.h"

namespace tavrin::crypto::hpke {
namespace detail {
namespace {

constexpr std::string_view kVersionLabel = "HPKE-v1";

std::span<const unsigned char> Bytes(std::string_view text) {
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// Big-endian, as HPKE encodes its integers: 0x0120 becomes 01 20.
void PutU16(unsigned char* out, std::uint16_t value) {
    out[0] = static_cast<unsigned char>(value >> 8);
    out[1] = static_cast<unsigned char>(value);
}

}  // namespace

// Used for derivations inside a KEM, while HpkeSuiteId serves the key schedule and exports. The
// different prefixes keep the two sets of derived values apart.
std::array<unsigned char, 5> KemSuiteId(Kem kem) {
    std::array<unsigned char, 5> id = {'K', 'E', 'M', 0, 0};
    PutU16(id.data() + 3, static_cast<std::uint16_t>(kem));
    return id;
}

std::array<unsigned char, 10> HpkeSuiteId(Kem kem) {
    std::array<unsigned char, 10> id = {'H', 'P', 'K', 'E'};
    PutU16(id.data() + 4, static_cast<std::uint16_t>(kem));
    PutU16(id.data() + 6, kKdfHkdfSha256);
    PutU16(id.data() + 8, kAeadChaCha20Poly1305);
    return id;
}

void Wipe(std::span<unsigned char> bytes) {
    if (!bytes.empty()) sodium_memzero(bytes.data(), bytes.size());
}

// Puts the version, suite and label in front of the input, so equal inputs used for different
// purposes give unrelated results.
void LabeledExtract(std::span<const unsigned char> suite, std::span<const unsigned char> salt,
                    std::string_view label, std::span<const unsigned char> ikm, Prk& out) {
    hkdf::Extract(salt, {Bytes(kVersionLabel), suite, Bytes(label), ikm}, out);
}

bool LabeledExpand(std::span<const unsigned char> suite, const Prk& prk, std::string_view label,
                   std::span<const unsigned char> info, std::span<unsigned char> out) {
    // The length is hashed as 16 bits, and 65536 would be encoded as 0. The limit that applies
    // first in practice is Expand's 255 * 32 = 8160 bytes.
    if (out.size() > 0xffff) return false;
    unsigned char length[2];
    PutU16(length, static_cast<std::uint16_t>(out.size()));
    return hkdf::Expand(prk, {length, Bytes(kVersionLabel), suite, Bytes(label), info}, out);
}

}  // namespace detail

namespace {

// Every KEM the engine has.
constexpr const detail::KemOps* kKems[] = {&detail::kDhkemP256, &detail::kDhkemX25519,
                                           &detail::kMlKem768P256, &detail::kMlKem768X25519};

// Returns null for a KEM that is not in the table; callers turn that into failure or zero sizes.
const detail::KemOps* Find(Kem kem) {
    for (const detail::KemOps* ops : kKems) {
        if (ops->kem == kem) return ops;
    }
    return nullptr;
}

}  // namespace

KemSizes SizesOf(Kem kem) {
    const detail::KemOps* ops = Find(kem);
    return ops ? ops->sizes : KemSizes{0, 0, 0, 0};
}

bool Encap(Kem kem, std::span<const unsigned char> publicKey,
           std::span<const unsigned char> randomness, std::vector<unsigned char>& enc,
           SharedSecret& sharedSecret) {
    const detail::KemOps* ops = Find(kem);
    // The sizes are checked before the call, so a KEM's own function gets only spans of the
    // lengths it declares.
    return ops && publicKey.size() == ops->sizes.publicKey &&
           randomness.size() == ops->sizes.randomness &&
           ops->encap(publicKey, randomness, enc, sharedSecret);
}

bool Decap(Kem kem, std::span<const unsigned char> enc, std::span<const unsigned char> secretKey,
           SharedSecret& sharedSecret) {
    const detail::KemOps* ops = Find(kem);
    // A table entry may have no decap function, and the KEM then fails here instead of calling
    // through null.
    return ops && ops->decap && enc.size() == ops->sizes.enc &&
           secretKey.size() == ops->sizes.secretKey && ops->decap(enc, secretKey, sharedSecret);
}

bool PublicKeyOf(Kem kem, std::span<const unsigned char> secretKey,
                 std::vector<unsigned char>& publicKey) {
    const detail::KemOps* ops = Find(kem);
    return ops && ops->publicKey && secretKey.size() == ops->sizes.secretKey &&
           ops->publicKey(secretKey, publicKey);
}

Context::~Context() {
    wipe();
}

// Moving copies the secrets and then wipes the source. Two live contexts with the same key and
// sequence would seal different messages under the same nonce.
Context::Context(Context&& other) noexcept
    : kem_(other.kem_),
      key_(other.key_),
      baseNonce_(other.baseNonce_),
      exporterSecret_(other.exporterSecret_),
      sequence_(other.sequence_) {
    other.wipe();
}

Context& Context::operator=(Context&& other) noexcept {
    // Without this test a self-move would wipe the context's own keys.
    if (this != &other) {
        kem_ = other.kem_;
        key_ = other.key_;
        baseNonce_ = other.baseNonce_;
        exporterSecret_ = other.exporterSecret_;
        sequence_ = other.sequence_;
        other.wipe();
    }
    return *this;
}

void Context::wipe() {
    detail::Wipe(key_);
    detail::Wipe(baseNonce_);
    detail::Wipe(exporterSecret_);
    sequence_ = 0;
}

namespace {

// base_nonce XOR the sequence number, big-endian in the nonce's last bytes.
std::array<unsigned char, kNonceSize> SequenceNonce(std::span<const unsigned char> baseNonce,
                                                    std::uint64_t sequence) {
    std::array<unsigned char, kNonceSize> nonce;
    std::copy(baseNonce.begin(), baseNonce.end(), nonce.begin());
    // Byte i of the sequence, counted from the lowest, goes into the i-th byte from the end.
    // Sequence 0x0102 changes the last byte by 02 and the one before it by 01.
    for (std::size_t i = 0; i < 8; ++i) {
        nonce[kNonceSize - 1 - i] ^= static_cast<unsigned char>(sequence >> (8 * i));
    }
    return nonce;
}

// The highest sequence number is never used, so the increment can't wrap to 0 and repeat a nonce.
constexpr std::uint64_t kLastSequence = std::numeric_limits<std::uint64_t>::max();
// The most an encapsulation draws.
constexpr std::size_t kMaxRandomness = 128;

}  // namespace

bool Context::seal(std::span<const unsigned char> aad, std::span<const unsigned char> plaintext,
                   std::vector<unsigned char>& ciphertext) {
    if (sequence_ == kLastSequence) return false;
    const auto nonce = SequenceNonce(baseNonce_, sequence_);
    // The sealed message is appended after whatever ciphertext already holds. The resize may move
    // the vector's storage, so plaintext and aad must not point into it.
    const std::size_t at = ciphertext.size();
    ciphertext.resize(at + plaintext.size() + kTagSize);
    crypto_aead_chacha20poly1305_ietf_encrypt(ciphertext.data() + at, nullptr, plaintext.data(),
                                              plaintext.size(), aad.data(), aad.size(), nullptr,
                                              nonce.data(), key_.data());
    ++sequence_;
    return true;
}

bool Context::open(std::span<const unsigned char> aad, std::span<const unsigned char> ciphertext,
                   std::span<unsigned char> plaintext) {
    // The size test comes before the subtraction, which would otherwise wrap. The caller must size
    // plaintext exactly: 20 bytes of ciphertext with a 16-byte tag need 4.
    if (sequence_ == kLastSequence || ciphertext.size() < kTagSize ||
        plaintext.size() != ciphertext.size() - kTagSize) {
        return false;
    }
    const auto nonce = SequenceNonce(baseNonce_, sequence_);
    if (crypto_aead_chacha20poly1305_ietf_decrypt(plaintext.data(), nullptr, nullptr,
                                                  ciphertext.data(), ciphertext.size(), aad.data(),
                                                  aad.size(), nonce.data(), key_.data()) != 0) {
        return false;
    }
    // Advanced only on success, so after a rejected message the next attempt uses the same nonce.
    ++sequence_;
    return true;
}

// Leaves the sequence alone, so exports can be made between messages, and the same exporter
// context and length give the same bytes.
bool Context::exportSecret(std::span<const unsigned char> exporterContext,
                           std::span<unsigned char> out) const {
    detail::Prk secret;
    std::copy(exporterSecret_.begin(), exporterSecret_.end(), secret.begin());
    const bool ok =
        detail::LabeledExpand(detail::HpkeSuiteId(kem_), secret, "sec", exporterContext, out);
    detail::Wipe(secret);
    return ok;
}

bool KeySchedule(Kem kem, const SharedSecret& sharedSecret, std::span<const unsigned char> info,
                 Context& out) {
    if (Find(kem) == nullptr) return false;
    const auto suite = detail::HpkeSuiteId(kem);
    // Base mode: no PSK, an empty PSK id.
    detail::Prk pskIdHash, infoHash, secret;
    detail::LabeledExtract(suite, {}, "psk_id_hash", {}, pskIdHash);
    detail::LabeledExtract(suite, {}, "info_hash", info, infoHash);
    // Mode byte, then the two 32-byte hashes at offsets 1 and 33. Binding info in this way means
    // that sender and receiver get the same keys only if they pass the same info.
    unsigned char context[1 + 2 * 32];
    context[0] = 0;  // mode_base
    std::copy(pskIdHash.begin(), pskIdHash.end(), context + 1);
    std::copy(infoHash.begin(), infoHash.end(), context + 33);
    // The shared secret goes in as the salt, and the empty last input stands for the absent PSK.
    detail::LabeledExtract(suite, sharedSecret, "secret", {}, secret);
    Context made;
    made.kem_ = kem;
    const bool ok = detail::LabeledExpand(suite, secret, "key", context, made.key_) &&
                    detail::LabeledExpand(suite, secret, "base_nonce", context, made.baseNonce_) &&
                    detail::LabeledExpand(suite, secret, "exp", context, made.exporterSecret_);
    detail::Wipe(secret);
    // The caller's context is replaced only once all three values are derived; on failure, made is
    // wiped by its destructor.
    if (ok) out = std::move(made);
    return ok;
}

bool SetupBaseS(Kem kem, std::span<const unsigned char> publicKey,
                std::span<const unsigned char> info, std::span<const unsigned char> randomness,
                std::vector<unsigned char>& enc, Context& context) {
    SharedSecret shared;
    const bool ok =
        Encap(kem, publicKey, randomness, enc, shared) && KeySchedule(kem, shared, info, context);
    // Wiped whether or not the setup worked, since a failed key schedule can still leave a shared
    // secret behind.
    detail::Wipe(shared);
    return ok;
}

bool SetupBaseR(Kem kem, std::span<const unsigned char> enc,
                std::span<const unsigned char> secretKey, std::span<const unsigned char> info,
                Context& context) {
    SharedSecret shared;
    const bool ok = Decap(kem, enc, secretKey, shared) && KeySchedule(kem, shared, info, context);
    detail::Wipe(shared);
    return ok;
}

bool SealBase(Kem kem, std::span<const unsigned char> publicKey,
              std::span<const unsigned char> info, std::span<const unsigned char> aad,
              std::span<const unsigned char> plaintext, std::vector<unsigned char>& enc,
              std::vector<unsigned char>& ciphertext) {
    const std::size_t drawn = SizesOf(kem).randomness;
    std::array<unsigned char, kMaxRandomness> randomness;
    // An unknown KEM reports a size of 0 and ends here. sodium_init returns 1 when already
    // initialised, so only a negative result is a failure.
    if (drawn == 0 || drawn > randomness.size() || sodium_init() < 0) return false;
    Context context;
    randombytes_buf(randomness.data(), drawn);
    const bool ok =
        SetupBaseS(kem, publicKey, info, std::span(randomness.data(), drawn), enc, context);
    // The shared secret follows from this randomness and the public key, so it is wiped before
    // sealing, on failure too.
    detail::Wipe(randomness);
    return ok && context.seal(aad, plaintext, ciphertext);
}

bool OpenBase(Kem kem, std::span<const unsigned char> enc, std::span<const unsigned char> secretKey,
              std::span<const unsigned char> info, std::span<const unsigned char> aad,
              std::span<const unsigned char> ciphertext, std::span<unsigned char> plaintext) {
    // The new context opens at sequence 0, which matches the single message SealBase seals.
    Context context;
    return SetupBaseR(kem, enc, secretKey, info, context) &&
           context.open(aad, ciphertext, plaintext);
}

}  // namespace tavrin::crypto::hpke
