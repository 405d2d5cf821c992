// scrypt (RFC 7914) with its large working memory on transparent huge pages.
//
// The KDF's cost is dominated by its memory: with 4 KiB pages, merely faulting
// in the 256 MiB that work factor 18 needs takes about a third of the whole
// derivation on virtual machines, and the random reads of its second half
// miss the TLB. Huge pages (where the kernel grants them) remove both; the
// results are bit for bit those of any other scrypt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tavrin::age {

// scrypt(passphrase, salt, N = 2^log2N, r, p) into `out`. False when the
// parameters are out of range or the working memory cannot be had.
bool ScryptKdf(std::span<const unsigned char> passphrase, std::span<const unsigned char> salt,
               int log2N, std::uint32_t r, std::uint32_t p, std::span<unsigned char> out);

}  // namespace tavrin::age
