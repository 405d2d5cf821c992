// The Keccak sponge against FIPS 202's published digests, against OpenSSL's
// SHA-3 for every length around the block edges, and its squeezes taken in
// pieces against one squeeze.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <string>
#include <vector>

#include "crypto/keccak.h"
#include "crypto_test_support.h"

namespace tavrin::crypto {
namespace {

using Bytes = std::vector<unsigned char>;

// Failure messages print these as integers, from 0 for Sha3_256 to 3 for Shake256, so reordering
// them changes what the messages mean.
enum class Function { Sha3_256, Sha3_512, Shake128, Shake256 };

KeccakSponge SpongeFor(Function function) {
    switch (function) {
        case Function::Sha3_256:
            return KeccakSponge::Sha3_256();
        case Function::Sha3_512:
            return KeccakSponge::Sha3_512();
        case Function::Shake128:
            return KeccakSponge::Shake128();
        case Function::Shake256:
            return KeccakSponge::Shake256();
    }
    // Each enumerator returns inside the switch; this line only gives the function a value on the
    // path after it.
    return KeccakSponge::Shake128();
}

// One-shot use of the sponge: a single Absorb, then a single Squeeze. For the SHA-3 functions
// out_size has to be the digest length, 32 or 64, for the result to be the standard digest; for
// SHAKE it may be any length.
Bytes Digest(Function function, const Bytes& in, std::size_t out_size) {
    KeccakSponge sponge = SpongeFor(function);
    sponge.Absorb(in);
    Bytes out(out_size);
    sponge.Squeeze(out);
    return out;
}

// The length of hex also decides how much is squeezed: 64 hex digits ask for 32 bytes, 128 for 64.
// A SHAKE entry can therefore carry as long a prefix of its stream as is wanted.
struct KnownDigest {
    Function function;
    Bytes input;
    std::string hex;
};

// FIPS 202 examples: the empty message, "abc" and 200 bytes of 0xa3.
TEST(KeccakTest, FipsDigests) {
    const Bytes empty;
    const Bytes abc = {'a', 'b', 'c'};
    const Bytes a3(200, 0xa3);
    const KnownDigest cases[] = {
        {Function::Sha3_256, empty,
         "a7ffc6f8bf1ed76651c14756a061d662f580ff4de43b49fa82d80a4b80f8434a"},
        {Function::Sha3_256, abc,
         "3a985da74fe225b2045c172d6bd390bd855f086e3e9d525b46bfe24511431532"},
        {Function::Sha3_256, a3,
         "79f38adec5c20307a98ef76e8324afbfd46cfd81b22e3973c65fa1bd9de31787"},
        {Function::Sha3_512, abc,
         "b751850b1a57168a5693cd924b6b096e08f621827444f70d884f5d0240d2712e"
         "10e116e9192af3c91a7ec57647e3934057340b4cf408d5a56592f8274eec53f0"},
        {Function::Sha3_512, a3,
         "e76dfad22084a8b1467fcf2ffa58361bec7628edf5f3fdc0e4805dc48caeeca8"
         "1b7c13c30adf52a3659584739a2df46be589c51ca1a4a8416df6545a1ce8ba00"},
        {Function::Shake128, empty,
         "7f9c2ba4e88f827d616045507605853ed73b8093f6efbc88eb1a6eacfa66ef26"},
        {Function::Shake128, a3,
         "131ab8d2b594946b9c81333f9bb6e0ce75c3b93104fa3469d3917457385da037"},
        {Function::Shake256, empty,
         "46b9dd2b0ba88d13233b3feb743eeb243fcd52ea62b81b82b50c27646ed5762f"
         "d75dc4ddd8c0f200cb05019d67b592f6fc821c49479ab48640292eacb3b7c4be"},
        {Function::Shake256, a3,
         "cd8a920ed141aa0407a22d59288652e9d9f1a7ee0c1e7c1ca699424da84a904d"},
    };
    for (const KnownDigest& known : cases) {
        // Decoded only for its size. The comparison is between hex texts, so a failure prints both
        // digests readably.
        const Bytes expected = FromHex(known.hex);
        EXPECT_EQ(ToHex(Digest(known.function, known.input, expected.size())), known.hex)
            << "function " << static_cast<int>(known.function) << ", input of "
            << known.input.size() << " bytes";
    }
}

// The independent reference for the tests below. out_size chooses the length only for SHAKE; a
// SHA-3 digest is written at its full length, so out must have room for 32 or 64 bytes.
Bytes OpenSslDigest(Function function, const Bytes& in, std::size_t out_size) {
    const EVP_MD* md = function == Function::Sha3_256   ? EVP_sha3_256()
                       : function == Function::Sha3_512 ? EVP_sha3_512()
                       : function == Function::Shake128 ? EVP_shake128()
                                                        : EVP_shake256();
    Bytes out(out_size);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EXPECT_EQ(EVP_DigestInit_ex(context, md, nullptr), 1);
    EXPECT_EQ(EVP_DigestUpdate(context, in.data(), in.size()), 1);
    if (function == Function::Shake128 || function == Function::Shake256) {
        // A SHAKE output of a chosen length needs the XOF call; EVP_DigestFinal_ex takes no length
        // to write.
        EXPECT_EQ(EVP_DigestFinalXOF(context, out.data(), out.size()), 1);
    } else {
        EXPECT_EQ(EVP_DigestFinal_ex(context, out.data(), nullptr), 1);
    }
    EVP_MD_CTX_free(context);
    return out;
}

// Inputs of every length up to past two blocks of the widest rate, absorbed
// in one call and in uneven pieces, against OpenSSL's digests.
TEST(KeccakTest, MatchesOpenSslAcrossBlockEdges) {
    struct Case {
        Function function;
        std::size_t out_size;
    };
    // The SHAKE outputs reach into a third block: 500 bytes is two blocks of 168 and 164 more, 300
    // is two blocks of 136 and 28 more. That makes the squeeze permute between blocks as well.
    const Case cases[] = {{Function::Sha3_256, 32},
                          {Function::Sha3_512, 64},
                          {Function::Shake128, 500},
                          {Function::Shake256, 300}};
    for (const Case& c : cases) {
        // 350 lies past 336, two blocks of SHAKE128's 168 bytes. Length 0 is included, and there
        // the loop over pieces never calls Absorb, so squeezing an untouched sponge must give the
        // digest of the empty message.
        for (std::size_t length = 0; length <= 350; ++length) {
            Bytes in(length);
            // 7 is odd, so the pattern repeats only after 256 bytes, which is no multiple of a
            // block size. Blocks taken in the wrong order or absorbed twice thus change the
            // digest.
            for (std::size_t i = 0; i < length; ++i) in[i] = static_cast<unsigned char>(i * 7 + 3);
            const Bytes expected = OpenSslDigest(c.function, in, c.out_size);
            ASSERT_EQ(Digest(c.function, in, c.out_size), expected)
                << "function " << static_cast<int>(c.function) << ", length " << length;

            KeccakSponge pieces = SpongeFor(c.function);
            // Steps run 1, 2, up to 13 and then start again at 1. at moves by the old step before
            // step changes. For length 5 the pieces are 1, 2 and 2 bytes, the last cut from 3.
            // With SHA3-512's 72-byte block, the piece from 66 to 78 crosses the edge.
            for (std::size_t at = 0, step = 1; at < length; at += step, step = step % 13 + 1) {
                pieces.Absorb(std::span(in).subspan(at, std::min(step, length - at)));
            }
            Bytes out(c.out_size);
            pieces.Squeeze(out);
            ASSERT_EQ(out, expected) << "absorbed in pieces: function "
                                     << static_cast<int>(c.function) << ", length " << length;
        }
    }
}

// Squeezing byte runs of every size, and whole blocks, gives the one-shot
// stream: what reading an XOF as far as needed relies on.
TEST(KeccakTest, IncrementalSqueezeEqualsOneShot) {
    const Bytes seed = {1, 2, 3, 4, 5};
    for (Function function : {Function::Shake128, Function::Shake256}) {
        const Bytes whole = Digest(function, seed, 2000);

        KeccakSponge bytes = SpongeFor(function);
        bytes.Absorb(seed);
        Bytes pieces;
        // Pieces of 1 to 62 bytes make 1953, and the last is cut from 63 to 47 to end at 2000. For
        // SHAKE256 the first 16 pieces end exactly on the block edge at 136; for SHAKE128 the 18th
        // crosses the edge at 168.
        for (std::size_t step = 1; pieces.size() < whole.size(); step = step % 200 + 1) {
            Bytes piece(std::min(step, whole.size() - pieces.size()));
            bytes.Squeeze(piece);
            pieces.insert(pieces.end(), piece.begin(), piece.end());
        }
        EXPECT_EQ(pieces, whole) << "function " << static_cast<int>(function);

        KeccakSponge blocks = SpongeFor(function);
        blocks.Absorb(seed);
        const std::size_t rate = blocks.rate();
        Bytes block_stream(4 * rate);
        // One block, then two in one call, then one more, so that both single and multiple blocks
        // are joined to earlier output.
        blocks.SqueezeBlocks(std::span(block_stream).first(rate));
        blocks.SqueezeBlocks(std::span(block_stream).subspan(rate, 2 * rate));
        blocks.SqueezeBlocks(std::span(block_stream).subspan(3 * rate));
        // Seven bytes leave the sponge inside the fifth block, so the next call cannot start on a
        // block edge.
        Bytes tail(7);
        blocks.Squeeze(tail);
        block_stream.insert(block_stream.end(), tail.begin(), tail.end());
        // Blocks asked for mid-block, and a size that is no multiple of the rate.
        Bytes uneven(rate + 5);
        blocks.SqueezeBlocks(uneven);
        block_stream.insert(block_stream.end(), uneven.begin(), uneven.end());
        // Starts 12 bytes into the sixth block, since 7 + rate + 5 bytes have followed the first
        // four blocks.
        blocks.SqueezeBlocks(uneven);
        block_stream.insert(block_stream.end(), uneven.begin(), uneven.end());
        // 4 * rate + 7 + 2 * (rate + 5) is 6 * rate + 17: 1025 bytes for SHAKE128 and 833 for
        // SHAKE256, both within the 2000 of whole.
        EXPECT_EQ(block_stream, Bytes(whole.begin(), whole.begin() + 6 * rate + 17))
            << "function " << static_cast<int>(function);
    }
}

}  // namespace
}  // namespace tavrin::crypto
