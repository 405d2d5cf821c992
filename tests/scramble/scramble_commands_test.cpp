// "Scramble File" and "XScramble" against a recording engine over a real
// drive C: in a temp directory.
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QtTest>
#include <filesystem>
#include <string>
#include <vector>

#include "console_base/main_window_steps.h"
#include "console_runtime/code_page.h"
#include "console_runtime/failure.h"
#include "ground/utf_text.h"
#include "scramble/results_window.h"
#include "scramble/scramble_commands.h"
#include "scramble_fixture.h"
#include "shared/program_state.h"

using tavrin::testing::kSampleBytes;
using tavrin::testing::ScrambleFixture;
using tavrin::testing::ScramWatcher;
using tavrin::testing::XorWithPattern;

namespace {

// The view expected after the second ScrambleFile call: a second XOR with the same pattern brings
// back the 85 sample characters.
const QString kRestoredView = QStringLiteral(
    "Original Version\r\n"
    "This is a test for the scrambled file call...Watch how the characters have changed...");

// The view of `bytes` under `header`, built independently of the window's code.
QString ExpectedView(const QString& header, const std::string& bytes) {
    // CR and LF in the data become dots, so the header's line break is the only one in the view:
    // the bytes a, LF, b show as "a.b". The cast to an unsigned byte keeps values from 0x80 up
    // from turning negative.
    QString view = header + QStringLiteral("\r\n");
    for (char byte : bytes) {
        const char16_t ch =
            tavrin::console_runtime::AnsiByteToChar(static_cast<std::uint8_t>(byte));
        view += (ch == u'\r' || ch == u'\n') ? QChar(u'.') : QChar(ch);
    }
    return view;
}

// Looks through the top-level windows, which include Scram because it has no parent. A window that
// is loaded but not yet shown does not count.
bool AnyScramVisible() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (qobject_cast<tavrin::Scram*>(w) && w->isVisible()) return true;
    }
    return false;
}

// Main-window steps that log into a shared list, so their order against the
// engine calls can be checked.
class LoggingSteps : public tavrin::MainWindowSteps {
  public:
    // Keeps a reference, so the list must outlive this object. The tests hand the same list to the
    // engine's action, which puts steps and engine calls in one sequence.
    explicit LoggingSteps(std::vector<std::string>& log) : log_(log) {}
    void ClearResults() override { log_.push_back("ClearResults"); }
    void ShowBusy() override { log_.push_back("ShowBusy"); }
    void ShowNormal() override { log_.push_back("ShowNormal"); }
    void RefuseUnkeyed(const QString&) override { log_.push_back("RefuseUnkeyed"); }

  private:
    std::vector<std::string>& log_;
};

// What a callback saw, copied out because the window is destroyed before the command returns. The
// QPointer turns null on that destruction, which lets a test check it afterwards.
struct ShownWindow {
    QString label1, label2;
    bool fileGoneWhenShown = false;
    bool modalOverAll = false;
    bool noOwner = false;
    QPointer<tavrin::Scram> window;
};

}  // namespace

class ScrambleCommands : public QObject {
    Q_OBJECT
  private slots:
    // The two numbers come back in the engine argument " 12:-34:c:\test.dat". One is positive and
    // one negative, so both forms are covered: the positive one has a space where the other has
    // its minus sign.
    void init() {
        tavrin::ResetProgramState();
        ZIVOVIDOV1::ScrambleFirst = 12;
        ZIVOVIDOV1::ScrambleSecond = -34;
    }
    void cleanup() { tavrin::ResetProgramState(); }

    void scrambleFileRunsTheWholeDemonstration();
    void scrambleFileSecondRunLoadsANewWindow();
    void scrambleFileBlocksOtherWindowsWhileShown();
    void scrambleFileFailures_data();
    void scrambleFileFailures();
    void xscrambleCallsInOrder();
    void xscrambleFailures_data();
    void xscrambleFailures();
};

