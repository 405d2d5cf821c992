// What Orca itself says about the console: Orca runs on this test's private
// accessibility bus with its debug output on, the test presses the buttons
// from the keyboard (xdotool, through the X server) as a blind user would,
// and waits for each utterance Orca logs ("SPEECH OUTPUT: '...'"). Runs on an
// accessibility bus (run_with_atspi.sh); scripts/install-deps installs Orca.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <memory>

#include "support/console_fixture.h"
#include "support/test_main.h"

using namespace tavrin;
using namespace tavrin::testing;

namespace {

// Generous bounds for a loaded machine; each wait ends as soon as Orca has
// said what is waited for.
constexpr int kOrcaStartMs = 60000;
constexpr int kUtteranceMs = 30000;
constexpr int kOrcaEndMs = 15000;
// After the last utterance: how long nothing more about a focus may be said.
constexpr int kQuietMs = 2000;

// A file descriptor closed when it goes out of scope.
struct Descriptor {
    int fd = -1;
    explicit Descriptor(int fd) : fd(fd) {}
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
};

// Orca's debug output as it is written. Orca buffers a debug file until it
// ends but writes a terminal line by line, so it is given the far end of a
// pseudo-terminal, read here from the event loop as each line comes.
class LiveLog : public QObject {
  public:
    LiveLog() : master_(::posix_openpt(O_RDWR | O_NOCTTY)) {
        if (master_.fd < 0 || ::grantpt(master_.fd) != 0 || ::unlockpt(master_.fd) != 0) return;
        path_ = QString::fromLocal8Bit(::ptsname(master_.fd));
        // Held open here so the terminal stays up between Orca's writes; raw,
        // so lines come as written.
        slave_ = std::make_unique<Descriptor>(::open(::ptsname(master_.fd), O_RDWR | O_NOCTTY));
        termios mode{};
        if (slave_->fd < 0 || ::tcgetattr(slave_->fd, &mode) != 0) return;
        ::cfmakeraw(&mode);
        ::tcsetattr(slave_->fd, TCSANOW, &mode);
        ::fcntl(master_.fd, F_SETFL, ::fcntl(master_.fd, F_GETFL) | O_NONBLOCK);
        notifier_ = std::make_unique<QSocketNotifier>(master_.fd, QSocketNotifier::Read);
        connect(notifier_.get(), &QSocketNotifier::activated, this, &LiveLog::ReadAvailable);
    }

    bool ready() const { return notifier_ != nullptr; }
    QString path() const { return path_; }
    // What Orca has said so far, in order.
    const QStringList& said() const { return said_; }

  private:
    void ReadAvailable() {
        char chunk[4096];
        ssize_t got = 0;
        while ((got = ::read(master_.fd, chunk, sizeof chunk)) > 0) pending_.append(chunk, got);
        static const QRegularExpression spoken(QStringLiteral("SPEECH OUTPUT: '(.*)' ?\\{.*\\}"));
        qsizetype end = 0;
        while ((end = pending_.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending_.left(end));
            pending_.remove(0, end + 1);
            const QRegularExpressionMatch match = spoken.match(line);
            if (match.hasMatch()) said_ << match.captured(1).trimmed();
        }
    }

    Descriptor master_;
    std::unique_ptr<Descriptor> slave_;
    std::unique_ptr<QSocketNotifier> notifier_;
    QString path_;
    QByteArray pending_;
    QStringList said_;
};

// Orca with fresh settings in a scratch home, its debug output on `log`, and
// no speech server: Orca finds no Speech Dispatcher client library (its
// Python module is shadowed by one that fails to import), so it spawns no
// speech-dispatcher and no synthesizer, and what it would say goes to its
// debug output alone. A desktop's speech-dispatcher, with or without a sound
// device, is never reached.
class Orca {
  public:
    Orca(const QString& program, const LiveLog& log) {
        const QString noSpeech = home_.filePath(QStringLiteral("no-speech-server"));
        QDir().mkpath(noSpeech);
        QFile shadow(noSpeech + QStringLiteral("/speechd.py"));
        if (shadow.open(QIODevice::WriteOnly)) {
            shadow.write("raise ImportError('no speech server in this test')\n");
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home_.path());
        environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
        environment.insert(QStringLiteral("PYTHONPATH"), noSpeech);
        environment.remove(QStringLiteral("SPEECHD_ADDRESS"));
        process_.setProcessEnvironment(environment);
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(program,
                       {QStringLiteral("--user-prefs"), home_.filePath(QStringLiteral("orca")),
                        QStringLiteral("--debug-file"), log.path()});
        process_.waitForStarted();
    }
    ~Orca() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(kOrcaEndMs)) {
            process_.kill();
            process_.waitForFinished(kOrcaEndMs);
        }
    }
    Orca(const Orca&) = delete;
    Orca& operator=(const Orca&) = delete;

    bool running() const { return process_.state() == QProcess::Running; }
    // Why Orca is not running, with what it printed.
    QString whyEnded() {
        if (running()) return {};
        printed_ += process_.readAll();
        return QStringLiteral("Orca ended (exit status %1) and printed:\n%2")
            .arg(process_.exitCode())
            .arg(QString::fromLocal8Bit(printed_));
    }

  private:
    QTemporaryDir home_;
    QProcess process_;
    QByteArray printed_;
};

