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
#include <string>
#include <string_view>
#include <vector>

#include "age/byte_io.h"

namespace tavrin::age {

inline constexpr std::string_view kArmorBegin = "-----BEGIN AGE ENCRYPTED FILE-----";
inline constexpr std::string_view kArmorEnd = "-----END AGE ENCRYPTED FILE-----";
inline constexpr std::size_t kArmorColumns = 64;
inline constexpr std::size_t kArmorLineBytes = 48;
inline constexpr std::size_t kArmorLineText = kArmorColumns + 1;  // with its LF
inline constexpr std::size_t kArmorMaxWhitespace = 1023;

// Whether the input (after leading whitespace) starts like armor rather than
// a binary age file. Consumes nothing.
EngineStatus DetectArmor(BufferedSource& raw, bool& armored);

// Whether an armored text was read up to its end marker (and the whitespace
// after it checked out).
enum class ArmorEnd { NotYet, Reached };

// Decoded bytes of an armored file read from `raw`. Fails with ArmorInvalid
// (and keeps failing) at the first malformed byte; reports the end only after
// the end marker and the trailing whitespace checked out.
//
// After the header, the payload's lines are taken as text instead (so that
// workers decode them): takeText() hands out the same lines, checked the same
// way, and read() must not be called again.
class ArmorReader : public ByteSource {
  public:
    // Whether the lines read() decodes are kept for takeText().
    enum class KeepLines { No, ForText };

    explicit ArmorReader(BufferedSource& raw, KeepLines keep = KeepLines::No)
        : raw_(raw), keep_(keep) {}
    ReadResult read(unsigned char* buffer, std::size_t n) override;

    // Copies the base64 text of lines [first, end) (counted from the first
    // line after the begin marker, without their line ends) into `out`,
    // which has room for their kArmorColumns each. Stops after the last
    // line. Needs KeepLines::ForText: the lines read() decoded are kept for
    // this until a takeText() call moves past them, and the last line a call
    // copies stays kept (the next batch may share it).
    EngineStatus takeText(std::uint64_t first, std::uint64_t end, char* out, std::size_t& length,
                          ArmorEnd& ended);

  private:
    enum class State { Start, Body, AfterLastLine, Done, Failed };
    EngineStatus readBegin();
    EngineStatus nextLine(std::string_view& line, std::size_t& length);
    EngineStatus nextBodyLine(std::string_view& line);
    std::size_t takeFullLines(std::uint64_t most, char* out);
    std::size_t decodeFullLines(std::size_t most, unsigned char* out);
    void keepLinesOf(const unsigned char* text, std::size_t length);
    EngineStatus readTrailer();
    void keepFrom(std::uint64_t next, const char* out, std::size_t length);
    std::uint64_t keptLines() const { return (kept_.size() + kArmorColumns - 1) / kArmorColumns; }
    ReadResult fail(EngineStatus status);

    BufferedSource& raw_;
    const KeepLines keep_;
    State state_ = State::Start;
    EngineStatus failure_ = EngineStatus::Ok;
    unsigned char pending_[kArmorLineBytes];
    std::size_t pendingPos_ = 0;
    std::size_t pendingLen_ = 0;
    std::uint64_t linesRead_ = 0;
    std::string kept_;  // the text of lines [keptFirst_, linesRead_)
    std::uint64_t keptFirst_ = 0;
};

// Encodes `lines` groups of kArmorLineBytes bytes as that many armor lines of
// kArmorLineText characters each, so that workers can encode their batches.
void EncodeLines(const unsigned char* data, std::size_t lines, char* text);

// Writes the armored form of everything written to it into `out`. Keeps the
// first `retainBytes` bytes, so that patch() can rewrite them (the header)
// after finish().
class ArmorWriter : public PatchableSink {
  public:
    ArmorWriter(PatchableSink& out, std::size_t retainBytes);
    EngineStatus start();
    EngineStatus write(const unsigned char* data, std::size_t n) override;
    // Appends whole lines already encoded by EncodeLines(), where the bytes
    // written so far fill whole lines (and the retained header is behind).
    EngineStatus writeLines(const char* text, std::size_t lines);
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
