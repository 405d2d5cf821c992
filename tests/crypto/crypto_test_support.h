// Hex and the testkit's folder for the primitives' tests.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrin::crypto {

inline constexpr std::string_view kTestkit = TAVRIN_TESTKIT;
inline constexpr const char* kNoTestkit =
    "no ML-KEM/HPKE test vectors: configure with -DTAVRIN_TESTKIT=FOLDER to run them";

// A file of the testkit, or empty when the testkit is not configured.
inline std::filesystem::path TestkitFile(std::string_view relative) {
    if (kTestkit.empty()) return {};
    return std::filesystem::path(kTestkit) / relative;
}

std::vector<unsigned char> FromHex(std::string_view hex);
// One "name = value" a line, in file order. A line may give more forms of
// one value ("name = alias = value", "name = {list} = hex"): the last is
// taken. Empty when the file cannot be read.
std::vector<std::pair<std::string, std::string>> ReadNamedValues(const std::filesystem::path& path);
std::string ToHex(std::span<const unsigned char> bytes);

}  // namespace tavrin::crypto
