// An array that is wiped (sodium_memzero) when it goes out of scope: the
// holder of every secret intermediate of the primitives.
#pragma once

#include <sodium.h>

namespace tavrin::crypto {

template <class Array>
struct Wiped : Array {
    Wiped() : Array{} {}
    ~Wiped() { sodium_memzero(this->data(), sizeof(Array)); }
    Wiped(const Wiped&) = delete;
    Wiped& operator=(const Wiped&) = delete;
};

}  // namespace tavrin::crypto
