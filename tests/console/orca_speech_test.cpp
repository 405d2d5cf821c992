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
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

#include "console/qt_ui_port.h"
#include "shared/program_state.h"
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

// Ends a program this test started: asked to end, then killed if it does not.
void EndProcess(QProcess& process) {
    if (process.state() == QProcess::NotRunning) return;
    process.terminate();
    if (!process.waitForFinished(kOrcaEndMs)) {
        process.kill();
        process.waitForFinished(kOrcaEndMs);
    }
}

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
    ~Orca() { EndProcess(process_); }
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

// What a case needs: Orca, xdotool, an X display and an active bridge.
struct OrcaNeeds {
    QString orca, xdotool;
    QString skip;     // why the case cannot run here
    QString missing;  // what the test's own set-up lacks
};

OrcaNeeds FindOrcaNeeds() {
    OrcaNeeds needs;
    needs.orca = QStandardPaths::findExecutable(QStringLiteral("orca"));
    needs.xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (needs.orca.isEmpty()) {
        needs.skip = QStringLiteral("Orca is not installed (scripts/install-deps installs it)");
    } else if (QGuiApplication::platformName() != u"xcb") {
        needs.missing = QStringLiteral("Orca needs an X display");
    } else if (needs.xdotool.isEmpty()) {
        needs.missing = QStringLiteral("needs xdotool (scripts/install-deps installs it)");
    } else if (!QTest::qWaitFor([] { return QAccessible::isActive(); }, 5000)) {
        needs.missing = QStringLiteral(
            "no accessibility bridge: run on an accessibility bus (run_with_atspi.sh)");
    } else if (const QString others = OtherOrcasOfThisUser(); !others.isEmpty()) {
        needs.skip = QStringLiteral(
                         "another Orca of this user is running (process %1), and Orca "
                         "starts only once a user")
                         .arg(others);
    }
    return needs;
}

// Orca started for one case, with what it says heard in order, and keys typed
// through the X server as the user types them. The event loop keeps running
// while a key is typed: Orca asks the program about each key and each change
// it presents.
class OrcaSession {
  public:
    explicit OrcaSession(const OrcaNeeds& needs) : xdotool_(needs.xdotool) {
        if (log_.ready()) orca_ = std::make_unique<Orca>(needs.orca, log_);
    }

    bool ready() const { return log_.ready() && orca_ != nullptr; }

    // Waits until Orca has started and is ready to speak.
    bool started() { return ready() && hear(QStringLiteral("Screen reader on."), kOrcaStartMs); }

    // Shows `window` active with the focus on `focus`, and waits until Orca
    // has read it as `heard`.
    bool showWithFocus(QWidget& window, QWidget& focus, const QString& heard) {
        window.show();
        window.activateWindow();
        if (!QTest::qWaitForWindowActive(&window)) return false;
        focus.setFocus();
        return hear(heard);
    }

    // Waits until Orca has said `utterance` after everything heard before.
    bool hear(const QString& utterance, int withinMs = kUtteranceMs) {
        const bool heard = QTest::qWaitFor(
            [&] { return !orca_->running() || log_.said().indexOf(utterance, heardUpTo_) >= 0; },
            withinMs);
        const qsizetype at = log_.said().indexOf(utterance, heardUpTo_);
        if (heard && at >= 0) heardUpTo_ = at + 1;
        return heard && at >= 0;
    }

    // Waits until Orca has said something that starts with `start` after
    // everything heard before; returns it, or nothing.
    QString hearStartingWith(const QString& start, int withinMs = kUtteranceMs) {
        qsizetype at = -1;
        const auto find = [&] {
            const QStringList& said = log_.said();
            for (qsizetype i = heardUpTo_; i < said.size(); ++i) {
                if (said[i].startsWith(start)) return at = i, true;
            }
            return false;
        };
        if (!QTest::qWaitFor([&] { return !orca_->running() || find(); }, withinMs) || at < 0) {
            return {};
        }
        heardUpTo_ = at + 1;
        return log_.said()[at];
    }

    // Whether Orca has said `utterance` after everything heard before, now,
    // without waiting (for steps that run inside the console's own loops).
    bool heardNow(const QString& utterance) {
        const qsizetype at = log_.said().indexOf(utterance, heardUpTo_);
        if (at >= 0) heardUpTo_ = at + 1;
        return at >= 0;
    }

