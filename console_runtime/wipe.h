// Overwrites secret text before its memory is given back.
#pragma once

#include <sodium.h>

#include <string>

namespace tavrin::console_runtime {

// Zeroes the whole buffer, not just the characters in use: a shorter value
// assigned later leaves the old tail behind the terminator.
template <class Char>
void WipeString(std::basic_string<Char>& text) {
    sodium_memzero(text.data(), text.capacity() * sizeof(Char));
    text.clear();
}

// Wipes a string when the scope ends, however it ends.
template <class Char>
class WipeOnExit {
  public:
    explicit WipeOnExit(std::basic_string<Char>& text) : text_(text) {}
    ~WipeOnExit() { WipeString(text_); }
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

  private:
    std::basic_string<Char>& text_;
};

}  // namespace tavrin::console_runtime
