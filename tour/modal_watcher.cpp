#include "tour/modal_watcher.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QWidget>

namespace tavrin::tour {

namespace {

// Marks on the window itself, so a new box that happens to reuse an old
// box's address is still seen as new.
constexpr const char* kSeen = "tavrinTourSeen";
constexpr const char* kHandled = "tavrinTourHandled";

}  // namespace

ModalWatcher::ModalWatcher(Handler handler) : handler_(std::move(handler)) {
    timer_.setInterval(40);
    connect(&timer_, &QTimer::timeout, this, &ModalWatcher::Poll);
    timer_.start();
}

void ModalWatcher::Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible() || modal->property(kHandled).toBool()) return;
    // First sighting: let the window finish showing and painting before it is
    // looked at.
    if (!modal->property(kSeen).toBool()) {
        modal->setProperty(kSeen, true);
        return;
    }
    modal->setProperty(kHandled, true);
    if (handler_) handler_(*modal);
}

void Dismiss(QWidget& modal) {
    if (auto* box = qobject_cast<QMessageBox*>(&modal)) {
        if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
            QTest::mouseClick(ok, Qt::LeftButton);
            return;
        }
    }
    if (auto* exit = modal.findChild<QPushButton*>(QStringLiteral("Command1"))) {
        QTest::mouseClick(exit, Qt::LeftButton);
        return;
    }
    modal.close();
}

}  // namespace tavrin::tour
