// The scramble commands run from the real main window: what they leave of its
// labels and pointer, modality over it while Scram is shown, and failure reports.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "console/command_dispatcher.h"
#include "console/main_window.h"
#include "scramble/results_window.h"
#include "scramble_fixture.h"
#include "shared/program_state.h"

using tavrin::PointerCode;
using tavrin::testing::kSampleBytes;
using tavrin::testing::ScrambleFixture;
using tavrin::testing::ScramWatcher;
using tavrin::testing::XorWithPattern;

namespace {

// A main window over a fixture, shown, with earlier results in its labels.
struct ConsoleUnderTest {
    // Members are built in declaration order, so context and dispatcher exist before window takes
    // them. The texts set here let a test tell labels left alone from labels cleared.
    explicit ConsoleUnderTest(ScrambleFixture& f)
        : context(f.context()), dispatcher(f.ui), window(context, dispatcher) {
        window.SetLabel1Text(QStringLiteral("earlier result one"));
        window.SetLabel2Text(QStringLiteral("earlier result two"));
        window.show();
    }
    // A click as the window system delivers it, so modality applies.
    void clickThroughWindowSystem(const char* name) {
        QPushButton* button = window.button(QString::fromLatin1(name));
        // The point is the button's centre mapped to window coordinates, because the event goes to
        // the window's native handle and not to the button.
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {},
                          button->mapTo(&window, button->rect().center()));
    }
    tavrin::ConsoleContext context;
    tavrin::CommandDispatcher dispatcher;
    tavrin::MainWindow window;
};

}  // namespace

// Qt runs init() before each test slot, so the flags and numbers set there do not depend on which
// test ran earlier. Two tests take Command17 (ScrambleFile) and two take Command18 (XScramble), in
// each case one success and one failure.
class ScrambleMainWindow : public QObject {
    Q_OBJECT
  private slots:
    void init() {
        tavrin::ResetProgramState();  // neither Init has run: both flags 0
        ZIVOVIDOV1::ScrambleFirst = 7;
        ZIVOVIDOV1::ScrambleSecond = 4242;
    }
    void scrambleFileLeavesMainWindowAlone();
    void scrambleFileFailureIsReported();
    void xscrambleClearsLabelsAndRestoresArrow();
    void xscrambleFailureLeavesHourglass();
};

void ScrambleMainWindow::scrambleFileLeavesMainWindowAlone() {
    ScrambleFixture f;
    QVERIFY(f.valid());
    ConsoleUnderTest console(f);
    QVERIFY(QTest::qWaitForWindowExposed(&console.window));
    // Starts as Hourglass so that the Default expected later can only come from the engine
    // callback.
    PointerCode pointerDuringEngineWork = PointerCode::Hourglass;
    f.scrambleByXor([&](int) {
        pointerDuringEngineWork = console.window.pointerCode();
        return 0;
    });
    QString labelsWhileShown;
    bool scramWasModal = false;
    ScramWatcher watcher([&](tavrin::Scram& w) {
        scramWasModal = QApplication::activeModalWidget() == &w;
        // The main window takes no clicks: XScramble must not run now.
        console.clickThroughWindowSystem("Command18");
        // Read after the blocked click: had XScramble run, it would have cleared both labels, as
        // xscrambleClearsLabelsAndRestoresArrow shows.
        labelsWhileShown = console.window.label1()->text() + "|" + console.window.label2()->text();
        w.command1()->click();
    });

    // The command does not return until Scram is closed. The watcher's act runs inside this call,
    // so the checks below see the finished command.
    console.clickThroughWindowSystem("Command17");

    QCOMPARE(watcher.shown, 1);
    QVERIFY(watcher.closedByAct);
    QVERIFY(scramWasModal);
    QCOMPARE(labelsWhileShown, QStringLiteral("earlier result one|earlier result two"));
    // The first call scrambles, the second restores. No XScramble entry appears, which shows that
    // the click made during the modal window was dropped.
    QCOMPARE(f.recorder.operations(), (std::vector<std::string>{"ScrambleFile", "ScrambleFile"}));
    QCOMPARE(pointerDuringEngineWork, PointerCode::Default);
    QCOMPARE(console.window.pointerCode(), PointerCode::Default);
    // Default means that the window has no cursor of its own, in contrast to the Arrow that
    // XScramble sets.
    QVERIFY(!console.window.testAttribute(Qt::WA_SetCursor));
    QCOMPARE(console.window.label1()->text(), QStringLiteral("earlier result one"));
    QCOMPARE(console.window.label2()->text(), QStringLiteral("earlier result two"));
    QVERIFY(f.ui.boxes.empty());  // no refusal although neither side is keyed
    QVERIFY(!console.dispatcher.ending());
    QVERIFY(!f.exists("test.dat"));
    QCOMPARE(f.recorder.alive, 0);

    // Clicks reach the main window again once Scram is unloaded.
    console.clickThroughWindowSystem("Command18");
    // Two ScrambleFile calls from before plus two XScramble calls from this click make four.
    QCOMPARE(f.recorder.operations().size(), std::size_t{4});
}

