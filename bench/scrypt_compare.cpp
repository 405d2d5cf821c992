// scrypt_compare: the engine's scrypt against libsodium's, at age's
// parameters (r = 8, p = 1), in alternating rounds that go through all six
// orders of the three, so a noisy machine slows all three alike and none
// always runs right after the same other one (a run right after libsodium's
// can be much slower: see docs/performance.md). Prints each one's median, minimum and
// maximum, and in how many rounds the engine's fastest build took longer than
// libsodium's in the same round, since single runs vary far more than the
// medians on a shared machine; then every round's single runs in the order
// they ran. Fails if the three ever disagree.
//
//     scrypt_compare [WORK_FACTOR (18)] [ROUNDS (9)]

#include <sodium.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

int main(int argc, char** argv) {
    const int workFactor = argc > 1 ? std::atoi(argv[1]) : 18;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 9;
    if (sodium_init() < 0 || workFactor < 1 || workFactor > 22 || rounds < 1) {
        std::fprintf(stderr, "usage: scrypt_compare [WORK_FACTOR 1..22] [ROUNDS]\n");
        return 2;
    }
    std::array<Contender, 3> contenders{{
        {"libsodium", true, tavrin::age::SMixBuild::Fastest, {}, {}},
        {"engine, fastest build", false, tavrin::age::SMixBuild::Fastest, {}, {}},
        {"engine, SSE2 build", false, tavrin::age::SMixBuild::Sse2, {}, {}},
    }};
    std::vector<std::array<std::size_t, 3>> orders;
    for (std::array<std::size_t, 3> order{0, 1, 2};;) {
        orders.push_back(order);
        if (!std::next_permutation(order.begin(), order.end())) break;
    }
    for (int r = 0; r < rounds; ++r) {
        for (std::size_t k : orders[r % orders.size()]) {
            if (!Run(contenders[k], workFactor)) {
                std::fprintf(stderr, "scrypt_compare: a derivation failed\n");
                return 1;
            }
        }
        if (contenders[0].key != contenders[1].key || contenders[0].key != contenders[2].key) {
            std::fprintf(stderr, "scrypt_compare: the derived keys differ\n");
            return 1;
        }
    }
    std::printf("scrypt N=2^%d r=8 p=1, %d rounds in changing orders:\n", workFactor, rounds);
    for (const Contender& c : contenders) {
        const auto [least, most] = std::minmax_element(c.seconds.begin(), c.seconds.end());
        std::printf("  %-22s median %.3f s, min %.3f s, max %.3f s\n", c.name, Median(c.seconds),
                    *least, *most);
    }
    int lost = 0;
    for (int r = 0; r < rounds; ++r) {
        if (contenders[1].seconds[r] > contenders[0].seconds[r]) ++lost;
    }
    std::printf("  engine/libsodium (of time): %.2f; the engine took longer in %d of %d rounds\n",
                Median(contenders[1].seconds) / Median(contenders[0].seconds), lost, rounds);
    std::printf("single runs, in the order they ran:\n");
    for (int r = 0; r < rounds; ++r) {
        std::printf("  round %2d:", r + 1);
        for (std::size_t k : orders[r % orders.size()]) {
            const Contender& c = contenders[k];
            std::printf("  %s %.3f s", c.name, c.seconds[r]);
        }
        std::printf("\n");
    }
    return 0;
}
