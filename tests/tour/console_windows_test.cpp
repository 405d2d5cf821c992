// Checks of the real console's two windows as a user sees them, run at the
// scale factor given by QT_SCALE_FACTOR (1 and 2): client sizes and
// screenshot sizes, button captions that fit their buttons, the Tab order,
// the access keys, and the texts that accessibility tools read.
#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "console/console_app.h"
#include "console/main_window.h"
#include "console_base/announcement.h"
#include "scramble/results_window.h"
#include "support/expected_layout.h"
#include "tour/modal_watcher.h"

using tavrin::CaptionAsRead;
using tavrin::testing::ExpectedControl;
using tavrin::testing::kExpectedMainClient;
using tavrin::testing::kExpectedMainControls;
using tavrin::testing::kExpectedResultsClient;

namespace {

qreal ScaleFactor() {
    bool ok = false;
    const qreal factor = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&ok);
    return ok ? factor : 1.0;
}

// Every button whose caption is wider than the room the style leaves for it.
QStringList ClippedCaptions(const QWidget& window) {
    QStringList clipped;
    for (const QPushButton* button : window.findChildren<QPushButton*>()) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const int room =
            button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
        const int needed = button->fontMetrics().horizontalAdvance(CaptionAsRead(button->text()));
        if (needed > room || needed > button->width()) {
            clipped << QStringLiteral("%1 \"%2\": needs %3 px, has %4 of %5")
                           .arg(button->objectName(), button->text())
                           .arg(needed)
                           .arg(room)
                           .arg(button->width());
        }
    }
    return clipped;
}

QString AccessibleName(QWidget* widget) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name) : QStringLiteral("<no accessible interface>");
}

// What the checks saw of the results window while it was open.
struct ScramSeen {
    bool shown = false;
    QString title;
    QSize size, shotSize;
    QStringList clipped;
    QString focus;
    QStringList labelNames, labelTexts;
    bool closedByAltE = false;
};

}  // namespace

class ConsoleWindows : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void mainWindowSizeAtScale();
    void mainWindowCaptionsFit();
    void tabOrderFollowsTheControlTable();
    void buttonsAndLabelsExposeTheirText();
    void resultsWindowSizeCaptionsAndAltE();
    void altQEndsTheProgram();
    void cleanupTestCase();

  private:
    QPushButton* Button(const char* name) const {
        return console_->window()->findChild<QPushButton*>(QString::fromLatin1(name));
    }

    QTemporaryDir home_;
    std::unique_ptr<tavrin::tour::ModalWatcher> watcher_;
    std::unique_ptr<tavrin::ConsoleApp> console_;
    QStringList boxes_;
};

void ConsoleWindows::initTestCase() {
    QVERIFY(home_.isValid());
    qputenv("XDG_CONFIG_HOME", (home_.path() + QStringLiteral("/config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home_.path() + QStringLiteral("/data")).toLocal8Bit());
    tavrin::ConfigureApplication(*qobject_cast<QApplication*>(QCoreApplication::instance()));
    // Every message box is answered as a user would; its text is kept.
    watcher_ = std::make_unique<tavrin::tour::ModalWatcher>([this](QWidget& modal) {
        if (auto* box = qobject_cast<QMessageBox*>(&modal)) boxes_ << box->text();
        tavrin::tour::Dismiss(modal);
    });
    console_ = std::make_unique<tavrin::ConsoleApp>();
    QVERIFY(console_->Start());
    QCOMPARE(boxes_,
             QStringList{QStringLiteral("C:\\test.txt has been created for use in this demo.")});
    QVERIFY(QTest::qWaitForWindowExposed(console_->window()));
}

void ConsoleWindows::mainWindowSizeAtScale() {
    tavrin::MainWindow* window = console_->window();
    QCOMPARE(window->size(), kExpectedMainClient);
    QCOMPARE(window->devicePixelRatio(), ScaleFactor());
    // The screenshot holds every device pixel: twice as many each way at 2x.
    QCOMPARE(window->grab().size(), kExpectedMainClient * ScaleFactor());
    // Proportions are kept: every control in its logical place.
    for (const ExpectedControl& e : kExpectedMainControls) {
        QWidget* control = window->findChild<QWidget*>(QString::fromLatin1(e.name));
        QVERIFY2(control, e.name);
        QCOMPARE(control->geometry(), e.pixels);
    }
}

void ConsoleWindows::mainWindowCaptionsFit() {
    const QStringList clipped = ClippedCaptions(*console_->window());
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral("; "))));
}

