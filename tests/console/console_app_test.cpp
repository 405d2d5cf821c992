// The assembled program: settings into the program state, drive C: from the
// settings, start-up, and settings that cannot be used.
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <tavrin/kdf_limits.h>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>

#include "console/command_dispatcher.h"
#include "console/console_app.h"
#include "console/main_window.h"
#include "console_runtime/guarded_text.h"
#include "console_runtime/settings_file.h"
#include "shared/program_state.h"
#include "support/recording_engine.h"
#include "support/recording_ui_port.h"
#include "support/test_main.h"

using namespace tavrin;
using namespace tavrin::testing;

namespace {

// An empty view also passes, so callers check the length separately.
bool AllDigits(std::u16string_view text) {
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') return false;
    }
    return true;
}

}  // namespace

class ConsoleAppTest : public QObject {
    Q_OBJECT
  private slots:
    void init() { ResetProgramState(); }
    void cleanup() { ResetProgramState(); }
    void startsFromNewSettingsAndKeysTheCommands();
    void unusableSettingsAreReportedBeforeAnyWindow();
    void runEndsWithTheStatusOfHowTheProgramEnded_data();
    void runEndsWithTheStatusOfHowTheProgramEnded();
    void quitClickedDuringASlowCallEndsOnceTheFileIsComplete();
    void coreDumpsAreDisabled();
    void oneConsolePerDrive();
    void everyAcceptedWorkFactorFitsTheKdfBudget();
    void theProgramStatesItsOwnVersionText();
};

// Uses Start() without Run(): the recording port takes the boxes, so nothing waits for a user. A
// button's click() returns only when its command has finished, which lets the results be checked
// on the following line.
void ConsoleAppTest::startsFromNewSettingsAndKeysTheCommands() {
    QTemporaryDir dir;
    RecordingUiPort ui;
    EngineRecorder engine;
    // The config folder does not exist yet, so start-up has to create it as well as the file.
    const std::string settingsFile = (dir.path() + "/config/TavrinSDKTest.ini").toStdString();
    ConsoleApp console({settingsFile, &ui, engine.factory()});
    QVERIFY(console.Start());
    QVERIFY(!console.ended());
    QVERIFY(QFile::exists(QString::fromStdString(settingsFile)));
    QCOMPARE(ZIVOVIDOV1::TextKey.size(), std::size_t{8});
    QCOMPARE(ZIVOVIDOV1::BinaryKey.size(), std::size_t{9});
    QVERIFY(AllDigits(ZIVOVIDOV1::TextKey.view()) && AllDigits(ZIVOVIDOV1::BinaryKey.view()));

    // The file exists by now, so this reads back what Start() saved. Equal values show that the
    // state and the file agree.
    const console_runtime::ProgramSettings settings =
        console_runtime::LoadOrCreateSettings(settingsFile);
    QCOMPARE(ZIVOVIDOV1::ScrambleFirst, settings.scrambleFirst);
    QCOMPARE(ZIVOVIDOV1::ScrambleSecond, settings.scrambleSecond);
    QFile sample(QDir(QString::fromStdString(settings.driveCDirectory)).filePath("test.txt"));
    QVERIFY(sample.open(QIODevice::ReadOnly));
    QCOMPARE(sample.size(), 68);

    QCOMPARE(ui.boxes.size(), std::size_t{1});
    QCOMPARE(ui.boxes[0].prompt,
             QStringLiteral("C:\\test.txt has been created for use in this demo."));
    QVERIFY(console.window()->isVisible());

    console.window()->button(QStringLiteral("Command1"))->click();
    QCOMPARE(engine.operations(), std::vector<std::string>{"TextInit"});
    // Indexing is in range because a failed QCOMPARE on the operations above would already have
    // left the function.
    QVERIFY(engine.calls[0].argument == ZIVOVIDOV1::TextKey.view());
    QCOMPARE(ZIVOVIDOV1::TextReady, std::int16_t{1});

    console.window()->button(QStringLiteral("Command12"))->click();
    QVERIFY(console.ended());
    QCOMPARE(console.exitStatus(), 0);
    QCOMPARE(ui.endings, std::vector<int>{0});
}

