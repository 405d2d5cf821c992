// A view of c:\test.dat as the results window shows it: a header, CR LF, then
// one ANSI character per byte with every CR and LF byte shown as ".".
#pragma once

#include <string>
#include <string_view>

namespace tavrin {

namespace console_runtime {
class FileSteps;
}

// The sample file the scramble demonstration writes, scrambles and deletes.
inline constexpr std::u16string_view kScrambleSamplePath = u"c:\\test.dat";

// Reads `path` through file number 1 (random access, one-byte records),
// taking its length once, and closes all files at the end.
std::u16string ReadFileView(console_runtime::FileSteps& files, std::u16string_view header,
                            std::u16string_view path = kScrambleSamplePath);

}  // namespace tavrin
