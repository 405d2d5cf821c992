// The constant-time check of ML-KEM-768, run under Valgrind's memcheck: the
// secret inputs (d, z, m, the secret parts of dk) are marked undefined, so a
// branch or a memory index that depends on them is reported as a use of an
// uninitialised value, and valgrind --error-exitcode makes that a failure.
// What the algorithm publishes (ek, the ciphertext) is marked defined again;
// the shared keys are declassified only to compare them at the end.
#include <valgrind/memcheck.h>

#include <array>
#include <cstdio>
#include <cstring>

#include "crypto/mlkem768.h"

namespace {

using namespace tavrin::crypto::mlkem768;

template <class Array>
void MarkSecret(Array& bytes) {
    VALGRIND_MAKE_MEM_UNDEFINED(bytes.data(), sizeof(bytes));
}

void MarkPublic(void* bytes, std::size_t size) {
    VALGRIND_MAKE_MEM_DEFINED(bytes, size);
}

}  // namespace

int main() {
    std::array<unsigned char, kSeedSize> d, z, m;
    for (std::size_t i = 0; i < kSeedSize; ++i) {
        d[i] = static_cast<unsigned char>(i);
        z[i] = static_cast<unsigned char>(i * 3 + 1);
        m[i] = static_cast<unsigned char>(i * 5 + 2);
    }
    MarkSecret(d);
    MarkSecret(z);
    MarkSecret(m);

    std::array<unsigned char, kEncapsulationKeySize> ek;
    std::array<unsigned char, kDecapsulationKeySize> dk;
    KeyGen(d, z, ek, dk);
    MarkPublic(ek.data(), ek.size());
    // dk = dk_pke || ek || H(ek) || z: the copy of ek and its hash are public.
    MarkPublic(dk.data() + 1152, kEncapsulationKeySize + 32);

    std::array<unsigned char, kCiphertextSize> c;
    std::array<unsigned char, kSharedSecretSize> K, decapsulated, rejected;
    if (!Encaps(ek, m, c, K)) {
        std::fprintf(stderr, "constant-time check: the generated key was refused\n");
        return 2;
    }
    MarkPublic(c.data(), c.size());
    Decaps(dk, c, decapsulated);

    // The implicit-rejection path: an altered ciphertext.
    std::array<unsigned char, kCiphertextSize> altered = c;
    altered[100] ^= 0x10;
    Decaps(dk, altered, rejected);

    MarkPublic(K.data(), K.size());
    MarkPublic(decapsulated.data(), decapsulated.size());
    MarkPublic(rejected.data(), rejected.size());
    if (std::memcmp(K.data(), decapsulated.data(), K.size()) != 0 ||
        std::memcmp(K.data(), rejected.data(), K.size()) == 0) {
        std::fprintf(stderr, "constant-time check: Decaps gave a wrong key\n");
        return 2;
    }
    std::printf("constant-time check: KeyGen, Encaps and Decaps ran on secrets marked undefined\n");
    return 0;
}
