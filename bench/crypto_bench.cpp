// The primitives written here, one operation at a time on one core: ML-KEM-768's
// KeyGen, Encaps and Decaps beside X25519's key generation and shared-secret
// computation (libsodium), the Keccak permutation they spend most of their
// time in, and HPKE's SealBase and OpenBase of a 16-byte file key for each KEM
// an age stanza uses (what one recipient costs a file).
#include <benchmark/benchmark.h>

#include <sodium.h>

#include <array>
#include <cstdlib>
#include <vector>

#include "crypto/hpke.h"
#include "crypto/keccak.h"
#include "crypto/mlkem768.h"

namespace {

using namespace tavrin::crypto;

struct KeyPair {
    std::array<unsigned char, mlkem768::kEncapsulationKeySize> ek;
    std::array<unsigned char, mlkem768::kDecapsulationKeySize> dk;
};

// Calls the KeyGen that is given no seeds; the benchmark below passes its own two instead.
KeyPair FreshKeyPair() {
    KeyPair keys;
    mlkem768::KeyGen(keys.ek, keys.dk);
    return keys;
}

void MlKem768KeyGen(benchmark::State& state) {
    // Only the first byte of each seed is set here, the other 31 are zero.
    std::array<unsigned char, 32> d{1}, z{2};
    KeyPair keys;
    for (auto _ : state) {
        mlkem768::KeyGen(d, z, keys.ek, keys.dk);
        benchmark::DoNotOptimize(keys.dk.data());
        // A new seed for the next pass, so no two neighbouring passes do the same work. The byte
        // wraps from 255 to 0, which brings the first seed back after 256 passes.
        d[0]++;
    }
}
BENCHMARK(MlKem768KeyGen);

void MlKem768Encaps(benchmark::State& state) {
    // The key pair is made before the loop, so its cost stays out of the Encaps time.
    const KeyPair keys = FreshKeyPair();
    std::array<unsigned char, 32> m{3};
    std::array<unsigned char, mlkem768::kCiphertextSize> c;
    std::array<unsigned char, mlkem768::kSharedSecretSize> K;
    for (auto _ : state) {
        benchmark::DoNotOptimize(mlkem768::Encaps(keys.ek, m, c, K));
        m[0]++;
    }
}
BENCHMARK(MlKem768Encaps);

void MlKem768Decaps(benchmark::State& state) {
    const KeyPair keys = FreshKeyPair();
    std::array<unsigned char, mlkem768::kCiphertextSize> c;
    std::array<unsigned char, mlkem768::kSharedSecretSize> K;
    // One ciphertext, made for this very key pair, serves the whole loop. Decaps therefore
    // recovers the same secret each time and writes it over the one Encaps left in K.
    mlkem768::Encaps(keys.ek, c, K);
    for (auto _ : state) {
        mlkem768::Decaps(keys.dk, c, K);
        benchmark::DoNotOptimize(K.data());
    }
}
BENCHMARK(MlKem768Decaps);

void X25519KeyGen(benchmark::State& state) {
    std::array<unsigned char, crypto_scalarmult_SCALARBYTES> secret;
    std::array<unsigned char, crypto_scalarmult_BYTES> public_key;
    randombytes_buf(secret.data(), secret.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(crypto_scalarmult_base(public_key.data(), secret.data()));
        // X25519 clears the low three bits of this byte when it clamps the scalar, so the
        // effective scalar changes on every eighth pass: 8 to 15 all count as 8.
        secret[0]++;
    }
}
BENCHMARK(X25519KeyGen);

void X25519SharedSecret(benchmark::State& state) {
    std::array<unsigned char, crypto_scalarmult_SCALARBYTES> secret, other;
    std::array<unsigned char, crypto_scalarmult_BYTES> public_key, shared;
    randombytes_buf(secret.data(), secret.size());
    randombytes_buf(other.data(), other.size());
    // The peer's point comes from a scalar of its own, so the loop multiplies a real public key
    // rather than arbitrary bytes.
    crypto_scalarmult_base(public_key.data(), other.data());
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            crypto_scalarmult(shared.data(), secret.data(), public_key.data()));
        secret[0]++;
    }
}
BENCHMARK(X25519SharedSecret);

void KeccakPermutation(benchmark::State& state) {
    // 25 lanes of 64 bits are the 1600-bit state. Each pass permutes the result of the one before,
    // so the passes form a chain and cannot be overlapped or dropped.
    std::array<std::uint64_t, 25> lanes{};
    for (auto _ : state) {
        KeccakF1600(lanes);
        benchmark::DoNotOptimize(lanes.data());
    }
}
BENCHMARK(KeccakPermutation);

// A recipient's key pair of the KEM, from a fixed secret.
template <hpke::Kem K>
std::vector<unsigned char> PublicKeyFor(const std::array<unsigned char, 32>& secret) {
    std::vector<unsigned char> publicKey;
    // Stops the run at once, since a figure taken with a missing public key would mean nothing.
    if (!hpke::PublicKeyOf(K, secret, publicKey)) std::abort();
    return publicKey;
}

constexpr std::array<unsigned char, 16> kFileKey{7};
// Three bytes are given and 29 are zero. The same secret serves all three KEMs below, so a new
// value has to be one that PublicKeyOf accepts for each of them.
constexpr std::array<unsigned char, 32> kRecipientSecret{9, 8, 7};

template <hpke::Kem K>
void HpkeSealFileKey(benchmark::State& state) {
    const auto publicKey = PublicKeyFor<K>(kRecipientSecret);
    std::vector<unsigned char> enc, sealed;
    for (auto _ : state) {
        // Emptied for each pass, but clear() keeps the vector's capacity, so memory from an
        // earlier pass can be used again.
        sealed.clear();
        benchmark::DoNotOptimize(hpke::SealBase(K, publicKey, {}, {}, kFileKey, enc, sealed));
    }
}
BENCHMARK_TEMPLATE(HpkeSealFileKey, hpke::Kem::X25519);
BENCHMARK_TEMPLATE(HpkeSealFileKey, hpke::Kem::P256);
BENCHMARK_TEMPLATE(HpkeSealFileKey, hpke::Kem::MlKem768X25519);

template <hpke::Kem K>
void HpkeOpenFileKey(benchmark::State& state) {
    const auto publicKey = PublicKeyFor<K>(kRecipientSecret);
    std::vector<unsigned char> enc, sealed;
    // Sealed once, outside the timing, to the public key of kRecipientSecret. The two empty
    // arguments have to match those given to OpenBase, or opening would fail.
    if (!hpke::SealBase(K, publicKey, {}, {}, kFileKey, enc, sealed)) std::abort();
    std::array<unsigned char, 16> opened;
    for (auto _ : state) {
        benchmark::DoNotOptimize(hpke::OpenBase(K, enc, kRecipientSecret, {}, {}, sealed, opened));
    }
}
BENCHMARK_TEMPLATE(HpkeOpenFileKey, hpke::Kem::X25519);
BENCHMARK_TEMPLATE(HpkeOpenFileKey, hpke::Kem::P256);
BENCHMARK_TEMPLATE(HpkeOpenFileKey, hpke::Kem::MlKem768X25519);

}  // namespace

int main(int argc, char** argv) {
    // Must come before the first use of libsodium. It returns 1 when the library is already set
    // up, so only a negative value is a failure.
    if (sodium_init() < 0) return 1;
    benchmark::Initialize(&argc, argv);
    // Initialize has taken out the flags it knows, so what is left in argv is a mistake and ends
    // the run before anything is timed.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
