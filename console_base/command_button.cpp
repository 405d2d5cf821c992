#include "console_base/command_button.h"

#include <QKeyEvent>

namespace tavrin {

namespace {

bool IsReturn(const QKeyEvent& event) {
    return event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter;
}

// The same key event with Space in place of Return, so the button's own
// Space handling (pressed look, click on release, auto-repeat ignored) serves both.
QKeyEvent AsSpace(const QKeyEvent& event) {
    return QKeyEvent(event.type(), Qt::Key_Space, event.modifiers(), QStringLiteral(" "),
                     event.isAutoRepeat(), event.count());
}

}  // namespace

CommandButton::CommandButton(QWidget* parent, const QString& name, const QString& caption,
                             const QRect& geometry)
    : QPushButton(caption, parent) {
    setObjectName(name);
    // An auto-default button would become the default one when focused, and
    // a default button is drawn with a heavier frame.
    setAutoDefault(false);
    setDefault(false);
    setFocusPolicy(Qt::StrongFocus);
    setGeometry(geometry);
}

void CommandButton::keyPressEvent(QKeyEvent* event) {
    if (!IsReturn(*event)) return QPushButton::keyPressEvent(event);
    QKeyEvent space = AsSpace(*event);
    QPushButton::keyPressEvent(&space);
    event->setAccepted(space.isAccepted());
}

void CommandButton::keyReleaseEvent(QKeyEvent* event) {
    if (!IsReturn(*event)) return QPushButton::keyReleaseEvent(event);
    QKeyEvent space = AsSpace(*event);
    QPushButton::keyReleaseEvent(&space);
    event->setAccepted(space.isAccepted());
}

}  // namespace tavrin
