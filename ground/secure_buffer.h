// Owner of a block of libsodium guarded memory (sodium_malloc): guard pages on
// both sides, locked against swapping, zeroed when freed. Every key, key text
// and derived key of the engine lives in one of these. Also the one start of
// libsodium for the process, which the guarded allocator needs first.
//
// Buffers of up to secure_pool::kPoolSlotSize bytes share guarded blocks
// (see secure_pool.h): locked and wiped the same, their guard pages around the
// block rather than each buffer. One asked to be protected gets a block of
// its own first.
#pragma once

#include <cstddef>
#include <span>

namespace tavrin {

// Runs sodium_init the first time; true when the library is usable.
bool StartSodium();

class SecureBuffer {
  public:
    SecureBuffer() = default;
    // Allocates `size` bytes (throws std::bad_alloc when the guarded allocator
    // refuses). The bytes start zeroed.
    explicit SecureBuffer(std::size_t size);
    ~SecureBuffer();
    SecureBuffer(SecureBuffer&& other) noexcept;
    SecureBuffer& operator=(SecureBuffer&& other) noexcept;
    SecureBuffer(const SecureBuffer&) = delete;
    SecureBuffer& operator=(const SecureBuffer&) = delete;

    // Allocates `size` bytes (at least one), or returns an empty buffer when
    // libsodium or its guarded allocator refuses; for code that reports a
    // status instead of throwing.
    static SecureBuffer TryAllocate(std::size_t size) noexcept;

    // A buffer holding a copy of `bytes`.
    static SecureBuffer CopyOf(std::span<const unsigned char> bytes);

    unsigned char* data() { return data_; }
    const unsigned char* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::span<unsigned char> bytes() { return {data_, size_}; }
    std::span<const unsigned char> bytes() const { return {data_, size_}; }

    // Page protection while the buffer sits idle (no-ops on an empty buffer).
    void protectNoAccess();
    void protectReadWrite();

    // Zeroes and frees the memory now.
    void reset();

  private:
    // Allocates size bytes, zeroed; false when the allocator refuses.
    bool allocate(std::size_t size) noexcept;
    // Moves a pooled buffer into a block of its own (for page protection).
    void ownBlock();

    unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
    bool pooled_ = false;
};

// Lifts a buffer's no-access protection for one scope.
class SecureAccess {
  public:
    explicit SecureAccess(SecureBuffer& buffer) : buffer_(buffer) { buffer_.protectReadWrite(); }
    ~SecureAccess() { buffer_.protectNoAccess(); }
    SecureAccess(const SecureAccess&) = delete;
    SecureAccess& operator=(const SecureAccess&) = delete;

  private:
    SecureBuffer& buffer_;
};

}  // namespace tavrin
