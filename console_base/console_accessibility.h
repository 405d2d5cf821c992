// How assistive tools see the console's windows: the main window as a window
// (a frame, so its title is read) that is busy while the engine works and
// whose activations are reported as for any program, and each result label
// as static text with a description of what it shows, its spoken text
// through the accessible text interface, and a text-change event whenever
// that text changes.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>

class QLabel;
class QTimer;

namespace tavrin {

// Installs the accessible interfaces of the console's own widgets. Runs once;
// widgets call it before anything can ask for their interface.
void InstallConsoleAccessibility();

// Marks a top-level widget to be announced as a window.
void AnnounceAsWindow(QWidget& window);

// Marks a label to be presented as a result label, before anything asks for
// its interface.
void AnnounceAsResultLabel(QLabel& label);

// Tells assistive tools that a result label's spoken text went from
// `before` to `after` (nothing when they are the same).
void NotifySpokenTextChange(QWidget& label, const QString& before, const QString& after);

// While alive (an engine call is under way), the windows announced as windows
// report the busy state, and the change is told to assistive tools as a
// state change of each such window. A call that lasts longer than about a
// second is also announced as the command under way working, since screen
// readers commonly say nothing of a busy state. Only on the user-interface
// thread.
class BusyForAssistiveTools {
  public:
    BusyForAssistiveTools();
    ~BusyForAssistiveTools();
    BusyForAssistiveTools(const BusyForAssistiveTools&) = delete;
    BusyForAssistiveTools& operator=(const BusyForAssistiveTools&) = delete;

  private:
    std::unique_ptr<QTimer> workingTimer_;
};

// While alive, names the command under way (its caption) and the window that
// announces for it. Only on the user-interface thread.
class CommandForAssistiveTools {
  public:
    CommandForAssistiveTools(QWidget& window, const QString& caption);
    ~CommandForAssistiveTools();
    CommandForAssistiveTools(const CommandForAssistiveTools&) = delete;
    CommandForAssistiveTools& operator=(const CommandForAssistiveTools&) = delete;

    // The innermost command under way, or nullptr.
    static CommandForAssistiveTools* Current();
    QWidget* window() const { return window_; }
    // Announces that the command works, once per command.
    void TellWorking();

  private:
    QPointer<QWidget> window_;
    QString caption_;
    bool toldWorking_ = false;
    CommandForAssistiveTools* outer_;
};

// The window that announces for the program: the command's window while a
// command runs, otherwise the first visible window announced as a window
// (nullptr when there is none).
QWidget* AnnouncingWindow();

}  // namespace tavrin