// Start() has to fail as a whole: one critical box, a recorded failure ending, no window, no
// engine and no key left in the program state.
void ConsoleAppTest::unusableSettingsAreReportedBeforeAnyWindow() {
    QTemporaryDir dir;
    const QString path = dir.path() + "/TavrinSDKTest.ini";
    {
        // The inner scope destroys the QFile, which flushes and closes it before the console reads
        // the path.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Only the text key is wrong: "12ab" has four characters, two of them letters, while an
        // accepted one has eight digits. The binary key has its proper nine digits, which makes it
        // a value that a careless report could reveal.
        file.write("[General]\nTextKey=12ab\nBinaryKey=123456789\n");
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    }
    RecordingUiPort ui;
    EngineRecorder engine;
    ConsoleApp console({path.toStdString(), &ui, engine.factory()});
    QVERIFY(!console.Start());
    QVERIFY(!console.window());
    QCOMPARE(ui.boxes.size(), std::size_t{1});
    QCOMPARE(ui.boxes[0].style, BoxStyle::Critical);
    QVERIFY2(ui.boxes[0].prompt.startsWith(QStringLiteral("Error 2001: ")),
             qPrintable(ui.boxes[0].prompt));
    QVERIFY(!ui.boxes[0].prompt.contains(QStringLiteral("123456789")));  // no key in a report
    QCOMPARE(ui.endings, std::vector<int>{kFailureExitStatus});
    QCOMPARE(console.exitStatus(), kFailureExitStatus);
    QCOMPARE(console.Run(), kFailureExitStatus);  // no event loop once the program has ended
    // A refused file must not be half applied, so the state stays as init() left it.
    QVERIFY(ZIVOVIDOV1::TextKey.empty());
    QCOMPARE(engine.created, 0);
}

void ConsoleAppTest::runEndsWithTheStatusOfHowTheProgramEnded_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("engineFails");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("boxes");  // start-up box, then any report
    QTest::newRow("Quit") << "Command12" << false << 0 << 1;
    QTest::newRow("Shutdown") << "Command7" << false << 0 << 1;
    // The click makes TextInit return Internal. Its report follows the start-up box, giving two
    // boxes, and the program ends with the failure status without any click on Quit.
    QTest::newRow("failing Text Init") << "Command1" << true << kFailureExitStatus << 2;
}

void ConsoleAppTest::runEndsWithTheStatusOfHowTheProgramEnded() {
    QFETCH(QString, button);
    QFETCH(bool, engineFails);
    QFETCH(int, status);
    QFETCH(int, boxes);
    // Real message boxes and the real event loop; only the engine is recorded.
    QTemporaryDir dir;
    EngineRecorder engine;
    // Behaviours are looked up by operation name, so only TextInit fails. This must be set before
    // Run(), which does not return until the program has ended.
    if (engineFails) engine.behaviour["TextInit"].status = ToInt(EngineStatus::Internal);
    ConsoleApp console({(dir.path() + "/s.ini").toStdString(), nullptr, engine.factory()});
    int boxesSeen = 0;
    bool clicked = false;
    // Two timers: a timer does not fire again while its own handler still
    // runs, and the click's handler waits in the report box.
    QTimer closer;
    // A message box runs its own nested event loop, so this timer keeps firing while one is open.
    // The timers are declared after everything their handlers capture by reference, so they are
    // destroyed first.
    connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            ++boxesSeen;
            box->button(QMessageBox::Ok)->click();
        }
    });
    closer.start(20);
    QTimer clicker;
    connect(&clicker, &QTimer::timeout, [&] {
        // Polls until start-up has produced a visible window. The flag limits the repeating timer
        // to one click.
        if (clicked || !console.window() || !console.window()->isVisible()) return;
        clicked = true;
        console.window()->button(button)->click();
    });
    clicker.start(20);
    QTimer guard;  // against a hang
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(10000);
    QCOMPARE(console.Run(), status);
    QVERIFY(clicked);
    QCOMPARE(boxesSeen, boxes);
    QVERIFY(!console.window()->isVisible());
    // The console object still exists here, so the engine must have been released by the end of
    // the run and not by the console's destructor.
    QCOMPARE(engine.alive, 0);
}