// Follows one run from start to end: the sample is written, the first engine call scrambles it,
// the second restores it before the window is visible, and the file is gone once the window shows.
// The callback takes the readings and the checks come after the command.
void ScrambleCommands::scrambleFileRunsTheWholeDemonstration() {
    ScrambleFixture f;
    QVERIFY(f.valid());
    // Far longer than the 85 sample bytes, so a write that did not shorten the file would show in
    // the size check.
    f.writeBytes("test.dat", std::string(5000, 'x'));  // an earlier file is replaced whole
    // Stale text that must not reach the engine; the argument check below would reveal it.
    ZIVOVIDOV1::EngineArg = u"left by an earlier command";
    std::string bytesBeforeFirstCall;
    // Starts as true, so the check fails if the second call never happens.
    bool visibleDuringLoadStep = true;
    // The hook receives the number of the call, counted from 1, and returns the engine's status,
    // where 0 is success. It sees the file before the call has changed it.
    f.scrambleByXor([&](int call) {
        if (call == 1) bytesBeforeFirstCall = f.readBytes("test.dat");
        if (call == 2) visibleDuringLoadStep = AnyScramVisible();
        return 0;
    });
    // The engine leaves its own text behind; the load step must not pass it on.
    f.recorder.behaviour["ScrambleFile"].reply = u"what the engine left";

    ShownWindow shown;
    ScramWatcher watcher([&](tavrin::Scram& w) {
        shown.label1 = w.label1()->text();
        shown.label2 = w.label2()->text();
        shown.fileGoneWhenShown = !f.exists("test.dat");
        shown.modalOverAll =
            QApplication::activeModalWidget() == &w && w.windowModality() == Qt::ApplicationModal;
        shown.noOwner = w.parentWidget() == nullptr;
        shown.window = &w;
        QTest::mouseClick(w.command1(), Qt::LeftButton);
    });
    tavrin::ConsoleContext context = f.context();
    tavrin::ScrambleFileCommand(context);

    QCOMPARE(watcher.shown, 1);
    QVERIFY(watcher.closedByAct);    // "&Exit" unloaded it
    QVERIFY(shown.window.isNull());  // nothing survives the showing

    QCOMPARE(bytesBeforeFirstCall.size(), std::size_t{85});
    QCOMPARE(bytesBeforeFirstCall, kSampleBytes);
    QVERIFY(!visibleDuringLoadStep);
    QVERIFY(shown.fileGoneWhenShown);
    QVERIFY(!f.exists("test.dat"));
    QVERIFY(shown.modalOverAll);
    QVERIFY(shown.noOwner);

    // Label1 shows the bytes after one XOR and label2 after two.
    QCOMPARE(shown.label1,
             ExpectedView(QStringLiteral("Scrambled Version"), XorWithPattern(kSampleBytes)));
    QCOMPARE(shown.label1.count(QLatin1Char('\n')), 1);
    QCOMPARE(shown.label2, kRestoredView);

    const auto& calls = f.recorder.calls;
    QCOMPARE(calls.size(), std::size_t{2});
    // Both calls must carry this same argument, although the engine puts another text in its place
    // in between.
    const tavrin::EngineArg argument = u" 12:-34:c:\\test.dat";
    for (const auto& call : calls) {
        QCOMPARE(QString::fromStdString(call.operation), QStringLiteral("ScrambleFile"));
        QCOMPARE(QString::fromStdU16String(call.argument), QString::fromStdU16String(argument));
    }
    // The second call comes from the window's load step on an instance of its own, while the first
    // instance is still alive.
    QCOMPARE(calls[0].instance, 1);
    QCOMPARE(calls[0].liveInstances, 1);
    QCOMPARE(calls[1].instance, 2);
    QCOMPARE(calls[1].liveInstances, 2);  // the command still holds its own
    QCOMPARE(f.recorder.alive, 0);
    QVERIFY(f.ui.boxes.empty());
    // The engine's text stays in the shared variable after the command ends.
    QCOMPARE(QString::fromStdU16String(ZIVOVIDOV1::EngineArg),
             QStringLiteral("what the engine left"));
}

