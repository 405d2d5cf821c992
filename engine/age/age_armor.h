// ASCII armor of age files: "-----BEGIN AGE ENCRYPTED FILE-----", padded
// base64 in 64-column lines, "-----END AGE ENCRYPTED FILE-----".
//
// The reader is strict, in the form of RFC 7468's strict grammar that the age
// format names: the marker lines hold the markers alone, LF or CRLF line ends,
// every line but the last exactly 64 columns, no empty lines, canonical padded
// base64. Before the first and after the last marker line only whitespace is
// allowed, at most kArmorMaxWhitespace bytes of it on each side (age allows
// as much after the end).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "age_stream.h"

namespace tavrin::age {

inline constexpr std::string_view kArmorBegin = "-----BEGIN AGE ENCRYPTED FILE-----";
inline constexpr std::string_view kArmorEnd = "-----END AGE ENCRYPTED FILE-----";
inline constexpr std::size_t kArmorColumns = 64;
inline constexpr std::size_t kArmorLineBytes = 48;
inline constexpr std::size_t kArmorMaxWhitespace = 1023;

// Whether the input (after leading whitespace) starts like armor rather than
// a binary age file. Consumes nothing.
EngineStatus DetectArmor(BufferedSource& raw, bool& armored);

// Decoded bytes of an armored file read from `raw`. Fails with ArmorInvalid
// (and keeps failing) at the first malformed byte; reports the end only after
// the end marker and the trailing whitespace checked out.
class ArmorReader : public ByteSource {
  public:
    explicit ArmorReader(BufferedSource& raw) : raw_(raw) {}
    ReadResult read(unsigned char* buffer, std::size_t n) override;

  private:
    enum class State { Start, Body, AfterLastLine, Done, Failed };
    EngineStatus readBegin();
    EngineStatus nextLine(std::string_view& line, std::size_t& length);
    EngineStatus readTrailer();
    ReadResult fail(EngineStatus status);

    BufferedSource& raw_;
    State state_ = State::Start;
    EngineStatus failure_ = EngineStatus::Ok;
    unsigned char pending_[kArmorLineBytes];
    std::size_t pendingPos_ = 0;
    std::size_t pendingLen_ = 0;
};

// Writes the armored form of everything written to it into `out`. Keeps the
// first `retainBytes` bytes, so that patch() can rewrite them (the header)
// after finish().
class ArmorWriter : public PatchableSink {
  public:
    ArmorWriter(PatchableSink& out, std::size_t retainBytes);
    EngineStatus start();
    EngineStatus write(const unsigned char* data, std::size_t n) override;
    EngineStatus finish();
    EngineStatus patch(std::uint64_t offset, const unsigned char* data, std::size_t n) override;

  private:
    EngineStatus flush();
    void encodeLine(const unsigned char* bytes, std::size_t n);

    PatchableSink& out_;
    std::vector<unsigned char> retained_;
    std::size_t retainLimit_;
    std::uint64_t total_ = 0;
    unsigned char line_[kArmorLineBytes];
    std::size_t lineLen_ = 0;
    std::vector<char> text_;
    std::size_t textLen_ = 0;
    bool finished_ = false;
};

}  // namespace tavrin::age
