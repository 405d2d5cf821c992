// The thin seam between the commands and the window system's modal message
// box and program ending, so that tests can record every box in order.
#pragma once

#include <QString>
#include <optional>

class QWidget;

namespace tavrin {

// Message box style values.
enum class BoxStyle : int {
    OkOnly = 0,        // one OK button, no icon
    Critical = 16,     // critical icon, one OK button
    Information = 64,  // information icon, one OK button
};

class UiPort {
  public:
    virtual ~UiPort() = default;

    // Shows a modal message box and waits until it is closed. `title` empty
    // optional: the box has no title of its own and carries the program's
    // title; an empty string: the title is set to the empty text.
    virtual void ShowMessageBox(const QString& prompt, BoxStyle style,
                                const std::optional<QString>& title) = 0;

    // Ends the program with this exit status (0 for Quit, Shutdown and closing
    // the main window; non-zero after a failure report).
    virtual void EndProgram(int exitStatus) = 0;
};

// The program's title, carried by a box that has no title of its own.
inline const QString kProgramTitle = QStringLiteral("TavrinSDKTest");

}  // namespace tavrin
