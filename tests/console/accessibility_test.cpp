// What assistive tools find in the console's windows: the main window as a
// window, the result labels with their descriptions, their spoken text
// through the accessible text interface (bytes read in hexadecimal), and a
// text-change event whenever a label's text changes. The events and the
// reading over the accessibility bus need an active bridge; ctest runs this
// on an accessibility bus (run_with_atspi.sh), elsewhere those cases skip.
#include <QAccessible>
#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusReply>
#include <QDBusVariant>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <functional>
#include <numeric>
#include <optional>
#include <thread>
#include <vector>

#include <tavrin/encryption_engine.h>
#include "console/qt_ui_port.h"
#include "console_base/window_look.h"
#include "console_runtime/code_page.h"
#include "scramble/results_window.h"
#include "shared/program_state.h"
#include "support/console_fixture.h"
#include "support/test_main.h"

using namespace tavrin;
using namespace tavrin::testing;

namespace {

// How long a reply from the accessibility bus may take: an upper bound that a
// loaded machine needs (a reply that comes sooner ends the wait at once).
constexpr int kBusPatienceMs = 30000;

QAccessibleInterface* Face(QObject* object) {
    return QAccessible::queryAccessibleInterface(object);
}

// The label's whole text as the text interface gives it.
QString InterfaceText(QLabel* label) {
    QAccessibleTextInterface* text = Face(label)->textInterface();
    return text ? text->text(0, text->characterCount()) : QStringLiteral("<no text interface>");
}

struct SeenTextChange {
    QObject* object;
    QString removed, inserted;
};
std::vector<SeenTextChange> seenTextChanges;

void RecordTextChanges(QAccessibleEvent* event) {
    if (event->type() != QAccessible::TextUpdated) return;
    auto* update = static_cast<QAccessibleTextUpdateEvent*>(event);
    seenTextChanges.push_back({event->object(), update->textRemoved(), update->textInserted()});
}

// Each object event (text-changed, state-changed) heard on the bus, as its
// description gives it.
class EventListener : public QObject {
    Q_OBJECT
  public:
    using Describe = std::function<QString(const QList<QVariant>& arguments)>;
    explicit EventListener(Describe describe) : describe_(std::move(describe)) {}
    QStringList heard;
  public slots:
    void onEvent(const QDBusMessage& signal) {
        if (signal.arguments().size() >= 4) heard << describe_(signal.arguments());
    }

  private:
    Describe describe_;
};

// "insert Sealed 1": a text change's kind and text.
QString TextChange(const QList<QVariant>& arguments) {
    return arguments[0].toString() + QLatin1Char(' ') +
           arguments[3].value<QDBusVariant>().variant().toString();
}

// "busy 1": a state change's state and whether it is now set.
QString StateChange(const QList<QVariant>& arguments) {
    return arguments[0].toString() + u' ' + QString::number(arguments[1].toInt());
}

// The object path of a widget's accessible object on the accessibility bus.
QString AtSpiPath(QObject* object) {
    return QStringLiteral("/org/a11y/atspi/accessible/") +
           QString::number(QAccessible::uniqueId(Face(object)));
}

// Calls on the accessibility bus, each waited for in the event loop.
class AtSpiReader {
  public:
    explicit AtSpiReader(QDBusConnection& bus) : bus_(bus) {}

    QVariant call(const QString& service, const QString& path, const char* interface,
                  const char* method, const QVariantList& arguments = {}) {
        QDBusMessage message = QDBusMessage::createMethodCall(
            service, path, QStringLiteral("org.a11y.atspi.") + QLatin1String(interface),
            QLatin1String(method));
        message.setArguments(arguments);
        return Wait(message);
    }
    QVariant property(const QString& service, const QString& path, const char* name) {
        QDBusMessage message = QDBusMessage::createMethodCall(
            service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("Get"));
        message.setArguments({QStringLiteral("org.a11y.atspi.Accessible"), QLatin1String(name)});
        return Wait(message).value<QDBusVariant>().variant();
    }
    // The bus name of the first application the registry knows, or "".
    QString firstApplication() {
        const QDBusMessage message = QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.atspi.Registry"),
            QStringLiteral("/org/a11y/atspi/accessible/root"),
            QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetChildAtIndex"));
        QDBusMessage withIndex = message;
        withIndex.setArguments({0});
        const QDBusPendingCall pending = bus_.asyncCall(withIndex, kBusPatienceMs);
        if (!QTest::qWaitFor([&] { return pending.isFinished(); }, kBusPatienceMs)) return {};
        const QDBusMessage reply = pending.reply();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
        // The child is a (bus name, object path) pair.
        const QDBusArgument child = reply.arguments().first().value<QDBusArgument>();
        QString name;
        QDBusObjectPath path;
        child.beginStructure();
        child >> name >> path;
        child.endStructure();
        return name;
    }