    // Everything said after what has been heard so far, waited for `ms`.
    QStringList saidAfterHeard(int ms) {
        QTest::qWait(ms);
        return log_.said().mid(heardUpTo_);
    }

    // How many utterances in all have started with `start`.
    qsizetype timesSaid(const QString& start) const {
        const QStringList& said = log_.said();
        return std::count_if(said.begin(), said.end(),
                             [&](const QString& utterance) { return utterance.startsWith(start); });
    }

    // The last utterances, for a failure's message (which is cut at a length).
    QByteArray saidSoFar() {
        const QStringList& said = log_.said();
        QStringList last = said.mid(std::max<qsizetype>(0, said.size() - 12));
        for (QString& utterance : last) {
            if (utterance.size() > 160)
                utterance = utterance.left(120) + u'…' + utterance.right(40);
        }
        return (QStringLiteral("Orca said, last:\n") + last.join(u'\n') + u'\n' +
                (orca_ ? orca_->whyEnded() : QString()))
            .toLocal8Bit();
    }

    // Types one key ("space", "KP_Enter") and waits until it is typed.
    bool type(const char* key) {
        QProcess typist;
        typist.start(xdotool_, {QStringLiteral("key"), QLatin1String(key)});
        return QTest::qWaitFor([&] { return typist.state() == QProcess::NotRunning; },
                               kUtteranceMs);
    }

    // Gives the X input focus to the window of `title`, as a window manager
    // does when a box over it closes; the virtual display runs none.
    bool focusWindow(const QString& title) {
        QProcess xdotool;
        xdotool.start(xdotool_, {QStringLiteral("search"), QStringLiteral("--name"),
                                 u'^' + title + u'$', QStringLiteral("windowfocus")});
        return QTest::qWaitFor([&] { return xdotool.state() == QProcess::NotRunning; },
                               kUtteranceMs) &&
               xdotool.exitCode() == 0;
    }

    // The same without running the event loop, for steps that run inside it.
    bool typeNow(const char* key) {
        QProcess typist;
        typist.start(xdotool_, {QStringLiteral("key"), QLatin1String(key)});
        return typist.waitForFinished(kUtteranceMs) && typist.exitCode() == 0;
    }

  private:
    QString xdotool_;
    LiveLog log_;
    std::unique_ptr<Orca> orca_;
    qsizetype heardUpTo_ = 0;
};

// Steps of a case that run while the console is inside a command: the
// command's event loops run within the test's own waits, so each step is
// taken from a timer of this thread once its condition holds, in order.
class Steps : public QObject {
  public:
    Steps() {
        connect(&timer_, &QTimer::timeout, this, &Steps::Advance);
        timer_.start(10);
    }
    void add(std::function<bool()> ready, std::function<void()> act) {
        steps_.push_back({std::move(ready), std::move(act)});
    }
    bool done() const { return next_ == steps_.size(); }
    // Which step waits (from 0), for a failure's message.
    QByteArray waiting() const { return QByteArray::number(static_cast<qulonglong>(next_)); }

  private:
    void Advance() {
        if (inStep_ || done() || !steps_[next_].ready()) return;
        inStep_ = true;
        steps_[next_++].act();
        inStep_ = false;
    }
    struct Step {
        std::function<bool()> ready;
        std::function<void()> act;
    };
    std::vector<Step> steps_;
    std::size_t next_ = 0;
    bool inStep_ = false;
    QTimer timer_;
};

// The second key of a pair typed half a second after the first, as a user
// who presses a command and then asks where the focus is.
constexpr int kSecondKeyAfterMs = 500;

