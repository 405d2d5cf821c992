/*
 * Keeps short key texts in one libsodium block that is allocated on first use, reused for each
 * later text and wiped on release. Both assignments reserve, clear, copy and then set the size. A
 * separate function turns core dumps off.
 */
#include "console_runtime/guarded_text.h"

#include <sodium.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <new>
#include <stdexcept>

#include "ground/secure_buffer.h"

namespace tavrin {

GuardedText::~GuardedText() {
    sodium_free(data_);  // wipes the block before it is unmapped
}

void GuardedText::reserveGuarded(std::size_t size) {
    // Thrown before anything is cleared, so a text that is too long leaves the old one in place.
    if (size > kCapacity) throw std::length_error("key text longer than its guarded storage");
    // The block always has full capacity, so it never needs to grow.
    if (data_) return;
    if (!StartSodium()) throw std::bad_alloc();
    data_ = static_cast<char16_t*>(sodium_malloc(kCapacity * sizeof(char16_t)));
    if (!data_) throw std::bad_alloc();
}

GuardedText& GuardedText::operator=(std::u16string_view text) {
    reserveGuarded(text.size());
    clear();
    for (std::size_t i = 0; i < text.size(); ++i) data_[i] = text[i];
    size_ = text.size();
    return *this;
}

void GuardedText::assignAscii(std::string_view text) {
    reserveGuarded(text.size());
    clear();
    for (std::size_t i = 0; i < text.size(); ++i)
        data_[i] = static_cast<char16_t>(static_cast<unsigned char>(text[i]));
    size_ = text.size();
}

void GuardedText::clear() {
    // Wipes the whole block, not just size_ characters.
    if (data_) sodium_memzero(data_, kCapacity * sizeof(char16_t));
    size_ = 0;
}

bool DisableCoreDumps() {
    const rlimit none{0, 0};
    const bool limited = setrlimit(RLIMIT_CORE, &none) == 0;
    const bool undumpable = prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
    return limited && undumpable;
}

}  // namespace tavrin
