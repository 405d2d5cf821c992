// ML-KEM-768's key generation as FIPS 203's initial public draft (August
// 2023) had it: (rho, sigma) = G(d) where the standard hashes d || k. Only
// for vectors published against that draft; Encaps and Decaps did not
// change, so keys made here work with them. Never for new keys.
#pragma once

#include <span>

#include "crypto/mlkem768.h"

namespace tavrin::crypto::mlkem768 {

void KeyGenInitialDraft(std::span<const unsigned char, kSeedSize> d,
                        std::span<const unsigned char, kSeedSize> z,
                        std::span<unsigned char, kEncapsulationKeySize> ek,
                        std::span<unsigned char, kDecapsulationKeySize> dk);

}  // namespace tavrin::crypto::mlkem768
