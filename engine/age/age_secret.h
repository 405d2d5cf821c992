// Key material of the age format (file key, wrapping key, derived keys) in
// libsodium guarded memory: locked against swapping, wiped when freed.
#pragma once

#include <cstddef>
#include <span>

namespace tavrin::age {

class SecretBytes {
  public:
    SecretBytes() = default;
    // Allocates n zeroed bytes; valid() is false when the allocator refused.
    explicit SecretBytes(std::size_t n);
    ~SecretBytes();
    SecretBytes(SecretBytes&& other) noexcept;
    SecretBytes& operator=(SecretBytes&& other) noexcept;
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;

    bool valid() const { return data_ != nullptr; }
    unsigned char* data() { return data_; }
    const unsigned char* data() const { return data_; }
    std::size_t size() const { return size_; }
    std::span<unsigned char> span() { return {data_, size_}; }
    std::span<const unsigned char> span() const { return {data_, size_}; }
    void wipe();

  private:
    unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
};

// Starts libsodium (once per process); false when it cannot run.
bool EnsureSodium();

}  // namespace tavrin::age
