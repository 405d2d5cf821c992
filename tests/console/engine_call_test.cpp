// Engine calls on a worker thread: while a slow call runs the window keeps
// processing paint and timer events, and no click, key or close made
// meanwhile is taken; that input waits, in order, for the next event loop
// after the call, where it is taken as usual, or refused by a modal box.
#include <QApplication>
#include <QEnterEvent>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "console/qt_ui_port.h"
#include "shared/program_state.h"
#include "support/console_fixture.h"
#include "support/test_main.h"

using namespace tavrin;
using namespace tavrin::testing;

namespace {

constexpr std::chrono::milliseconds kSlowCall{400};

// What the slow "Encrypt Binary File" writes: two halves, the call between.
const QByteArray kTargetBytes = QByteArray("sealed ").repeated(64);

// Counts the paint events a widget receives while `active` is set.
class PaintCounter : public QObject {
  public:
    explicit PaintCounter(const std::atomic<bool>& active) : active_(active) {}
    int paints = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && active_) ++paints;
        return false;
    }

  private:
    const std::atomic<bool>& active_;
};

// Lines from the engine's worker thread and the user-interface thread, in order.
class Log {
  public:
    void add(std::string line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
    }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

void ShowWindow(ConsoleFixture& f) {
    f.window->show();
    QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
}

// Makes "Encrypt Binary File" slow: it writes c:\test.bin in two halves with
// a pause between, logging its start and end and whether the file was
// complete whenever a later step looks. `inCall` is set while it runs.
void MakeSlowEncryptBinaryFile(ConsoleFixture& f, Log& log, std::atomic<bool>& inCall) {
    const QString target = f.hostPath(QStringLiteral("test.bin"));
    f.engine.behaviour["EncryptBinaryFile"].action = [&log, &inCall, target](EngineArg&) {
        inCall = true;
        log.add("EncryptBinaryFile begins");
        QFile file(target);
        if (!file.open(QIODevice::WriteOnly)) return;
        file.write(kTargetBytes.left(kTargetBytes.size() / 2));
        file.flush();
        std::this_thread::sleep_for(kSlowCall);
        file.write(kTargetBytes.mid(kTargetBytes.size() / 2));
        file.close();
        log.add("EncryptBinaryFile ends");
        inCall = false;
    };
}

// A shown main window with both sides keyed, whose "Encrypt Binary File" is
// the slow, logged call above.
struct SlowCallWindow {
    ConsoleFixture f;
    Log log;
    std::atomic<bool> inCall = false;
    SlowCallWindow() {
        ZIVOVIDOV1::TextReady = 1;
        ZIVOVIDOV1::BinaryReady = 1;
        ShowWindow(f);
        MakeSlowEncryptBinaryFile(f, log, inCall);
    }
};

std::string TargetState(ConsoleFixture& f) {
    return f.readFile(QStringLiteral("test.bin")) == kTargetBytes ? "test.bin complete"
                                                                  : "test.bin incomplete";
}

// Runs `input` once, from a timer, while the slow call is under way.
class DuringTheCall : public QObject {
  public:
    DuringTheCall(const std::atomic<bool>& inCall, std::function<void()> input) {
        connect(&timer_, &QTimer::timeout, this, [this, &inCall, input = std::move(input)] {
            if (!inCall || done) return;
            done = true;
            input();
        });
        timer_.start(20);
    }
    bool done = false;

  private:
    QTimer timer_;
};

// Stands in for the accessibility bridge: an application filter installed
// before the call, as the bridge's is, that takes each key from the window
// system as it arrives, tells it to the screen reader (the log), and sends it
// on again unless the screen reader takes it as a command of its own (the
// keypad's Enter, Orca's "Where Am I").
class StandInBridge : public QObject {
  public:
    // `answerMs`: how long the screen reader takes to answer.
    explicit StandInBridge(Log& log, int answerMs = 0) : log_(log), answerMs_(answerMs) {
        qApp->installEventFilter(this);
    }
    ~StandInBridge() override { qApp->removeEventFilter(this); }
    StandInBridge(const StandInBridge&) = delete;
    StandInBridge& operator=(const StandInBridge&) = delete;