  private:
    QVariant Wait(const QDBusMessage& message) {
        const QDBusPendingCall pending = bus_.asyncCall(message, kBusPatienceMs);
        if (!QTest::qWaitFor([&] { return pending.isFinished(); }, kBusPatienceMs)) return {};
        const QDBusMessage reply = pending.reply();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            qWarning("%s: %s", qPrintable(message.member()), qPrintable(reply.errorMessage()));
            return {};
        }
        return reply.arguments().first();
    }

    QDBusConnection& bus_;
};

// The names of the notifications shown, in order, as a screen reader gets
// them; every event goes on to the handler before (the bridge).
QStringList announcementsHeard;
QAccessible::UpdateHandler handlerBeforeRecorder = nullptr;
void RecordAnnouncements(QAccessibleEvent* event) {
    if (event->type() == QAccessible::ObjectShow) {
        QAccessibleInterface* face = event->accessibleInterface();
        if (face != nullptr && face->role() == QAccessible::Notification) {
            announcementsHeard << face->text(QAccessible::Name);
        }
    }
    QAccessible::installUpdateHandler(handlerBeforeRecorder);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(RecordAnnouncements);
}

// Qt sends no accessibility event at all until its bridge is active, which it
// becomes once it has reached an accessibility bus. Where there is none it
// never does, so that is found out once.
bool AccessibilityBridgeIsActive() {
    static bool noBridge = false;
    if (!noBridge && !QTest::qWaitFor([] { return QAccessible::isActive(); }, kBusPatienceMs))
        noBridge = true;
    return !noBridge;
}

// Each box the fixture's commands show is a real modal box, through the
// program's own box seam, which closes itself a moment later.
void ShowRealBoxes(ConsoleFixture& f) {
    f.ui.onBox = [](const RecordedBox& recorded) {
        QTimer::singleShot(100, [] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                box->done(0);
            }
        });
        QtUiPort().ShowMessageBox(recorded.prompt, recorded.style, recorded.title);
    };
}

// A connection of its own to the accessibility bus, as a screen reader has,
// and this program's name there; none where no bridge is active.
struct ReaderConnection {
    std::optional<QDBusConnection> bus;
    QString program;
    explicit ReaderConnection(const QString& name) : name_(name) {
        if (!QTest::qWaitFor([] { return QAccessible::isActive(); }, 5000)) return;
        const QDBusReply<QString> address =
            QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
                QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")));
        if (!address.isValid()) return;
        bus = QDBusConnection::connectToBus(address.value(), name);
        AtSpiReader reader(*bus);
        if (!QTest::qWaitFor([&] { return !(program = reader.firstApplication()).isEmpty(); },
                             5000)) {
            bus.reset();
            QDBusConnection::disconnectFromBus(name);
        }
    }
    ~ReaderConnection() {
        if (bus) QDBusConnection::disconnectFromBus(name_);
    }
    ReaderConnection(const ReaderConnection&) = delete;
    ReaderConnection& operator=(const ReaderConnection&) = delete;

  private:
    QString name_;
};

// Window events (Activate, Deactivate) heard on the accessibility bus, each
// with the object path it came from.
class WindowEventListener : public QObject {
    Q_OBJECT
  public:
    QStringList heard;
  public slots:
    void onWindowEvent(const QDBusMessage& signal) {
        heard << signal.member() + u' ' + signal.path();
    }
};

}  // namespace

class AccessibilityTest : public QObject {
    Q_OBJECT
  private slots:
    void windowsAreAnnouncedWithTheirTitles();
    void resultLabelsAreDescribedAndReadThroughTheTextInterface();
    void bytesAreReadAsBytes_data();
    void bytesAreReadAsBytes();
    void everyByteIsReadAsTwoDigits_data();
    void everyByteIsReadAsTwoDigits();
    void theEnginesSealedBytesAreReadAsTheyAre();
    void aLabelChangeRaisesATextChangeEvent();
    void theAccessibilityBusShowsTheSameTree();
    void theEndOfACommandIsAnnounced_data();
    void theEndOfACommandIsAnnounced();
    void theWindowIsBusyWhileTheEngineWorks();
    void aLongCallIsToldAsWorkingAndItsBusyStateIsSent();
    void aBoxAnsweredByKeysTypedAheadIsAnnounced_data();
    void aBoxAnsweredByKeysTypedAheadIsAnnounced();
    void aBoxActivatesAsInAStockProgram();
};

void AccessibilityTest::windowsAreAnnouncedWithTheirTitles() {
    ConsoleFixture f;
    QAccessibleInterface* main = Face(f.window.get());
    QCOMPARE(main->role(), QAccessible::Window);  // a frame on the accessibility bus
    QCOMPARE(main->text(QAccessible::Name), QStringLiteral("Tavrin Encryption SDK Test"));
    QCOMPARE(main->childCount(), 18);  // the sixteen buttons and the two labels
    QCOMPARE(f.window->size(), QSize(491, 422));

    Scram scram;
    QCOMPARE(Face(&scram)->role(), QAccessible::Dialog);
    QCOMPARE(Face(&scram)->text(QAccessible::Name), QStringLiteral("Scrambled Results"));
}

