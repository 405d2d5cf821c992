// The reply texts that the expanded file operations leave for a person to
// read, one line each, with both paths as the caller wrote them:
//   "Encrypted c:\test.txt (68 bytes) into c:\test.txp (412 bytes, ASCII-armored age, scrypt)."
//   "Decrypted c:\test.txp (412 bytes, ASCII-armored age) into c:\test.tdc (68 bytes)."
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavrin {

std::u16string EncryptedReply(std::u16string_view source, std::uint64_t plaintextBytes,
                              std::u16string_view target, std::uint64_t fileBytes, bool armored);
std::u16string DecryptedReply(std::u16string_view source, std::uint64_t fileBytes, bool armored,
                              std::u16string_view target, std::uint64_t plaintextBytes);

}  // namespace tavrin