  protected:
    bool eventFilter(QObject* receiver, QEvent* event) override {
        const bool key = event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease;
        if (!key || !event->spontaneous()) return false;
        const auto* typed = static_cast<QKeyEvent*>(event);
        if (typed->type() == QEvent::KeyPress) {
            log_.add("screen reader hears " + QKeySequence(typed->key()).toString().toStdString());
        }
        const bool itsOwn = typed->key() == Qt::Key_Enter;
        if (!itsOwn) {
            auto* again =
                new QKeyEvent(typed->type(), typed->key(), typed->modifiers(), typed->text());
            QTimer::singleShot(answerMs_, receiver,
                               [receiver, again] { QCoreApplication::postEvent(receiver, again); });
        }
        return true;
    }

  private:
    Log& log_;
    int answerMs_;
};

// Each box the fixture's commands show is a real one, through the program's
// own box seam; the user closes it after half a second if nothing else has.
// Records, box by box, whether it was the user who closed it.
struct RealBoxes {
    explicit RealBoxes(ConsoleFixture& f) {
        f.ui.onBox = [this](const RecordedBox& recorded) {
            bool closedByTheUser = false;
            QTimer user;
            user.setSingleShot(true);
            QObject::connect(&user, &QTimer::timeout, [&] {
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                    closedByTheUser = true;
                    box->done(0);
                }
            });
            user.start(500);
            QtUiPort().ShowMessageBox(recorded.prompt, recorded.style, recorded.title);
            this->closedByTheUser.push_back(closedByTheUser);
        };
    }
    std::vector<bool> closedByTheUser;
};

}  // namespace

class EngineCallTest : public QObject {
    Q_OBJECT
  private slots:
    void slowCallPaintsAndTakesNoInputUntilItEnds();
    void inputDuringTheCallIsTakenAfterIt_data();
    void inputDuringTheCallIsTakenAfterIt();
    void theBoxTheCommandOpensNextTakesHeldKeysAndRefusesHeldClicks_data();
    void theBoxTheCommandOpensNextTakesHeldKeysAndRefusesHeldClicks();
    void keysTypedAheadFollowTheFocusIntoTheBoxTheyOpen();
    void keysFromTheWindowSystemReachTheScreenReaderAsTheyArrive_data();
    void keysFromTheWindowSystemReachTheScreenReaderAsTheyArrive();
    void aKeyTheScreenReaderGivesBackAfterTheCallGoesToTheBoxItOpened();
    void thePointerEnteringDuringTheCallLightsNothingUntilItEnds();
    void slowCallKeepsTheOrderOfTheCommandsSteps();
    void slowCallThatFailsStopsTheCommandAfterItReturns();
};

void EngineCallTest::slowCallPaintsAndTakesNoInputUntilItEnds() {
    SlowCallWindow slow;
    ConsoleFixture& f = slow.f;
    Log& log = slow.log;
    std::atomic<bool>& inCall = slow.inCall;
    f.engine.behaviour["TextInit"].action = [&](EngineArg&) {
        log.add("TextInit, " + TargetState(f));
    };
    f.engine.behaviour["EncryptText"].action = [&](EngineArg&) { log.add("EncryptText"); };
    PaintCounter paintCounter(inCall);
    f.window->installEventFilter(&paintCounter);

    int ticksDuringCall = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&] {
        if (!inCall) return;
        ++ticksDuringCall;
        f.window->update();
    });
    ticker.start(20);
    // "Text Init" by mouse, then "Text Enc" by keyboard: both call the engine.
    const DuringTheCall input(inCall, [&] {
        QTest::mouseClick(f.window->button(QStringLiteral("Command1")), Qt::LeftButton);
        QPushButton* textEnc = f.window->button(QStringLiteral("Command5"));
        textEnc->setFocus();
        QTest::keyClick(textEnc, Qt::Key_Space);
        log.add("input made");
    });

    f.click(QStringLiteral("Command9"));  // "Encrypt Binary File"
    ticker.stop();
    QVERIFY(input.done);
    QCOMPARE(f.engine.operations(), std::vector<std::string>{"EncryptBinaryFile"});
    QVERIFY2(ticksDuringCall >= 5, qPrintable(QString::number(ticksDuringCall)));
    QVERIFY2(paintCounter.paints >= 1, "no paint event while the engine worked");
    QCOMPARE(f.window->pointerCode(), PointerCode::Arrow);
    QCOMPARE(f.engine.alive, 0);

    // The next event loop takes the held input, in the order it was made.
    QTRY_COMPARE(f.engine.operations().size(), std::size_t{4});
    const std::vector<std::string> expectedOperations{"EncryptBinaryFile", "TextInit",
                                                      "EncryptText", "DecryptText"};
    QCOMPARE(f.engine.operations(), expectedOperations);
    const std::vector<std::string> expectedLog{"EncryptBinaryFile begins", "input made",
                                               "EncryptBinaryFile ends",
                                               "TextInit, test.bin complete", "EncryptText"};
    QCOMPARE(log.lines(), expectedLog);
    QVERIFY(f.ui.boxes.empty());
    QVERIFY(f.ui.endings.empty());
}

