// The real console over the real engine: a soak of every command with its
// boxes accepted (memory and descriptors flat), no key in any box, label or
// report, the settings file owner-only and a loose one refused, and the
// program itself running without core dumps.
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <sodium.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>

#include "console/console_app.h"
#include "console/main_window.h"
#include "console_runtime/guarded_text.h"
#include "console_runtime/settings_file.h"
#include "memory_scan.h"
#include "scramble/results_window.h"
#include "shared/program_state.h"
#include "support/recording_ui_port.h"
#include "support/test_main.h"

using namespace tavrin;
using namespace tavrin::testing;

namespace {

// Every command that leaves the program running, in an order where each
// decrypting command finds the file its encrypting partner wrote.
const char* const kSoakCommands[] = {
    "Command1",  "Command2",  "Command5",  "Command6",  "Command8",  "Command10", "Command9",
    "Command11", "Command13", "Command14", "Command15", "Command16", "Command17", "Command18"};

long StatusField(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
    }
    return -1;
}

int OpenDescriptors() {
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

int Rounds() {
    const int rounds = qEnvironmentVariableIntValue("TAVRIN_SOAK_ROUNDS");
    return rounds > 0 ? rounds : 100;
}

// Settings with known keys and a low work factor, so a soak round is quick.
console_runtime::ProgramSettings MakeSettings(const QString& file) {
    console_runtime::ProgramSettings settings =
        console_runtime::LoadOrCreateSettings(file.toStdString());
    QFile in(file);
    in.open(QIODevice::ReadOnly);
    QByteArray text = in.readAll();
    in.close();
    text.replace("ScryptWorkFactor=" + QByteArray::number(settings.scryptWorkFactor),
                 "ScryptWorkFactor=10");
    QFile out(file);
    out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    out.write(text);
    out.close();
    return console_runtime::LoadOrCreateSettings(file.toStdString());
}

}  // namespace

class ConsoleReliabilityTest : public QObject {
    Q_OBJECT
  private slots:
    // The console runs on the shipped library, whose Shutdown is final for the
    // process: the soak, which ends with it, comes last, and a test that
    // finds the engine shut down says so instead of failing obscurely.
    void init() {
        ResetProgramState();
        const auto engine = CreateEncryptionEngine();
        QVERIFY(engine != nullptr);
        EngineArg none;
        QVERIFY2(engine->DecryptText(none) != ToInt(EngineStatus::ShutDown),
                 "an earlier test shut the engine down");
    }
    void cleanup() {
        SetScramShownObserver({});
        ResetProgramState();
    }
    void failureReportsNameNoKey();
    void settingsAreOwnerOnlyAndLooseOnesRefused();
    void keysLiveOnlyInGuardedMemory();
    void killedConsoleNeverBlocksTheNextStart();
    void killedStartsLeaveNoTemporaryFileForGood();
    void consoleProcessRunsWithoutCoreDumpsAndPrintsNoKey();
    void disablingCoreDumpsTakesEffect();
    void soakEveryCommandStaysFlatAndShowsNoKey();  // ends with Shutdown: last

  private:
    // Fails the test when any captured text holds either key.
    void ExpectNoKey(const QString& text, const char* where) {
        ++scanned_;
        QVERIFY2(!text.contains(textKey_) && !text.contains(binaryKey_), where);
    }
    QString textKey_, binaryKey_;
    long scanned_ = 0;
};