// Each run makes two engine calls, so indexes 0 and 1 belong to the first run and 2 and 3 to the
// second.
void ScrambleCommands::scrambleFileSecondRunLoadsANewWindow() {
    ScrambleFixture f;
    QVERIFY(f.valid());
    std::vector<std::string> bytesBeforeCall;
    f.scrambleByXor([&](int) {
        bytesBeforeCall.push_back(f.readBytes("test.dat"));
        return 0;
    });
    std::vector<ShownWindow> shown;
    ScramWatcher watcher([&](tavrin::Scram& w) {
        ShownWindow s;
        s.label1 = w.label1()->text();
        s.label2 = w.label2()->text();
        s.fileGoneWhenShown = !f.exists("test.dat");
        s.window = &w;
        shown.push_back(s);
        QTest::keyClick(&w, Qt::Key_E, Qt::AltModifier);
        // Animated click; closedByAct tells whether it unloaded the window.
        (void)QTest::qWaitFor([&w] { return !w.isVisible(); }, 2000);
    });
    tavrin::ConsoleContext context = f.context();

    tavrin::ScrambleFileCommand(context);
    QCOMPARE(shown.size(), std::size_t{1});
    // Checked between the runs, so the second window cannot be the first one shown again.
    QVERIFY(shown[0].window.isNull());
    tavrin::ScrambleFileCommand(context);

    QCOMPARE(watcher.shown, 2);
    QVERIFY(watcher.activeWhenShown);
    QVERIFY(watcher.closedByAct);  // Alt+E unloaded both
    QCOMPARE(shown.size(), std::size_t{2});
    QCOMPARE(bytesBeforeCall.size(), std::size_t{4});
    QCOMPARE(bytesBeforeCall[2], kSampleBytes);  // written anew for the second run
    for (const ShownWindow& s : shown) {
        QCOMPARE(s.label1,
                 ExpectedView(QStringLiteral("Scrambled Version"), XorWithPattern(kSampleBytes)));
        QCOMPARE(s.label2, kRestoredView);
        QVERIFY(s.fileGoneWhenShown);
    }
    QCOMPARE(f.recorder.created, 4);
    // Instance numbers go on counting to 4, but only two are alive at the last call, so the first
    // run released both of its own.
    QCOMPARE(f.recorder.calls[3].instance, 4);
    QCOMPARE(f.recorder.calls[3].liveInstances, 2);
    QCOMPARE(f.recorder.alive, 0);
    QVERIFY(!f.exists("test.dat"));
}

void ScrambleCommands::scrambleFileBlocksOtherWindowsWhileShown() {
    ScrambleFixture f;
    QVERIFY(f.valid());
    f.scrambleByXor();
    QWidget other;
    QPushButton* button = new QPushButton(QStringLiteral("Other"), &other);  // owned by other
    other.resize(200, 100);
    other.show();
    // The clicks go through the native window, which has to be on screen before it can take them.
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    int clicks = 0;
    connect(button, &QPushButton::clicked, [&] { ++clicks; });
    // Stays at -1 if the callback never runs, so a 0 below means that the click was tried and
    // blocked.
    int clicksWhileShown = -1;
    ScramWatcher watcher([&](tavrin::Scram& w) {
        // Through the window system, as a user's click comes, so modality applies.
        QTest::mouseClick(other.windowHandle(), Qt::LeftButton, {}, button->geometry().center());
        clicksWhileShown = clicks;
        w.command1()->click();
    });
    tavrin::ConsoleContext context = f.context();
    tavrin::ScrambleFileCommand(context);

    QCOMPARE(watcher.shown, 1);
    QCOMPARE(clicksWhileShown, 0);
    // The same click at the same point now counts, which proves that it was aimed well and that
    // only the modal window had stopped it.
    QTest::mouseClick(other.windowHandle(), Qt::LeftButton, {}, button->geometry().center());
    QCOMPARE(clicks, 1);  // taken again once Scram is unloaded
}