void AccessibilityTest::resultLabelsAreDescribedAndReadThroughTheTextInterface() {
    ConsoleFixture f;
    Scram scram;
    f.window->SetLabel1Text(QStringLiteral("Sealed token text"));
    f.window->SetLabel2Text(QStringLiteral("This is a test for all to see and hear."));
    const struct {
        QLabel* label;
        const char* description;
    } cases[] = {{f.window->label1(), "result of the encryption"},
                 {f.window->label2(), "result of the decryption"},
                 {scram.label1(), "scrambled file"},
                 {scram.label2(), "restored file"}};
    for (const auto& c : cases) {
        QAccessibleInterface* face = Face(c.label);
        QCOMPARE(face->role(), QAccessible::StaticText);
        QCOMPARE(face->text(QAccessible::Description), QString::fromLatin1(c.description));
        QVERIFY(!face->state().focusable);
        QVERIFY2(face->textInterface(), c.description);
        QCOMPARE(face->text(QAccessible::Name), c.label->text());
        QCOMPARE(InterfaceText(c.label), c.label->text());
        QCOMPARE(face->textInterface()->characterCount(), c.label->text().size());
        QCOMPARE(face->textInterface()->text(0, 6), c.label->text().left(6));
    }
}

void AccessibilityTest::bytesAreReadAsBytes_data() {
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("spoken");
    QTest::newRow("plain text") << "This is a test."
                                << "This is a test.";
    QTest::newRow("empty") << ""
                           << "";
    // Digits spelt apart, so "8 5" is not eighty-five nor "B E" a word; a
    // leading A is joined to what follows ("A0", "A.D"), as a lone A is read
    // as the article; the run ends with a full stop, so speech pauses there.
    QTest::newRow("bytes") << QStringLiteral("\x01\u00aax") << "3 bytes: 0 1, A.A, 7 8.";
    QTest::newRow("one byte") << QStringLiteral("\a") << "1 byte: 0 7.";
    QTest::newRow("bytes that start with A")
        << QStringLiteral("\x01\u00a0\u00a9\u00ad\u00af") << "5 bytes: 0 1, A0, A9, A.D, A.F.";
    QTest::newRow("letter pairs that are words")
        << QStringLiteral("\x01\u00be\u00fe\u00de\u00ca") << "5 bytes: 0 1, B E, F E, D E, C A.";
    // The scrambled view's characters of the code page's upper half are
    // read as their bytes, and so are the engine's U+0080 to U+009F.
    QTest::newRow("code page bytes")
        << QStringLiteral("\u20ac\u0081\u017e") << "3 bytes: 8 0, 8 1, 9 E.";
    QTest::newRow("engine bytes") << QStringLiteral("\u0088\u007a\u0080\u009f")
                                  << "4 bytes: 8 8, 7 A, 8 0, 9 F.";
    QTest::newRow("a character that is no byte")
        << QStringLiteral("\x01\u2603") << "2 bytes: 0 1, 2 6 0 3.";
    QTest::newRow("a view: header and bytes") << QStringLiteral("Scrambled Version\r\n\x1b.\u00ff")
                                              << "Scrambled Version\n3 bytes: 1 B, 2 E, F F.";
    // Line breaks among bytes are bytes: none is dropped, the count is the whole run's.
    QTest::newRow("bytes across line breaks") << QStringLiteral("\x01\r\n\x02\n\x03\r.")
                                              << "8 bytes: 0 1, 0 D, 0 A, 0 2, 0 A, 0 3, 0 D, 2 E.";
    QTest::newRow("a view: header and bytes with a break")
        << QStringLiteral("Scrambled Version\r\n\x1b\r\n.\n")
        << "Scrambled Version\n5 bytes: 1 B, 0 D, 0 A, 2 E, 0 A.";
    QTest::newRow("a view of text")
        << QStringLiteral("Original Version\r\nThis is...") << "Original Version\nThis is...";
}

// The label shows the text unchanged; assistive tools read the spoken form.
void AccessibilityTest::bytesAreReadAsBytes() {
    QFETCH(QString, shown);
    QFETCH(QString, spoken);
    ConsoleFixture f;
    f.window->SetLabel1Text(shown);
    QCOMPARE(f.window->label1()->text(), shown);
    QCOMPARE(Face(f.window->label1())->text(QAccessible::Name), spoken);
    QCOMPARE(InterfaceText(f.window->label1()), spoken);
    for (const QChar c : spoken) QVERIFY(c == u'\n' || c.category() != QChar::Other_Control);
}

