// Screenshots of what the user sees: every visible top-level window, rendered
// by Qt at the screen's scale, laid side by side, each under a title strip that
// stands in for its frame (the virtual display has no window manager).
#pragma once

#include <QImage>
#include <QList>
#include <QString>

class QWidget;

namespace tavrin::tour {

// The visible top-level windows in the order they were created (main window
// first, modal boxes last).
QList<QWidget*> VisibleWindows();

// One image of `windows` side by side.
QImage ShootWindows(const QList<QWidget*>& windows);

}  // namespace tavrin::tour
