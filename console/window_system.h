// The Qt application object of the console, started so that a machine without
// a display gets one line and exit status 1 instead of Qt's abort().
#pragma once

#include <memory>

class QApplication;

namespace tavrin {

// Creates the QApplication for argc/argv. When no window system answers (no
// display, or one that cannot be reached), Qt would print its plugin report
// and abort; this prints one line on stderr naming the display it looked for
// and ends the process with status 1 instead. Qt's messages from a start that
// succeeds are passed on unchanged.
std::unique_ptr<QApplication> StartWindowSystem(int& argc, char** argv);

}  // namespace tavrin
