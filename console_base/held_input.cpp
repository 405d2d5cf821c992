#include "console_base/held_input.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdint>
#include <deque>

namespace tavrin {

namespace {

bool IsWindow(const QObject& object) {
    if (object.isWindowType()) return true;
    const auto* widget = qobject_cast<const QWidget*>(&object);
    return widget != nullptr && widget->isWindow();
}

bool IsKey(const QEvent& event) {
    return event.type() == QEvent::KeyPress || event.type() == QEvent::KeyRelease;
}

QWindow* WindowOf(QObject* object) {
    if (auto* widget = qobject_cast<QWidget*>(object)) return widget->window()->windowHandle();
    return qobject_cast<QWindow*>(object);
}

// Whether a modal window blocks the window of `receiver`, as the window system
// refuses input to a blocked window.
bool Blocked(QObject* receiver) {
    QWindow* modal = QGuiApplication::modalWindow();
    return modal != nullptr && WindowOf(receiver) != modal;
}

// A modal window that has been shown but does not have the focus yet: the
// window system is still moving the focus there, so a key taken now would
// go to the window it leaves.
bool FocusIsMoving() {
    QWindow* modal = QGuiApplication::modalWindow();
    return modal != nullptr && QGuiApplication::focusWindow() != modal;
}

// Where a key goes when it is taken: the focus of that moment, as typed-ahead
// keys go to whatever has the focus when they are read.
QObject* FocusNow() {
    if (QWidget* widget = QApplication::focusWidget()) return widget;
    if (QWindow* modal = QGuiApplication::modalWindow()) return modal;
    return QGuiApplication::focusWindow();
}

// A window the focus never reaches must not hold the keys for ever.
constexpr int kFocusWaitMs = 1000;

// The accessibility bridge gives a key back, or lets it go as a screen
// reader's own, within its call's time-out of a tenth of a second; this
// bound leaves it room to be delivered.
constexpr qint64 kBridgeAnswerMs = 300;
constexpr int kBridgeCheckMs = 5;

// Hands kept input on, one piece at a time from the event queue, so that
// each piece is taken by whichever event loop runs next, a box's modal loop
// included, and all of it in arrival order. A key waits while the focus is
// on its way to a modal window and then goes to the focus; every other
// piece goes to the object it was aimed at, unless that is gone or blocked.
class HeldInputDeliverer : public QObject {
  public:
    static HeldInputDeliverer& Instance() {
        static QPointer<HeldInputDeliverer> deliverer;
        if (!deliverer) {
            // Owned by the application object, which outlives every window.
            deliverer = new HeldInputDeliverer(QCoreApplication::instance());
        }
        return *deliverer;
    }

    void Append(QPointer<QObject> receiver, std::unique_ptr<QEvent> input) {
        queue_.push_back({std::move(receiver), std::move(input)});
        PostTurn();
    }

  protected:
    bool event(QEvent* event) override {
        if (event->type() != TurnType()) return QObject::event(event);
        DeliverNext();
        return true;
    }

  private:
    struct Piece {
        QPointer<QObject> receiver;
        std::unique_ptr<QEvent> input;
    };

    explicit HeldInputDeliverer(QObject* parent) : QObject(parent) {
        connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this] {
            if (waitingForFocus_) PostTurn();
        });
        focusWait_.setSingleShot(true);
        focusWait_.setInterval(kFocusWaitMs);
        connect(&focusWait_, &QTimer::timeout, this, &HeldInputDeliverer::PostTurn);
    }

    static QEvent::Type TurnType() {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }
    void PostTurn() { QCoreApplication::postEvent(this, new QEvent(TurnType())); }

    void DeliverNext() {
        if (queue_.empty()) return;
        const bool key = IsKey(*queue_.front().input);
        if (key && FocusIsMoving()) {
            if (!waitingForFocus_) {
                waitingForFocus_ = true;
                focusWait_.start();
                return;
            }
            if (focusWait_.isActive()) return;
            // Waited long enough: the key goes where the focus is now.
        }
        waitingForFocus_ = false;
        focusWait_.stop();
        Piece piece = std::move(queue_.front());
        queue_.pop_front();
        if (!queue_.empty()) PostTurn();  // before delivery, which may run a modal loop
        QObject* target = key ? FocusNow() : piece.receiver.data();
        if (target != nullptr && !Blocked(target)) {
            const std::uint64_t outer = current_;
            current_ = ++handedOn_;
            QCoreApplication::sendEvent(target, piece.input.get());
            current_ = outer;
        }
    }