namespace {

// The byte values a spoken run of bytes ("3 bytes: 0 1, A.A, 7 8.") stands
// for, read back digit by digit; empty when it is not such a run of `count`.
std::vector<int> BytesReadBack(const QString& spoken, qsizetype count) {
    const QString head =
        count == 1 ? QStringLiteral("1 byte: ") : QStringLiteral("%1 bytes: ").arg(count);
    if (!spoken.startsWith(head) || !spoken.endsWith(u'.')) return {};
    std::vector<int> values;
    for (QString byte : spoken.sliced(head.size()).chopped(1).split(QStringLiteral(", "))) {
        const QString digits = byte.remove(u' ').remove(u'.');
        bool ok = false;
        const int value = digits.toInt(&ok, 16);
        if (digits.size() != 2 || !ok || digits != digits.toUpper()) return {};
        values.push_back(value);
    }
    return values;
}

}  // namespace
// All 256 byte values as each carrier shows them: the engine's sealed bytes
// (byte b as U+00b) and the scrambled view (byte b as its code-page character).
void AccessibilityTest::everyByteIsReadAsTwoDigits_data() {
    QTest::addColumn<QString>("shown");
    QString engineBytes, viewBytes;
    for (int byte = 0; byte < 256; ++byte) {
        engineBytes += QChar(static_cast<char16_t>(byte));
        viewBytes += QChar(console_runtime::AnsiByteToChar(static_cast<std::uint8_t>(byte)));
    }
    QTest::newRow("as the engine carries them") << engineBytes;
    QTest::newRow("as the scrambled view shows them") << viewBytes;
}

void AccessibilityTest::everyByteIsReadAsTwoDigits() {
    QFETCH(QString, shown);
    ConsoleFixture f;
    f.window->SetLabel1Text(shown);
    std::vector<int> every(256);
    std::iota(every.begin(), every.end(), 0);
    QCOMPARE(BytesReadBack(InterfaceText(f.window->label1()), 256), every);
}

// What "Binary Enc" shows, made by the engine itself: a sealed token of 72
// bytes, random but for its version byte, read byte for byte.
void AccessibilityTest::theEnginesSealedBytesAreReadAsTheyAre() {
    const std::unique_ptr<EncryptionEngine> engine = CreateEncryptionEngine();
    EngineArg arg = kFixtureBinaryKey;
    QVERIFY(engine->BinaryInit(arg) >= 0);
    arg = u"This is a test.";
    QVERIFY(engine->EncryptBinary(arg) >= 0);
    const QString token = QString::fromStdU16String(arg);
    std::vector<int> bytes;
    for (const QChar c : token) {
        QVERIFY2(c.unicode() <= 0xFF, "the engine carries bytes as U+0000 to U+00FF");
        bytes.push_back(c.unicode());
    }
    ConsoleFixture f;
    f.window->SetLabel1Text(token);
    QCOMPARE(f.window->label1()->text(), token);
    QCOMPARE(BytesReadBack(InterfaceText(f.window->label1()), token.size()), bytes);
}

void AccessibilityTest::aLabelChangeRaisesATextChangeEvent() {
    ConsoleFixture f;
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    if (!AccessibilityBridgeIsActive())
        QSKIP("no active accessibility bridge (run on an accessibility bus)");
    seenTextChanges.clear();
    const QAccessible::UpdateHandler bridge = QAccessible::installUpdateHandler(RecordTextChanges);

    f.window->SetLabel1Text(QStringLiteral("first"));
    f.window->SetLabel1Text(QStringLiteral("first"));  // no change, no event
    f.window->SetLabel1Text(QStringLiteral("\x01\x02"));
    f.window->ClearResults();  // Label2 was empty already
    QAccessible::installUpdateHandler(bridge);

    QCOMPARE(seenTextChanges.size(), std::size_t{3});
    QObject* label1 = f.window->label1();
    const std::vector<std::pair<QString, QString>> expected{
        {QString(), QStringLiteral("first")},
        {QStringLiteral("first"), QStringLiteral("2 bytes: 0 1, 0 2.")},
        {QStringLiteral("2 bytes: 0 1, 0 2."), QString()}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        QCOMPARE(seenTextChanges[i].object, label1);
        QCOMPARE(seenTextChanges[i].removed, expected[i].first);
        QCOMPARE(seenTextChanges[i].inserted, expected[i].second);
    }
    f.window->hide();
}

