#include "console_runtime/guarded_text.h"

#include <sodium.h>

#include <new>
#include <stdexcept>

#include "ground/secure_buffer.h"

namespace tavrin {

void GuardedText::reserveGuarded(std::size_t size) {
    if (size > kCapacity) throw std::length_error("key text longer than its guarded storage");
    if (!block_.empty()) return;
    block_ = SecureBuffer(kCapacity * sizeof(char16_t));  // throws std::bad_alloc
}

GuardedText& GuardedText::operator=(std::u16string_view text) {
    reserveGuarded(text.size());
    clear();
    for (std::size_t i = 0; i < text.size(); ++i) chars()[i] = text[i];
    size_ = text.size();
    return *this;
}

void GuardedText::assignAscii(std::string_view text) {
    reserveGuarded(text.size());
    clear();
    for (std::size_t i = 0; i < text.size(); ++i)
        chars()[i] = static_cast<char16_t>(static_cast<unsigned char>(text[i]));
    size_ = text.size();
}

void GuardedText::clear() {
    if (!block_.empty()) sodium_memzero(block_.data(), block_.size());
    size_ = 0;
}

}  // namespace tavrin
