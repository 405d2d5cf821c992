/*
 * Supplies the accessibility objects Qt hands to screen readers for result labels and for
 * top-level widgets marked as windows. Qt passes each object to the installed factory, which
 * chooses by class and by a dynamic property, or returns null. Label text is worked out from the
 * widget on every query and never stored, so changes are pushed separately as text-change events.
 */
#include "console/console_accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QWidget>
#include <mutex>

#include "console/spoken_text.h"
#include "console/window_look.h"

namespace tavrin {

namespace {

// Set on a top-level widget that is announced as a window.
constexpr const char* kAnnouncedAsWindow = "tavrinAnnouncedAsWindow";

// A result label: static text whose name and text are its spoken text. It
// has no caret and no selection; where characters lie on the screen is not
// offered, since the spoken text of bytes is not the text drawn.
class AccessibleResultLabel : public QAccessibleWidget, public QAccessibleTextInterface {
  public:
    explicit AccessibleResultLabel(QWidget* label)
        : QAccessibleWidget(label, QAccessible::StaticText) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        // The text interface is a second base class at its own address, so the pointer is
        // converted before it becomes void*; the base class would not offer it.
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
        // Offsets count UTF-16 units and the end is exclusive: for "abcd", 1 to 3 gives "bc",
        // while 2 to 5 gives empty text and is not clipped.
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
    // The cast is unchecked and relies on the factory making this interface for ResultLabel
    // objects only.
    QString spoken() const { return SpokenText(static_cast<const QLabel*>(widget())->text()); }
};

QAccessibleInterface* ConsoleInterfaceFactory(const QString&, QObject* object) {
    if (auto* label = dynamic_cast<ResultLabel*>(object)) return new AccessibleResultLabel(label);
    auto* widget = qobject_cast<QWidget*>(object);
    // An unset property reads as false, so unmarked windows fall through to null.
    if (widget != nullptr && widget->isWindow() && widget->property(kAnnouncedAsWindow).toBool()) {
        return new QAccessibleWidget(widget, QAccessible::Window);
    }
    return nullptr;  // Qt's own interface
}

}  // namespace

void InstallConsoleAccessibility() {
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(ConsoleInterfaceFactory); });
}

// Qt keeps the interface it first obtains for an object, so the mark must be set before anything
// asks about the window.
void AnnounceAsWindow(QWidget& window) {
    InstallConsoleAccessibility();
    window.setProperty(kAnnouncedAsWindow, true);
}

// The change is reported as the whole old text replaced at offset 0, even when one character
// differs.
void NotifySpokenTextChange(QWidget& label, const QString& before, const QString& after) {
    if (before == after) return;
    QAccessibleTextUpdateEvent event(&label, 0, before, after);
    QAccessible::updateAccessibility(&event);
}

}  // namespace tavrin