// The same tree read over the accessibility bus, as a screen reader reads it:
// through a connection of its own to the bus, asking the bridge of this
// program (which answers from this thread's event loop, so every call waits
// in the loop, never blocked).
void AccessibilityTest::theAccessibilityBusShowsTheSameTree() {
    ConsoleFixture f;
    f.window->SetLabel1Text(QStringLiteral("\x01\x02z"));
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    if (!AccessibilityBridgeIsActive())
        QSKIP("no active accessibility bridge (run on an accessibility bus)");
    const QDBusReply<QString> address =
        QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
            QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")));
    QVERIFY2(address.isValid(), qPrintable(address.error().message()));
    QDBusConnection bus = QDBusConnection::connectToBus(address.value(), QStringLiteral("reader"));
    QVERIFY(bus.isConnected());

    AtSpiReader reader(bus);
    QString program;  // this program's name on the bus: the registry's only application
    QVERIFY(QTest::qWaitFor([&] { return !(program = reader.firstApplication()).isEmpty(); },
                            kBusPatienceMs));
    const QString window = AtSpiPath(f.window.get());
    const QString label = AtSpiPath(f.window->label1());
    QCOMPARE(reader.call(program, window, "Accessible", "GetRoleName").toString(),
             QStringLiteral("frame"));
    QCOMPARE(reader.property(program, window, "Name").toString(),
             QStringLiteral("Tavrin Encryption SDK Test"));
    QVERIFY(reader.call(program, label, "Accessible", "GetInterfaces")
                .toStringList()
                .contains(QStringLiteral("org.a11y.atspi.Text")));
    QCOMPARE(reader.property(program, label, "Description").toString(),
             QStringLiteral("result of the encryption"));
    QCOMPARE(reader.call(program, label, "Text", "GetText", {0, -1}).toString(),
             QStringLiteral("3 bytes: 0 1, 0 2, 7 A."));

    // A screen reader that listens for text changes hears the label's change.
    EventListener listener(TextChange);
    QVERIFY(bus.connect(program, label, QStringLiteral("org.a11y.atspi.Event.Object"),
                        QStringLiteral("TextChanged"), &listener, SLOT(onEvent(QDBusMessage))));
    const QDBusMessage listen = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/registry"),
        QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("RegisterEvent"));
    QDBusMessage listenToTextChanges = listen;
    listenToTextChanges.setArguments({QStringLiteral("object:text-changed")});
    QVERIFY(bus.call(listenToTextChanges).type() == QDBusMessage::ReplyMessage);
    // The bridge learns of the listener from the registry a moment later:
    // change the text until a change is heard. Events may lag a round behind
    // on a busy machine, so wait for the last change to be heard, then check
    // that every change heard is the delete of one text and the insert of the
    // next, in the order they were shown.
    QStringList shown{QStringLiteral("3 bytes: 0 1, 0 2, 7 A.")};
    for (int round = 0; round < 50 && listener.heard.isEmpty(); ++round) {
        shown << QStringLiteral("Sealed %1").arg(round);
        f.window->SetLabel1Text(shown.last());
        QTest::qWait(100);
    }
    const QString lastInsert = QStringLiteral("insert ") + shown.last();
    QTRY_VERIFY_WITH_TIMEOUT(!listener.heard.isEmpty() && listener.heard.last() == lastInsert,
                             kBusPatienceMs);
    QCOMPARE(listener.heard.size() % 2, 0);
    const qsizetype firstHeard = shown.size() - listener.heard.size() / 2;
    QVERIFY(firstHeard >= 1);
    for (qsizetype i = 0; i < listener.heard.size() / 2; ++i) {
        QCOMPARE(listener.heard[2 * i], QStringLiteral("delete ") + shown[firstHeard + i - 1]);
        QCOMPARE(listener.heard[2 * i + 1], QStringLiteral("insert ") + shown[firstHeard + i]);
    }
    bus.disconnectFromBus(QStringLiteral("reader"));
    f.window->hide();
}

void AccessibilityTest::theEndOfACommandIsAnnounced_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QStringList>("announced");
    const QString encrypted = QStringLiteral("Result of the encryption: ");
    const QString decrypted = QStringLiteral("Result of the decryption: ");
    QTest::newRow("Text Init, labels empty") << "Command1"
                                             << "" << QStringList{"Text Init finished."};
    QTest::newRow("Binary Init over earlier results")
        << "Command2"
        << "earlier results"
        << QStringList{
               "Binary Init finished. Result of the encryption cleared. Result of the "
               "decryption cleared."};
    // The short part first: the command, the amounts and the round trip.
    const QString textEnc = QStringLiteral(
        "Text Enc finished. 39 characters encrypted into 10 and decrypted back to the same "
        "text. ");
    QTest::newRow("Text Enc: both labels read")
        << "Command5"
        << "keyed"
        << QStringList{textEnc + encrypted + "TV1:sealed. " + decrypted +
                       "This is a test for all to see and hear."};
    // The labels' texts stay the same, and are read all the same.
    QTest::newRow("Text Enc again: both labels read again")
        << "Command5"
        << "keyed, pressed before"
        << QStringList{textEnc + encrypted + "TV1:sealed. " + decrypted +
                       "This is a test for all to see and hear."};
    QTest::newRow("Text Enc: a round trip that does not match")
        << "Command5"
        << "keyed, decrypting wrongly"
        << QStringList{
               "Text Enc finished. 39 characters encrypted into 10 and decrypted to a different "
               "text. " +
               encrypted + "TV1:sealed. " + decrypted + "This is not the test."};
    QTest::newRow("Binary Enc: the bytes read as bytes")
        << "Command6"
        << "keyed"
        << QStringList{
               "Binary Enc finished. 15 bytes encrypted into 3 and decrypted back to the "
               "same bytes. " +
               encrypted + "3 bytes: 0 1, 8 8, 7 A. " + decrypted + "This is a test."};
    QTest::newRow("a file command, nothing shown")
        << "Command8"
        << "keyed" << QStringList{"Encrypt Text File finished."};
    QTest::newRow("XScramble, nothing shown") << "Command18"
                                              << "" << QStringList{"XScramble finished."};
    // Boxes and the results window are read by the screen reader itself.
    QTest::newRow("refused: the box is heard") << "Command5"
                                               << "" << QStringList{};
    QTest::newRow("the reply box is heard") << "Command13"
                                            << "keyed" << QStringList{};
    QTest::newRow("a failure report is heard") << "Command8"
                                               << "keyed, failing" << QStringList{};
    QTest::newRow("Quit ends the program") << "Command12"
                                           << "" << QStringList{};
}