void ScrambleMainWindow::scrambleFileFailureIsReported() {
    ScrambleFixture f;
    QVERIFY(f.valid());
    ConsoleUnderTest console(f);
    // Call 1 succeeds and scrambles the file; call 2 returns -24 and so leaves the bytes as call 1
    // wrote them.
    f.scrambleByXor([](int call) { return call == 2 ? -24 : 0; });
    ScramWatcher watcher({});

    console.window.Click(QStringLiteral("Command17"));

    QCOMPARE(watcher.shown, 0);
    QCOMPARE(f.ui.boxes.size(), std::size_t{1});
    QCOMPARE(f.ui.boxes[0].style, tavrin::BoxStyle::Critical);
    // The number shown is 1000 plus the status without its sign: -24 gives 1024, and -20 gives
    // 1020 in the XScramble failure test.
    QVERIFY2(f.ui.boxes[0].prompt.startsWith(QStringLiteral("Error 1024: ")),
             qPrintable(f.ui.boxes[0].prompt));
    QVERIFY(f.ui.boxes[0].prompt.contains(QStringLiteral("ScrambleFile on c:\\test.dat failed")));
    QVERIFY(console.dispatcher.ending());
    QCOMPARE(f.readBytes("test.dat"), XorWithPattern(kSampleBytes));  // kept, still scrambled
    QCOMPARE(f.recorder.alive, 0);
}

void ScrambleMainWindow::xscrambleClearsLabelsAndRestoresArrow() {
    ScrambleFixture f;
    QVERIFY(f.valid());
    ConsoleUnderTest console(f);
    // A start value that no label holds, so the empty string expected below shows both that the
    // action ran and that the labels were already cleared by then.
    QString labelsDuringCall = QStringLiteral("not called");
    PointerCode pointerDuringCall = PointerCode::Default;
    // The action runs on both calls and overwrites the two values, so the checks see the state at
    // the second call.
    f.recorder.behaviour["XScramble"].action = [&](tavrin::EngineArg&) {
        labelsDuringCall = console.window.label1()->text() + console.window.label2()->text();
        pointerDuringCall = console.window.pointerCode();
    };

    console.window.Click(QStringLiteral("Command18"));

    QCOMPARE(f.recorder.operations(), (std::vector<std::string>{"XScramble", "XScramble"}));
    QCOMPARE(labelsDuringCall, QString());
    QCOMPARE(pointerDuringCall, PointerCode::Hourglass);
    QCOMPARE(console.window.label1()->text(), QString());
    QCOMPARE(console.window.label2()->text(), QString());
    QCOMPARE(console.window.pointerCode(), PointerCode::Arrow);
    QCOMPARE(console.window.cursor().shape(), Qt::ArrowCursor);
    QVERIFY(f.ui.boxes.empty());
}

void ScrambleMainWindow::xscrambleFailureLeavesHourglass() {
    ScrambleFixture f;
    QVERIFY(f.valid());
    ConsoleUnderTest console(f);
    // Only a status is set, no action. The first call fails, so the expected list holds a single
    // XScramble and the pointer is not set back from the hourglass.
    f.recorder.behaviour["XScramble"].status = -20;

    console.window.Click(QStringLiteral("Command18"));

    QCOMPARE(f.recorder.operations(), (std::vector<std::string>{"XScramble"}));
    QCOMPARE(console.window.pointerCode(), PointerCode::Hourglass);
    QCOMPARE(console.window.cursor().shape(), Qt::WaitCursor);
    QCOMPARE(f.ui.boxes.size(), std::size_t{1});
    QVERIFY2(f.ui.boxes[0].prompt.startsWith(QStringLiteral("Error 1020: ")),
             qPrintable(f.ui.boxes[0].prompt));
    QVERIFY(f.ui.boxes[0].prompt.contains(
        QStringLiteral("XScramble on c:\\test.txt c:\\test.scr failed")));
    QCOMPARE(f.recorder.alive, 0);
}

QTEST_MAIN(ScrambleMainWindow)
#include "scramble_main_window_test.moc"