void EngineCallTest::inputDuringTheCallIsTakenAfterIt_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<std::vector<std::string>>("operations");  // after the first
    QTest::addColumn<std::vector<int>>("endings");
    const std::vector<std::string> none;
    const std::vector<std::string> textEnc{"EncryptText", "DecryptText"};
    QTest::newRow("click on &Quit") << "quit-click" << none << std::vector<int>{0};
    QTest::newRow("Alt+Q") << "alt-q" << none << std::vector<int>{0};
    QTest::newRow("frame close") << "close" << none << std::vector<int>{0};
    QTest::newRow("click on Text Init")
        << "text-init-click" << std::vector<std::string>{"TextInit"} << std::vector<int>{};
    QTest::newRow("Space on Text Enc") << "text-enc-space" << textEnc << std::vector<int>{};
    QTest::newRow("Return on Text Enc") << "text-enc-return" << textEnc << std::vector<int>{};
}

void EngineCallTest::inputDuringTheCallIsTakenAfterIt() {
    QFETCH(QString, input);
    QFETCH(std::vector<std::string>, operations);
    QFETCH(std::vector<int>, endings);
    SlowCallWindow slow;
    ConsoleFixture& f = slow.f;
    Log& log = slow.log;
    std::atomic<bool>& inCall = slow.inCall;
    for (const char* name : {"TextInit", "EncryptText"}) {
        f.engine.behaviour[name].action = [&, name](EngineArg&) {
            log.add(std::string(name) + ", " + TargetState(f));
        };
    }
    f.ui.onEnd = [&](int status) {
        log.add("program ends with " + std::to_string(status) + ", " + TargetState(f));
    };
    MainWindow& w = *f.window;
    const DuringTheCall during(inCall, [&] {
        QPushButton* textEnc = w.button(QStringLiteral("Command5"));
        if (input == u"quit-click")
            QTest::mouseClick(w.button(QStringLiteral("Command12")), Qt::LeftButton);
        if (input == u"alt-q") QTest::keyClick(w.windowHandle(), Qt::Key_Q, Qt::AltModifier);
        if (input == u"close") w.close();  // as the frame's close button does
        if (input == u"text-init-click")
            QTest::mouseClick(w.button(QStringLiteral("Command1")), Qt::LeftButton);
        if (input.startsWith(u"text-enc-")) textEnc->setFocus();
        if (input == u"text-enc-space") QTest::keyClick(textEnc, Qt::Key_Space);
        if (input == u"text-enc-return") QTest::keyClick(textEnc, Qt::Key_Return);
        log.add("input made");
    });

    f.click(QStringLiteral("Command9"));  // "Encrypt Binary File"
    QVERIFY(during.done);
    QCOMPARE(f.engine.operations(), std::vector<std::string>{"EncryptBinaryFile"});
    QVERIFY(f.ui.endings.empty());

    std::vector<std::string> expectedOperations{"EncryptBinaryFile"};
    expectedOperations.insert(expectedOperations.end(), operations.begin(), operations.end());
    std::vector<std::string> expectedLog{"EncryptBinaryFile begins", "input made",
                                         "EncryptBinaryFile ends"};
    if (!endings.empty()) expectedLog.push_back("program ends with 0, test.bin complete");
    if (!operations.empty()) expectedLog.push_back(operations[0] + ", test.bin complete");
    // An access key presses its button with a short animation, so the click comes later.
    QTRY_COMPARE(log.lines().size(), expectedLog.size());
    QTest::qWait(50);  // nothing more is taken
    QCOMPARE(log.lines(), expectedLog);
    QCOMPARE(f.engine.operations(), expectedOperations);
    QCOMPARE(f.ui.endings, endings);
    QVERIFY(f.ui.boxes.empty());
    QCOMPARE(f.engine.alive, 0);
}