// Real boxes and the real event loop; the engine is a slow double that writes
// c:\test.bin in two halves. "&Quit" is clicked while it works: the program
// ends once the file is complete, with status 0.
void ConsoleAppTest::quitClickedDuringASlowCallEndsOnceTheFileIsComplete() {
    QTemporaryDir dir;
    EngineRecorder engine;
    const std::string settingsFile = (dir.path() + "/s.ini").toStdString();
    ConsoleApp console({settingsFile, nullptr, engine.factory()});
    // Seven bytes repeated 64 times make 448, written below as 100 and then 348.
    const QByteArray sealed = QByteArray("sealed ").repeated(64);
    QString target;
    // Atomic because the engine call runs off the GUI thread: the quit timer could not fire during
    // the sleep otherwise.
    std::atomic<bool> inCall = false;
    std::atomic<bool> endedDuringTheCall = false;
    engine.behaviour["EncryptBinaryFile"].action = [&](EngineArg&) {
        inCall = true;
        QFile file(target);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(sealed.left(100));
            // Pushes the first 100 bytes out of QFile's buffer, so an incomplete file really
            // exists on disk during the pause.
            file.flush();
            // Leaves room for about twenty ticks of the 20 ms quit timer.
            QThread::msleep(400);
            file.write(sealed.mid(100));
        }
        // Sampled before the call returns, so it tells whether the quit click ended the program
        // too early.
        endedDuringTheCall = console.ended();
        inCall = false;
    };
    QTimer closer;  // answers the start-up box
    connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->button(QMessageBox::Ok)->click();
    });
    closer.start(20);
    // Two timers: a timer does not fire again while its own handler still
    // runs, and the first click's handler is the slow command.
    bool started = false, quitClicked = false;
    QTimer starter;
    connect(&starter, &QTimer::timeout, [&] {
        MainWindow* window = console.window();
        if (started || !window || !window->isVisible()) return;
        started = true;
        // With the window visible, start-up has already written the settings, so this reads the
        // folder the console is using. The target must be set before the click, because the engine
        // action opens it.
        const console_runtime::ProgramSettings settings =
            console_runtime::LoadOrCreateSettings(settingsFile);
        target = QDir(QString::fromStdString(settings.driveCDirectory)).filePath("test.bin");
        // Marks the binary side ready without clicking an init command, which keeps
        // EncryptBinaryFile the only recorded operation.
        ZIVOVIDOV1::BinaryReady = 1;
        QTest::mouseClick(window->button(QStringLiteral("Command9")), Qt::LeftButton);
    });
    starter.start(20);
    QTimer quitter;
    connect(&quitter, &QTimer::timeout, [&] {
        // Waits until the engine is inside the call; a click before or after it would not exercise
        // the overlap.
        if (!inCall || quitClicked) return;
        quitClicked = true;
        QTest::mouseClick(console.window()->button(QStringLiteral("Command12")), Qt::LeftButton);
    });
    quitter.start(20);
    QTimer guard;  // against a hang
    guard.setSingleShot(true);
    // Run() is expected to return 0, so 99 stands out as a hang.
    connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(10000);

    QCOMPARE(console.Run(), 0);
    QVERIFY(quitClicked);
    QVERIFY(!endedDuringTheCall);
    QCOMPARE(engine.operations(), std::vector<std::string>{"EncryptBinaryFile"});
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), sealed);
    QVERIFY(!console.window()->isVisible());
    QCOMPARE(engine.alive, 0);
}