// An engine operation of the fixture that runs until the test lets it end,
// so a case acts while it runs however loaded the machine is.
struct HeldOperation {
    std::atomic<bool> running = false;
    std::atomic<bool> mayEnd = false;
    void install(ConsoleFixture& f, const char* operation) {
        f.engine.behaviour[operation].action = [this](EngineArg&) {
            running = true;
            for (int i = 0; i < 6000 && !mayEnd; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            running = false;
        };
    }
};

// Types with `type` half a second after the held operation began (Space
// started it).
void TypeHalfASecondIntoTheCall(Steps& steps, HeldOperation& call, std::function<void()> type) {
    auto sinceTheCallBegan = std::make_shared<QElapsedTimer>();
    steps.add([&call] { return call.running.load(); },
              [sinceTheCallBegan] { sinceTheCallBegan->start(); });
    steps.add([sinceTheCallBegan] { return sinceTheCallBegan->elapsed() >= kSecondKeyAfterMs; },
              std::move(type));
}

// The real program, with its own settings (scrypt work factor 20, so that a
// file command works for seconds) and drive C: in a scratch folder.
class RealConsole {
  public:
    RealConsole() {
        const QString config = scratch_.filePath(QStringLiteral("config/TavrinSDKTest"));
        QDir().mkpath(config);
        QFile::setPermissions(
            scratch_.filePath(QStringLiteral("config")),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QFile::setPermissions(
            config, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QFile settings(config + QStringLiteral("/TavrinSDKTest.ini"));
        if (!settings.open(QIODevice::WriteOnly)) return;
        settings.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        settings.write("[General]\nTextKey=" + Digits(8) + "\nBinaryKey=" + Digits(9) +
                       "\nScryptWorkFactor=20\n");
        settings.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), scratch_.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                           scratch_.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"),
                           scratch_.filePath(QStringLiteral("data")));
        process_.setProcessEnvironment(environment);
        process_.setProcessChannelMode(QProcess::ForwardedChannels);
        process_.start(QStringLiteral(TAVRIN_CONSOLE_PROGRAM), QStringList());
        process_.waitForStarted();
    }
    ~RealConsole() { EndProcess(process_); }
    RealConsole(const RealConsole&) = delete;
    RealConsole& operator=(const RealConsole&) = delete;

    bool running() const { return process_.state() == QProcess::Running; }

  private:
    // Random decimal digits: each run's own keys.
    static QByteArray Digits(int count) {
        QByteArray digits;
        for (int i = 0; i < count; ++i) {
            digits += static_cast<char>('0' + QRandomGenerator::global()->bounded(10));
        }
        return digits;
    }

    QTemporaryDir scratch_;
    QProcess process_;
};

}  // namespace

class OrcaSpeechTest : public QObject {
    Q_OBJECT
  private slots:
    void resultsAreHeardWhileTheFocusStaysOnTheButton();
    void keysTypedDuringACallReachOrcaAndTheConsoleTakesItsShareLate();
    void aBoxAnsweredByAKeyTypedAheadIsHeard_data();
    void aBoxAnsweredByAKeyTypedAheadIsHeard();
    void theRealConsoleWithTheRealEngine();
};

// Text Init, Tab, Tab, Text Enc twice, three Tabs, Encrypt Text File (which
// empties the labels): after each command Orca announces its end and what it
// showed, changed or not, while the focus stays on the button, which Orca
// reads only when Tab moves it.
void OrcaSpeechTest::resultsAreHeardWhileTheFocusStaysOnTheButton() {
    const OrcaNeeds needs = FindOrcaNeeds();
    if (!needs.skip.isEmpty()) QSKIP(qPrintable(needs.skip));
    QVERIFY2(needs.missing.isEmpty(), qPrintable(needs.missing));

    ConsoleFixture f;
    f.engine.behaviour["EncryptText"].reply = u"TV1:sealed";
    f.engine.behaviour["DecryptText"].reply = u"This is a test for all to see and hear.";
    MainWindow& w = *f.window;

    OrcaSession orca(needs);
    QVERIFY2(orca.started(), orca.saidSoFar());
    QVERIFY2(orca.showWithFocus(w, *w.button(QStringLiteral("Command1")),
                                QStringLiteral("Text Init push button.")),
             orca.saidSoFar());

    QVERIFY(orca.type("space"));  // "Text Init"
    QVERIFY2(orca.hear(QStringLiteral("notification Text Init finished.")), orca.saidSoFar());
    QVERIFY(orca.type("Tab"));
    QVERIFY(orca.type("Tab"));
    QVERIFY2(orca.hear(QStringLiteral("Text Enc push button.")), orca.saidSoFar());
    const QString textEnc = QStringLiteral(
        "notification Text Enc finished. 39 characters encrypted into 10 and decrypted back to "
        "the same text. Result of the encryption: TV1:sealed. Result of the decryption: This is "
        "a test for all to see and hear.");
    // The second time the labels' texts stay the same, and are heard all the same.
    for (int press = 0; press < 2; ++press) {
        QVERIFY(orca.type("space"));
        QVERIFY2(orca.hear(textEnc), orca.saidSoFar());
    }
    for (int i = 0; i < 3; ++i) QVERIFY(orca.type("Tab"));
    QVERIFY2(orca.hear(QStringLiteral("Encrypt Text File push button.")), orca.saidSoFar());
    QVERIFY(orca.type("space"));
    QVERIFY2(orca.hear(QStringLiteral("notification Encrypt Text File finished. Result of "
                                      "the encryption cleared. Result of the decryption cleared.")),
             orca.saidSoFar());

    // The focus stayed on the button: nothing more tells of a new focus.
    const QStringList after = orca.saidAfterHeard(kQuietMs);
    QCOMPARE(QApplication::focusWidget(), w.button(QStringLiteral("Command8")));
    for (const QString& said : after) {
        QVERIFY2(!said.contains(QStringLiteral("push button")) &&
                     !said.contains(QStringLiteral("label")),
                 orca.saidSoFar());
    }
    QCOMPARE(f.engine.operations(),
             (std::vector<std::string>{"TextInit", "EncryptText", "DecryptText", "EncryptText",
                                       "DecryptText", "EncryptTextFile"}));
    w.hide();
}