void ConsoleReliabilityTest::soakEveryCommandStaysFlatAndShowsNoKey() {
    QTemporaryDir dir;
    const QString file = dir.path() + "/TavrinSDKTest.ini";
    const auto settings = MakeSettings(file);
    textKey_ = QString::fromStdString(settings.textKey);
    binaryKey_ = QString::fromStdString(settings.binaryKey);
    QCOMPARE(settings.scryptWorkFactor, 10);

    RecordingUiPort ui;
    int scramShown = 0;
    SetScramShownObserver([&](Scram& window) {
        ++scramShown;
        window.reject();
    });
    ConsoleApp console({file.toStdString(), &ui, {}});  // the real engine
    QVERIFY(console.Start());
    MainWindow& window = *console.window();

    const int rounds = Rounds();
    // Measured from a tenth of the way in, once caches and pools have filled.
    const int warmUp = std::min(rounds, std::max(5, rounds / 10));
    long rssStart = 0;
    int fdStart = 0;
    std::size_t boxes = 0;
    QString trace;  // resident memory at every tenth of the soak
    for (int round = 0; round < rounds; ++round) {
        if (round == warmUp) {
            rssStart = StatusField("VmRSS:");
            fdStart = OpenDescriptors();
        }
        if (rounds >= 10 && round % (rounds / 10) == 0) {
            trace += QStringLiteral(" %1").arg(StatusField("VmRSS:"));
        }
        for (const char* command : kSoakCommands) {
            window.Click(QString::fromLatin1(command));
            QVERIFY2(!console.ended(), command);
            ExpectNoKey(window.label1()->text(), "Label1");
            ExpectNoKey(window.label2()->text(), "Label2");
        }
        // Boxes are checked and dropped each round, so the recording itself
        // does not grow with the soak.
        for (const RecordedBox& box : ui.boxes) {
            QVERIFY(box.style != BoxStyle::Critical);
            ExpectNoKey(box.prompt, "a box");
            ExpectNoKey(box.title.value_or(QString()), "a box title");
        }
        boxes += ui.boxes.size();
        ui.boxes.clear();
    }
    const long rssEnd = StatusField("VmRSS:");
    const int fdEnd = OpenDescriptors();

    QCOMPARE(scramShown, rounds);
    // The start-up box, then the four expanded commands' replies each round.
    QCOMPARE(boxes, std::size_t(1 + 4 * rounds));
    qInfo(
        "soak: %d rounds x %d commands, RSS %ld kB -> %ld kB, open descriptors %d -> %d, "
        "%ld texts scanned for keys",
        rounds, int(std::size(kSoakCommands)), rssStart, rssEnd, fdStart, fdEnd, scanned_);
    qInfo("soak: RSS in kB at every tenth:%s", qPrintable(trace));
    QCOMPARE(fdEnd, fdStart);
#if !defined(__SANITIZE_ADDRESS__)
    // Flat: allocator noise only (the sanitizer's quarantine grows by design).
    QVERIFY2(rssEnd - rssStart < 8 * 1024, "resident memory grew");
#endif

    window.Click(QStringLiteral("Command7"));  // Shutdown ends the program
    QVERIFY(console.ended());
    QCOMPARE(console.exitStatus(), 0);
}

void ConsoleReliabilityTest::failureReportsNameNoKey() {
    QTemporaryDir dir;
    const QString file = dir.path() + "/TavrinSDKTest.ini";
    const auto settings = MakeSettings(file);
    textKey_ = QString::fromStdString(settings.textKey);
    binaryKey_ = QString::fromStdString(settings.binaryKey);
    RecordingUiPort ui;
    ConsoleApp console({file.toStdString(), &ui, {}});
    QVERIFY(console.Start());
    console.window()->Click(QStringLiteral("Command1"));
    console.window()->Click(QStringLiteral("Command2"));
    QVERIFY(
        QFile::remove(QDir(QString::fromStdString(settings.driveCDirectory)).filePath("test.txt")));
    console.window()->Click(QStringLiteral("Command15"));  // Encrypt Binary File Expand
    QVERIFY(console.ended());
    QVERIFY(console.exitStatus() != 0);
    QVERIFY(!ui.boxes.empty());
    const RecordedBox& report = ui.boxes.back();
    QCOMPARE(report.style, BoxStyle::Critical);
    QVERIFY2(report.prompt.contains(QStringLiteral("EncryptBinaryFileExpand")),
             qPrintable(report.prompt));
    for (const RecordedBox& box : ui.boxes) ExpectNoKey(box.prompt, "a report");
}

