// Helpers shared by the age tests: a sink that hashes what it is given,
// hex, random bytes, and a run on fewer CPUs.
#pragma once

#include <gtest/gtest.h>
#include <sched.h>
#include <sodium.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "age/age_armor.h"
#include "age/byte_io.h"

namespace tavrin::age::testing {

inline std::string ToHex(const unsigned char* data, std::size_t n) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += kDigits[data[i] >> 4];
        out += kDigits[data[i] & 15];
    }
    return out;
}

inline std::vector<unsigned char> FromHex(std::string_view hex) {
    std::vector<unsigned char> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(
            static_cast<unsigned char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

inline std::string Sha256Hex(const std::vector<unsigned char>& data) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, data.data(), data.size());
    return ToHex(digest, sizeof digest);
}

// Keeps the SHA-256 of everything released to it, and the byte count.
class HashingSink : public ByteSink {
  public:
    HashingSink() { crypto_hash_sha256_init(&state_); }
    EngineStatus write(const unsigned char* data, std::size_t n) override {
        crypto_hash_sha256_update(&state_, data, n);
        bytes_ += n;
        return EngineStatus::Ok;
    }
    std::string hex() {
        crypto_hash_sha256_state copy = state_;
        unsigned char digest[crypto_hash_sha256_BYTES];
        crypto_hash_sha256_final(&copy, digest);
        return ToHex(digest, sizeof digest);
    }
    std::uint64_t bytes() const { return bytes_; }

  private:
    crypto_hash_sha256_state state_;
    std::uint64_t bytes_ = 0;
};

inline std::vector<unsigned char> RandomBytes(std::size_t n) {
    std::vector<unsigned char> out(n);
    if (n > 0) randombytes_buf(out.data(), n);
    return out;
}

inline std::vector<unsigned char> Bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

// The base64 lines of an armored file as the engine writes it (BEGIN line,
// LF line ends, END line and LF), without their line ends.
inline std::vector<std::string> ArmoredBase64Lines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t at = kArmorBegin.size() + 1;
    const std::size_t end = text.size() - kArmorEnd.size() - 1;
    while (at < end) {
        const std::size_t nl = text.find('\n', at);
        if (nl == std::string_view::npos) break;
        lines.emplace_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    return lines;
}

// Runs `body` with this thread allowed on only the first `count` of the CPUs
// it may use now, then gives it all of them back. Returns false, running
// nothing, where it may use fewer.
template <class Body>
bool OnFirstCpus(std::size_t count, Body&& body) {
    cpu_set_t saved;
    if (::sched_getaffinity(0, sizeof saved, &saved) != 0) {
        ADD_FAILURE() << "sched_getaffinity";
        return false;
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    std::size_t taken = 0;
    for (int c = 0; c < CPU_SETSIZE && taken < count; ++c) {
        if (CPU_ISSET(c, &saved)) {
            CPU_SET(c, &set);
            ++taken;
        }
    }
    if (taken < count) return false;
    if (::sched_setaffinity(0, sizeof set, &set) != 0) {
        ADD_FAILURE() << "sched_setaffinity";
        return false;
    }
    body();
    ::sched_setaffinity(0, sizeof saved, &saved);
    return true;
}

}  // namespace tavrin::age::testing
