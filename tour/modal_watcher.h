// Watches for the application's active modal window (a message box, the
// results window) from inside whatever event loop is running, and hands each
// new one, once, to a callback that can look at it and close it. This is how
// the tour and the window checks answer the console's real modal boxes.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

class QWidget;

namespace tavrin::tour {

class ModalWatcher : public QObject {
    Q_OBJECT
  public:
    using Handler = std::function<void(QWidget& modal)>;

    explicit ModalWatcher(Handler handler);
    // Replaces the callback (e.g. per test case).
    void setHandler(Handler handler) { handler_ = std::move(handler); }

  private:
    void Poll();

    Handler handler_;
    QTimer timer_;
};

// Presses the OK button of a message box, or the "&Exit" button (Command1) of
// another modal window, with a mouse click; closes the window otherwise.
void Dismiss(QWidget& modal);

}  // namespace tavrin::tour
