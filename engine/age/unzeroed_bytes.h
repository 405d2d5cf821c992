// Bytes left as they come: buffers that are written before they are read.
// Zeroing them costs a page fault per 4 KiB at once, for pages a short input
// never touches (a megabyte a batch, 256 KiB for a reader's buffer) or that
// the first write would fault in anyway.
#pragma once

#include <memory>
#include <new>
#include <vector>

namespace tavrin::age {

template <typename T>
struct UnzeroedAllocator : std::allocator<T> {
    using value_type = T;
    template <typename U>
    struct rebind {
        using other = UnzeroedAllocator<U>;
    };
    UnzeroedAllocator() = default;
    template <typename U>
    UnzeroedAllocator(const UnzeroedAllocator<U>&) noexcept {}
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
};
using UnzeroedBytes = std::vector<unsigned char, UnzeroedAllocator<unsigned char>>;

}  // namespace tavrin::age