// The focus stays on the button just pressed; what the command changed, or
// that it finished, is announced once it has ended.
void AccessibilityTest::theEndOfACommandIsAnnounced() {
    QFETCH(QString, button);
    QFETCH(QString, setup);
    QFETCH(QStringList, announced);
    ConsoleFixture f;
    ShowRealBoxes(f);
    if (setup.startsWith(u"keyed")) ZIVOVIDOV1::TextReady = ZIVOVIDOV1::BinaryReady = 1;
    if (setup == u"earlier results") f.fillWithEarlierResults();
    if (setup.endsWith(u"failing")) {
        f.engine.behaviour["EncryptTextFile"].status = ToInt(EngineStatus::DiskFull);
    }
    f.engine.behaviour["EncryptText"].reply = u"TV1:sealed";
    f.engine.behaviour["DecryptText"].reply = setup.endsWith(u"decrypting wrongly")
                                                  ? u"This is not the test."
                                                  : u"This is a test for all to see and hear.";
    f.engine.behaviour["EncryptBinary"].reply = u"\x01\u0088z";
    f.engine.behaviour["DecryptBinary"].reply = u"This is a test.";
    f.engine.behaviour["EncryptTextExpanded"].reply = u"Encrypted it.";
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    if (!announced.isEmpty() && !AccessibilityBridgeIsActive())
        QSKIP("announcements need an active accessibility bridge (run on an accessibility bus)");

    if (setup.endsWith(u"pressed before")) f.click(button);
    announcementsHeard.clear();
    handlerBeforeRecorder = QAccessible::installUpdateHandler(RecordAnnouncements);
    f.click(button);
    QAccessible::installUpdateHandler(handlerBeforeRecorder);
    QCOMPARE(announcementsHeard, announced);
    f.window->hide();
}

// While the engine works (a slow "Encrypt Binary File"), the main window's
// state holds "busy", for Qt's interface and on the accessibility bus.
void AccessibilityTest::theWindowIsBusyWhileTheEngineWorks() {
    ConsoleFixture f;
    ZIVOVIDOV1::BinaryReady = 1;
    std::atomic<bool> inCall = false;
    f.engine.behaviour["EncryptBinaryFile"].action = [&](EngineArg&) {
        inCall = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        inCall = false;
    };
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    QVERIFY(!Face(f.window.get())->state().busy);
    // On the accessibility bus, the state is asked of the bridge as a screen
    // reader asks it, through a connection of its own.
    std::optional<QDBusConnection> bus;
    QString program;
    if (QAccessible::isActive()) {
        const QDBusReply<QString> address =
            QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
                QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")));
        QVERIFY2(address.isValid(), qPrintable(address.error().message()));
        bus = QDBusConnection::connectToBus(address.value(), QStringLiteral("busy"));
        AtSpiReader reader(*bus);
        QVERIFY(QTest::qWaitFor([&] { return !(program = reader.firstApplication()).isEmpty(); },
                                kBusPatienceMs));
    }
    std::optional<QDBusPendingCall> stateOnTheBus;
    std::optional<bool> busyDuringTheCall;
    QTimer during;
    connect(&during, &QTimer::timeout, [&] {
        if (!inCall || busyDuringTheCall) return;
        busyDuringTheCall = Face(f.window.get())->state().busy;
        if (!bus) return;
        stateOnTheBus = bus->asyncCall(
            QDBusMessage::createMethodCall(program, AtSpiPath(f.window.get()),
                                           QStringLiteral("org.a11y.atspi.Accessible"),
                                           QStringLiteral("GetState")),
            kBusPatienceMs);
    });
    during.start(20);
    f.click(QStringLiteral("Command9"));
    during.stop();
    QVERIFY(busyDuringTheCall.has_value());
    QVERIFY(*busyDuringTheCall);
    QVERIFY(!Face(f.window.get())->state().busy);
    if (stateOnTheBus) {
        stateOnTheBus->waitForFinished();
        const QDBusMessage reply = stateOnTheBus->reply();
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        // The state set: two 32-bit words, busy is bit 3 of the first.
        const QDBusArgument words = reply.arguments().first().value<QDBusArgument>();
        QList<uint> set;
        words >> set;
        QVERIFY(!set.isEmpty());
        QVERIFY2(set[0] & (1u << 3), "no busy state on the bus during the call");
        QDBusConnection::disconnectFromBus(QStringLiteral("busy"));
    }
    f.window->hide();
}

