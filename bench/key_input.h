// The key of tavrin-crypt, read so that no copy is left behind: with read(2),
// so no stdio buffer ever holds it, into libsodium's guarded memory, which is
// wiped when it is freed.
#pragma once

#include <cstddef>
#include <string>

#include <tavrin/encryption_engine.h>
#include "ground/secure_buffer.h"

namespace tavrin::bench {

struct CryptOptions;

class GuardedKey {
  public:
    static constexpr std::size_t kCapacity = 256;
    bool valid() const { return !bytes_.empty(); }
    std::size_t size() const { return size_; }
    // Reads one line from `fd` (without its line end and trailing blanks).
    // Returns false with `error` set when it cannot be read or is too long.
    bool ReadLine(int fd, std::string& error);
    bool SameAs(const GuardedKey& other) const;
    // The key as the engine's argument. The caller hands it to Init, which
    // wipes it.
    EngineArg ToArgument() const;

  private:
    SecureBuffer bytes_ = SecureBuffer::TryAllocate(kCapacity);
    std::size_t size_ = 0;
};

// Reads the key from the key file, or else from standard input. On a terminal
// it prompts, turns echo off while the key is typed and, when `confirm`, asks
// for it twice.
bool ReadKey(const CryptOptions& options, bool confirm, GuardedKey& key, std::string& error);

}  // namespace tavrin::bench
