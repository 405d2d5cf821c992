/*
 * Converts test vectors between hex text and bytes and reads "name = value" files into pairs. Hex
 * of odd length or with a foreign character throws std::invalid_argument, so a damaged vector
 * stops its test instead of supplying wrong bytes. ToHex writes lower-case digits, so text
 * compared with its result has to be lower case too.
 */
#include "crypto_test_support.h"

#include <fstream>
#include <stdexcept>

namespace tavrin::crypto {

std::vector<unsigned char> FromHex(std::string_view hex) {
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        throw std::invalid_argument("not a hex digit");
    };
    if (hex.size() % 2 != 0) throw std::invalid_argument("odd number of hex digits");
    std::vector<unsigned char> bytes(hex.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The first digit is the high half: "a5" gives 10 << 4 | 5 = 165.
        bytes[i] = static_cast<unsigned char>(nibble(hex[2 * i]) << 4 | nibble(hex[2 * i + 1]));
    }
    return bytes;
}

std::vector<std::pair<std::string, std::string>> ReadNamedValues(
    const std::filesystem::path& path) {
    std::vector<std::pair<std::string, std::string>> values;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t first = line.find(" = ");
        if (first == std::string::npos) continue;
        // With "a = b = 01" the pair is "a" and "01".
        values.emplace_back(line.substr(0, first), line.substr(line.rfind(" = ") + 3));
    }
    return values;
}

std::string ToHex(std::span<const unsigned char> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (unsigned char byte : bytes) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0xf];
    }
    return hex;
}

}  // namespace tavrin::crypto