void ConsoleReliabilityTest::settingsAreOwnerOnlyAndLooseOnesRefused() {
    QTemporaryDir dir;
    const QString file = dir.path() + "/config/TavrinSDKTest.ini";
    {
        RecordingUiPort ui;
        ConsoleApp console({file.toStdString(), &ui, {}});
        QVERIFY(console.Start());
    }
    struct stat st {};
    QCOMPARE(stat(file.toLocal8Bit().constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0600u);
    const auto settings = console_runtime::LoadOrCreateSettings(file.toStdString());
    textKey_ = QString::fromStdString(settings.textKey);
    binaryKey_ = QString::fromStdString(settings.binaryKey);

    for (mode_t loose : {0640, 0604, 0644}) {
        ResetProgramState();
        QCOMPARE(chmod(file.toLocal8Bit().constData(), loose), 0);
        RecordingUiPort ui;
        ConsoleApp console({file.toStdString(), &ui, {}});
        QVERIFY(!console.Start());
        QVERIFY(!console.window());
        QCOMPARE(ui.boxes.size(), std::size_t{1});
        QVERIFY2(ui.boxes[0].prompt.startsWith(QStringLiteral("Error 2002: ")),
                 qPrintable(ui.boxes[0].prompt));
        ExpectNoKey(ui.boxes[0].prompt, "the refusal");
        QVERIFY(ZIVOVIDOV1::TextKey.empty() && ZIVOVIDOV1::BinaryKey.empty());
        QVERIFY(console.exitStatus() != 0);
    }
}

// The console holds its keys in guarded memory from the settings file to the
// engine: after start-up and both Inits, every copy of a key anywhere in the
// process lies in locked memory (the console's own and the engine's), none in
// ordinary memory, and after ResetProgramState the console's copies are gone.
// The keys are random and written to the file from a buffer wiped at once.
void ConsoleReliabilityTest::keysLiveOnlyInGuardedMemory() {
    QTemporaryDir dir;
    const std::string file = (dir.path() + "/TavrinSDKTest.ini").toStdString();
    const reliability::MaskedKey text(8), binary(9), canary(12);
    {
        std::string contents;
        contents.reserve(256);  // one buffer: no copy of a key left in a freed one
        contents += "[General]\nTextKey=";
        text.AppendPlain(contents);
        contents += "\nBinaryKey=";
        binary.AppendPlain(contents);
        contents += "\nScryptWorkFactor=10\n";
        const int fd = ::open(file.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, contents.data(), contents.size()), ssize_t(contents.size()));
        ::close(fd);
        sodium_memzero(contents.data(), contents.capacity());
    }
    std::string plainCanary;
    canary.AppendPlain(plainCanary);  // shows the scan sees ordinary memory

    RecordingUiPort ui;
    ConsoleApp console({file, &ui, {}});
    QVERIFY(console.Start());
    console.window()->Click(QStringLiteral("Command1"));  // Text Init
    console.window()->Click(QStringLiteral("Command2"));  // Binary Init
    QVERIFY(!console.ended());
    for (const reliability::MaskedKey* key : {&text, &binary}) {
        const reliability::ScanResult scan = reliability::ScanMemory(*key, canary);
        QVERIFY(scan.canaryFound);
        qInfo("%zu-digit key: %zu copies in %llu MiB, %zu of them in ordinary memory",
              key->masked.size(), scan.hits.size(),
              static_cast<unsigned long long>(scan.bytesScanned >> 20), scan.Unlocked());
        QVERIFY(!scan.hits.empty());
        QCOMPARE(scan.Unlocked(), std::size_t{0});
    }
    const std::size_t utf16Before = reliability::ScanMemory(text, canary).Count(true);
    ResetProgramState();
    QCOMPARE(reliability::ScanMemory(text, canary).Count(true), utf16Before - 1);
    plainCanary.clear();
}

void ConsoleReliabilityTest::consoleProcessRunsWithoutCoreDumpsAndPrintsNoKey() {
    QTemporaryDir home;
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", home.path() + "/config");
    env.insert("XDG_DATA_HOME", home.path() + "/data");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(TAVRIN_CONSOLE_EXE), {});
    QVERIFY(program.waitForStarted());
    const QString settingsFile = home.path() + "/config/TavrinSDKTest/TavrinSDKTest.ini";
    const QString sample = home.path() + "/data/TavrinSDKTest/drive_c/test.txt";
    // Start-up ends in the start-up box, waiting for a click: by then the
    // settings and c:\test.txt exist.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(sample), 20000);

    QFile limits(QStringLiteral("/proc/%1/limits").arg(program.processId()));
    QVERIFY(limits.open(QIODevice::ReadOnly));
    const QString text = QString::fromLatin1(limits.readAll());
    const auto line = text.split('\n').filter(QStringLiteral("Max core file size"));
    QCOMPARE(line.size(), 1);
    QCOMPARE(line[0].simplified(), QStringLiteral("Max core file size 0 0 bytes"));

    struct stat st {};
    QCOMPARE(stat(settingsFile.toLocal8Bit().constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0600u);
    const auto settings = console_runtime::LoadOrCreateSettings(settingsFile.toStdString());
    textKey_ = QString::fromStdString(settings.textKey);
    binaryKey_ = QString::fromStdString(settings.binaryKey);

    program.kill();
    QVERIFY(program.waitForFinished());
    ExpectNoKey(QString::fromLocal8Bit(program.readAllStandardOutput()), "standard output");
    ExpectNoKey(QString::fromLocal8Bit(program.readAllStandardError()), "standard error");
}

