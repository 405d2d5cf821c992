// The real message-box seam: QMessageBox icon, title and text per style, and
// ending the program out of nested modal loops.
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "console/command_dispatcher.h"
#include "console/qt_ui_port.h"
#include "console_runtime/failure.h"
#include "support/test_main.h"

using namespace tavrin;

namespace {

// Drives a real QtUiPort and checks the QMessageBox it puts up and how it ends the program.
// ShowMessageBox blocks in a modal loop until the box closes, so each test first arms a polling
// timer that fires inside that loop, copies the box's properties into a SeenBox, and then presses
// OK or runs the test's own step. The assertions run after the blocking call has returned and read
// the copy, not the box. The last test runs the application's event loop as well and ends it from
// inside an open box.
struct SeenBox {
    bool seen = false;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
    Qt::TextFormat format = Qt::AutoText;
    int buttons = 0;
    bool okButton = false;
    bool modal = false;
};

// Waits for the next modal message box, records it, then runs `then` (by
// default: presses its OK button).
void WhenBoxAppears(SeenBox& seen, std::function<void(QMessageBox&)> then = {}) {
    auto* poll = new QTimer;  // deletes itself once the box was found
    // `seen` is held by reference and must outlive the polling, which goes on until a box turns
    // up; `then` is copied because the parameter is gone when the first tick comes.
    QObject::connect(poll, &QTimer::timeout, poll, [poll, &seen, then] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        poll->stop();
        // A plain delete here would destroy the running lambda along with its captures, which the
        // lines below still use.
        poll->deleteLater();
        seen.seen = true;
        seen.icon = box->icon();
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.format = box->textFormat();
        seen.buttons = box->buttons().size();
        seen.okButton = box->button(QMessageBox::Ok) != nullptr;
        seen.modal = box->isModal();
        if (then) {
            then(*box);
        } else {
            box->button(QMessageBox::Ok)->click();
        }
    });
    poll->start(10);
}

}  // namespace

class QtUiPortTest : public QObject {
    Q_OBJECT
  private slots:
    void boxesShowIconTitleAndTextPerStyle_data();
    void boxesShowIconTitleAndTextPerStyle();
    void failureReportIsACriticalBoxUnderTheProgramTitle();
    void endProgramEndsNestedModalLoops();
};

void QtUiPortTest::boxesShowIconTitleAndTextPerStyle_data() {
    QTest::addColumn<int>("style");
    QTest::addColumn<bool>("hasTitle");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<int>("icon");
    QTest::addColumn<QString>("windowTitle");
    // With hasTitle false the title column is ignored, and the program's own title is expected on
    // the box.
    QTest::newRow("start-up box") << 0 << false << ""
                                  << "C:\\test.txt has been created for use in this demo."
                                  << int(QMessageBox::NoIcon) << "TavrinSDKTest";
    QTest::newRow("refusal") << 16 << true << "Not Yet"
                             << "You must first do a Text Init" << int(QMessageBox::Critical)
                             << "Not Yet";
    // A title that is given but empty differs from no title: the window title becomes one space,
    // not the program's title. The prompt's leading spaces, tags and entity must come back
    // unchanged, which shows that nothing is read as markup.
    QTest::newRow("reply, empty title")
        << 64 << true << ""
        << "  <b>not markup</b> &amp;" << int(QMessageBox::Information) << " ";
    QTest::newRow("empty reply") << 64 << true << ""
                                 << "" << int(QMessageBox::Information) << " ";
}

