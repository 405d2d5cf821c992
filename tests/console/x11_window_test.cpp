// The main window and the message boxes on a real X server: what the window
// system itself reports for the client area and the titles, and a screenshot.
// Runs under a virtual X server with the xcb platform.
#include <xcb/xcb.h>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "console/qt_ui_port.h"
#include "shared/program_state.h"
#include "support/console_fixture.h"
#include "support/expected_layout.h"
#include "support/test_main.h"

using namespace tavrin;
using namespace tavrin::testing;

namespace {

QString Run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(10000)) return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString WindowId(const QWidget& widget) {
    return QString::number(widget.winId());
}

// The text of one xprop string property: NAME(TYPE) = "text".
QString Property(const QWidget& widget, const QString& name) {
    const QString out = Run(QStringLiteral("xprop"), {"-id", WindowId(widget), name});
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("= \"(.*)\"\\s*$")).match(out.trimmed());
    return m.hasMatch() ? m.captured(1) : QStringLiteral("<none: %1>").arg(out.trimmed());
}

// The class half of WM_CLASS(STRING) = "instance", "class".
QString WindowClass(const QWidget& widget) {
    const QString out = Run(QStringLiteral("xprop"), {"-id", WindowId(widget), "WM_CLASS"});
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("= \"[^\"]*\", \"([^\"]*)\"")).match(out);
    return m.hasMatch() ? m.captured(1) : QStringLiteral("<none: %1>").arg(out.trimmed());
}

// One key of the desktop file's [Desktop Entry] group.
QString DesktopEntry(const QString& key) {
    QFile file(QStringLiteral(TAVRIN_DESKTOP_FILE));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return QStringLiteral("<unreadable>");
    const QString prefix = key + u'=';
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        if (line.startsWith(prefix)) return line.mid(prefix.size());
    }
    return QStringLiteral("<no %1>").arg(key);
}

int WinInfo(const QWidget& widget, const QString& field) {
    const QString out = Run(QStringLiteral("xwininfo"), {"-id", WindowId(widget)});
    const QRegularExpressionMatch m =
        QRegularExpression(field + QStringLiteral(":\\s+(-?\\d+)")).match(out);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

QImage Screenshot(const QString& file) {
    QProcess::execute(QStringLiteral("import"), {"-window", "root", file});
    return QImage(file);
}

struct BoxTitles {
    bool seen = false;
    QString wmName, netWmName;
};

// Shows a box through the real seam; while it is open on the screen, reads its
// titles from the X server and saves a screenshot.
BoxTitles ShowAndInspect(const std::optional<QString>& title, const QString& shot) {
    QtUiPort port;
    BoxTitles titles;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !QTest::qWaitForWindowExposed(box)) return;
        poll.stop();
        QTest::qWait(200);
        titles.wmName = Property(*box, QStringLiteral("WM_NAME"));
        titles.netWmName = Property(*box, QStringLiteral("_NET_WM_NAME"));
        Screenshot(shot);
        titles.seen = true;
        box->button(QMessageBox::Ok)->click();
    });
    poll.start(20);
    port.ShowMessageBox(QStringLiteral("A box on a real X display."), BoxStyle::Information, title);
    return titles;
}

// What a window manager sends when the user closes a window's frame: a
// WM_DELETE_WINDOW client message, here through the X server to the window.
void SendFrameClose(const QWidget& window) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr) return;
    xcb_connection_t* connection = x11->connection();
    const auto atom = [connection](const char* name) {
        const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(connection,
                                  xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr),
            &std::free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    };
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = static_cast<xcb_window_t>(window.winId());
    message.type = atom("WM_PROTOCOLS");
    message.data.data32[0] = atom("WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    // An empty event mask sends it to the client that made the window: this one.
    xcb_send_event(connection, 0, message.window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection);
}

}  // namespace

class X11WindowTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            QSKIP("needs the xcb platform on an X server");
    }
    void mainWindowOnTheXServer();
    void boxTitlesOnTheXServer();
    void windowBelongsToItsDesktopFile();
    void inputDuringASlowCallIsTakenAfterIt_data();
    void inputDuringASlowCallIsTakenAfterIt();
    void keysTypedAheadFollowTheFocusIntoTheBoxTheyOpen();
};