void EngineCallTest::theBoxTheCommandOpensNextTakesHeldKeysAndRefusesHeldClicks_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("closedByTheInput");
    QTest::newRow("click on Text Init") << "text-init-click" << false;
    QTest::newRow("click on &Quit") << "quit-click" << false;
    QTest::newRow("Space") << "space" << true;
    QTest::newRow("Return") << "return" << true;
    QTest::newRow("Esc") << "esc" << true;
}

// Keys typed during the call go to the focus of the moment they are taken:
// the reply box the command opens. Clicks stay aimed at the main window,
// which the box blocks, so they are refused and the user closes the box.
void EngineCallTest::theBoxTheCommandOpensNextTakesHeldKeysAndRefusesHeldClicks() {
    QFETCH(QString, input);
    QFETCH(bool, closedByTheInput);
    ConsoleFixture f;
    ZIVOVIDOV1::TextReady = 1;
    ZIVOVIDOV1::BinaryReady = 1;
    ShowWindow(f);
    std::atomic<bool> inCall = false;
    OperationBehaviour& slow = f.engine.behaviour["EncryptBinaryFileExpand"];
    slow.reply = u"Encrypted it.";
    slow.action = [&](EngineArg&) {
        inCall = true;
        std::this_thread::sleep_for(kSlowCall);
        inCall = false;
    };
    const RealBoxes boxes(f);
    MainWindow& w = *f.window;
    QPushButton* command = w.button(QStringLiteral("Command15"));
    const DuringTheCall during(inCall, [&] {
        if (input == u"text-init-click")
            QTest::mouseClick(w.button(QStringLiteral("Command1")), Qt::LeftButton);
        if (input == u"quit-click")
            QTest::mouseClick(w.button(QStringLiteral("Command12")), Qt::LeftButton);
        if (input == u"space") QTest::keyClick(command, Qt::Key_Space);
        if (input == u"return") QTest::keyClick(command, Qt::Key_Return);
        if (input == u"esc") QTest::keyClick(command, Qt::Key_Escape);
    });

    command->setFocus();
    f.click(QStringLiteral("Command15"));  // "Encrypt Binary File Expand"
    QVERIFY(during.done);
    QCOMPARE(f.ui.boxes.size(), std::size_t{1});
    QCOMPARE(boxes.closedByTheUser, std::vector<bool>{!closedByTheInput});
    QTest::qWait(100);  // nothing is left over for the main window
    QCOMPARE(f.engine.operations(), std::vector<std::string>{"EncryptBinaryFileExpand"});
    QCOMPARE(f.ui.boxes.size(), std::size_t{1});
    QVERIFY(f.ui.endings.empty());
    QVERIFY(!command->isDown());
    QCOMPARE(f.engine.alive, 0);
}