// Space on "Encrypt Text File", whose call runs until the test lets it end;
// half a second later the keypad's Enter, Orca's "Where Am I", then Tab.
// Orca performs "Where Am I" while the call runs and echoes Tab; it tells
// that the command works; the command runs once; once it has ended, Tab
// moves the focus on, late and in order.
void OrcaSpeechTest::keysTypedDuringACallReachOrcaAndTheConsoleTakesItsShareLate() {
    const OrcaNeeds needs = FindOrcaNeeds();
    if (!needs.skip.isEmpty()) QSKIP(qPrintable(needs.skip));
    QVERIFY2(needs.missing.isEmpty(), qPrintable(needs.missing));

    ConsoleFixture f;
    ZIVOVIDOV1::TextReady = 1;
    HeldOperation call;
    call.install(f, "EncryptTextFile");
    MainWindow& w = *f.window;
    OrcaSession orca(needs);
    QVERIFY2(orca.started(), orca.saidSoFar());
    QVERIFY2(orca.showWithFocus(w, *w.button(QStringLiteral("Command8")),
                                QStringLiteral("Encrypt Text File push button.")),
             orca.saidSoFar());

    QWidget* focusDuringTheCall = nullptr;
    Steps steps;
    TypeHalfASecondIntoTheCall(steps, call, [&] { orca.typeNow("KP_Enter"); });
    // "Where Am I": Orca reads the focus again, the button.
    steps.add([&] { return orca.heardNow(QStringLiteral("Encrypt Text File push button.")); },
              [&] { orca.typeNow("Tab"); });
    steps.add([&] { return orca.heardNow(QStringLiteral("tab")); }, [] {});
    steps.add(
        [&] {
            return orca.heardNow(
                QStringLiteral("notification Encrypt Text File working, please wait."));
        },
        [&] {
            focusDuringTheCall = QApplication::focusWidget();
            call.mayEnd = true;
        });
    QVERIFY(orca.type("space"));
    QVERIFY2(QTest::qWaitFor([&] { return steps.done(); }, kOrcaStartMs),
             "waiting at step " + steps.waiting() + "\n" + orca.saidSoFar());
    QCOMPARE(focusDuringTheCall, w.button(QStringLiteral("Command8")));

    QVERIFY2(orca.hear(QStringLiteral("notification Encrypt Text File finished.")),
             orca.saidSoFar());
    QVERIFY2(orca.hear(QStringLiteral("Encrypt Binary File push button.")), orca.saidSoFar());
    orca.saidAfterHeard(kQuietMs);
    QCOMPARE(orca.timesSaid(QStringLiteral("notification Encrypt Text File finished.")), 1);
    QCOMPARE(f.engine.operations(), std::vector<std::string>{"EncryptTextFile"});
    QCOMPARE(QApplication::focusWidget(), w.button(QStringLiteral("Command9")));
    w.hide();
}

void OrcaSpeechTest::aBoxAnsweredByAKeyTypedAheadIsHeard_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("heardOnIt");
    QTest::addColumn<QString>("operation");  // the call that runs until the keys are typed
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("heard");
    QTest::newRow("the reply of Encrypt Text Expanded")
        << "Command13"
        << "Encrypt Text Expanded push button."
        << "EncryptTextExpanded" << QStringList{"Return"}
        << "notification Encrypted c:\\test.txt into c:\\test.exp.";
    // Tab to "Encrypt Binary File" (the binary side unkeyed), Return presses
    // it, and the second Return closes its refusal.
    QTest::newRow("the refusal of Encrypt Binary File")
        << "Command8"
        << "Encrypt Text File push button."
        << "EncryptTextFile" << QStringList{"Tab", "Return", "Return"}
        << "notification Not Yet. You must first do a Binary Init.";
}

