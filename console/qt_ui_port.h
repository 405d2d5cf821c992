// The real message-box seam: modal QMessageBox boxes and ending the program
// through the application's event loop.
#pragma once

#include "console/ui_port.h"

namespace tavrin {

// What a box's title bar is given for the empty title: a platform falls back
// to the application's name for a really empty title, so the box gets a
// title that shows as nothing.
inline const QString kBlankWindowTitle = QStringLiteral(" ");

class QtUiPort : public UiPort {
  public:
    // Shows a QMessageBox (no icon / critical / information, one OK button),
    // application-modal, and waits until it is closed.
    void ShowMessageBox(const QString& prompt, BoxStyle style,
                        const std::optional<QString>& title) override;

    // Makes every event loop return (the main one with `exitStatus`) and hides
    // every window; a modal loop started afterwards returns at once.
    void EndProgram(int exitStatus) override;

    bool ended() const { return ended_; }
    int exitStatus() const { return exitStatus_; }

  private:
    bool ended_ = false;
    int exitStatus_ = 0;
};

// The title text a box's window is given for `title`.
QString BoxWindowTitle(const std::optional<QString>& title);

}  // namespace tavrin
