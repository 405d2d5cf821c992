/*
 * Seals a file key with HPKE for a stanza body, and converts stanza arguments between raw bytes
 * and unpadded base64.
 */
#include "age/age_hpke_stanza.h"

#include "age/age_header.h"

namespace tavrin::age {

EngineStatus HpkeSealFileKey(crypto::hpke::Kem kem, std::span<const unsigned char> publicKey,
                             std::string_view label, std::span<const unsigned char> fileKey,
                             std::vector<unsigned char>& enc, std::vector<unsigned char>& body) {
    if (fileKey.size() != kFileKeySize) return EngineStatus::BadArgument;
    if (!StartSodium()) return EngineStatus::Internal;
    const auto info = std::span(reinterpret_cast<const unsigned char*>(label.data()), label.size());
    std::vector<unsigned char> sealed;
    // The body is sealed into a local vector, so a failure here leaves the caller's body
    // unchanged; enc is handed over directly and has no such guarantee.
    if (!crypto::hpke::SealBase(kem, publicKey, info, {}, fileKey, enc, sealed)) {
        return EngineStatus::BadArgument;
    }
    body = std::move(sealed);
    return EngineStatus::Ok;
}

bool DecodeArgument(std::string_view argument, std::size_t size, std::vector<unsigned char>& out) {
    // Checking the length first bounds the allocation below by the expected size, not by the input
    // text.
    if (argument.size() != base64::EncodedSize(size, base64::Padding::None)) return false;
    std::vector<unsigned char> bytes(base64::DecodedMaxSize(argument.size()));
    const auto n = base64::Decode(argument, bytes.data(), base64::Padding::None);
    if (!n || *n != size) return false;
    // The buffer was sized to an upper bound: 16 bytes take 22 characters, which reserve 22 / 4 *
    // 3 + 2 = 17, so the spare byte is cut here.
    bytes.resize(size);
    out = std::move(bytes);
    return true;
}

std::string EncodeArgument(std::span<const unsigned char> bytes) {
    return base64::Encode(bytes.data(), bytes.size(), base64::Padding::None);
}

}  // namespace tavrin::age
