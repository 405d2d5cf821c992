#include "console/qt_ui_port.h"

#include <QApplication>
#include <QMessageBox>
#include <QWidget>

#include "console_base/announcement.h"
#include "console_base/console_accessibility.h"
#include "console_base/held_input.h"

namespace tavrin {

namespace {

QMessageBox::Icon IconFor(BoxStyle style) {
    switch (style) {
        case BoxStyle::Critical:
            return QMessageBox::Critical;
        case BoxStyle::Information:
            return QMessageBox::Information;
        case BoxStyle::OkOnly:
            break;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

QString BoxWindowTitle(const std::optional<QString>& title) {
    if (!title) return kProgramTitle;
    return title->isEmpty() ? kBlankWindowTitle : *title;
}

void QtUiPort::ShowMessageBox(const QString& prompt, BoxStyle style,
                              const std::optional<QString>& title) {
    QMessageBox box(IconFor(style), BoxWindowTitle(title), QString(), QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);  // engine texts are shown as they are, never as markup
    box.setText(prompt);
    box.setWindowModality(Qt::ApplicationModal);
    // Keys typed ahead go to the box once it has the focus; a box answered
    // meanwhile is not shown again.
    box.show();
    // A box answered by keys typed before it could be read is never heard:
    // its text is announced once it has closed.
    const std::uint64_t heldBefore = HeldInputHandedOn();
    bool answeredAhead = false;
    QObject::connect(&box, &QDialog::finished, [&answeredAhead, heldBefore] {
        answeredAhead = HeldInputBeingHandedOn() > heldBefore;
    });
    AwaitFocus(box);
    if (box.isVisible()) box.exec();
    if (!answeredAhead) return;
    if (QWidget* window = AnnouncingWindow()) {
        AnnounceOnceActive(*window, BoxAnnouncement(box.windowTitle(), prompt));
    }
}

void QtUiPort::EndProgram(int exitStatus) {
    if (ended_) return;
    ended_ = true;
    exitStatus_ = exitStatus;
    // exit() ends every running event loop and keeps new ones from running
    // until the main loop has returned, so nested modal loops cannot hold the program.
    QCoreApplication::exit(exitStatus);
    for (QWidget* window : QApplication::topLevelWidgets()) window->hide();
}

}  // namespace tavrin