// The processes of another Orca of this user: Orca starts only once a user.
QString OtherOrcasOfThisUser() {
    QProcess pgrep;
    pgrep.start(QStringLiteral("pgrep"), {QStringLiteral("-u"), QString::number(::getuid()),
                                          QStringLiteral("-x"), QStringLiteral("orca")});
    pgrep.waitForFinished();
    return QString::fromLocal8Bit(pgrep.readAllStandardOutput()).simplified();
}

}  // namespace

class OrcaSpeechTest : public QObject {
    Q_OBJECT
  private slots:
    void resultsAreHeardWhileTheFocusStaysOnTheButton();
};

// Text Init, Tab, Tab, Text Enc, three Tabs, Encrypt Text File (which empties
// the labels): after each command Orca announces its end and the labels it
// changed while the focus stays on the button, which Orca reads only when
// Tab moves it.
void OrcaSpeechTest::resultsAreHeardWhileTheFocusStaysOnTheButton() {
    const QString orcaProgram = QStandardPaths::findExecutable(QStringLiteral("orca"));
    if (orcaProgram.isEmpty()) QSKIP("Orca is not installed (scripts/install-deps installs it)");
    QVERIFY2(QGuiApplication::platformName() == u"xcb", "Orca needs an X display");
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    QVERIFY2(!xdotool.isEmpty(), "needs xdotool (scripts/install-deps installs it)");
    QVERIFY2(QTest::qWaitFor([] { return QAccessible::isActive(); }, 5000),
             "no accessibility bridge: run on an accessibility bus (run_with_atspi.sh)");
    const QString otherOrcas = OtherOrcasOfThisUser();
    if (!otherOrcas.isEmpty()) {
        QSKIP(qPrintable(QStringLiteral("another Orca of this user is running (process %1), and "
                                        "Orca starts only once a user")
                             .arg(otherOrcas)));
    }

    ConsoleFixture f;
    f.engine.behaviour["EncryptText"].reply = u"TV1:sealed";
    f.engine.behaviour["DecryptText"].reply = u"This is a test for all to see and hear.";
    MainWindow& w = *f.window;

    LiveLog log;
    QVERIFY2(log.ready(), "no pseudo-terminal for Orca's debug output");
    Orca orca(orcaProgram, log);
    // Waits until Orca has said `utterance` after everything waited for before.
    qsizetype heardUpTo = 0;
    const auto hear = [&](const QString& utterance, int withinMs) {
        const bool heard = QTest::qWaitFor(
            [&] { return !orca.running() || log.said().indexOf(utterance, heardUpTo) >= 0; },
            withinMs);
        const qsizetype at = log.said().indexOf(utterance, heardUpTo);
        if (heard && at >= 0) heardUpTo = at + 1;
        return heard && at >= 0;
    };
    const auto saidSoFar = [&] {
        return (QStringLiteral("Orca said:\n") + log.said().join(u'\n') + u'\n' + orca.whyEnded())
            .toLocal8Bit();
    };
    QVERIFY2(hear(QStringLiteral("Screen reader on."), kOrcaStartMs), saidSoFar().constData());

    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QVERIFY2(hear(QStringLiteral("Text Init push button."), kUtteranceMs), saidSoFar().constData());
    // Keys as the user types them. The event loop keeps running meanwhile:
    // Orca asks this program about each key and each change it presents.
    const auto type = [&](const char* key) {
        QProcess typist;
        typist.start(xdotool, {QStringLiteral("key"), QLatin1String(key)});
        QVERIFY(
            QTest::qWaitFor([&] { return typist.state() == QProcess::NotRunning; }, kUtteranceMs));
    };

    type("space");  // "Text Init"
    QVERIFY2(hear(QStringLiteral("notification Text Init finished."), kUtteranceMs),
             saidSoFar().constData());
    type("Tab");
    type("Tab");
    QVERIFY2(hear(QStringLiteral("Text Enc push button."), kUtteranceMs), saidSoFar().constData());
    type("space");
    QVERIFY2(hear(QStringLiteral("notification Text Enc finished. Result of the encryption: "
                                 "TV1:sealed. Result of the decryption: This is a test for all "
                                 "to see and hear."),
                  kUtteranceMs),
             saidSoFar().constData());
    for (int i = 0; i < 3; ++i) type("Tab");
    QVERIFY2(hear(QStringLiteral("Encrypt Text File push button."), kUtteranceMs),
             saidSoFar().constData());
    type("space");
    QVERIFY2(hear(QStringLiteral("notification Encrypt Text File finished. Result of "
                                 "the encryption cleared. Result of the decryption cleared."),
                  kUtteranceMs),
             saidSoFar().constData());

    // The focus stayed on the button: nothing more tells of a new focus.
    QTest::qWait(kQuietMs);
    QCOMPARE(QApplication::focusWidget(), w.button(QStringLiteral("Command8")));
    for (qsizetype i = heardUpTo; i < log.said().size(); ++i) {
        QVERIFY2(!log.said()[i].contains(QStringLiteral("push button")) &&
                     !log.said()[i].contains(QStringLiteral("label")),
                 saidSoFar().constData());
    }
    QCOMPARE(f.engine.operations(), (std::vector<std::string>{"TextInit", "EncryptText",
                                                              "DecryptText", "EncryptTextFile"}));
    w.hide();
}

TAVRIN_CONSOLE_TEST_MAIN(OrcaSpeechTest)
#include "orca_speech_test.moc"
