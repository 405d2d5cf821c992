// Differential fuzzing of the engine's scrypt against libsodium's: the first
// four bytes pick N (2 to 2^10), r (1 to 8), p (1 or 2) and the output length
// (1 to 96 bytes); the rest is split into passphrase and salt. Every SMix
// build this processor runs must give libsodium's bytes. The parameters stay small, so every
// input runs in milliseconds.
#include <sodium.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "age/age_scrypt.h"

using namespace tavrin;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (sodium_init() < 0) abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    const age::ScryptParameters parameters{std::uint64_t{1} << (1 + data[0] % 10),
                                           1u + data[1] % 8u, 1u + data[2] % 2u};
    const std::size_t outBytes = 1 + data[3] % 96;
    const std::uint8_t* rest = data + 5;
    const std::size_t restBytes = size - 5;
    const std::size_t split = restBytes == 0 ? 0 : data[4] % (restBytes + 1);
    const std::span<const unsigned char> passphrase(rest, split);
    const std::span<const unsigned char> salt(rest + split, restBytes - split);

    std::vector<unsigned char> expected(outBytes);
    if (crypto_pwhash_scryptsalsa208sha256_ll(passphrase.data(), passphrase.size(), salt.data(),
                                              salt.size(), parameters.n, parameters.r, parameters.p,
                                              expected.data(), outBytes) != 0) {
        abort();
    }
    for (age::SMixBuild build :
         {age::SMixBuild::Scalar, age::SMixBuild::Sse2, age::SMixBuild::Avx512}) {
        if (!age::SMixBuildAvailable(build)) continue;
        std::vector<unsigned char> ours(outBytes);
        if (age::Scrypt(passphrase, salt, parameters, ours, build) != EngineStatus::Ok) abort();
        if (ours != expected) abort();
    }
    return 0;
}