// Space on a button whose call runs until the test lets it end, and half a
// second later, while it still runs, the keys that open a box after the call
// and answer it at once: Orca says the box's text all the same.
void OrcaSpeechTest::aBoxAnsweredByAKeyTypedAheadIsHeard() {
    QFETCH(QString, button);
    QFETCH(QString, heardOnIt);
    QFETCH(QString, operation);
    QFETCH(QStringList, keys);
    QFETCH(QString, heard);
    const OrcaNeeds needs = FindOrcaNeeds();
    if (!needs.skip.isEmpty()) QSKIP(qPrintable(needs.skip));
    QVERIFY2(needs.missing.isEmpty(), qPrintable(needs.missing));

    ConsoleFixture f;
    ZIVOVIDOV1::TextReady = 1;
    f.engine.behaviour["EncryptTextExpanded"].reply = u"Encrypted c:\\test.txt into c:\\test.exp";
    HeldOperation call;
    const std::string held = operation.toStdString();
    call.install(f, held.c_str());
    f.ui.onBox = [](const RecordedBox& recorded) {
        QtUiPort().ShowMessageBox(recorded.prompt, recorded.style, recorded.title);
    };
    MainWindow& w = *f.window;
    OrcaSession orca(needs);
    QVERIFY2(orca.started(), orca.saidSoFar());
    QVERIFY2(orca.showWithFocus(w, *w.button(button), heardOnIt), orca.saidSoFar());

    Steps steps;
    TypeHalfASecondIntoTheCall(steps, call, [&] {
        for (const QString& key : keys) orca.typeNow(qPrintable(key));
        call.mayEnd = true;
    });
    steps.add(
        [&] { return f.ui.boxes.size() == 1 && QApplication::activeModalWidget() == nullptr; },
        [] {});
    QVERIFY(orca.type("space"));
    QVERIFY2(QTest::qWaitFor([&] { return steps.done(); }, kOrcaStartMs),
             "waiting at step " + steps.waiting() + "\n" + orca.saidSoFar());
    QVERIFY2(orca.hear(heard), orca.saidSoFar());
    QCOMPARE(f.ui.boxes.size(), std::size_t{1});
    QCOMPARE(f.engine.operations(), std::vector<std::string>{held});
    w.hide();
}

// Whether a spoken run of bytes ("72 bytes: 0 1, A.A, 7 8.") spells each
// byte as two hexadecimal digits a synthesizer reads one by one.
bool SpeltAsHexDigits(const QString& run) {
    static const QRegularExpression byte(
        QStringLiteral("^(?:[0-9B-F] [0-9A-F]|A[0-9]|A\\.[A-F])$"));
    const QStringList bytes = run.split(QStringLiteral(", "));
    return std::all_of(bytes.begin(), bytes.end(),
                       [](const QString& b) { return byte.match(b).hasMatch(); });
}

