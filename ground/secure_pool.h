// Small secrets (keys of 32 bytes, their derived keys) by the thousand: one
// libsodium guarded block (locked, between guard pages, wiped when freed)
// costs a few pages and five system calls, so a file of 100,000 identities
// took seconds and most of a gigabyte in them alone. The pool carves slots of
// kPoolSlotSize bytes out of guarded blocks of kPoolBlockSize and hands them
// out again; a slot is wiped as it is given back. Thread-safe.
#pragma once

#include <cstddef>

namespace tavrin::secure_pool {

inline constexpr std::size_t kPoolSlotSize = 64;
inline constexpr std::size_t kPoolBlockSize = 64 * 1024;

// A zeroed slot, or nullptr when no guarded block could be had.
unsigned char* Take() noexcept;
// Wipes the slot and keeps it for the next Take().
void Give(unsigned char* slot) noexcept;

}  // namespace tavrin::secure_pool
