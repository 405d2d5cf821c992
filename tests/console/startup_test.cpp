// Start-up: flags, c:\test.txt, the start-up box while the window is hidden,
// then the window with the focus on Command1; and start-up that cannot write.
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include "console/startup.h"
#include "shared/program_state.h"
#include "support/console_fixture.h"
#include "support/test_main.h"

using namespace tavrin;
using namespace tavrin::testing;

namespace {

// Runs RunStartUp on a ConsoleFixture, once with a test.txt that can be written and once with one
// that cannot. What must already hold while the start-up box is open is checked from the fixture's
// onBox hook, which runs in the middle of start-up; the rest is checked after RunStartUp returns.
// Its result tells the two paths apart: true with the window shown, false with one report box and
// a recorded ending.
const QByteArray kSampleBytes =
    "This is a test file for use in the Demo.  Thanks for using Tavrin!\r\n";

// Counts the times a widget is shown.
class ShowCounter : public QObject {
  public:
    int shows = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show) ++shows;
        // False lets the event go on to the widget, so counting does not change what is shown.
        return false;
    }
};

}  // namespace

class StartUpTest : public QObject {
    Q_OBJECT
  private slots:
    void writesTheSampleThenShowsTheBoxThenTheWindow_data();
    void writesTheSampleThenShowsTheBoxThenTheWindow();
    void unwritableSampleFileEndsTheProgramBeforeAnyWindow();
};

void StartUpTest::writesTheSampleThenShowsTheBoxThenTheWindow_data() {
    QTest::addColumn<QByteArray>("before");  // content of test.txt before the start
    QTest::addColumn<bool>("exists");
    QTest::newRow("no file") << QByteArray() << false;
    // Longer than the 68-byte sample: writing over it without truncating would leave 4932 of the
    // old bytes at the end.
    QTest::newRow("longer file") << QByteArray(5000, 'z') << true;
    QTest::newRow("same content") << kSampleBytes << true;
}

void StartUpTest::writesTheSampleThenShowsTheBoxThenTheWindow() {
    QFETCH(QByteArray, before);
    QFETCH(bool, exists);
    // Guards the constant itself; the count includes the closing CR and LF.
    QCOMPARE(kSampleBytes.size(), 68);
    ConsoleFixture f;
    if (exists) {
        QFile file(f.hostPath(QStringLiteral("test.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(before);
    }
    // Values other than zero, so that the zeros seen in the hook must come from start-up and not
    // from the initial state.
    ZIVOVIDOV1::TextReady = 5;
    ZIVOVIDOV1::BinaryReady = -1;
    bool checkedInBox = false;
    // A failing check in here leaves only the lambda, not the test, and skips the last line;
    // checkedInBox then stays false. It also stays false if no box is shown at all.
    f.ui.onBox = [&](const RecordedBox&) {
        QVERIFY(!f.window->isVisible());
        QCOMPARE(f.readFile(QStringLiteral("test.txt")), kSampleBytes);
        QCOMPARE(ZIVOVIDOV1::TextReady, std::int16_t{0});
        QCOMPARE(ZIVOVIDOV1::BinaryReady, std::int16_t{0});
        QCOMPARE(f.files->OpenCount(), 0);
        checkedInBox = true;
    };
    QVERIFY(RunStartUp(*f.window, *f.context));
    QVERIFY(checkedInBox);
    QCOMPARE(f.ui.boxes.size(), std::size_t{1});
    QCOMPARE(f.ui.boxes[0].prompt,
             QStringLiteral("C:\\test.txt has been created for use in this demo."));
    QCOMPARE(f.ui.boxes[0].style, BoxStyle::OkOnly);
    QVERIFY(!f.ui.boxes[0].title.has_value());  // carries the program's title
    QVERIFY(f.ui.endings.empty());
    QVERIFY(f.window->isVisible());
    QCOMPARE(f.window->focusWidget(), f.window->button(QStringLiteral("Command1")));
    QVERIFY(f.window->label1()->text().isEmpty());
    QVERIFY(f.window->label2()->text().isEmpty());
    QCOMPARE(f.engine.created, 0);
    // Hidden files are listed too, so a leftover helper file beside test.txt would be noticed.
    QCOMPARE(QDir(f.driveDir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("test.txt")});
    f.window->hide();
}

void StartUpTest::unwritableSampleFileEndsTheProgramBeforeAnyWindow() {
    ConsoleFixture f;
    // A directory in the file's place makes opening it for writing fail whatever rights the test
    // runs with.
    QVERIFY(QDir(f.driveDir.path()).mkdir(QStringLiteral("test.txt")));
    ShowCounter counter;
    f.window->installEventFilter(&counter);
    QVERIFY(!RunStartUp(*f.window, *f.context));
    QCOMPARE(f.ui.boxes.size(), std::size_t{1});  // the report only, no start-up box
    const RecordedBox& report = f.ui.boxes[0];
    QCOMPARE(report.style, BoxStyle::Critical);
    QVERIFY(!report.title.has_value());
    // The report needs a numeric error code and some text after it; the code must be above zero,
    // but its exact value is left open.
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^Error (\\d+): (.+)$")).match(report.prompt);
    QVERIFY2(match.hasMatch(), qPrintable(report.prompt));
    QVERIFY(match.captured(1).toInt() > 0);
    QVERIFY2(report.prompt.contains(QStringLiteral("c:\\test.txt")), qPrintable(report.prompt));
    QCOMPARE(f.ui.endings, std::vector<int>{kFailureExitStatus});
    QVERIFY(f.ui.endings[0] != 0);
    QVERIFY(!f.window->isVisible());
    // Catches a window that was shown briefly and hidden again, which the visibility check above
    // would miss.
    QCOMPARE(counter.shows, 0);
    // Clicks that were still queued do nothing.
    f.click(QStringLiteral("Command1"));
    QCOMPARE(f.engine.created, 0);
    QCOMPARE(f.ui.boxes.size(), std::size_t{1});
}

TAVRIN_CONSOLE_TEST_MAIN(StartUpTest)
#include "startup_test.moc"
