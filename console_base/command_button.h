// The push button of both windows: a plain button in the system's style that
// is never a default button. Space and Return (or the keypad's Enter) on the
// focused button press it, the same way: down on the key press, clicked on
// the release.
#pragma once

#include <QPushButton>
#include <QRect>
#include <QString>

namespace tavrin {

class CommandButton : public QPushButton {
  public:
    CommandButton(QWidget* parent, const QString& name, const QString& caption,
                  const QRect& geometry);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
};

}  // namespace tavrin