// An engine call that goes on past a second ("Encrypt Binary File", which
// ends only once the working announcement is out): the command is announced
// as working, then as finished, and the window's busy state goes on and off
// on the accessibility bus as a state change.
void AccessibilityTest::aLongCallIsToldAsWorkingAndItsBusyStateIsSent() {
    ConsoleFixture f;
    ZIVOVIDOV1::BinaryReady = 1;
    const QString working = QStringLiteral("Encrypt Binary File working, please wait.");
    std::atomic<bool> toldWorking = false;
    f.engine.behaviour["EncryptBinaryFile"].action = [&](EngineArg&) {
        for (int i = 0; i < 3000 && !toldWorking; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    if (!AccessibilityBridgeIsActive())
        QSKIP("announcements need an active accessibility bridge (run on an accessibility bus)");
    ReaderConnection reader(QStringLiteral("states"));
    QVERIFY2(reader.bus, "no connection of a reader's own to the accessibility bus");
    EventListener states(StateChange);
    QVERIFY(reader.bus->connect(
        reader.program, AtSpiPath(f.window.get()), QStringLiteral("org.a11y.atspi.Event.Object"),
        QStringLiteral("StateChanged"), &states, SLOT(onEvent(QDBusMessage))));
    QTimer watch;
    connect(&watch, &QTimer::timeout, [&] { toldWorking = announcementsHeard.contains(working); });
    watch.start(10);

    announcementsHeard.clear();
    handlerBeforeRecorder = QAccessible::installUpdateHandler(RecordAnnouncements);
    f.click(QStringLiteral("Command9"));
    QAccessible::installUpdateHandler(handlerBeforeRecorder);
    QCOMPARE(announcementsHeard,
             (QStringList{working, QStringLiteral("Encrypt Binary File finished.")}));
    QTRY_VERIFY(states.heard.contains(u"busy 0"));
    const QStringList busy = states.heard.filter(QStringLiteral("busy"));
    QCOMPARE(busy, (QStringList{QStringLiteral("busy 1"), QStringLiteral("busy 0")}));
    f.window->hide();
}

void AccessibilityTest::aBoxAnsweredByKeysTypedAheadIsAnnounced_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QList<Qt::Key>>("typedAhead");
    QTest::addColumn<QStringList>("announced");
    QTest::newRow("a reply box answered ahead")
        << "Command13" << QList<Qt::Key>{Qt::Key_Return}
        << QStringList{"Encrypted c:\\test.txt into c:\\test.exp."};
    // Tab to "Encrypt Binary File", Return presses it, Return closes its refusal.
    QTest::newRow("a refusal answered ahead")
        << "Command8" << QList<Qt::Key>{Qt::Key_Tab, Qt::Key_Return, Qt::Key_Return}
        << QStringList{"Encrypt Text File finished.", "Not Yet. You must first do a Binary Init."};
    // Read by the screen reader while it was open, so not told again.
    QTest::newRow("a reply box the user answered")
        << "Command13" << QList<Qt::Key>{} << QStringList{};
}

// Keys typed while the engine works, the last of them answering a box that
// opens after the call: once the box has closed, its title and prompt are
// announced, as the screen reader had no time to read it.
void AccessibilityTest::aBoxAnsweredByKeysTypedAheadIsAnnounced() {
    QFETCH(QString, button);
    QFETCH(QList<Qt::Key>, typedAhead);
    QFETCH(QStringList, announced);
    ConsoleFixture f;
    ZIVOVIDOV1::TextReady = 1;
    f.engine.behaviour["EncryptTextExpanded"].reply = u"Encrypted c:\\test.txt into c:\\test.exp";
    std::atomic<bool> inCall = false;
    std::atomic<bool> typed = typedAhead.isEmpty();
    for (const char* slow : {"EncryptTextExpanded", "EncryptTextFile"}) {
        f.engine.behaviour[slow].action = [&](EngineArg&) {
            inCall = true;
            for (int i = 0; i < 3000 && !typed; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            inCall = false;
        };
    }
    f.ui.onBox = [&](const RecordedBox& recorded) {
        if (typedAhead.isEmpty()) {
            QTimer::singleShot(300, [] {
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                    box->done(0);
                }
            });
        }
        QtUiPort().ShowMessageBox(recorded.prompt, recorded.style, recorded.title);
    };
    f.window->show();
    f.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
    if (!announced.isEmpty() && !AccessibilityBridgeIsActive())
        QSKIP("announcements need an active accessibility bridge (run on an accessibility bus)");
    QTimer typist;
    connect(&typist, &QTimer::timeout, [&] {
        if (typed || !inCall) return;
        for (const Qt::Key key : typedAhead) QTest::keyClick(QApplication::focusWidget(), key);
        typed = true;
    });
    typist.start(10);

    f.window->button(button)->setFocus();
    announcementsHeard.clear();
    handlerBeforeRecorder = QAccessible::installUpdateHandler(RecordAnnouncements);
    f.click(button);
    QTRY_COMPARE(f.ui.boxes.size(), std::size_t{1});
    if (!announced.isEmpty()) QTRY_COMPARE(announcementsHeard.size(), announced.size());
    QTest::qWait(300);  // nothing more is announced
    QAccessible::installUpdateHandler(handlerBeforeRecorder);
    QCOMPARE(announcementsHeard, announced);
    QCOMPARE(f.ui.boxes.size(), std::size_t{1});
    f.window->hide();
}

// A box opened over the main window: the accessibility bus hears the same
// window events as for a plain Qt program's window (a stock QWidget with a
// button) doing the same: the box activated, then the window deactivated.
void AccessibilityTest::aBoxActivatesAsInAStockProgram() {
    if (QGuiApplication::platformName() != u"xcb")
        QSKIP("needs a window system that activates windows (run on an accessibility bus)");
    const QDBusReply<QString> address =
        QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
            QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")));
    if (!address.isValid() || !AccessibilityBridgeIsActive())
        QSKIP("no active accessibility bridge (run on an accessibility bus)");
    QDBusConnection bus = QDBusConnection::connectToBus(address.value(), QStringLiteral("windows"));
    QVERIFY(bus.isConnected());
    AtSpiReader reader(bus);
    QString program;
    QVERIFY(QTest::qWaitFor([&] { return !(program = reader.firstApplication()).isEmpty(); },
                            kBusPatienceMs));
    WindowEventListener listener;
    for (const char* member : {"Activate", "Deactivate"}) {
        QVERIFY(bus.connect(program, QString(), QStringLiteral("org.a11y.atspi.Event.Window"),
                            QLatin1String(member), &listener, SLOT(onWindowEvent(QDBusMessage))));
    }
    QDBusMessage listen = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/registry"),
        QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("RegisterEvent"));
    listen.setArguments({QStringLiteral("window:")});
    QVERIFY(bus.call(listen).type() == QDBusMessage::ReplyMessage);

    // One box over `window`, shown and closed as the program does; what was
    // heard meanwhile, with the window's path as "window" and any other as "box".
    const auto boxOver = [&](QWidget& window) {
        window.show();
        window.activateWindow();
        if (!QTest::qWaitForWindowActive(&window)) return QStringList{"window never active"};
        QTest::qWait(200);  // the window's own activation is heard first
        listener.heard.clear();
        QTimer::singleShot(300, [] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                box->done(0);
            }
        });
        QtUiPort().ShowMessageBox(QStringLiteral("You must first do a Text Init"),
                                  BoxStyle::Critical, QStringLiteral("Not Yet"));
        QTest::qWait(300);
        QStringList heard;
        const QString windowPath = AtSpiPath(&window);
        for (const QString& event : listener.heard) {
            const bool fromTheWindow = event.section(u' ', 1) == windowPath;
            heard << event.section(u' ', 0, 0) +
                         (fromTheWindow ? QStringLiteral(" window") : QStringLiteral(" box"));
        }
        window.hide();
        return heard;
    };

    QWidget stock;
    stock.resize(200, 100);
    QPushButton stockButton(QStringLiteral("Text Enc"), &stock);
    // The bridge learns of the listener from the registry a moment later.
    QStringList stockHeard;
    for (int round = 0; round < 20 && !stockHeard.contains(u"Activate box"); ++round) {
        stockHeard = boxOver(stock);
    }
    QVERIFY2(stockHeard.contains(u"Activate box"), qPrintable(stockHeard.join(u", ")));
    stockHeard = boxOver(stock);

    ConsoleFixture f;
    QCOMPARE(boxOver(*f.window), stockHeard);
    QDBusConnection::disconnectFromBus(QStringLiteral("windows"));
}

TAVRIN_CONSOLE_TEST_MAIN(AccessibilityTest)
#include "accessibility_test.moc"
