// How assistive tools see the console's windows: the main window as a window
// (a frame, so its title is read) that is busy while the engine works and
// whose activations are reported as for any program, and each result label
// as static text with a description of what it shows, its spoken text
// through the accessible text interface, and a text-change event whenever
// that text changes.
#pragma once

#include <QString>

class QWidget;

namespace tavrin {

// Installs the accessible interfaces of the console's own widgets. Runs once;
// widgets call it before anything can ask for their interface.
void InstallConsoleAccessibility();

// Marks a top-level widget to be announced as a window.
void AnnounceAsWindow(QWidget& window);

// Tells assistive tools that a result label's spoken text went from
// `before` to `after` (nothing when they are the same).
void NotifySpokenTextChange(QWidget& label, const QString& before, const QString& after);

// While alive (an engine call is under way), the windows announced as windows
// report the busy state. Only on the user-interface thread.
class BusyForAssistiveTools {
  public:
    BusyForAssistiveTools();
    ~BusyForAssistiveTools();
    BusyForAssistiveTools(const BusyForAssistiveTools&) = delete;
    BusyForAssistiveTools& operator=(const BusyForAssistiveTools&) = delete;
};

}  // namespace tavrin
