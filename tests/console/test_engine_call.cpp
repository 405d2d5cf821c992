// Engine calls on a worker thread: while a slow call runs the window keeps
// processing paint and timer events, but no click or key made meanwhile is
// taken (not then, and not later), and the command's steps keep their order.
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>

#include "console_fixture.h"
#include "program_state.h"
#include "test_main.h"

using namespace tavrin;
using namespace tavrin::testing;

namespace {

// Gives the fixture's engine an operation that sleeps for this long, and watches from the window's
// thread what happens meanwhile. The test clicks a command button, and that click returns only
// when the command is over, so timers and hooks have to do the observing during the call. An
// atomic flag tells the window's thread when the first test's engine action is running. The three
// tests cover input made during the call, the order of steps around a successful call, and a call
// that reports a failure.
constexpr std::chrono::milliseconds kSlowCall{400};

// Counts the paint events a widget receives while `active` is set.
class PaintCounter : public QObject {
  public:
    explicit PaintCounter(const std::atomic<bool>& active) : active_(active) {}
    int paints = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // `active_` refers to the caller's flag, which therefore has to outlive this object.
        // Paints outside the engine call are not counted, so the first exposure of the window does
        // not help the test pass.
        if (event->type() == QEvent::Paint && active_) ++paints;
        return false;
    }

  private:
    const std::atomic<bool>& active_;
};

void ShowWindow(ConsoleFixture& f) {
    f.window->show();
    // QVERIFY returns from this helper only; after a failure the calling test still runs on,
    // already marked as failed.
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
}

}  // namespace

class EngineCallTest : public QObject {
    Q_OBJECT
  private slots:
    void clicksDuringASlowCallAreNotTakenWhileTheWindowPaints();
    void slowCallKeepsTheOrderOfTheCommandsSteps();
    void slowCallThatFailsStopsTheCommandAfterItReturns();
};

void EngineCallTest::clicksDuringASlowCallAreNotTakenWhileTheWindowPaints() {
    ConsoleFixture f;
    // Both sides are marked ready so that a missing engine call means the input was dropped, not
    // that the command refused to run.
    ZIVOVIDOV1::TextReady = 1;
    ZIVOVIDOV1::BinaryReady = 1;
    ShowWindow(f);
    std::atomic<bool> inCall = false;
    f.engine.behaviour["EncryptBinaryFile"].action = [&](EngineArg&) {
        inCall = true;
        std::this_thread::sleep_for(kSlowCall);
        inCall = false;
    };
    PaintCounter paintCounter(inCall);
    f.window->installEventFilter(&paintCounter);

    int ticksDuringCall = 0;
    bool pressed = false;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&] {
        // Ticks before and after the call count for nothing, so the total shows only that events
        // were processed while the engine slept.
        if (!inCall) return;
        ++ticksDuringCall;
        // Asks for a repaint on every tick of the call; without it an unchanged window might have
        // nothing to paint.
        f.window->update();
        // The input is made once, at the first tick in the call, while later ticks go on counting
        // and asking for repaints.
        if (pressed) return;
        pressed = true;
        // "Text Init" by mouse, "Text Enc" by keyboard: both would call the engine.
        QTest::mouseClick(f.window->button(QStringLiteral("Command1")), Qt::LeftButton);
        QPushButton* textEnc = f.window->button(QStringLiteral("Command5"));
        textEnc->setFocus();
        QTest::keyClick(textEnc, Qt::Key_Space);
    });
    ticker.start(20);

    f.click(QStringLiteral("Command9"));  // "Encrypt Binary File"
    QTest::qWait(100);                    // anything held back would be delivered by now
    ticker.stop();

    QVERIFY(pressed);
    QCOMPARE(f.engine.operations(), std::vector<std::string>{"EncryptBinaryFile"});
    // A 400 ms call with a 20 ms timer has room for about 20 ticks; asking for 5 leaves slack for
    // a busy machine.
    QVERIFY2(ticksDuringCall >= 5, qPrintable(QString::number(ticksDuringCall)));
    QVERIFY2(paintCounter.paints >= 1, "no paint event while the engine worked");
    QVERIFY(f.ui.boxes.empty());
    QCOMPARE(f.window->pointerCode(), PointerCode::Arrow);
    QCOMPARE(f.engine.alive, 0);

    // Once the call is over the same click is taken as usual.
    QTest::mouseClick(f.window->button(QStringLiteral("Command1")), Qt::LeftButton);
    QCOMPARE(f.engine.operations(), (std::vector<std::string>{"EncryptBinaryFile", "TextInit"}));
}

