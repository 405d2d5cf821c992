// The two scramble commands of the main window.
#pragma once

namespace tavrin {

struct ConsoleContext;
class MainWindowSteps;

// "Scramble File" (Command17): writes c:\test.dat, scrambles it in place and
// shows the results window modally, with no owner, until it is unloaded.
void ScrambleFileCommand(ConsoleContext& context);

// "XScramble" (Command18): two XScramble calls on one instance under the
// hourglass pointer.
void XScrambleCommand(ConsoleContext& context, MainWindowSteps& window);

}  // namespace tavrin
