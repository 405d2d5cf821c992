// How much memory this process could ever have at once: the machine's
// physical memory, or less where the process's limits (RLIMIT_AS,
// RLIMIT_DATA) say so. A key derivation larger than that cannot succeed, and
// is refused before it starts rather than left to the kernel.
#pragma once

#include <cstdint>

namespace tavrin {

// Bytes; the largest count there is when nothing can be learned.
std::uint64_t MachineMemoryLimit();

}  // namespace tavrin
