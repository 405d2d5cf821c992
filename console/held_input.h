// The user's input while the program is busy: kept, not lost, and handed on
// in arrival order once the program is ready for it, the way a window
// system's queue waits for a busy program.
#pragma once

#include <QObject>
#include <QPointer>
#include <memory>
#include <vector>

class QEvent;

namespace tavrin {

// While alive, keeps every piece of user input that reaches the program and
// delivers none of it. When destroyed it posts what it kept, in order, so the
// next event loop that runs takes it: the main loop once the command has
// ended, or the modal loop of a box the command opens. There, as for any
// modal window, input aimed at a window it blocks is refused.
//
// Input that the window system itself holds back (a loop run with
// QEventLoop::ExcludeUserInputEvents) stays in the window system's queue and
// never reaches this; what reaches the program directly is kept here, so the
// behaviour is the same on every platform.
class HeldInput : public QObject {
  public:
    HeldInput();
    ~HeldInput() override;
    HeldInput(const HeldInput&) = delete;
    HeldInput& operator=(const HeldInput&) = delete;

  protected:
    bool eventFilter(QObject* receiver, QEvent* event) override;

  private:
    struct Held {
        QPointer<QObject> receiver;
        std::unique_ptr<QEvent> event;
    };
    std::vector<Held> held_;
};

}  // namespace tavrin
