// scrypt_compare: each of the engine's scrypt builds this processor can run
// (scalar, SSE2, AVX-512) against libsodium's, at age's parameters (r = 8,
// p = 1), in alternating rounds that go through the orders of the contenders,
// so a noisy machine slows all alike and none always runs right after the same
// other one (a run right after libsodium's can be much slower: see
// docs/performance.md). Prints which build the engine picks here, each one's
// median, minimum and maximum, and in how many rounds the picked build took
// longer than libsodium's in the same round, since single runs vary far more
// than the medians on a shared machine; then every round's single runs in the
// order they ran. Fails if the keys ever disagree. TAVRIN_SCRYPT_BUILD (see
// age_scrypt.cpp) changes only which build is called the picked one.
//
//     scrypt_compare [WORK_FACTOR (18)] [ROUNDS (9)]

#include <sodium.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <vector>

#include "age/age_scrypt.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Contender {
    const char* name;
    bool libsodium;
    tavrin::age::SMixBuild build;
    std::vector<double> seconds;
    std::array<unsigned char, 32> key{};
};

bool Run(Contender& c, int workFactor) {
    static const unsigned char passphrase[] = "123456789";
    static const unsigned char salt[44] = "age-encryption.org/v1/scrypt";
    const auto start = Clock::now();
    bool ok;
    if (c.libsodium) {
        ok = crypto_pwhash_scryptsalsa208sha256_ll(passphrase, 9, salt, sizeof salt,
                                                   std::uint64_t{1} << workFactor, 8, 1,
                                                   c.key.data(), c.key.size()) == 0;
    } else {
        ok = tavrin::age::Scrypt({passphrase, 9}, salt, {std::uint64_t{1} << workFactor, 8, 1},
                                 c.key, c.build) == tavrin::EngineStatus::Ok;
    }
    c.seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    return ok;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

const char* BuildName(tavrin::age::SMixBuild build) {
    switch (build) {
        case tavrin::age::SMixBuild::Scalar:
            return "scalar";
        case tavrin::age::SMixBuild::Sse2:
            return "SSE2";
        case tavrin::age::SMixBuild::Avx512:
            return "AVX-512";
        case tavrin::age::SMixBuild::Fastest:
            break;
    }
    return "fastest";
}

int main(int argc, char** argv) {
    using tavrin::age::SMixBuild;
    const int workFactor = argc > 1 ? std::atoi(argv[1]) : 18;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 9;
    if (sodium_init() < 0 || workFactor < 1 || workFactor > 22 || rounds < 1) {
        std::fprintf(stderr, "usage: scrypt_compare [WORK_FACTOR 1..22] [ROUNDS]\n");
        return 2;
    }
    std::vector<Contender> contenders{{"libsodium", true, SMixBuild::Fastest, {}, {}}};
    for (SMixBuild build : {SMixBuild::Scalar, SMixBuild::Sse2, SMixBuild::Avx512}) {
        if (tavrin::age::SMixBuildAvailable(build)) {
            contenders.push_back({BuildName(build), false, build, {}, {}});
        }
    }
    const SMixBuild fastest = tavrin::age::FastestSMixBuild();
    std::size_t chosen = 0;
    for (std::size_t k = 1; k < contenders.size(); ++k) {
        if (contenders[k].build == fastest) chosen = k;
    }
    // Every order of the contenders, taken in a stride prime to their number
    // so that consecutive rounds start with different ones.
    std::vector<std::vector<std::size_t>> orders;
    std::vector<std::size_t> order(contenders.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    do {
        orders.push_back(order);
    } while (std::next_permutation(order.begin(), order.end()));
    const std::size_t stride = orders.size() > 7 ? 7 : 1;
    const auto orderOf = [&](int r) { return orders[(r * stride) % orders.size()]; };
    for (int r = 0; r < rounds; ++r) {
        for (std::size_t k : orderOf(r)) {
            if (!Run(contenders[k], workFactor)) {
                std::fprintf(stderr, "scrypt_compare: a derivation failed\n");
                return 1;
            }
        }
        for (const Contender& c : contenders) {
            if (c.key != contenders[0].key) {
                std::fprintf(stderr, "scrypt_compare: the derived keys differ\n");
                return 1;
            }
        }
    }
    std::printf(
        "scrypt N=2^%d r=8 p=1, %d rounds in changing orders; the engine's builds by "
        "name, the one it picks here: %s\n",
        workFactor, rounds, BuildName(fastest));
    for (const Contender& c : contenders) {
        const auto [least, most] = std::minmax_element(c.seconds.begin(), c.seconds.end());
        std::printf("  %-10s median %.3f s, min %.3f s, max %.3f s, of libsodium's time %.2f\n",
                    c.name, Median(c.seconds), *least, *most,
                    Median(c.seconds) / Median(contenders[0].seconds));
    }
    int lost = 0;
    for (int r = 0; r < rounds; ++r) {
        if (contenders[chosen].seconds[r] > contenders[0].seconds[r]) ++lost;
    }
    std::printf("  the picked build took longer than libsodium in %d of %d rounds\n", lost, rounds);
    std::printf("single runs, in the order they ran:\n");
    for (int r = 0; r < rounds; ++r) {
        std::printf("  round %2d:", r + 1);
        for (std::size_t k : orderOf(r)) {
            const Contender& c = contenders[k];
            std::printf("  %s %.3f s", c.name, c.seconds[r]);
        }
        std::printf("\n");
    }
    return 0;
}
