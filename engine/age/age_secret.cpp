/*
 * Owns one libsodium guarded allocation per object; a move hands the pointer over and empties the
 * source, so each allocation is freed once.
 */
#include "age_secret.h"

#include <sodium.h>

#include <utility>

namespace tavrin::age {

SecretBytes::SecretBytes(std::size_t n) {
    if (!EnsureSodium()) return;
    // A zero size still takes one byte, so valid() is true for n = 0 while size() stays 0.
    data_ = static_cast<unsigned char*>(sodium_malloc(n == 0 ? 1 : n));
    if (data_ != nullptr) {
        size_ = n;
        // sodium_malloc fills new memory with a non-zero pattern.
        sodium_memzero(data_, n);
    }
}

SecretBytes::~SecretBytes() {
    if (data_ != nullptr) sodium_free(data_);  // sodium_free wipes before freeing
}

SecretBytes::SecretBytes(SecretBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
        if (data_ != nullptr) sodium_free(data_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

void SecretBytes::wipe() {
    if (data_ != nullptr) sodium_memzero(data_, size_);
}

bool EnsureSodium() {
    static const bool ok = sodium_init() >= 0;
    return ok;
}

}  // namespace tavrin::age
