/*
 * Keeps secret bytes in memory that is wiped on release: a pool slot for sizes up to
 * kPoolSlotSize, a sodium_malloc block above that. The pooled_ flag records which, and so decides
 * how reset returns the memory and whether page protection applies. Since protection works on
 * whole pages, protectNoAccess first tries to move a pooled buffer into a block of its own. Moving
 * a buffer hands over its pointer and leaves the source empty.
 */
#include "ground/secure_buffer.h"

#include <sodium.h>
#include <cstring>
#include <new>
#include <utility>

#include "ground/secure_pool.h"

namespace tavrin {

bool StartSodium() {
    // A function-local static runs sodium_init exactly once, thread-safely.
    static const bool started = sodium_init() >= 0;
    return started;
}

bool SecureBuffer::allocate(std::size_t size) noexcept {
    if (!StartSodium()) return false;
    pooled_ = size <= secure_pool::kPoolSlotSize;
    data_ = pooled_ ? secure_pool::Take() : static_cast<unsigned char*>(sodium_malloc(size));
    if (data_ == nullptr) {
        pooled_ = false;
        return false;
    }
    size_ = size;
    sodium_memzero(data_, size_);
    return true;
}

SecureBuffer::SecureBuffer(std::size_t size) {
    if (size > 0 && !allocate(size)) throw std::bad_alloc();
}

SecureBuffer::~SecureBuffer() {
    reset();
}

SecureBuffer::SecureBuffer(SecureBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      pooled_(std::exchange(other.pooled_, false)) {}

SecureBuffer& SecureBuffer::operator=(SecureBuffer&& other) noexcept {
    if (this != &other) {
        reset();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        pooled_ = std::exchange(other.pooled_, false);
    }
    return *this;
}

// Failure gives an empty buffer instead of an exception. A request for 0 bytes gives the same, so
// only the size asked for tells them apart.
SecureBuffer SecureBuffer::TryAllocate(std::size_t size) noexcept {
    SecureBuffer buffer;
    if (size > 0) buffer.allocate(size);
    return buffer;
}

SecureBuffer SecureBuffer::CopyOf(std::span<const unsigned char> bytes) {
    SecureBuffer copy(bytes.size());
    if (!bytes.empty()) std::memcpy(copy.data(), bytes.data(), bytes.size());
    return copy;
}

void SecureBuffer::ownBlock() {
    auto* own = static_cast<unsigned char*>(sodium_malloc(size_));
    if (own == nullptr) return;  // stays pooled: locked and wiped, not protected
    std::memcpy(own, data_, size_);
    // The copy has to come first, because Give wipes the slot.
    secure_pool::Give(data_);
    data_ = own;
    pooled_ = false;
}

// The bytes can change address here, so a pointer taken from data() earlier must not be used
// afterwards.
void SecureBuffer::protectNoAccess() {
    if (data_ == nullptr) return;
    if (pooled_) ownBlock();
    if (!pooled_) sodium_mprotect_noaccess(data_);
}

void SecureBuffer::protectReadWrite() {
    if (data_ != nullptr && !pooled_) sodium_mprotect_readwrite(data_);
}

void SecureBuffer::reset() {
    if (data_ == nullptr) return;
    if (pooled_) {
        secure_pool::Give(data_);  // wiped there
        data_ = nullptr;
        size_ = 0;
        pooled_ = false;
        return;
    }
    // sodium_free needs write access to zero the block before unmapping it.
    sodium_mprotect_readwrite(data_);
    sodium_free(data_);
    data_ = nullptr;
    size_ = 0;
}

}  // namespace tavrin
