// The two scramble commands of the main window, with the sample file the
// "Scramble File" demonstration writes and its view: a header, CR LF, then
// one ANSI character per byte with every CR and LF byte shown as ".".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/sample_files.h"

namespace tavrin {

struct ConsoleContext;
class MainWindowSteps;
namespace console_runtime {
class FileSteps;
}

// "Scramble File" (Command17): writes c:\test.dat, scrambles it in place and
// shows the results window modally, with no owner, until it is unloaded.
void ScrambleFileCommand(ConsoleContext& context);

// "XScramble" (Command18): two XScramble calls on one instance under the
// hourglass pointer.
void XScrambleCommand(ConsoleContext& context, MainWindowSteps& window);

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
