// What the "Scramble File" demonstration hands the engine and shows: the
// scramble argument, and the view of the sample file, a header, CR LF, then
// one ANSI character per byte with every CR and LF byte shown as ".".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console_base/sample_files.h"

namespace tavrin {

namespace console_runtime {
class FileSteps;
}

// The scramble argument: number text of first, ":", number text of second,
// ":", path. A number text is its digits with one leading space when zero or
// positive, a minus sign when negative.
std::u16string ScrambleArgument(std::int16_t first, std::int16_t second,
                                const std::u16string& path);

// Reads `path` through file number 1 (random access, one-byte records),
// taking its length once, and closes all files at the end.
std::u16string ReadFileView(console_runtime::FileSteps& files, std::u16string_view header,
                            std::u16string_view path = kScrambleSamplePath);

}  // namespace tavrin