void X11WindowTest::mainWindowOnTheXServer() {
    ConsoleFixture f;
    MainWindow& w = *f.window;
    w.move(40, 30);
    // Long results, to see them wrap at word boundaries and clip at the labels' edges.
    w.SetLabel1Text(QStringLiteral("A result long enough to need more lines than Label1 holds: ") +
                    QStringLiteral("word ").repeated(60));
    w.SetLabel2Text(QStringLiteral("Label2 holds one line only, ") +
                    QStringLiteral("so this second line is never seen ").repeated(4));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTest::qWait(300);
    // Logical pixels; the X server counts device pixels (more under QT_SCALE_FACTOR).
    const qreal scale = w.devicePixelRatio();
    QCOMPARE(WinInfo(w, QStringLiteral("Width")), qRound(kExpectedMainClient.width() * scale));
    QCOMPARE(WinInfo(w, QStringLiteral("Height")), qRound(kExpectedMainClient.height() * scale));
    QCOMPARE(Property(w, QStringLiteral("WM_NAME")), QStringLiteral("Tavrin Encryption SDK Test"));
    QCOMPARE(Property(w, QStringLiteral("_NET_WM_NAME")),
             QStringLiteral("Tavrin Encryption SDK Test"));

    const QImage shot = Screenshot(QStringLiteral("console_x11_window.png"));
    QVERIFY(!shot.isNull());
    const QPoint origin(WinInfo(w, QStringLiteral("Absolute upper-left X")),
                        WinInfo(w, QStringLiteral("Absolute upper-left Y")));
    const QColor grey(192, 192, 192);
    const auto at = [&](QPoint logical) { return shot.pixelColor(origin + logical * scale); };
    QCOMPARE(at(QPoint(5, 5)), grey);
    QCOMPARE(at(QPoint(480, 410)), grey);
    // Each button's face starts at its place in the layout: grey just outside,
    // something else just inside its left and top edges.
    for (const char* name : {"Command1", "Command12", "Command8", "Command16"}) {
        const QRect rect = Expected(kExpectedMainControls, name).pixels;
        QVERIFY2(at(rect.topLeft() + QPoint(rect.width() / 2, 1)) != grey, name);
        QCOMPARE(at(rect.topLeft() + QPoint(rect.width() / 2, -2)), grey);
        QCOMPARE(at(rect.topLeft() + QPoint(-2, rect.height() / 2)), grey);
    }
    w.hide();
}

void X11WindowTest::boxTitlesOnTheXServer() {
    const BoxTitles programTitle = ShowAndInspect(std::nullopt, "console_x11_startup_box.png");
    QVERIFY(programTitle.seen);
    QCOMPARE(programTitle.wmName, QStringLiteral("TavrinSDKTest"));
    QCOMPARE(programTitle.netWmName, QStringLiteral("TavrinSDKTest"));

    // The reply box's title is set to the empty text: its title bar shows nothing.
    const BoxTitles empty = ShowAndInspect(QString(), "console_x11_reply_box.png");
    QVERIFY(empty.seen);
    QVERIFY2(empty.wmName.trimmed().isEmpty(), qPrintable(empty.wmName));
    QVERIFY2(empty.netWmName.trimmed().isEmpty(), qPrintable(empty.netWmName));
    QVERIFY(!empty.wmName.contains(QStringLiteral("TavrinSDKTest")));
}

// Docks tie a window to its launcher by WM_CLASS (X11) or by the app id, the
// desktop file name (Wayland): both must name our desktop file.
void X11WindowTest::windowBelongsToItsDesktopFile() {
    ConsoleFixture f;
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    QCOMPARE(WindowClass(*f.window), DesktopEntry(QStringLiteral("StartupWMClass")));
    QCOMPARE(QGuiApplication::desktopFileName() + QStringLiteral(".desktop"),
             QFileInfo(QStringLiteral(TAVRIN_DESKTOP_FILE)).fileName());
    f.window->hide();
}

void X11WindowTest::inputDuringASlowCallIsTakenAfterIt_data() {
    QTest::addColumn<QString>("input");  // a button to click, or "frame close"
    QTest::addColumn<std::vector<std::string>>("operations");
    QTest::addColumn<std::vector<int>>("endings");
    QTest::newRow("click on &Quit")
        << "Command12" << std::vector<std::string>{"EncryptBinaryFile"} << std::vector<int>{0};
    QTest::newRow("click on Text Init")
        << "Command1" << std::vector<std::string>{"EncryptBinaryFile", "TextInit"}
        << std::vector<int>{};
    QTest::newRow("frame close") << "frame close" << std::vector<std::string>{"EncryptBinaryFile"}
                                 << std::vector<int>{0};
}