void EngineCallTest::slowCallKeepsTheOrderOfTheCommandsSteps() {
    ConsoleFixture f;
    ZIVOVIDOV1::BinaryReady = 1;
    ShowWindow(f);
    // The log expects label1 to be empty during the call, so this text shows that the command
    // clears the old result before it calls the engine.
    f.window->SetLabel1Text(QStringLiteral("earlier"));
    std::vector<std::string> log;
    OperationBehaviour& behaviour = f.engine.behaviour["EncryptBinaryFileExpand"];
    // The trailing spaces must be gone from the box: the log expects 'Encrypted it.'.
    behaviour.reply = u"Encrypted it.  ";
    behaviour.action = [&](EngineArg& arg) {
        log.push_back("call, pointer " + std::to_string(int(f.window->pointerCode())) +
                      ", label1 '" + f.window->label1()->text().toStdString() + "', arg " +
                      QString::fromStdU16String(arg).toStdString());
        std::this_thread::sleep_for(kSlowCall);
        log.push_back("call returns");
    };
    // Logging the count of live instances here shows that the engine object still exists while the
    // reply is open; the check at the end shows that it is released afterwards.
    f.ui.onBox = [&](const RecordedBox& box) {
        log.push_back("box '" + box.prompt.toStdString() + "', pointer " +
                      std::to_string(int(f.window->pointerCode())) + ", instances " +
                      std::to_string(f.engine.alive));
    };

    f.click(QStringLiteral("Command15"));  // "Encrypt Binary File Expand"

    // The pointer is 11 during the call and 1 by the time the box opens, so it is set back before
    // the reply is shown, not after.
    const std::vector<std::string> expected{
        "call, pointer 11, label1 '', arg c:\\test.txt c:\\test.exp",
        "call returns",
        "box 'Encrypted it.', pointer 1, instances 1",
    };
    QCOMPARE(log, expected);
    QCOMPARE(f.engine.alive, 0);
}

void EngineCallTest::slowCallThatFailsStopsTheCommandAfterItReturns() {
    ConsoleFixture f;
    ZIVOVIDOV1::BinaryReady = 1;
    ShowWindow(f);
    bool returned = false;
    OperationBehaviour& behaviour = f.engine.behaviour["EncryptBinaryFileExpand"];
    // The call itself runs to its end and only then hands back a failure status, so the sleep and
    // the flag below still happen.
    behaviour.status = ToInt(EngineStatus::DiskFull);
    behaviour.action = [&](EngineArg&) {
        std::this_thread::sleep_for(kSlowCall);
        returned = true;
    };
    bool returnedBeforeReport = false;
    // Copies the flag at the moment the report opens; reading it after the click could not tell
    // which came first.
    f.ui.onBox = [&](const RecordedBox&) { returnedBeforeReport = returned; };

    f.click(QStringLiteral("Command15"));

    QCOMPARE(f.ui.boxes.size(), std::size_t(1));  // the failure report, not the reply
    QVERIFY(f.ui.boxes[0].prompt.contains(QStringLiteral("EncryptBinaryFileExpand")));
    QVERIFY(returnedBeforeReport);
    // The failure skips the command's remaining steps, including the one that sets the pointer
    // back, so it stays an hourglass where a successful call ends with the arrow. The engine
    // instance is released all the same.
    QCOMPARE(f.window->pointerCode(), PointerCode::Hourglass);
    QCOMPARE(f.engine.alive, 0);
}

TAVRIN_CONSOLE_TEST_MAIN(EngineCallTest)
#include "test_engine_call.moc"
