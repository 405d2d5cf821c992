// The user's input while the program is busy: kept, not lost, and handed on
// in arrival order once the program is ready for it, the way a window
// system's queue waits for a busy program.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <cstdint>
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
// A key from the window system first passes the application's other
// filters, the accessibility bridge's among them, as it does in any program:
// the bridge hands it to a screen reader as it arrives, and the screen
// reader either takes it as a command of its own (and it is gone) or gives
// it back, and the bridge sends it on again. The key is kept where it
// arrives at its window, or when it comes back from the bridge, so the
// bridge sees each key once.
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

    // Waits, still holding input, until the accessibility bridge has given
    // back or let go of every key it took from the window system: a key it
    // gives back once the call has ended would otherwise go to the window it
    // arrived at, past the keys kept here and past a box that has opened.
    // The bridge answers each key within a bounded time.
    void AwaitTheBridge();

  protected:
    bool eventFilter(QObject* receiver, QEvent* event) override;

  private:
    // Takes the window system's keys at the window they reach, once every
    // filter of the application has seen them.
    class AtTheWindow : public QObject {
      public:
        explicit AtTheWindow(HeldInput& held) : held_(held) {}

      protected:
        bool eventFilter(QObject* receiver, QEvent* event) override;

      private:
        HeldInput& held_;
    };

    void Keep(QObject* receiver, const QEvent& event);

    struct Held {
        QPointer<QObject> receiver;
        std::unique_ptr<QEvent> event;
    };
    std::vector<Held> held_;
    AtTheWindow atTheWindow_{*this};
    std::vector<QPointer<QObject>> watchedWindows_;
    // Keys from the window system passed on, those that reached their
    // window past the bridge, and those the bridge gave back; the rest are
    // with the bridge, or were a screen reader's own.
    int passedOn_ = 0;
    int reachedTheWindow_ = 0;
    int givenBack_ = 0;
    QElapsedTimer sinceLastPassedOn_;
};

// How many pieces of held input have been handed on so far, and the number
// of the one being handed on now, innermost (0 when none). A box closed while
// a piece numbered above the count at its showing is handed on was answered
// by input typed before it could be read.
std::uint64_t HeldInputHandedOn();
std::uint64_t HeldInputBeingHandedOn();

// For a modal window just shown: waits, taking no user input, until the
// window system has given it the focus (a second at most), so that keys
// typed ahead and still queued go to it rather than to the window it blocks.
void AwaitFocus(QWidget& window);

}  // namespace tavrin
