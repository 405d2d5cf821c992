#include "console/held_input.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

namespace tavrin {

namespace {

bool IsWindow(const QObject& object) {
    if (object.isWindowType()) return true;
    const auto* widget = qobject_cast<const QWidget*>(&object);
    return widget != nullptr && widget->isWindow();
}

// One kept event on its way to the next event loop.
class HeldDelivery : public QEvent {
  public:
    HeldDelivery(QPointer<QObject> receiver, std::unique_ptr<QEvent> input)
        : QEvent(Type()), receiver(std::move(receiver)), input(std::move(input)) {}

    static QEvent::Type Type() {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }

    QPointer<QObject> receiver;
    std::unique_ptr<QEvent> input;
};

QWindow* WindowOf(QObject* object) {
    if (auto* widget = qobject_cast<QWidget*>(object)) return widget->window()->windowHandle();
    return qobject_cast<QWindow*>(object);
}

// The object the input was aimed at, unless that is gone or a modal window
// blocks its window, as the window system refuses input to a blocked window.
QObject* TargetNow(const HeldDelivery& delivery) {
    QObject* receiver = delivery.receiver.data();
    if (receiver == nullptr) return nullptr;
    QWindow* modal = QGuiApplication::modalWindow();
    if (modal != nullptr && WindowOf(receiver) != modal) return nullptr;
    return receiver;
}

// Hands kept input on from the event queue. Posting to one object keeps the
// order: posted events of equal priority are delivered first in, first out.
class HeldInputDeliverer : public QObject {
  public:
    using QObject::QObject;

    static HeldInputDeliverer& Instance() {
        static QPointer<HeldInputDeliverer> deliverer;
        if (!deliverer) {
            // Owned by the application object, which outlives every window.
            deliverer = new HeldInputDeliverer(QCoreApplication::instance());
        }
        return *deliverer;
    }

  protected:
    bool event(QEvent* event) override {
        if (event->type() != HeldDelivery::Type()) return QObject::event(event);
        const auto& delivery = static_cast<const HeldDelivery&>(*event);
        if (QObject* target = TargetNow(delivery)) {
            QCoreApplication::sendEvent(target, delivery.input.get());
        }
        return true;
    }
};

// Clicks, keys, wheel turns, shortcuts and window closes made by the user.
// Paint, timer, focus and hover events are not input in this sense.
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
    HeldInputDeliverer& deliverer = HeldInputDeliverer::Instance();
    for (Held& held : held_) {
        auto delivery = std::make_unique<HeldDelivery>(held.receiver, std::move(held.event));
        QCoreApplication::postEvent(&deliverer, delivery.release());  // the queue owns it now
    }
}

bool HeldInput::eventFilter(QObject* receiver, QEvent* event) {
    if (receiver == nullptr || !IsUserInput(*receiver, *event)) return false;
    held_.push_back({receiver, std::unique_ptr<QEvent>(event->clone())});
    return true;
}

}  // namespace tavrin