  public:
    static std::uint64_t HandedOn() { return handedOn_; }
    static std::uint64_t Current() { return current_; }

  private:
    // Pieces handed on so far, and the number of the one being handed on
    // now (0 when none), which stays while a box it opens runs.
    static inline std::uint64_t handedOn_ = 0;
    static inline std::uint64_t current_ = 0;

    std::deque<Piece> queue_;
    bool waitingForFocus_ = false;
    QTimer focusWait_;
};

// Clicks, keys, wheel turns, shortcuts, window closes and the pointer
// entering or leaving a window. Paint, timer and focus events are not input
// in this sense.
bool IsUserInput(const QObject& receiver, const QEvent& event) {
    switch (event.type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
            return true;
        case QEvent::Close:
            // A window's frame closes it; no step of the program closes a
            // window while it is busy.
        case QEvent::Enter:
        case QEvent::Leave:
            // The pointer entering or leaving a window, which would light a
            // button up; the window system tells them with the user's input.
            return IsWindow(receiver);
        default:
            return false;
    }
}

}  // namespace

HeldInput::HeldInput() {
    QCoreApplication::instance()->installEventFilter(this);
}

HeldInput::~HeldInput() {
    QCoreApplication::instance()->removeEventFilter(this);
    for (const QPointer<QObject>& window : watchedWindows_) {
        if (window) window->removeEventFilter(&atTheWindow_);
    }
    HeldInputDeliverer& deliverer = HeldInputDeliverer::Instance();
    for (Held& held : held_) deliverer.Append(held.receiver, std::move(held.event));
}

bool HeldInput::eventFilter(QObject* receiver, QEvent* event) {
    if (receiver == nullptr || !IsUserInput(*receiver, *event)) return false;
    if (IsKey(*event) && receiver->isWindowType()) {
        if (event->spontaneous()) {
            // From the window system: on to the filters after this one; kept
            // at the window, unless the bridge takes it first.
            if (std::find(watchedWindows_.begin(), watchedWindows_.end(), receiver) ==
                watchedWindows_.end()) {
                watchedWindows_.emplace_back(receiver);
                receiver->installEventFilter(&atTheWindow_);
            }
            ++passedOn_;
            sinceLastPassedOn_.start();
            return false;
        }
        ++givenBack_;  // the bridge sends a key on again to the window it arrived at
    }
    Keep(receiver, *event);
    return true;
}

bool HeldInput::AtTheWindow::eventFilter(QObject* receiver, QEvent* event) {
    if (!IsKey(*event)) return false;
    ++held_.reachedTheWindow_;
    held_.Keep(receiver, *event);
    return true;
}

void HeldInput::AwaitTheBridge() {
    const auto withTheBridge = [this] {
        return passedOn_ - reachedTheWindow_ - givenBack_ > 0 && sinceLastPassedOn_.isValid() &&
               sinceLastPassedOn_.elapsed() < kBridgeAnswerMs;
    };
    if (!withTheBridge()) return;
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (!withTheBridge()) loop.quit();
    });
    check.start(kBridgeCheckMs);
    loop.exec();
}

void HeldInput::Keep(QObject* receiver, const QEvent& event) {
    held_.push_back({receiver, std::unique_ptr<QEvent>(event.clone())});
}

std::uint64_t HeldInputHandedOn() {
    return HeldInputDeliverer::HandedOn();
}

std::uint64_t HeldInputBeingHandedOn() {
    return HeldInputDeliverer::Current();
}

}  // namespace tavrin

namespace tavrin {

void AwaitFocus(QWidget& window) {
    QWindow* handle = window.windowHandle();
    if (handle == nullptr || !window.isVisible() || QGuiApplication::focusWindow() == handle) {
        return;
    }
    QEventLoop loop;
    QTimer::singleShot(kFocusWaitMs, &loop, &QEventLoop::quit);
    QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, &loop, [&loop, handle] {
        if (QGuiApplication::focusWindow() == handle) loop.quit();
    });
    QObject::connect(handle, &QWindow::visibleChanged, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace tavrin
