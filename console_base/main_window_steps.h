// The four main-window steps that commands perform by name.
#pragma once

#include <QString>

namespace tavrin {

class MainWindowSteps {
  public:
    virtual ~MainWindowSteps() = default;
    // Label1, then Label2, become empty.
    virtual void ClearResults() = 0;
    // Hourglass pointer over the main window (pointer code 11).
    virtual void ShowBusy() = 0;
    // Arrow pointer over the main window (pointer code 1).
    virtual void ShowNormal() = 0;
    // Critical box with `prompt` under the title "Not Yet"; changes nothing else.
    virtual void RefuseUnkeyed(const QString& prompt) = 0;
};

// Mouse pointer codes.
enum class PointerCode : int { Default = 0, Arrow = 1, Hourglass = 11 };

}  // namespace tavrin
