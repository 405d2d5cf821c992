// Messages for screen readers that nothing on the screen shows: what a
// command changed, read out without moving the keyboard focus.
#pragma once

#include <QString>

class QWidget;

namespace tavrin {

// Tells assistive tools `text` as a notification of `window` (Orca speaks
// it whatever has the focus). The window gets an accessible child that it
// draws nothing for and that takes no focus; its name is the last text
// announced.
void Announce(QWidget& window, const QString& text);

}  // namespace tavrin
