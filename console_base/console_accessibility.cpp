#include "console_base/console_accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <mutex>

#include "console_base/announcement.h"
#include "console_base/spoken_text.h"

namespace tavrin {

namespace {

// Set on a top-level widget that is announced as a window.
constexpr const char* kAnnouncedAsWindow = "tavrinAnnouncedAsWindow";
constexpr const char* kAnnouncedAsResultLabel = "tavrinAnnouncedAsResultLabel";

// A result label: static text whose name and text are its spoken text. It
// has no caret and no selection; where characters lie on the screen is not
// offered, since the spoken text of bytes is not the text drawn.
class AccessibleResultLabel : public QAccessibleWidget, public QAccessibleTextInterface {
  public:
    explicit AccessibleResultLabel(QWidget* label)
        : QAccessibleWidget(label, QAccessible::StaticText) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name) return spoken();
        return QAccessibleWidget::text(kind);
    }

    // QAccessibleTextInterface.
    void selection(int, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = 0;
    }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int startOffset, int endOffset) const override {
        const QString all = spoken();
        if (startOffset < 0 || endOffset > all.size() || startOffset > endOffset) return {};
        return all.mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return static_cast<int>(spoken().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* startOffset, int* endOffset) const override {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

  private:
    QString spoken() const { return SpokenText(static_cast<const QLabel*>(widget())->text()); }
};

// Engine calls under way, during which the windows report themselves busy.
int engineCallsUnderWay = 0;

bool IsAnnouncedWindow(const QObject* object) {
    const auto* widget = qobject_cast<const QWidget*>(object);
    return widget != nullptr && widget->isWindow() && widget->property(kAnnouncedAsWindow).toBool();
}

// A window, read as a frame with its title, busy while the engine works.
class AccessibleWindow : public QAccessibleWidget {
  public:
    explicit AccessibleWindow(QWidget* window) : QAccessibleWidget(window, QAccessible::Window) {}

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.busy = engineCallsUnderWay > 0;
        return state;
    }
};

QAccessibleInterface* ConsoleInterfaceFactory(const QString&, QObject* object) {
    if (auto* label = qobject_cast<QLabel*>(object);
        label != nullptr && label->property(kAnnouncedAsResultLabel).toBool()) {
        return new AccessibleResultLabel(label);
    }
    if (IsAnnouncedWindow(object)) return new AccessibleWindow(static_cast<QWidget*>(object));
    return nullptr;  // Qt's own interface
}

// Qt tells of a change of a window's "active" state each time its native
// window gains or loses the focus, and the bridge turns that into a
// window:activate or :deactivate for a window-role object, reading the state
// of that moment. Losing the focus to a box comes before the state changes,
// so it would be read as one more activation. The bridge already reports
// every real activation and deactivation from the window system's events,
// as it does for any program, so these echoes are left out.
bool IsActivationEcho(QAccessibleEvent& event) {
    if (event.type() != QAccessible::StateChanged) return false;
    QAccessible::State activeOnly;
    activeOnly.active = true;
    return static_cast<QAccessibleStateChangeEvent&>(event).changedStates() == activeOnly &&
           IsAnnouncedWindow(event.object());
}

// Passes every other event on to the bridge (or to a handler installed
// before this one).
QAccessible::UpdateHandler previousHandler = nullptr;
void ConsoleUpdateHandler(QAccessibleEvent* event) {
    if (IsActivationEcho(*event)) return;
    QAccessible::installUpdateHandler(previousHandler);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(ConsoleUpdateHandler);
}

// The bridge's own connection to the accessibility bus, which Qt opens under
// this name; a signal sent on it comes from this program's accessible
// objects as the bridge's own do.
const QString kBridgeConnection = QStringLiteral("a11y");

// Qt's bridge passes on changes of some states only, and not that of busy:
// the change is sent here as the bridge sends the others, an
// object:state-changed event of the window's object on the bus.
void SendBusyStateChange(QWidget& window, bool busy) {
    QDBusConnection bridge(kBridgeConnection);
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&window);
    if (!bridge.isConnected() || face == nullptr) return;
    const QString path = QStringLiteral("/org/a11y/atspi/accessible/") +
                         QString::number(QAccessible::uniqueId(face));
    QDBusMessage signal = QDBusMessage::createSignal(
        path, QStringLiteral("org.a11y.atspi.Event.Object"), QStringLiteral("StateChanged"));
    signal << QStringLiteral("busy") << (busy ? 1 : 0) << 0 << QVariant::fromValue(QDBusVariant(0))
           << QVariantMap();
    bridge.send(signal);
}

void NotifyBusyChange() {
    QAccessible::State busy;
    busy.busy = true;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!IsAnnouncedWindow(window)) continue;
        QAccessibleStateChangeEvent event(window, busy);
        QAccessible::updateAccessibility(&event);
        if (QAccessible::isActive()) SendBusyStateChange(*window, engineCallsUnderWay > 0);
    }
}

// How long an engine call runs before the command is announced as working.
constexpr int kWorkingAfterMs = 1000;

CommandForAssistiveTools* innermostCommand = nullptr;

}  // namespace

void InstallConsoleAccessibility() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        QAccessible::installFactory(ConsoleInterfaceFactory);
        previousHandler = QAccessible::installUpdateHandler(ConsoleUpdateHandler);
    });
}

BusyForAssistiveTools::BusyForAssistiveTools() : workingTimer_(std::make_unique<QTimer>()) {
    ++engineCallsUnderWay;
    NotifyBusyChange();
    workingTimer_->setSingleShot(true);
    QObject::connect(workingTimer_.get(), &QTimer::timeout, [] {
        if (CommandForAssistiveTools* command = CommandForAssistiveTools::Current()) {
            command->TellWorking();
        }
    });
    workingTimer_->start(kWorkingAfterMs);
}

BusyForAssistiveTools::~BusyForAssistiveTools() {
    --engineCallsUnderWay;
    NotifyBusyChange();
}

CommandForAssistiveTools::CommandForAssistiveTools(QWidget& window, const QString& caption)
    : window_(&window), caption_(caption), outer_(innermostCommand) {
    innermostCommand = this;
}

CommandForAssistiveTools::~CommandForAssistiveTools() {
    innermostCommand = outer_;
}

CommandForAssistiveTools* CommandForAssistiveTools::Current() {
    return innermostCommand;
}

void CommandForAssistiveTools::TellWorking() {
    if (toldWorking_ || !window_) return;
    toldWorking_ = true;
    Announce(*window_, CommandWorkingAnnouncement(caption_));
}

QWidget* AnnouncingWindow() {
    if (innermostCommand != nullptr && innermostCommand->window() != nullptr) {
        return innermostCommand->window();
    }
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (IsAnnouncedWindow(window) && window->isVisible()) return window;
    }
    return nullptr;
}

void AnnounceAsWindow(QWidget& window) {
    InstallConsoleAccessibility();
    window.setProperty(kAnnouncedAsWindow, true);
}

void AnnounceAsResultLabel(QLabel& label) {
    InstallConsoleAccessibility();
    label.setProperty(kAnnouncedAsResultLabel, true);
}

void NotifySpokenTextChange(QWidget& label, const QString& before, const QString& after) {
    if (before == after) return;
    QAccessibleTextUpdateEvent event(&label, 0, before, after);
    QAccessible::updateAccessibility(&event);
}

}  // namespace tavrin
