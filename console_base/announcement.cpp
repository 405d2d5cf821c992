#include "console_base/announcement.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QApplication>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <mutex>

#include "console_base/spoken_text.h"

namespace tavrin {

namespace {

// The window's notification: an object, not a widget, so the window's
// layout, painting and focus chain stay as they are.
class Announcement : public QObject {
  public:
    using QObject::QObject;
    QString text;
};

// The Qt 6 here has no announcement event of its own; a notification that
// is shown is what screen readers speak for a window that keeps its focus.
class AccessibleAnnouncement : public QAccessibleObject {
  public:
    explicit AccessibleAnnouncement(Announcement* announcement) : QAccessibleObject(announcement) {}

    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(object()->parent());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text kind) const override {
        return kind == QAccessible::Name ? static_cast<const Announcement*>(object())->text
                                         : QString();
    }
    QAccessible::Role role() const override { return QAccessible::Notification; }
    QAccessible::State state() const override { return {}; }
};

QAccessibleInterface* AnnouncementFactory(const QString&, QObject* object) {
    if (auto* announcement = dynamic_cast<Announcement*>(object)) {
        return new AccessibleAnnouncement(announcement);
    }
    return nullptr;
}

Announcement& AnnouncementOf(QWidget& window) {
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(AnnouncementFactory); });
    for (QObject* child : window.children()) {
        if (auto* announcement = dynamic_cast<Announcement*>(child)) return *announcement;
    }
    return *new Announcement(&window);  // owned by the window
}

}  // namespace

void Announce(QWidget& window, const QString& text) {
    Announcement& announcement = AnnouncementOf(window);
    announcement.text = text;
    QAccessibleEvent shown(&announcement, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}

namespace {

// A window system moves the focus back within this; the text is not held longer.
constexpr int kActivationWaitMs = 1000;

// A text held until its window is active again; owned by the window.
class PendingAnnouncement : public QObject {
  public:
    PendingAnnouncement(QWidget& window, const QString& text)
        : QObject(&window), window_(window), text_(text) {
        connect(qApp, &QApplication::focusChanged, this, [this] {
            if (window_.isActiveWindow()) Deliver();
        });
        timer_.setSingleShot(true);
        connect(&timer_, &QTimer::timeout, this, &PendingAnnouncement::Deliver);
        timer_.start(kActivationWaitMs);
    }

  private:
    void Deliver() {
        if (delivered_) return;
        delivered_ = true;
        timer_.stop();
        Announce(window_, text_);
        deleteLater();
    }

    QWidget& window_;
    QString text_;
    QTimer timer_;
    bool delivered_ = false;
};

}  // namespace

void AnnounceOnceActive(QWidget& window, const QString& text) {
    if (window.isActiveWindow()) return Announce(window, text);
    new PendingAnnouncement(window, text);  // owned by the window
}

// The end of a command.

namespace {

QString Capitalised(const QString& text) {
    return text.isEmpty() ? text : text.front().toUpper() + text.mid(1);
}

// Ends a sentence unless the text already ends with a stop of its own.
QString Sentence(const QString& text) {
    if (text.endsWith(u'.') || text.endsWith(u'!') || text.endsWith(u'?')) return text;
    return text + u'.';
}

}  // namespace

QString CaptionAsRead(const QString& caption) {
    QString read;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == u'&' && i + 1 < caption.size()) ++i;
        read += caption[i];
    }
    return read;
}

QString CommandEndAnnouncement(const QString& caption, const QString& summary,
                               const std::vector<LabelChange>& labels) {
    QStringList sentences{Sentence(CaptionAsRead(caption) + QStringLiteral(" finished"))};
    if (!summary.isEmpty()) sentences << Sentence(summary);
    for (const LabelChange& label : labels) {
        if (!label.set || (label.after.isEmpty() && label.before.isEmpty())) continue;
        const QString name = Capitalised(label.description);
        sentences << (label.after.isEmpty()
                          ? Sentence(name + QStringLiteral(" cleared"))
                          : Sentence(name + QStringLiteral(": ") + SpokenText(label.after)));
    }
    return sentences.join(u' ');
}

QString RoundTripSummary(RoundTripOf kind, const QString& original, const QString& encrypted,
                         const QString& decrypted) {
    const bool bytes = kind == RoundTripOf::Bytes;
    const QString amounts = QStringLiteral("%1 %2 encrypted into %3")
                                .arg(original.size())
                                .arg(bytes ? QStringLiteral("bytes") : QStringLiteral("characters"))
                                .arg(encrypted.size());
    if (decrypted == original) {
        return amounts + (bytes ? QStringLiteral(" and decrypted back to the same bytes")
                                : QStringLiteral(" and decrypted back to the same text"));
    }
    return amounts + (bytes ? QStringLiteral(" and decrypted to different bytes")
                            : QStringLiteral(" and decrypted to a different text"));
}

QString CommandWorkingAnnouncement(const QString& caption) {
    return CaptionAsRead(caption) + QStringLiteral(" working, please wait.");
}

QString BoxAnnouncement(const QString& title, const QString& prompt) {
    const QString heading = title.trimmed();
    return heading.isEmpty() ? Sentence(prompt) : Sentence(heading) + u' ' + Sentence(prompt);
}

}  // namespace tavrin
