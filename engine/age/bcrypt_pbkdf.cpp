/*
 * Stretches a passphrase and a salt into up to kMaxBcryptOutput bytes at a cost set by `rounds`.
 * BcryptPbkdf hashes the passphrase once, then builds the output from 32-byte blocks: each starts
 * from the salt with the block's number, and each further round salts BcryptHash with the digest
 * of the previous hash and XORs the result in. The blocks are interleaved over the output rather
 * than laid end to end.
 */
#include "age/bcrypt_pbkdf.h"

#include <sodium.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "age/blowfish.h"
#include "ground/secure_buffer.h"

namespace tavrin::age {
namespace {

constexpr std::size_t kDigestSize = crypto_hash_sha512_BYTES;
constexpr std::size_t kHashSize = 32;
constexpr int kExpansions = 64;
constexpr int kEncryptions = 64;
// The text the bcrypt hash encrypts, 32 bytes.
constexpr char kMagic[] = "OxychromaticBlowfishSwatDynamite";
static_assert(sizeof kMagic - 1 == kHashSize);

using Digest = unsigned char[kDigestSize];

// A Blowfish state wiped when it goes out of scope: it is derived from the
// passphrase.
struct WipedState {
    blowfish::State state = blowfish::kInitialState;
    WipedState() = default;
    WipedState(const WipedState&) = delete;
    WipedState& operator=(const WipedState&) = delete;
    ~WipedState() { sodium_memzero(&state, sizeof state); }
};

// The bcrypt-style hash of one passphrase digest and one salt digest:
// the salted key schedule, 64 alternating plain ones, then the magic text
// encrypted 64 times; the words come out little-endian.
void BcryptHash(const Digest passphrase, const Digest salt, unsigned char out[kHashSize]) {
    WipedState wiped;
    blowfish::State& state = wiped.state;
    const std::span<const unsigned char> key(passphrase, kDigestSize);
    const std::span<const unsigned char> salted(salt, kDigestSize);
    blowfish::ExpandKeyWithSalt(state, salted, key);
    // The state carries over from pass to pass, salt before passphrase; another order gives
    // another hash.
    for (int i = 0; i < kExpansions; ++i) {
        blowfish::ExpandKey(state, salted);
        blowfish::ExpandKey(state, key);
    }
    std::uint32_t words[kHashSize / 4];
    // The text is read big-endian but words are written back little-endian: "Oxyc" loads as
    // 0x4f787963, and a word of that value would leave as 63 79 78 4f.
    for (std::size_t i = 0; i < std::size(words); ++i) {
        const auto* b = reinterpret_cast<const unsigned char*>(kMagic) + 4 * i;
        words[i] =
            std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
    }
    for (int round = 0; round < kEncryptions; ++round) {
        for (std::size_t i = 0; i < std::size(words); i += 2) {
            blowfish::EncryptBlock(state, words[i], words[i + 1]);
        }
    }
    for (std::size_t i = 0; i < std::size(words); ++i) {
        for (int b = 0; b < 4; ++b)
            out[4 * i + b] = static_cast<unsigned char>(words[i] >> (8 * b));
    }
    sodium_memzero(words, sizeof words);
}

void Sha512(std::span<const unsigned char> in, Digest out) {
    crypto_hash_sha512(out, in.data(), in.size());
}

}  // namespace

bool BcryptPbkdf(std::span<const unsigned char> passphrase, std::span<const unsigned char> salt,
                 unsigned rounds, std::span<unsigned char> out) {
    // Refusals come before `out` is touched; an empty passphrase is not among them.
    if (out.empty() || out.size() > kMaxBcryptOutput || salt.empty() || rounds < 1 ||
        rounds > kMaxBcryptRounds) {
        return false;
    }
    // Block b's byte i lands at i * stride + b.
    const std::size_t stride = (out.size() + kHashSize - 1) / kHashSize;
    // One 192-byte allocation holds both 64-byte digests and both 32-byte hashes.
    SecureBuffer secrets = SecureBuffer(2 * kDigestSize + 2 * kHashSize);
    unsigned char* passphraseDigest = secrets.data();
    unsigned char* saltDigest = passphraseDigest + kDigestSize;
    unsigned char* chained = saltDigest + kDigestSize;
    unsigned char* block = chained + kHashSize;
    Sha512(passphrase, passphraseDigest);

    std::vector<unsigned char> numberedSalt(salt.begin(), salt.end());
    numberedSalt.resize(salt.size() + 4);
    // Numbers start at 1 and follow the salt as four big-endian bytes, so block 1 appends 00 00 00
    // 01.
    for (std::size_t number = 1; (number - 1) < stride; ++number) {
        for (int b = 0; b < 4; ++b) {
            numberedSalt[salt.size() + b] = static_cast<unsigned char>(number >> (24 - 8 * b));
        }
        Sha512(numberedSalt, saltDigest);
        BcryptHash(passphraseDigest, saltDigest, chained);
        // With one round this first hash is the whole block; otherwise `chained` keeps the latest
        // hash to make the next salt while `block` gathers the XOR.
        std::memcpy(block, chained, kHashSize);
        for (unsigned round = 1; round < rounds; ++round) {
            Sha512({chained, kHashSize}, saltDigest);
            BcryptHash(passphraseDigest, saltDigest, chained);
            for (std::size_t i = 0; i < kHashSize; ++i) block[i] ^= chained[i];
        }
        // For 48 bytes the stride is (48 + 31) / 32 = 2: block 1 fills offsets 0, 2 .. 46 and
        // block 2 fills 1, 3 .. 47; each stops at i = 24, its last 8 bytes unused.
        for (std::size_t i = 0; i < kHashSize; ++i) {
            const std::size_t at = i * stride + (number - 1);
            if (at >= out.size()) break;
            out[at] = block[i];
        }
    }
    return true;
}

}  // namespace tavrin::age