// The expected number for a failing engine call is 1000 plus the size of its status: -20 gives
// 1020 and -24 gives 1024. The last column shows how far the run came, since a failed command
// leaves the file as it was at that moment.
void ScrambleCommands::scrambleFileFailures_data() {
    QTest::addColumn<int>("failingCall");      // ScrambleFile call that fails (0: none)
    QTest::addColumn<bool>("noSecondEngine");  // the load step's instance cannot be made
    QTest::addColumn<bool>("deleteInFirst");   // the file vanishes during the first call
    QTest::addColumn<bool>("datIsFolder");     // c:\test.dat cannot be written
    QTest::addColumn<int>("number");           // error number, -1: any
    QTest::addColumn<int>("calls");
    QTest::addColumn<QString>("fileAfter");  // "sample", "scrambled", "missing", "folder"

    QTest::newRow("command's ScrambleFile fails")
        << 1 << false << false << false << 1020 << 1 << "sample";
    QTest::newRow("load step's ScrambleFile fails")
        << 2 << false << false << false << 1024 << 2 << "scrambled";
    // Creation starts to fail only during the first call, when the command's own instance already
    // exists, so one call is still recorded.
    QTest::newRow("second instance cannot be created")
        << 0 << true << false << false << 429 << 1 << "scrambled";
    QTest::newRow("file gone before the first view")
        << 0 << false << true << false << 53 << 1 << "missing";
    // A folder takes the file's name, so writing the sample fails before an engine is created.
    QTest::newRow("test.dat cannot be written")
        << 0 << false << false << true << -1 << 0 << "folder";
}

// Runs one row: injects its fault, expects a Failure, then checks that no window appeared, no
// engine instance or open file is left, and the file is in the stated condition.
void ScrambleCommands::scrambleFileFailures() {
    QFETCH(int, failingCall);
    QFETCH(bool, noSecondEngine);
    QFETCH(bool, deleteInFirst);
    QFETCH(bool, datIsFolder);
    QFETCH(int, number);
    QFETCH(int, calls);
    QFETCH(QString, fileAfter);

    ScrambleFixture f;
    QVERIFY(f.valid());
    if (datIsFolder) QVERIFY(QDir().mkpath(QString::fromStdString(f.hostPath("test.dat"))));
    f.scrambleByXor([&](int call) -> std::int32_t {
        if (call == 1 && noSecondEngine) f.recorder.failCreation = true;
        // Reports success with the file gone: the load step's first view must fail.
        if (call == 1 && deleteInFirst) std::filesystem::remove(f.hostPath("test.dat"));
        // Calls count from 1, so a failingCall of 0 never matches and each call succeeds.
        return call == failingCall ? (call == 1 ? -20 : -24) : 0;
    });
    ScramWatcher watcher({});
    tavrin::ConsoleContext context = f.context();

    int thrown = 0;
    try {
        tavrin::ScrambleFileCommand(context);
    } catch (const tavrin::console_runtime::Failure& failure) {
        thrown = failure.number();
        QVERIFY(!failure.description().empty());
    }
    // Also covers the row that accepts any number: 0 would mean that the command raised no
    // Failure.
    QVERIFY(thrown != 0);
    if (number != -1) QCOMPARE(thrown, number);
    QCOMPARE(watcher.shown, 0);
    QCOMPARE(static_cast<int>(f.recorder.calls.size()), calls);
    if (datIsFolder) QCOMPARE(f.recorder.created, 0);
    QCOMPARE(f.recorder.alive, 0);
    QCOMPARE(context.files.OpenCount(), 0);

    // Exactly one of these applies to each row; a name missing from this list would go unchecked.
    if (fileAfter == "sample") QCOMPARE(f.readBytes("test.dat"), kSampleBytes);
    if (fileAfter == "scrambled") QCOMPARE(f.readBytes("test.dat"), XorWithPattern(kSampleBytes));
    if (fileAfter == "missing") QVERIFY(!f.exists("test.dat"));
    if (fileAfter == "folder") QVERIFY(std::filesystem::is_directory(f.hostPath("test.dat")));
}

