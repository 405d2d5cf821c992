// The user's input while the program is busy: kept, not lost, and handed on
// in arrival order once the program is ready for it, the way a window
// system's queue waits for a busy program.
#pragma once

#include <QObject>
#include <QPointer>
#include <memory>
#include <vector>

class QEvent;
class QWidget;

namespace tavrin {

// While alive, keeps every piece of user input that reaches the program and
// delivers none of it. When destroyed it hands what it kept on, in order, to
// the next event loop that runs: the main loop once the command has ended, or
// the modal loop of a box the command opens. Keys go to the focus of the
// moment they are taken (a box that has just opened, once the focus has
// reached it), as typed-ahead keys do. Clicks and closes stay tied to where
// they were made: as for any modal window, one aimed at a window it blocks is
// refused.
//
// Input reaches this from the window system or straight from other code
// (tests), and is kept the same way either way. The loop that runs while
// this is alive must let the window system's input through to it: input
// left in the window system's queue would later be aimed at the window that
// had the focus when it was read from there, and dropped when a box blocks
// that window.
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

// For a modal window just shown: waits, taking no user input, until the
// window system has given it the focus (a second at most), so that keys
// typed ahead and still queued go to it rather than to the window it blocks.
void AwaitFocus(QWidget& window);

}  // namespace tavrin