void ConsoleWindows::tabOrderFollowsTheControlTable() {
    tavrin::MainWindow* window = console_->window();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    QStringList expected, seen;
    for (const ExpectedControl& e : kExpectedMainControls) {
        if (e.isButton()) expected << QString::fromLatin1(e.name);
    }
    QCOMPARE(QApplication::focusWidget(), Button("Command1"));
    for (qsizetype i = 0; i < expected.size(); ++i) {
        seen << QApplication::focusWidget()->objectName();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(seen, expected);
    // Round the window and back to the first button; no label ever took the focus.
    QCOMPARE(QApplication::focusWidget(), Button("Command1"));
}

void ConsoleWindows::buttonsAndLabelsExposeTheirText() {
    // Text Init then Text Enc fill both labels with real engine output.
    QTest::mouseClick(Button("Command1"), Qt::LeftButton);
    QTest::mouseClick(Button("Command5"), Qt::LeftButton);
    QVERIFY(!console_->ended());
    tavrin::MainWindow* window = console_->window();
    QCOMPARE(window->label2()->text(), QStringLiteral("This is a test for all to see and hear."));

    for (QPushButton* button : window->findChildren<QPushButton*>()) {
        QCOMPARE(AccessibleName(button), CaptionAsRead(button->text()));
        QCOMPARE(QAccessible::queryAccessibleInterface(button)->role(), QAccessible::Button);
    }
    for (QLabel* label : {window->label1(), window->label2()}) {
        QVERIFY(!label->text().isEmpty());
        QCOMPARE(AccessibleName(label), label->text());
    }
}

void ConsoleWindows::resultsWindowSizeCaptionsAndAltE() {
    ScramSeen seen;
    watcher_->setHandler([&seen](QWidget& modal) {
        if (qobject_cast<QMessageBox*>(&modal)) {
            tavrin::tour::Dismiss(modal);  // a failure report; the checks below then fail
            return;
        }
        seen.shown = true;
        seen.title = modal.windowTitle();
        seen.size = modal.size();
        seen.shotSize = modal.grab().size();
        seen.clipped = ClippedCaptions(modal);
        modal.activateWindow();
        if (!QTest::qWaitForWindowActive(&modal)) return;  // Alt+E is then not tried
        seen.focus =
            QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
        for (QLabel* label : modal.findChildren<QLabel*>()) {
            seen.labelNames << AccessibleName(label);
            seen.labelTexts << label->text();
        }
        // An access key "animates" the click: the button is pressed a moment later.
        QTest::keyClick(&modal, Qt::Key_E, Qt::AltModifier);
        seen.closedByAltE = QTest::qWaitFor([&modal] { return !modal.isVisible(); }, 2000);
        if (!seen.closedByAltE) tavrin::tour::Dismiss(modal);  // do not hang the run
    });
    QTest::mouseClick(Button("Command17"), Qt::LeftButton);
    watcher_->setHandler([](QWidget& modal) { tavrin::tour::Dismiss(modal); });

    QVERIFY(!console_->ended());
    QVERIFY(seen.shown);
    QCOMPARE(seen.title, QStringLiteral("Scrambled Results"));
    QCOMPARE(seen.size, kExpectedResultsClient);
    QCOMPARE(seen.shotSize, kExpectedResultsClient * ScaleFactor());
    QVERIFY2(seen.clipped.isEmpty(), qPrintable(seen.clipped.join(QStringLiteral("; "))));
    QCOMPARE(seen.focus, QStringLiteral("Command1"));
    // The scrambled view is read as its header and its bytes in hexadecimal
    // (85 random bytes hold a control character all but surely); the
    // restored view is read as it is shown.
    QCOMPARE(seen.labelNames.size(), 2);
    const QString header = QStringLiteral("Scrambled Version\r\n");
    const QString scrambled = seen.labelTexts.value(0);
    QVERIFY(scrambled.startsWith(header));
    const QString bytes = QStringLiteral("%1 bytes: ").arg(scrambled.size() - header.size());
    QVERIFY2(seen.labelNames[0].startsWith(QStringLiteral("Scrambled Version\n") + bytes),
             qPrintable(seen.labelNames[0]));
    const QString restored = seen.labelTexts.value(1);
    QVERIFY(restored.startsWith(QStringLiteral("Original Version\r\nThis is a test")));
    QCOMPARE(seen.labelNames[1],
             QString(restored).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    QVERIFY2(seen.closedByAltE, "Alt+E did not close the results window");
}

// Last: once the program has ended, no modal window can run in this process.
void ConsoleWindows::altQEndsTheProgram() {
    tavrin::MainWindow* window = console_->window();
    QCOMPARE(Button("Command12")->shortcut(), QKeySequence(Qt::ALT | Qt::Key_Q));
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_Q, Qt::AltModifier);
    QTRY_VERIFY_WITH_TIMEOUT(console_->ended(), 2000);
    QCOMPARE(console_->exitStatus(), 0);
    QVERIFY(!window->isVisible());
}

void ConsoleWindows::cleanupTestCase() {
    console_.reset();
    watcher_.reset();
}

QTEST_MAIN(ConsoleWindows)
#include "console_windows_test.moc"