// Real input from the X server's queue while "Encrypt Binary File" works:
// clicks made with xdotool, and the frame's close as a window manager sends it
// (WM_DELETE_WINDOW). None is taken during the call, and each is taken after it.
void X11WindowTest::inputDuringASlowCallIsTakenAfterIt() {
    QFETCH(QString, input);
    QFETCH(std::vector<std::string>, operations);
    QFETCH(std::vector<int>, endings);
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (xdotool.isEmpty() && input != u"frame close")
        QSKIP("needs xdotool (scripts/install-deps installs it)");
    ConsoleFixture f;
    ZIVOVIDOV1::BinaryReady = 1;
    MainWindow& w = *f.window;
    w.move(40, 30);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTest::qWait(200);
    std::atomic<bool> inCall = false;
    std::atomic<bool> takenDuringTheCall = false;
    f.engine.behaviour["EncryptBinaryFile"].action = [&](EngineArg&) {
        inCall = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        inCall = false;
    };
    f.engine.behaviour["TextInit"].action = [&](EngineArg&) { takenDuringTheCall = inCall.load(); };
    f.ui.onEnd = [&](int) { takenDuringTheCall = takenDuringTheCall || inCall; };
    bool made = false;
    QTimer user;
    connect(&user, &QTimer::timeout, [&] {
        if (!inCall || made) return;
        made = true;
        if (input == u"frame close") return SendFrameClose(w);
        QPushButton* target = w.button(input);
        const QPoint at = target->mapToGlobal(target->rect().center()) * w.devicePixelRatio();
        QProcess::execute(
            xdotool, {"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
    });
    user.start(50);

    f.click(QStringLiteral("Command9"));  // "Encrypt Binary File"
    QVERIFY(made);
    QCOMPARE(f.engine.operations(), std::vector<std::string>{"EncryptBinaryFile"});
    QVERIFY(f.ui.endings.empty());
    QTRY_COMPARE(f.engine.operations(), operations);
    QTRY_COMPARE(f.ui.endings, endings);
    QVERIFY(!takenDuringTheCall);
    w.hide();
}

// Tab, Return, Return typed on the X server's keyboard (xdotool) during a
// slow "Encrypt Text File" with the binary side unkeyed: the X server's queue
// holds them, Tab moves the focus to "Encrypt Binary File", the first Return
// opens its refusal box (a real one) and the second, read once the box has
// the focus, closes it.
void X11WindowTest::keysTypedAheadFollowTheFocusIntoTheBoxTheyOpen() {
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (xdotool.isEmpty()) QSKIP("needs xdotool (scripts/install-deps installs it)");
    ConsoleFixture f;
    ZIVOVIDOV1::TextReady = 1;
    MainWindow& w = *f.window;
    w.move(40, 30);
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    std::atomic<bool> inCall = false;
    f.engine.behaviour["EncryptTextFile"].action = [&](EngineArg&) {
        inCall = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        inCall = false;
    };
    std::vector<bool> closedByTheUser;
    f.ui.onBox = [&](const RecordedBox& recorded) {
        bool byTheUser = false;
        QTimer user;
        user.setSingleShot(true);
        connect(&user, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                byTheUser = true;
                box->done(0);
            }
        });
        user.start(1500);
        QtUiPort().ShowMessageBox(recorded.prompt, recorded.style, recorded.title);
        closedByTheUser.push_back(byTheUser);
    };
    bool made = false;
    QTimer typist;
    connect(&typist, &QTimer::timeout, [&] {
        if (!inCall || made) return;
        made = true;
        QProcess::execute(xdotool, {"key", "--delay", "20", "Tab", "Return", "Return"});
    });
    typist.start(50);

    QPushButton* command = w.button(QStringLiteral("Command8"));
    command->setFocus();
    f.click(QStringLiteral("Command8"));  // "Encrypt Text File"
    QVERIFY(made);
    QCOMPARE(QApplication::focusWidget(), command);  // nothing taken during the call
    QTRY_COMPARE_WITH_TIMEOUT(closedByTheUser.size(), std::size_t{1}, 5000);
    QCOMPARE(f.ui.boxes.size(), std::size_t{1});
    QCOMPARE(f.ui.boxes[0].prompt, QStringLiteral("You must first do a Binary Init"));
    QCOMPARE(closedByTheUser, std::vector<bool>{false});
    QCOMPARE(w.focusWidget(), w.button(QStringLiteral("Command9")));  // the window's focus
    QCOMPARE(f.engine.operations(), std::vector<std::string>{"EncryptTextFile"});
    w.hide();
}

TAVRIN_CONSOLE_TEST_MAIN(X11WindowTest)
#include "x11_window_test.moc"