void QtUiPortTest::boxesShowIconTitleAndTextPerStyle() {
    QFETCH(int, style);
    QFETCH(bool, hasTitle);
    QFETCH(QString, title);
    QFETCH(QString, prompt);
    QFETCH(int, icon);
    QFETCH(QString, windowTitle);
    QtUiPort port;
    SeenBox seen;
    WhenBoxAppears(seen);
    // Blocks until the poller has pressed OK. The "empty title" rows pass an optional holding "",
    // the start-up row passes nullopt.
    port.ShowMessageBox(prompt, static_cast<BoxStyle>(style),
                        hasTitle ? std::optional<QString>(title) : std::nullopt);
    QVERIFY(seen.seen);  // the call returned only after the box was closed
    QCOMPARE(int(seen.icon), icon);
    QCOMPARE(seen.title, windowTitle);
    QCOMPARE(seen.text, prompt);
    QCOMPARE(seen.format, Qt::PlainText);
    QCOMPARE(seen.buttons, 1);
    QVERIFY(seen.okButton);
    QVERIFY(seen.modal);
    // Closing a box, even one of critical style, must not end the program.
    QVERIFY(!port.ended());
}

void QtUiPortTest::failureReportIsACriticalBoxUnderTheProgramTitle() {
    QtUiPort port;
    CommandDispatcher dispatcher(port);
    SeenBox seen;
    WhenBoxAppears(seen);
    // Run turns the thrown Failure into a report box on the same port, so this call also waits for
    // the poller's OK before it returns false. The error number leads the text: PermissionDenied
    // gives "Error 70: " and then the message.
    const bool completed = dispatcher.Run([] {
        throw console_runtime::Failure(console_runtime::ErrorNumber::PermissionDenied,
                                       "Opening c:\\test.txt for output: permission denied");
    });
    QVERIFY(!completed);
    QVERIFY(seen.seen);
    QCOMPARE(seen.icon, QMessageBox::Critical);
    QCOMPARE(seen.title, QStringLiteral("TavrinSDKTest"));
    QCOMPARE(seen.text,
             QStringLiteral("Error 70: Opening c:\\test.txt for output: permission denied"));
    QVERIFY(port.ended());
    QCOMPARE(port.exitStatus(), kFailureExitStatus);
    QCOMPARE(dispatcher.exitStatus(), kFailureExitStatus);
}

void QtUiPortTest::endProgramEndsNestedModalLoops() {
    QtUiPort port;
    QWidget window;
    window.show();
    bool outerReturned = false;
    bool laterBoxReturnedAtOnce = false;
    SeenBox seen;
    // A box is open when the program ends from inside it (as a handler would).
    WhenBoxAppears(seen, [&](QMessageBox&) { port.EndProgram(3); });
    // Fires once exec() below is running, so the box's modal loop is nested in the application's
    // loop. The poller then calls EndProgram(3) from within both, and the box has to close without
    // anyone pressing OK.
    QTimer::singleShot(0, [&] {
        port.ShowMessageBox(QStringLiteral("outer"), BoxStyle::OkOnly, std::nullopt);
        outerReturned = true;
        // A box asked for while the program is ending does not hold it.
        QElapsedTimer clock;
        clock.start();
        // The poller stopped at the first box, so nothing would press OK here; a box that did open
        // would stay until the guard fires.
        port.ShowMessageBox(QStringLiteral("later"), BoxStyle::OkOnly, std::nullopt);
        laterBoxReturnedAtOnce = clock.elapsed() < 1000;
    });
    QTimer guard;  // against a hang; gone with this function
    guard.setSingleShot(true);
    // If the ending fails to unwind the loops, exec() returns 99 after five seconds and the
    // comparison with 3 fails instead of the test hanging.
    connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(5000);
    const int status = QApplication::exec();
    QVERIFY(seen.seen);
    QVERIFY(outerReturned);
    QVERIFY(laterBoxReturnedAtOnce);
    QCOMPARE(status, 3);
    QVERIFY(port.ended());
    QCOMPARE(port.exitStatus(), 3);
    QVERIFY(!window.isVisible());  // its windows went away
    port.EndProgram(5);            // only the first ending counts
    QCOMPARE(port.exitStatus(), 3);
}

TAVRIN_CONSOLE_TEST_MAIN(QtUiPortTest)
#include "qt_ui_port_test.moc"
