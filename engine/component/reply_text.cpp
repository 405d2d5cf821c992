/*
 * Builds the one-line reports by appending paths, byte counts and file form in a fixed order; the
 * paths go in exactly as given.
 */
#include "component/reply_text.h"

namespace tavrin {

namespace {

// Widens each char to one UTF-16 unit, which holds only for ASCII; here it gets decimal digits.
std::u16string Ascii(std::string_view text) {
    return std::u16string(text.begin(), text.end());
}

// 1 gives "1 byte", while 0 gives "0 bytes".
std::u16string Bytes(std::uint64_t count) {
    return Ascii(std::to_string(count)) + (count == 1 ? u" byte" : u" bytes");
}

std::u16string Kind(bool armored) {
    return armored ? u"ASCII-armored age" : u"binary age";
}

}  // namespace

// The first count belongs to the source and the second to the target. DecryptedReply swaps their
// meaning, and as both have one type, a mix-up would still compile.
std::u16string EncryptedReply(std::u16string_view source, std::uint64_t plaintextBytes,
                              std::u16string_view target, std::uint64_t fileBytes, bool armored) {
    std::u16string reply = u"Encrypted ";
    reply += source;
    reply += u" (" + Bytes(plaintextBytes) + u") into ";
    reply += target;
    reply += u" (" + Bytes(fileBytes) + u", " + Kind(armored) + u", scrypt).";
    return reply;
}

std::u16string DecryptedReply(std::u16string_view source, std::uint64_t fileBytes, bool armored,
                              std::u16string_view target, std::uint64_t plaintextBytes) {
    std::u16string reply = u"Decrypted ";
    reply += source;
    reply += u" (" + Bytes(fileBytes) + u", " + Kind(armored) + u") into ";
    reply += target;
    reply += u" (" + Bytes(plaintextBytes) + u").";
    return reply;
}

}  // namespace tavrin