// The engine action and the main-window steps write to one log, so a single comparison checks both
// the calls and their place between the steps.
void ScrambleCommands::xscrambleCallsInOrder() {
    ScrambleFixture f;
    QVERIFY(f.valid());
    std::vector<std::string> log;
    f.recorder.behaviour["XScramble"].action = [&](tavrin::EngineArg& arg) {
        log.push_back("XScramble " + tavrin::Utf16ToUtf8Lossy(arg));
    };
    // Differs from both expected arguments, so a second call that reused the engine's reply would
    // show up in the log.
    f.recorder.behaviour["XScramble"].reply = u"c:\\test.zzz c:\\test.yyy";
    ZIVOVIDOV1::EngineArg = u"left by an earlier command";
    LoggingSteps steps(log);
    tavrin::ConsoleContext context = f.context();

    tavrin::XScrambleCommand(context, steps);

    // The second call reads test.scr, the file that the first one was told to write.
    const std::vector<std::string> expected = {"ClearResults", "ShowBusy",
                                               "XScramble c:\\test.txt c:\\test.scr",
                                               "XScramble c:\\test.scr c:\\test.usr", "ShowNormal"};
    QCOMPARE(log, expected);
    QCOMPARE(f.recorder.calls.size(), std::size_t{2});
    for (const auto& call : f.recorder.calls) {
        QCOMPARE(call.instance, 1);  // both calls on one instance
        // Two paths of 11 characters and one space make 23, which rules out anything added before
        // or after them.
        QCOMPARE(call.argument.size(), std::size_t{23});
    }
    QCOMPARE(f.recorder.created, 1);
    QCOMPARE(f.recorder.alive, 0);
    QVERIFY(f.ui.boxes.empty());
    QVERIFY(!f.exists("test.dat"));
}

// Each list ends at the step that failed. The busy display comes before the engine is created, so
// even the row without an instance has both opening steps.
void ScrambleCommands::xscrambleFailures_data() {
    QTest::addColumn<int>("failingCall");  // 0: instance creation fails
    QTest::addColumn<int>("number");
    QTest::addColumn<QStringList>("log");
    const QString first = QStringLiteral("XScramble c:\\test.txt c:\\test.scr");
    const QString second = QStringLiteral("XScramble c:\\test.scr c:\\test.usr");
    QTest::newRow("no instance") << 0 << 429 << QStringList{"ClearResults", "ShowBusy"};
    QTest::newRow("first call fails")
        << 1 << 1020 << QStringList{"ClearResults", "ShowBusy", first};
    QTest::newRow("second call fails")
        << 2 << 1022 << QStringList{"ClearResults", "ShowBusy", first, second};
}

void ScrambleCommands::xscrambleFailures() {
    QFETCH(int, failingCall);
    QFETCH(int, number);
    QFETCH(QStringList, log);

    ScrambleFixture f;
    QVERIFY(f.valid());
    std::vector<std::string> entries;
    int call = 0;
    f.recorder.failCreation = failingCall == 0;
    f.recorder.behaviour["XScramble"].action = [&](tavrin::EngineArg& arg) {
        entries.push_back("XScramble " + tavrin::Utf16ToUtf8Lossy(arg));
        ++call;
        // Set from inside the call it applies to, so the recorder must read the status after the
        // action has run. A failing first call gives -20, expected as 1020, and a failing second
        // one -22, expected as 1022.
        f.recorder.behaviour["XScramble"].status =
            call == failingCall ? (call == 1 ? -20 : -22) : 0;
    };
    LoggingSteps steps(entries);
    tavrin::ConsoleContext context = f.context();

    int thrown = 0;
    try {
        tavrin::XScrambleCommand(context, steps);
    } catch (const tavrin::console_runtime::Failure& failure) {
        thrown = failure.number();
    }
    QCOMPARE(thrown, number);
    // Converted to the type of the data column, so that QCOMPARE can compare the lists and report
    // where they differ.
    QStringList got;
    for (const std::string& e : entries) got << QString::fromStdString(e);
    QCOMPARE(got, log);  // no ShowNormal: the hourglass stays
    QCOMPARE(f.recorder.alive, 0);
}

QTEST_MAIN(ScrambleCommands)
#include "scramble_commands_test.moc"