// Tab, Return, Return typed during a slow "Encrypt Text File" with the binary
// side unkeyed: Tab moves the focus to "Encrypt Binary File", the first
// Return presses it and its refusal box opens, and the second Return, taken
// in the box, closes it.
void EngineCallTest::keysTypedAheadFollowTheFocusIntoTheBoxTheyOpen() {
    ConsoleFixture f;
    ZIVOVIDOV1::TextReady = 1;
    ShowWindow(f);
    std::atomic<bool> inCall = false;
    f.engine.behaviour["EncryptTextFile"].action = [&](EngineArg&) {
        inCall = true;
        std::this_thread::sleep_for(kSlowCall);
        inCall = false;
    };
    const RealBoxes boxes(f);
    MainWindow& w = *f.window;
    QPushButton* command = w.button(QStringLiteral("Command8"));
    const DuringTheCall during(inCall, [&] {
        // Typed at the window, whose focus is the button just clicked.
        for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Return, Qt::Key_Return}) {
            QTest::keyClick(QApplication::focusWidget(), key);
        }
    });

    command->setFocus();
    f.click(QStringLiteral("Command8"));  // "Encrypt Text File"
    QVERIFY(during.done);
    QCOMPARE(QApplication::focusWidget(), command);  // nothing taken during the call
    QTRY_COMPARE(f.ui.boxes.size(), std::size_t{1});
    QTRY_COMPARE(boxes.closedByTheUser.size(), std::size_t{1});
    QCOMPARE(f.ui.boxes[0].prompt, QStringLiteral("You must first do a Binary Init"));
    QCOMPARE(boxes.closedByTheUser, std::vector<bool>{false});
    QTest::qWait(100);
    QCOMPARE(f.ui.boxes.size(), std::size_t{1});
    QCOMPARE(f.engine.operations(), std::vector<std::string>{"EncryptTextFile"});
    QCOMPARE(w.focusWidget(), w.button(QStringLiteral("Command9")));  // the window's focus
    QVERIFY(f.ui.endings.empty());
}

void EngineCallTest::keysFromTheWindowSystemReachTheScreenReaderAsTheyArrive_data() {
    QTest::addColumn<bool>("screenReader");
    QTest::newRow("with a screen reader") << true;
    QTest::newRow("without one") << false;
}

// The keypad's Enter and Space typed at the window during a slow call, the
// focus on "Text Enc": a screen reader hears both while the call runs and
// takes Enter as its own; Space presses "Text Enc" once the call has ended.
// Without a screen reader, Space is taken after the call all the same.
void EngineCallTest::keysFromTheWindowSystemReachTheScreenReaderAsTheyArrive() {
    QFETCH(bool, screenReader);
    SlowCallWindow slow;
    ConsoleFixture& f = slow.f;
    Log& log = slow.log;
    f.engine.behaviour["EncryptText"].action = [&](EngineArg&) { log.add("EncryptText"); };
    std::optional<StandInBridge> bridge;
    if (screenReader) bridge.emplace(log);
    MainWindow& w = *f.window;
    const DuringTheCall during(slow.inCall, [&] {
        w.button(QStringLiteral("Command5"))->setFocus();
        if (screenReader) QTest::keyClick(w.windowHandle(), Qt::Key_Enter, Qt::KeypadModifier);
        QTest::keyClick(w.windowHandle(), Qt::Key_Space);
        log.add("keys typed");
    });

    f.click(QStringLiteral("Command9"));  // "Encrypt Binary File"
    QVERIFY(during.done);
    std::vector<std::string> expected{"EncryptBinaryFile begins"};
    if (screenReader) {
        expected.insert(expected.end(), {"screen reader hears Enter", "screen reader hears Space"});
    }
    expected.insert(expected.end(), {"keys typed", "EncryptBinaryFile ends", "EncryptText"});
    QTRY_COMPARE(log.lines().size(), expected.size());
    QTest::qWait(50);  // nothing more is taken
    QCOMPARE(log.lines(), expected);
    QCOMPARE(f.engine.operations(),
             (std::vector<std::string>{"EncryptBinaryFile", "EncryptText", "DecryptText"}));
}

