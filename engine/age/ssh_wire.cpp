/*
 * Reads and writes length-prefixed SSH fields over plain byte ranges. The reader's one piece of
 * state is the unread remainder; compound reads work on a copy of the reader and commit it at the
 * end, so a field that fails halfway consumes nothing.
 */
#include "age/ssh_wire.h"

namespace tavrin::age::ssh {

bool WireReader::uint32(std::uint32_t& out) {
    if (rest_.size() < 4) return false;
    out = std::uint32_t{rest_[0]} << 24 | std::uint32_t{rest_[1]} << 16 |
          std::uint32_t{rest_[2]} << 8 | rest_[3];
    rest_ = rest_.subspan(4);
    return true;
}

bool WireReader::string(std::span<const unsigned char>& out) {
    WireReader at = *this;
    std::uint32_t length = 0;
    // The length is compared with what is left after the prefix, so first() and subspan() stay in
    // range.
    if (!at.uint32(length) || length > at.rest_.size()) return false;
    out = at.rest_.first(length);
    rest_ = at.rest_.subspan(length);
    return true;
}

bool WireReader::text(std::string_view& out) {
    std::span<const unsigned char> bytes;
    if (!string(bytes)) return false;
    out = {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
    return true;
}

bool WireReader::unsignedMpint(std::span<const unsigned char>& out) {
    WireReader at = *this;
    std::span<const unsigned char> bytes;
    if (!at.string(bytes)) return false;
    // A set top bit marks a negative mpint, so it is tested before the leading zeros go: 00 80 is
    // 128, while 80 alone is refused.
    if (!bytes.empty() && (bytes[0] & 0x80) != 0) return false;
    while (!bytes.empty() && bytes[0] == 0) bytes = bytes.subspan(1);
    out = bytes;
    *this = at;
    return true;
}

void AppendUint32(std::vector<unsigned char>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<unsigned char>(value >> shift));
}

void AppendString(std::vector<unsigned char>& out, std::span<const unsigned char> bytes) {
    AppendUint32(out, static_cast<std::uint32_t>(bytes.size()));
    out.insert(out.end(), bytes.begin(), bytes.end());
}

void AppendString(std::vector<unsigned char>& out, std::string_view text) {
    AppendString(out, {reinterpret_cast<const unsigned char*>(text.data()), text.size()});
}

void AppendMpint(std::vector<unsigned char>& out, std::span<const unsigned char> magnitude) {
    // The length counts the padding byte: magnitude 80 is written as 00 00 00 02 00 80.
    const bool pad = !magnitude.empty() && (magnitude[0] & 0x80) != 0;
    AppendUint32(out, static_cast<std::uint32_t>(magnitude.size() + (pad ? 1 : 0)));
    if (pad) out.push_back(0);
    out.insert(out.end(), magnitude.begin(), magnitude.end());
}

}  // namespace tavrin::age::ssh
