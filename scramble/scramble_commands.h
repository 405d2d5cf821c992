// The two scramble commands of the main window.
#pragma once

#include <cstdint>
#include <string>

namespace tavrin {

struct ConsoleContext;
class MainWindowSteps;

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

}  // namespace tavrin