// The program itself with the real engine at work factor 20: the start-up
// box; Text Init and Text Enc twice with real tokens; Binary Init and Binary
// Enc with its bytes spelt; Encrypt Text File with the keypad's Enter half a
// second after Space; Encrypt Text Expanded with Return half a second after
// Space, which closes its reply box at once.
void OrcaSpeechTest::theRealConsoleWithTheRealEngine() {
    const OrcaNeeds needs = FindOrcaNeeds();
    if (!needs.skip.isEmpty()) QSKIP(qPrintable(needs.skip));
    QVERIFY2(needs.missing.isEmpty(), qPrintable(needs.missing));

    OrcaSession orca(needs);
    QVERIFY2(orca.started(), orca.saidSoFar());
    RealConsole console;
    QVERIFY(console.running());
    QVERIFY2(orca.hear(QStringLiteral("C:\\test.txt has been created for use in this demo."),
                       kOrcaStartMs),
             orca.saidSoFar());
    const auto press = [&](const char* key, const QString& heard) {
        return orca.type(key) && orca.hear(heard);
    };
    QVERIFY2(press("Return", QStringLiteral("Text Init push button.")), orca.saidSoFar());
    QVERIFY2(press("space", QStringLiteral("notification Text Init finished.")), orca.saidSoFar());
    QVERIFY(orca.type("Tab"));
    QVERIFY2(press("Tab", QStringLiteral("Text Enc push button.")), orca.saidSoFar());
    // A new token each time, the decryption the same sentence: both read each time.
    for (int time = 0; time < 2; ++time) {
        QVERIFY(orca.type("space"));
        const QString textEnc = orca.hearStartingWith(
            QStringLiteral("notification Text Enc finished. 39 characters encrypted into "));
        QVERIFY2(textEnc.contains(QStringLiteral(" and decrypted back to the same text. Result "
                                                 "of the encryption: TV1:")),
                 orca.saidSoFar());
        QVERIFY2(textEnc.endsWith(QStringLiteral(
                     ". Result of the decryption: This is a test for all to see and hear.")),
                 orca.saidSoFar());
    }

    QVERIFY2(press("shift+Tab", QStringLiteral("Binary Init push button.")), orca.saidSoFar());
    QVERIFY2(press("space", QStringLiteral("notification Binary Init finished. Result of the "
                                           "encryption cleared. Result of the decryption "
                                           "cleared.")),
             orca.saidSoFar());
    QVERIFY(orca.type("Tab"));
    QVERIFY2(press("Tab", QStringLiteral("Binary Enc push button.")), orca.saidSoFar());
    QVERIFY(orca.type("space"));
    const QString binaryEnc = orca.hearStartingWith(
        QStringLiteral("notification Binary Enc finished. 15 bytes encrypted into "));
    static const QRegularExpression bytesRead(QStringLiteral(
        "decrypted back to the same bytes\\. Result of the encryption: (\\d+) bytes: (.*)\\. "
        "Result of the decryption: This is a test\\.$"));
    const QRegularExpressionMatch bytes = bytesRead.match(binaryEnc);
    QVERIFY2(bytes.hasMatch() && SpeltAsHexDigits(bytes.captured(2)) &&
                 bytes.captured(2).count(u',') + 1 == bytes.captured(1).toInt(),
             orca.saidSoFar());

    // Shutdown, then Encrypt Text File; Space, and the keypad's Enter half a
    // second later while the engine works: "Where Am I" reads the button,
    // and the command runs once.
    QVERIFY(orca.type("Tab"));
    QVERIFY2(press("Tab", QStringLiteral("Encrypt Text File push button.")), orca.saidSoFar());
    QVERIFY(orca.type("space"));
    QTest::qWait(kSecondKeyAfterMs);
    QVERIFY(orca.type("KP_Enter"));
    QVERIFY2(orca.hear(QStringLiteral("Encrypt Text File push button.")), orca.saidSoFar());
    QVERIFY2(!orca.hearStartingWith(QStringLiteral("notification Encrypt Text File finished."))
                  .isEmpty(),
             orca.saidSoFar());
    orca.saidAfterHeard(kQuietMs);
    QCOMPARE(orca.timesSaid(QStringLiteral("notification Encrypt Text File finished.")), 1);
    QCOMPARE(orca.timesSaid(QStringLiteral("notification Encrypt Text File working, please wait.")),
             1);

    // On to Encrypt Text Expanded; Return half a second after Space answers
    // its reply box, whose text is heard all the same.
    for (int i = 0; i < 4; ++i) QVERIFY(orca.type("Tab"));
    QVERIFY2(press("Tab", QStringLiteral("Encrypt Text Expanded push button.")), orca.saidSoFar());
    QVERIFY(orca.type("space"));
    QTest::qWait(kSecondKeyAfterMs);
    QVERIFY(orca.type("Return"));
    QVERIFY2(
        !orca.hearStartingWith(QStringLiteral("notification Encrypted c:\\test.txt")).isEmpty(),
        orca.saidSoFar());

    // The focus comes back to the button once the box has closed.
    QVERIFY(orca.focusWindow(QStringLiteral("Tavrin Encryption SDK Test")));
    QVERIFY2(orca.hear(QStringLiteral("Encrypt Text Expanded push button.")), orca.saidSoFar());
    QVERIFY(console.running());
}

TAVRIN_CONSOLE_TEST_MAIN(OrcaSpeechTest)
#include "orca_speech_test.moc"
