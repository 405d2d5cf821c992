// Start-up, the program's only entry: the hidden main window, both flags
// reset, c:\test.txt written, the start-up box, then the window shown.
#pragma once

namespace tavrin {

struct ConsoleContext;
class MainWindow;

// Steps 2 to 7 on a window created hidden. A failure is reported through the
// dispatcher, which ends the program; the window then stays hidden. Returns
// true when the window was shown.
bool RunStartUp(MainWindow& window, ConsoleContext& context);

}  // namespace tavrin
