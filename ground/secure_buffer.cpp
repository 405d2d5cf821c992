/*
 * Creates, moves and frees single blocks of libsodium guarded memory. The throwing constructor and
 * TryAllocate take the same steps, starting the library, allocating and zeroing, and differ only
 * in how they report a refusal. data_ and size_ change together: null and 0, or a block and its
 * size.
 */
#include "ground/secure_buffer.h"

#include <sodium.h>
#include <cstring>
#include <new>
#include <utility>

namespace tavrin {

bool StartSodium() {
    // A function-local static runs sodium_init exactly once, thread-safely.
    static const bool started = sodium_init() >= 0;
    // sodium_init gives 1 when the library was already started, which counts as success. A failure
    // is remembered too: later calls return false without trying again.
    return started;
}

SecureBuffer::SecureBuffer(std::size_t size) {
    if (size == 0) return;
    if (!StartSodium()) throw std::bad_alloc();
    data_ = static_cast<unsigned char*>(sodium_malloc(size));
    if (data_ == nullptr) throw std::bad_alloc();
    size_ = size;
    // sodium_malloc does not hand out zeroed memory.
    sodium_memzero(data_, size_);
}

SecureBuffer::~SecureBuffer() {
    reset();
}

SecureBuffer::SecureBuffer(SecureBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

SecureBuffer& SecureBuffer::operator=(SecureBuffer&& other) noexcept {
    // Without this test a self-move would free the block it is meant to keep.
    if (this != &other) {
        reset();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

SecureBuffer SecureBuffer::TryAllocate(std::size_t size) noexcept {
    SecureBuffer buffer;
    if (size == 0 || !StartSodium()) return buffer;
    buffer.data_ = static_cast<unsigned char*>(sodium_malloc(size));
    if (buffer.data_ == nullptr) return buffer;
    buffer.size_ = size;
    sodium_memzero(buffer.data_, size);
    return buffer;
}

SecureBuffer SecureBuffer::CopyOf(std::span<const unsigned char> bytes) {
    SecureBuffer copy(bytes.size());
    // An empty span may carry a null pointer, which memcpy must not be given.
    if (!bytes.empty()) std::memcpy(copy.data(), bytes.data(), bytes.size());
    return copy;
}

void SecureBuffer::protectNoAccess() {
    if (data_ != nullptr) sodium_mprotect_noaccess(data_);
}

void SecureBuffer::protectReadWrite() {
    if (data_ != nullptr) sodium_mprotect_readwrite(data_);
}

void SecureBuffer::reset() {
    if (data_ == nullptr) return;
    // sodium_free needs write access to zero the block before unmapping it.
    sodium_mprotect_readwrite(data_);
    sodium_free(data_);
    data_ = nullptr;
    size_ = 0;
}

}  // namespace tavrin