// While one console runs, every further start on the same drive C: (through
// the same settings or a settings file of its own) is refused with its own
// report and touches nothing there; once the first has gone, the next starts.
void ConsoleAppTest::oneConsolePerDrive() {
    QTemporaryDir dir;
    const std::string settingsFile = (dir.path() + "/a/TavrinSDKTest.ini").toStdString();
    RecordingUiPort ui;
    EngineRecorder engine;
    // Held by pointer so that the first console can be destroyed in the middle of the test.
    auto running =
        std::make_unique<ConsoleApp>(ConsoleOptions{settingsFile, &ui, engine.factory()});
    QVERIFY(running->Start());
    const std::string drive = console_runtime::LoadOrCreateSettings(settingsFile).driveCDirectory;
    const std::string sample = drive + "/test.txt";
    // The struct keyword is needed because the function stat has the same name.
    struct stat before {};
    QCOMPARE(stat(sample.c_str(), &before), 0);

    // A second settings file naming the same folder by another spelling.
    const QString otherSettings = dir.path() + "/b/TavrinSDKTest.ini";
    QVERIFY(QDir().mkpath(dir.path() + "/b"));
    {
        QFile file(otherSettings);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The trailing "/." names the same folder with a different string, so comparing the paths
        // as text would not detect the clash.
        file.write("TextKey=12345678\nBinaryKey=123456789\nDriveCDirectory=" +
                   QByteArray::fromStdString(drive) + "/.\n");
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    }
    // Even passes reuse the first settings file and odd passes use the second. Repeating them
    // shows that a refused console, destroyed at the end of its pass, does not release the drive
    // held by the first.
    for (int start = 0; start < 6; ++start) {
        const std::string settings = start % 2 ? otherSettings.toStdString() : settingsFile;
        RecordingUiPort otherUi;
        ConsoleApp other({settings, &otherUi, engine.factory()});
        QVERIFY(!other.Start());
        QVERIFY(!other.window());
        QCOMPARE(otherUi.boxes.size(), std::size_t{1});
        QCOMPARE(otherUi.boxes[0].style, BoxStyle::Critical);
        const QString expected =
            QStringLiteral("Error 2004: Another TavrinSDKTest is using the drive C: folder ");
        QVERIFY2(otherUi.boxes[0].prompt.startsWith(expected), qPrintable(otherUi.boxes[0].prompt));
        QCOMPARE(other.exitStatus(), kFailureExitStatus);
    }
    struct stat after {};
    QCOMPARE(stat(sample.c_str(), &after), 0);
    // A replaced file would normally show another inode, and one rewritten in place a newer
    // modification time.
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    QCOMPARE(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    // The recorder is shared by all these consoles, so this also shows that the running one
    // creates no engine until a command needs it.
    QCOMPARE(engine.created, 0);

    // Destroying the first console gives up the drive, and the same settings file then starts
    // normally.
    running.reset();
    RecordingUiPort nextUi;
    ConsoleApp next({settingsFile, &nextUi, engine.factory()});
    QVERIFY(next.Start());
}

// The change applies to the whole process, so the tests that run after this one keep it.
void ConsoleAppTest::coreDumpsAreDisabled() {
    QVERIFY(DisableCoreDumps());
    rlimit limit{};
    QCOMPARE(getrlimit(RLIMIT_CORE, &limit), 0);
    QCOMPARE(limit.rlim_cur, rlim_t{0});
    // With the hard limit at zero too, an unprivileged process cannot raise the soft limit again.
    QCOMPARE(limit.rlim_max, rlim_t{0});
    // The limit alone is not enough on Linux, where a core piped to a handler program ignores it;
    // the cleared dumpable flag covers that case.
    QCOMPARE(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
}

// The settings file accepts work factors up to 22; the engine refuses a
// derivation larger than its whole KDF budget, so the console's budget must
// hold one derivation at whatever factor the user chose.
void ConsoleAppTest::everyAcceptedWorkFactorFitsTheKdfBudget() {
    QTemporaryDir drive;
    QVERIFY(drive.isValid());
    for (int factor = kMinScryptWorkFactor; factor <= kMaxScryptWorkFactor; ++factor) {
        console_runtime::ProgramSettings settings;
        settings.driveCDirectory = drive.path().toStdString();
        settings.scryptWorkFactor = factor;
        const EngineSettings engine = EngineSettingsFor(settings);
        QCOMPARE(engine.scryptWorkFactor, factor);
        QCOMPARE(engine.driveCDirectory, settings.driveCDirectory);
        QVERIFY2(engine.kdfMemoryBudget >= ScryptTableBytes(factor),
                 qPrintable(QString::number(factor)));
        // Small factors must not shrink the budget below the default.
        QVERIFY(engine.kdfMemoryBudget >= kDefaultKdfMemoryBudget);
        // Hands the same settings to the engine's own configuration, where a negative result means
        // refusal, so the budget is tested against its real rules too.
        QVERIFY2(ConfigureEncryptionEngine(engine) >= 0, qPrintable(QString::number(factor)));
    }
}

// The program's version is the console's own text ("1.00"), whatever form the
// library's and the packages' version takes.
void ConsoleAppTest::theProgramStatesItsOwnVersionText() {
    QCOMPARE(QCoreApplication::applicationVersion(), QStringLiteral("1.00"));
}

// The Q_OBJECT class lives in this .cpp, so the moc output has to be included here, after the
// class definition.
TAVRIN_CONSOLE_TEST_MAIN(ConsoleAppTest)
#include "console_app_test.moc"
