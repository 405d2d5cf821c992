// The armor's whole lines, as the vector codecs decode them: 64 columns and
// a LF or CRLF, with at least one byte after it (so a line is never the
// armor's last). A line that is not such a line, or whose last column is
// padding, is left to the portable code.
#pragma once

#include <cstddef>

namespace tavrin::age::base64 {

inline constexpr std::size_t kLineColumns = 64;
inline constexpr std::size_t kLineBytes = 48;

// Decodes up to `most` whole lines of `text` (`length` bytes) into `out`,
// kLineBytes a line, with `decodeLine(line, out)`, which is false for a line
// holding anything but the alphabet. Returns the lines decoded; `taken` the
// text bytes they took.
template <typename LineDecoder>
std::size_t DecodeWholeLines(const unsigned char* text, std::size_t length, std::size_t most,
                             unsigned char* out, std::size_t& taken, LineDecoder decodeLine) {
    std::size_t lines = 0;
    taken = 0;
    while (lines < most && length - taken >= kLineColumns + 2) {
        const unsigned char* line = text + taken;
        std::size_t end = 0;
        if (line[kLineColumns] == '\n') {
            end = 1;
        } else if (line[kLineColumns] == '\r' && line[kLineColumns + 1] == '\n') {
            end = 2;
        }
        if (end == 0 || line[kLineColumns - 1] == '=') break;
        if (!decodeLine(line, out + lines * kLineBytes)) break;
        taken += kLineColumns + end;
        ++lines;
    }
    return lines;
}

}  // namespace tavrin::age::base64