// Return typed at the window during a slow "Encrypt Text Expanded", the
// call ending at once after it, and the screen reader giving the key back
// only a tenth of a second later: the key is still taken in the reply box the
// command opens after the call, and closes it, rather than going to the
// window the box blocks.
void EngineCallTest::aKeyTheScreenReaderGivesBackAfterTheCallGoesToTheBoxItOpened() {
    ConsoleFixture f;
    ZIVOVIDOV1::TextReady = 1;
    ShowWindow(f);
    Log log;
    const StandInBridge bridge(log, 100);
    std::atomic<bool> inCall = false;
    std::atomic<bool> typed = false;
    f.engine.behaviour["EncryptTextExpanded"].reply = u"Encrypted it.";
    f.engine.behaviour["EncryptTextExpanded"].action = [&](EngineArg&) {
        inCall = true;
        for (int i = 0; i < 3000 && !typed; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        inCall = false;
    };
    const RealBoxes boxes(f);
    MainWindow& w = *f.window;
    const DuringTheCall during(inCall, [&] {
        QTest::keyClick(w.windowHandle(), Qt::Key_Return);
        typed = true;
    });

    w.button(QStringLiteral("Command13"))->setFocus();
    f.click(QStringLiteral("Command13"));
    QVERIFY(during.done);
    QTRY_COMPARE(boxes.closedByTheUser.size(), std::size_t{1});
    QCOMPARE(boxes.closedByTheUser, std::vector<bool>{false});
    QCOMPARE(log.lines(), std::vector<std::string>{"screen reader hears Return"});
    QCOMPARE(f.engine.operations(), std::vector<std::string>{"EncryptTextExpanded"});
}

// The window system tells of the pointer entering the window with the user's
// input: a button under it is not lit up while the engine works, only after.
void EngineCallTest::thePointerEnteringDuringTheCallLightsNothingUntilItEnds() {
    SlowCallWindow slow;
    ConsoleFixture& f = slow.f;
    QPushButton* textInit = f.window->button(QStringLiteral("Command1"));
    // The pointer starts outside the window.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(f.window->windowHandle(), &leave);
    QVERIFY(!textInit->underMouse());
    bool underThePointerDuringTheCall = true;
    const DuringTheCall during(slow.inCall, [&] {
        const QPointF at = textInit->geometry().center();
        QEnterEvent enter(at, at, f.window->mapToGlobal(at));
        QCoreApplication::sendEvent(f.window->windowHandle(), &enter);
        underThePointerDuringTheCall = textInit->underMouse();
    });

    f.click(QStringLiteral("Command9"));  // "Encrypt Binary File"
    QVERIFY(during.done);
    QVERIFY(!underThePointerDuringTheCall);
    QTRY_VERIFY(textInit->underMouse());
}

void EngineCallTest::slowCallKeepsTheOrderOfTheCommandsSteps() {
    ConsoleFixture f;
    ZIVOVIDOV1::BinaryReady = 1;
    ShowWindow(f);
    f.window->SetLabel1Text(QStringLiteral("earlier"));
    std::vector<std::string> log;
    OperationBehaviour& behaviour = f.engine.behaviour["EncryptBinaryFileExpand"];
    behaviour.reply = u"Encrypted it.  ";
    behaviour.action = [&](EngineArg& arg) {
        log.push_back("call, pointer " + std::to_string(int(f.window->pointerCode())) +
                      ", label1 '" + f.window->label1()->text().toStdString() + "', arg " +
                      QString::fromStdU16String(arg).toStdString());
        std::this_thread::sleep_for(kSlowCall);
        log.push_back("call returns");
    };
    f.ui.onBox = [&](const RecordedBox& box) {
        log.push_back("box '" + box.prompt.toStdString() + "', pointer " +
                      std::to_string(int(f.window->pointerCode())) + ", instances " +
                      std::to_string(f.engine.alive));
    };

    f.click(QStringLiteral("Command15"));  // "Encrypt Binary File Expand"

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
    behaviour.status = ToInt(EngineStatus::DiskFull);
    behaviour.action = [&](EngineArg&) {
        std::this_thread::sleep_for(kSlowCall);
        returned = true;
    };
    bool returnedBeforeReport = false;
    f.ui.onBox = [&](const RecordedBox&) { returnedBeforeReport = returned; };

    f.click(QStringLiteral("Command15"));

    QCOMPARE(f.ui.boxes.size(), std::size_t(1));  // the failure report, not the reply
    QVERIFY(f.ui.boxes[0].prompt.contains(QStringLiteral("EncryptBinaryFileExpand")));
    QVERIFY(returnedBeforeReport);
    QCOMPARE(f.window->pointerCode(), PointerCode::Hourglass);
    QCOMPARE(f.engine.alive, 0);
}

TAVRIN_CONSOLE_TEST_MAIN(EngineCallTest)
#include "engine_call_test.moc"
