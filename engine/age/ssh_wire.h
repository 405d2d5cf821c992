// The SSH wire encoding (uint32, string and mpint, big-endian, lengths in
// front) that public key blobs and OpenSSH private key files are made of.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace tavrin::age::ssh {

// Reads fields from the front of a byte view; a failed read leaves the
// reader where it was. The views it hands out point into the input.
class WireReader {
  public:
    explicit WireReader(std::span<const unsigned char> bytes) : rest_(bytes) {}

    bool uint32(std::uint32_t& out);
    bool string(std::span<const unsigned char>& out);
    bool text(std::string_view& out);
    // An mpint that is zero or positive, as its magnitude without leading
    // zero bytes (empty for zero). Negative numbers are refused.
    bool unsignedMpint(std::span<const unsigned char>& out);

    std::span<const unsigned char> rest() const { return rest_; }
    bool atEnd() const { return rest_.empty(); }

  private:
    std::span<const unsigned char> rest_;
};

void AppendUint32(std::vector<unsigned char>& out, std::uint32_t value);
void AppendString(std::vector<unsigned char>& out, std::span<const unsigned char> bytes);
void AppendString(std::vector<unsigned char>& out, std::string_view text);
// The canonical mpint of a magnitude without leading zeros: a zero byte in
// front where the top bit is set, so that it does not read as negative.
void AppendMpint(std::vector<unsigned char>& out, std::span<const unsigned char> magnitude);

}  // namespace tavrin::age::ssh