// The one-console lock goes with the process: after the real program is
// killed with SIGKILL while it holds drive C:, the next start gets as far as
// writing c:\test.txt.
void ConsoleReliabilityTest::killedConsoleNeverBlocksTheNextStart() {
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", home.path() + "/config");
    env.insert("XDG_DATA_HOME", home.path() + "/data");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    const QString sample = home.path() + "/data/TavrinSDKTest/drive_c/test.txt";
    for (int start = 0; start < 3; ++start) {
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(TAVRIN_CONSOLE_EXE), {});
        QVERIFY(program.waitForStarted());
        // Start-up ends in the start-up box, waiting for a click: by then the
        // lock is held and c:\test.txt written.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(sample), 20000);
        program.kill();
        QVERIFY(program.waitForFinished());
        QVERIFY(QFile::remove(sample));
    }
}

// The real program killed with SIGKILL at random moments of its start, around
// the writing of c:\test.txt: the file is never seen partial, and no temporary
// file outlives the next start. The file being written has no name, so only a
// kill in the instant between naming it and renaming it over c:\test.txt can
// leave one, and each start deletes those (under the drive lock) before it
// writes anything; a stale one from before the kills goes the same way.
void ConsoleReliabilityTest::killedStartsLeaveNoTemporaryFileForGood() {
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", home.path() + "/config");
    env.insert("XDG_DATA_HOME", home.path() + "/data");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    const QString drive = home.path() + "/data/TavrinSDKTest/drive_c";
    const QString sample = drive + "/test.txt";
    const auto temporaries = [&] {
        return QDir(drive).entryList({".tavrin-tmp-*"}, QDir::Files | QDir::Hidden | QDir::System);
    };
    // Runs one start; with a delay, kills it then, else once c:\test.txt is
    // written. Returns how long that took, or -1 when the program did not
    // start or never wrote the file.
    const auto start = [&](std::optional<int> killAfterMs) {
        QProcess program;
        program.setProcessEnvironment(env);
        QElapsedTimer clock;
        clock.start();
        program.start(QStringLiteral(TAVRIN_CONSOLE_EXE), {});
        if (!program.waitForStarted()) return -1;
        bool written = true;
        if (killAfterMs) {
            QTest::qWait(*killAfterMs);
        } else {
            written = QTest::qWaitFor([&] { return QFile::exists(sample); }, 20000);
        }
        const int took = written ? static_cast<int>(clock.elapsed()) : -1;
        program.kill();
        program.waitForFinished();
        return took;
    };

    const int startMs = start(std::nullopt);
    QVERIFY(startMs > 0);
    QVERIFY(QFile::remove(sample));
    QFile stale(drive + "/.tavrin-tmp-test.txt-0123456789abcdef");
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.write("left by an earlier kill\r\n");
    stale.close();

    std::mt19937 random(20261219);
    std::uniform_int_distribution<int> delay(0, startMs + startMs / 2);
    int leftBehind = 0;
    for (int kill = 0; kill < 20; ++kill) {
        QVERIFY(start(delay(random)) >= 0);
        const qint64 size = QFileInfo(sample).exists() ? QFileInfo(sample).size() : 68;
        QCOMPARE(size, qint64{68});  // absent, or whole
        leftBehind += temporaries().size();
    }
    qInfo("%d temporary files seen after 20 kills (a stale one planted before them)", leftBehind);

    QFile::remove(sample);
    QVERIFY(start(std::nullopt) > 0);
    QCOMPARE(temporaries(), QStringList{});
}

void ConsoleReliabilityTest::disablingCoreDumpsTakesEffect() {
    // In a child, so this test process keeps its own settings.
    const pid_t pid = fork();
    if (pid == 0) {
        const bool reported = DisableCoreDumps();
        rlimit core{};
        getrlimit(RLIMIT_CORE, &core);
        const bool ok = reported && core.rlim_cur == 0 && core.rlim_max == 0 &&
                        prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0;
        _exit(ok ? 0 : 1);
    }
    int status = -1;
    QCOMPARE(waitpid(pid, &status, 0), pid);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
}

TAVRIN_CONSOLE_TEST_MAIN(ConsoleReliabilityTest)
#include "console_reliability_test.moc"
