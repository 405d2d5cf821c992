// Helpers of the library tests: random plaintext, a file made with a
// passphrase at the fastest work factor, and the C callbacks over memory.
#pragma once

#include <tavrin/age_cxx.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace tavrin::library_test {

using Bytes = std::vector<unsigned char>;

inline constexpr std::size_t kChunk = 64 * 1024;
inline constexpr int kFastWorkFactor = 10;
inline constexpr std::string_view kPassphrase = "sphinx of black quartz";

inline Bytes Pattern(std::size_t n, unsigned seed = 1) {
    Bytes out(n);
    std::mt19937 random(seed);
    for (auto& b : out) b = static_cast<unsigned char>(random());
    return out;
}

inline age::Recipients PassphraseRecipients(std::string_view passphrase = kPassphrase) {
    age::Recipients to;
    EXPECT_EQ(to.addPassphrase(passphrase, kFastWorkFactor), EngineStatus::Ok);
    return to;
}

inline age::Identities PassphraseIdentities(std::string_view passphrase = kPassphrase) {
    age::Identities ids;
    EXPECT_EQ(ids.addPassphrase(passphrase), EngineStatus::Ok);
    return ids;
}

inline Bytes Encrypted(const Bytes& plain, age::Format format = age::Format::Binary,
                       std::string_view passphrase = kPassphrase) {
    Bytes file;
    EXPECT_EQ(age::EncryptMemory(PassphraseRecipients(passphrase), format, plain, file),
              EngineStatus::Ok)
        << age::LastError();
    return file;
}

// Memory as the C interface's source, handing out at most `step` bytes a read.
struct MemoryReader {
    const Bytes& data;
    std::size_t step = SIZE_MAX;
    std::size_t at = 0;

    static int Read(void* context, unsigned char* buffer, std::size_t capacity, std::size_t* n) {
        auto& self = *static_cast<MemoryReader*>(context);
        *n = std::min({capacity, self.step, self.data.size() - self.at});
        // An empty vector's data() may be null, which memcpy must never see.
        if (*n > 0) std::memcpy(buffer, self.data.data() + self.at, *n);
        self.at += *n;
        return 0;
    }
};

inline int AppendTo(void* context, const unsigned char* data, std::size_t length) {
    auto& out = *static_cast<Bytes*>(context);
    out.insert(out.end(), data, data + length);
    return 0;
}

}  // namespace tavrin::library_test
