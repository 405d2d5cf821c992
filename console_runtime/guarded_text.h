// Key text held in libsodium's guarded memory: locked into RAM (never swapped
// out), between guard pages, and wiped when cleared or freed. The program-wide
// key texts use it, so the console holds no key in ordinary memory. And the
// process's part: its memory, key text included, kept out of core dumps.
#pragma once

#include <cstddef>
#include <string_view>

#include "ground/process_guard.h"  // DisableCoreDumps, with the key text's other half
#include "ground/secure_buffer.h"

namespace tavrin {

class GuardedText {
  public:
    // Enough for any key the settings file allows (8 or 9 digits), with room.
    static constexpr std::size_t kCapacity = 64;

    GuardedText() = default;  // allocates on the first assignment; wiped when freed
    GuardedText(const GuardedText&) = delete;
    GuardedText& operator=(const GuardedText&) = delete;

    // Copies the text in. Throws std::length_error beyond kCapacity and
    // std::bad_alloc when no guarded memory can be had.
    GuardedText& operator=(std::u16string_view text);
    // The same for ASCII text (the settings file's digits), widened in place.
    void assignAscii(std::string_view text);
    // Wipes the text; the guarded block stays for the next assignment.
    void clear();

    std::u16string_view view() const { return {chars(), size_}; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Where the text lives (for tests that check it is guarded memory).
    const void* storage() const { return block_.data(); }

  private:
    void reserveGuarded(std::size_t size);
    char16_t* chars() { return reinterpret_cast<char16_t*>(block_.data()); }
    const char16_t* chars() const { return reinterpret_cast<const char16_t*>(block_.data()); }

    // The guarded block (its size a multiple of 16, so sodium_malloc aligns it).
    SecureBuffer block_;
    std::size_t size_ = 0;
};

}  // namespace tavrin
