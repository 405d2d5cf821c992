// How the fuzz targets read their input bytes, shared with the corpus builder
// so that its files mean the same thing to the targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <tavrin/encryption_engine.h>

namespace tavrin::fuzz {

// The arguments target picks one operation with its first input byte (modulo
// the count).
inline constexpr std::size_t kOperationCount = TAVRIN_OP_COUNT;
inline constexpr std::size_t kShutdownIndex = 16;
inline constexpr std::size_t kTextInitIndex = 12;
inline constexpr std::size_t kBinaryInitIndex = 13;

// Token target, first byte: bit 0 picks the side (0 text, 1 binary), bit 1
// says the rest is one character per byte (else UTF-16LE pairs).
inline constexpr std::uint8_t kTokenBinarySide = 1;
inline constexpr std::uint8_t kTokenBytewise = 2;

// The keys both the corpus builder and the targets use.
inline constexpr char16_t kTextKey[] = u"12345678";
inline constexpr char16_t kBinaryKey[] = u"123456789";
inline constexpr char kTestkitPassphrase[] = "password";
// The X25519 identity most of the public test vectors were made for.
inline constexpr char kTestkitIdentity[] =
    "AGE-SECRET-KEY-1EGTZVFFV20835NWYV6270LXYVK2VKNX2MMDKWYKLMGR48UAWX40Q2P2LM0";
// The hybrid identity of the public test vectors' post-quantum files.
inline constexpr char kTestkitHybridIdentity[] =
    "AGE-SECRET-KEY-PQ-1HZLGZUPT4ETPKDEV8HSGFDCYZ4E522W0A7PU2LHT8EH9W6YLNC3SW78XKG";
// The post-quantum target's first byte: what the rest is.
enum class PostQuantumInput : std::uint8_t { Stanzas = 0, Recipient = 1, Enc = 2 };
inline constexpr std::uint8_t kPostQuantumInputs = 3;
// The file key most of the public test vectors were made with.
inline constexpr char kTestkitFileKey[] = "YELLOW SUBMARINE";

// UTF-16LE pairs; a trailing odd byte is dropped.
inline std::u16string Utf16Le(const std::uint8_t* data, std::size_t size) {
    std::u16string text(size / 2, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    }
    return text;
}

inline std::string ToUtf16LeBytes(const std::u16string& text) {
    std::string bytes;
    for (char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

}  // namespace tavrin::fuzz
