// The payload's ChaCha20-Poly1305, on either code (libcrypto's for long
// payloads, libsodium's for short ones), against libsodium's reference calls:
// the same sealed bytes, each side opening the other's, and every forgery
// refused with nothing unverified left behind.
#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <vector>

#include "age/age_payload.h"

namespace tavrin::age {
namespace {

using Bytes = std::vector<unsigned char>;

// Each test draws random material, lets ChunkCipher work on it and holds the result against
// libsodium's one-shot calls in SodiumSeal and SodiumOpen. The suite runs once per ChunkCode, and
// GetParam() hands that code to each ChunkCipher, so both must give identical bytes. A cipher is
// built for one key and one direction, while the nonce comes with each call. The forgery test
// seals first and alters afterwards, so that only the opening side sees the change.
struct Material {
    std::array<unsigned char, kChunkKeySize> key{};
    ChunkNonce nonce{};
    Bytes plain;

    explicit Material(std::size_t length) : plain(length) {
        randombytes_buf(key.data(), key.size());
        randombytes_buf(nonce.data(), nonce.size());
        // An empty vector's data() may be null, which randombytes_buf refuses.
        if (!plain.empty()) randombytes_buf(plain.data(), plain.size());
    }
};

Bytes SodiumSeal(const Material& m) {
    // The ciphertext is as long as the plaintext and the tag follows it, so 1000 bytes seal to
    // 1016 and an empty plaintext to the tag alone.
    Bytes sealed(m.plain.size() + kChunkTagSize);
    unsigned long long length = 0;
    // The null pointer with length 0 is the additional data: chunks are authenticated without any,
    // and a ChunkCipher that mixed some in would give another tag.
    crypto_aead_chacha20poly1305_ietf_encrypt(sealed.data(), &length, m.plain.data(),
                                              m.plain.size(), nullptr, 0, nullptr, m.nonce.data(),
                                              m.key.data());
    return sealed;
}

bool SodiumOpen(const Material& m, const Bytes& sealed, Bytes& plain) {
    // The input must hold at least a tag, or the unsigned subtraction would wrap. The shortest
    // that comes here is a bare tag, from length 0.
    plain.assign(sealed.size() - kChunkTagSize, 0);
    unsigned long long length = 0;
    return crypto_aead_chacha20poly1305_ietf_decrypt(plain.data(), &length, nullptr, sealed.data(),
                                                     sealed.size(), nullptr, 0, m.nonce.data(),
                                                     m.key.data()) == 0;
}

// Lengths around the cipher's 64-byte blocks, Poly1305's 16-byte blocks and
// the libcrypto code paths for short and long inputs, up to a whole chunk.
constexpr std::size_t kLengths[] = {0,  1,   15,  16,  17,   63,    64,
                                    65, 255, 256, 257, 1000, 65535, 65536};

class ChunkCipherOn : public ::testing::TestWithParam<ChunkCode> {};

INSTANTIATE_TEST_SUITE_P(Codes, ChunkCipherOn,
                         ::testing::Values(ChunkCode::Libcrypto, ChunkCode::Libsodium),
                         [](const auto& info) {
                             // gtest appends this to the test names, so it must be unique and free
                             // of punctuation.
                             return info.param == ChunkCode::Libcrypto ? "Libcrypto" : "Libsodium";
                         });

TEST_P(ChunkCipherOn, SealsAndOpensAsLibsodiumDoes) {
    ASSERT_GE(sodium_init(), 0);
    for (std::size_t length : kLengths) {
        SCOPED_TRACE(length);
        const Material m(length);
        const Bytes expected = SodiumSeal(m);

        ChunkCipher sealer(m.key, ChunkDirection::Seal, GetParam());
        ASSERT_TRUE(sealer.ready());
        Bytes sealed(length + kChunkTagSize);
        ASSERT_TRUE(sealer.seal(m.plain.data(), length, m.nonce, sealed.data()));
        EXPECT_EQ(sealed, expected);
        // The same seal with output over input. The resize keeps the plaintext at the front and
        // makes room for the tag behind it.
        Bytes inPlace = m.plain;
        inPlace.resize(length + kChunkTagSize);
        ASSERT_TRUE(sealer.seal(inPlace.data(), length, m.nonce, inPlace.data()));
        EXPECT_EQ(inPlace, expected);

        ChunkCipher opener(m.key, ChunkDirection::Open, GetParam());
        ASSERT_TRUE(opener.ready());
        // For length 0 this vector's data() may be null, as may the plaintext's, so the first
        // round also covers empty chunks without a buffer.
        Bytes opened(length);
        ASSERT_TRUE(opener.open(expected.data(), expected.size(), m.nonce, opened.data()));
        EXPECT_EQ(opened, m.plain);
        Bytes sealedInPlace = expected;
        ASSERT_TRUE(
            opener.open(sealedInPlace.data(), sealedInPlace.size(), m.nonce, sealedInPlace.data()));
        // Only the plaintext's length is compared, because the buffer is still a tag longer than
        // what was opened into it.
        EXPECT_TRUE(std::equal(m.plain.begin(), m.plain.end(), sealedInPlace.begin()));
        Bytes back;
        EXPECT_TRUE(SodiumOpen(m, sealed, back));
        EXPECT_EQ(back, m.plain);
    }
}

// One context seals many chunks under fresh nonces, as a worker does: a nonce
// must not leak into the next chunk's result.
TEST_P(ChunkCipherOn, EachNonceGivesItsOwnChunk) {
    Material first(4096);
    Material second(4096);
    second.key = first.key;
    second.plain = first.plain;
    second.nonce[11] ^= 1;  // the last-chunk flag
    ChunkCipher sealer(first.key, ChunkDirection::Seal, GetParam());
    ChunkCipher opener(first.key, ChunkDirection::Open, GetParam());
    // Going back to the first nonce after the second shows that the result depends on the nonce
    // given and not on the calls before it.
    for (const Material* m : {&first, &second, &first}) {
        Bytes sealed(m->plain.size() + kChunkTagSize);
        ASSERT_TRUE(sealer.seal(m->plain.data(), m->plain.size(), m->nonce, sealed.data()));
        EXPECT_EQ(sealed, SodiumSeal(*m));
        Bytes opened(m->plain.size());
        EXPECT_TRUE(opener.open(sealed.data(), sealed.size(), m->nonce, opened.data()));
    }
}

struct Forgery {
    const char* name;
    // A plain function pointer suffices because the lambdas in the table capture nothing. Each one
    // changes the sealed bytes, the nonce or the key.
    void (*apply)(Bytes& sealed, ChunkNonce& nonce, std::array<unsigned char, 32>& key);
};

TEST_P(ChunkCipherOn, RefusesForgeriesAndLeavesNoUnverifiedBytes) {
    // With 1000 bytes of plaintext the sealed chunk has 1016: size - 17 is index 999, the last
    // ciphertext byte, and size - 16 is index 1000, where the tag starts. In the nonce, byte 11 is
    // the flag and byte 10 the counter's last byte.
    const Forgery forgeries[] = {
        {"first ciphertext byte", [](Bytes& s, ChunkNonce&, auto&) { s.front() ^= 1; }},
        {"last ciphertext byte", [](Bytes& s, ChunkNonce&, auto&) { s[s.size() - 17] ^= 0x80; }},
        {"first tag byte", [](Bytes& s, ChunkNonce&, auto&) { s[s.size() - 16] ^= 1; }},
        {"last tag byte", [](Bytes& s, ChunkNonce&, auto&) { s.back() ^= 0x80; }},
        {"last-chunk flag", [](Bytes&, ChunkNonce& n, auto&) { n[11] ^= 1; }},
        {"counter", [](Bytes&, ChunkNonce& n, auto&) { n[10] ^= 1; }},
        {"key", [](Bytes&, ChunkNonce&, auto& k) { k[31] ^= 1; }},
        {"one byte cut", [](Bytes& s, ChunkNonce&, auto&) { s.pop_back(); }},
    };
    for (const Forgery& forgery : forgeries) {
        SCOPED_TRACE(forgery.name);
        Material m(1000);
        Bytes sealed = SodiumSeal(m);
        forgery.apply(sealed, m.nonce, m.key);
        ChunkCipher opener(m.key, ChunkDirection::Open, GetParam());
        // The fill is not zero, so the zeros expected below can only come from open() clearing the
        // buffer. The size follows the forged length: with one byte cut, 1015 - 16 = 999.
        Bytes opened(sealed.size() - kChunkTagSize, 0xAA);
        EXPECT_FALSE(opener.open(sealed.data(), sealed.size(), m.nonce, opened.data()));
        EXPECT_TRUE(
            std::all_of(opened.begin(), opened.end(), [](unsigned char b) { return b == 0; }));
        Bytes refused;
        // The reference must refuse it too, which proves that the change made a real forgery.
        EXPECT_FALSE(SodiumOpen(m, sealed, refused));
    }
    // Shorter than a tag: nothing to open.
    const Material m(0);
    ChunkCipher opener(m.key, ChunkDirection::Open, GetParam());
    // One byte less than a tag: a plaintext length computed as 15 - 16 would wrap to a huge value,
    // so the length has to be checked before it is used.
    unsigned char bytes[kChunkTagSize - 1] = {};
    EXPECT_FALSE(opener.open(bytes, sizeof bytes, m.nonce, bytes));
}

}  // namespace
}  // namespace tavrin::age
