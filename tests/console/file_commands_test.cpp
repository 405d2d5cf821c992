// The eight file commands: argument, operation, pointer, labels, reply box and
// the instance's lifetime; and what an engine failure leaves behind.
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "console/file_commands.h"
#include "console/main_window.h"
#include "shared/program_state.h"
#include "support/console_fixture.h"
#include "support/test_main.h"

using namespace tavrin;
using namespace tavrin::testing;

namespace {

// What one button is expected to do, written out by hand so that the console's own command table
// is checked against a second source.
struct Row {
    const char* button;
    // Chooses which of the two ready flags Prepare sets before the click.
    bool textSide;
    const char* operation;
    const char16_t* argument;
    // True for commands that show the engine's reply in a box. The others leave it in EngineArg
    // and open none.
    bool expanded;
};

// Some tests address this table by position: kRows[0] goes with a literal Command8 and kRows[4]
// with a literal Command13, so reordering the rows means changing those tests too.
const Row kRows[] = {
    {"Command8", true, "EncryptTextFile", u"c:\\test.txt", false},
    {"Command10", true, "DecryptTextFile", u"c:\\test.enc", false},
    {"Command9", false, "EncryptBinaryFile", u"c:\\test.txt c:\\test.bin", false},
    {"Command11", false, "DecryptBinaryFile", u"c:\\test.bin c:\\test.bdc", false},
    {"Command13", true, "EncryptTextExpanded", u"c:\\test.txt c:\\test.txp", true},
    {"Command14", true, "DecryptTextExpanded", u"c:\\test.txp c:\\test.tdc", true},
    {"Command15", false, "EncryptBinaryFileExpand", u"c:\\test.txt c:\\test.exp", true},
    {"Command16", false, "DecryptBinaryFileExpand", u"c:\\test.exp c:\\test.bdc", true},
};

// Passes the index, not the Row, so Row needs no metatype registration. Naming each data row after
// its button makes a failure point at the command.
void AddRows() {
    QTest::addColumn<int>("row");
    for (int i = 0; i < int(std::size(kRows)); ++i) QTest::newRow(kRows[i].button) << i;
}

EngineOp OperationNamed(std::string_view name) {
    for (int number = 0; number < TAVRIN_OP_COUNT; ++number) {
        const auto op = static_cast<EngineOp>(number);
        if (name == EngineOperationName(op)) return op;
    }
    qFatal("no engine operation %s", name.data());
}

// Sets only the flag of the row's own side. The conditional yields the variable itself, so the
// assignment writes whichever flag was chosen.
void Prepare(ConsoleFixture& f, const Row& row) {
    (row.textSide ? ZIVOVIDOV1::TextReady : ZIVOVIDOV1::BinaryReady) = 1;
    // The later checks for empty labels prove that the command clears them only if they held
    // something before the click.
    f.fillWithEarlierResults();
}

}  // namespace

// Qt Test pairs slots by name: the slot ending in _data fills the table, then its partner runs
// once per row, here with a new fixture each time.
class FileCommandsTest : public QObject {
    Q_OBJECT
  private slots:
    void eachCommandHandsItsArgumentToItsOperation_data() { AddRows(); }
    void eachCommandHandsItsArgumentToItsOperation();
    void replyIsTrimmedOfTrailingSpacesOnly_data();
    void replyIsTrimmedOfTrailingSpacesOnly();
    void engineFailureKeepsTheHourglassAndShowsOnlyTheReport_data() { AddRows(); }
    void engineFailureKeepsTheHourglassAndShowsOnlyTheReport();
    void missingEngineComponentIsReported();
    void unusableDriveFolderIsReportedWithFolderAndReason();
    void tableRowsAreWhatTheButtonsRun();
};

void FileCommandsTest::eachCommandHandsItsArgumentToItsOperation() {
    QFETCH(int, row);
    const Row& r = kRows[row];
    ConsoleFixture f;
    Prepare(f, r);
    // This start value and "unset" below differ from what is expected, so an action that never ran
    // cannot pass for a correct one.
    PointerCode duringCall = PointerCode::Default;
    QString labelsDuringCall = QStringLiteral("unset");
    // Blanks at both ends show that the box drops the trailing two and keeps the leading two,
    // while EngineArg keeps all four.
    const std::u16string reply = u"  Encrypted: 68 bytes  ";
    OperationBehaviour& behaviour = f.engine.behaviour[r.operation];
    behaviour.reply = reply;
    behaviour.action = [&](EngineArg&) {
        duringCall = f.window->pointerCode();
        labelsDuringCall = f.window->label1()->text() + f.window->label2()->text();
    };
    int aliveInBox = -1;
    PointerCode pointerInBox = PointerCode::Default;
    f.ui.onBox = [&](const RecordedBox&) {
        aliveInBox = f.engine.alive;
        pointerInBox = f.window->pointerCode();
    };

    // The second round starts with the first reply still in EngineArg, so it passes only if the
    // command writes its argument afresh.
    for (int click = 1; click <= 2; ++click) {
        f.click(QString::fromLatin1(r.button));
        QCOMPARE(f.engine.created, click);  // a new instance for every click
        QCOMPARE(f.engine.calls.size(), std::size_t(click));
        // Fetched anew in each round, because the next click appends to the list and may move its
        // elements.
        const EngineCall& call = f.engine.calls.back();
        QCOMPARE(QString::fromStdString(call.operation), QString::fromLatin1(r.operation));
        QCOMPARE(QString::fromStdU16String(call.argument), QString::fromUtf16(r.argument));
        // Lengths are counted separately from the table: one path has 11 characters, two joined by
        // a space 11 + 1 + 11 = 23. A backslash left unescaped in kRows would turn \t into a tab
        // and give 10.
        if (call.argument.find(u' ') != std::u16string::npos) {
            QCOMPARE(call.argument.size(), std::size_t{23});
        } else {
            QCOMPARE(call.argument.size(), std::size_t{11});
        }
        // The argument is in EngineArg before the instance is created.
        QCOMPARE(QString::fromStdU16String(f.engine.argumentsAtCreation.back()),
                 QString::fromUtf16(r.argument));
        // Would be 2 on the second click if the first instance were still held.
        QCOMPARE(call.liveInstances, 1);
        QCOMPARE(duringCall, PointerCode::Hourglass);
        QCOMPARE(labelsDuringCall, QString());
        QCOMPARE(f.window->pointerCode(), PointerCode::Arrow);
        QVERIFY(f.window->label1()->text().isEmpty());
        QVERIFY(f.window->label2()->text().isEmpty());
        QVERIFY(ZIVOVIDOV1::EngineArg == reply);  // what the engine left
        QCOMPARE(f.engine.alive, 0);
    }
    if (!r.expanded) {
        QVERIFY(f.ui.boxes.empty());
    } else {
        // One box for each of the two clicks; the values checked below come from the second.
        QCOMPARE(f.ui.boxes.size(), std::size_t{2});
        const RecordedBox& box = f.ui.boxes.back();
        QCOMPARE(box.prompt, QStringLiteral("  Encrypted: 68 bytes"));
        QCOMPARE(box.style, BoxStyle::Information);
        // A title that is present but empty differs from none at all, which is how the failure
        // report comes. The check also returns from the test before the dereference below could
        // meet an empty optional.
        QVERIFY(box.title.has_value());
        QCOMPARE(*box.title, QString());
        QCOMPARE(aliveInBox, 1);                     // held until the box is closed
        QCOMPARE(pointerInBox, PointerCode::Arrow);  // the arrow is back first
    }
    QVERIFY(f.ui.endings.empty());
}

void FileCommandsTest::replyIsTrimmedOfTrailingSpacesOnly_data() {
    // Separates an engine that replies with an empty text from one that writes no reply. The first
    // gives an empty box, the second shows the argument still in EngineArg.
    QTest::addColumn<bool>("changeArg");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("shown");
    QTest::newRow("trailing blanks") << true << "done   "
                                     << "done";
    QTest::newRow("leading and inner kept") << true << "  a  b  "
                                            << "  a  b";
    // Only the final space goes. A general whitespace trim such as QString::trimmed would leave
    // just "x", and would also strip the no-break space in the next row.
    QTest::newRow("tab and line ends kept") << true << "x\t\r\n "
                                            << "x\t\r\n";
    QTest::newRow("no-break space kept")
        << true << QString::fromUtf16(u"x\u00a0") << QString::fromUtf16(u"x\u00a0");
    QTest::newRow("only blanks") << true << "     "
                                 << "";
    QTest::newRow("empty") << true << ""
                           << "";
    QTest::newRow("engine leaves the argument") << false << ""
                                                << "c:\\test.txt c:\\test.txp";
}

void FileCommandsTest::replyIsTrimmedOfTrailingSpacesOnly() {
    QFETCH(bool, changeArg);
    QFETCH(QString, reply);
    QFETCH(QString, shown);
    ConsoleFixture f;
    Prepare(f, kRows[4]);  // Encrypt Text Expanded
    if (changeArg) f.engine.behaviour["EncryptTextExpanded"].reply = reply.toStdU16String();
    f.click(QStringLiteral("Command13"));
    QCOMPARE(f.ui.boxes.size(), std::size_t{1});  // shown even when empty
    QCOMPARE(f.ui.boxes[0].prompt, shown);
    QCOMPARE(f.ui.boxes[0].style, BoxStyle::Information);
    QCOMPARE(f.ui.boxes[0].title, std::optional<QString>(QString()));
    // EngineArg itself keeps the engine's text, blanks included.
    if (changeArg) QCOMPARE(QString::fromStdU16String(ZIVOVIDOV1::EngineArg), reply);
}

// No reply is configured, so EngineArg must still hold the argument after the failed call.
void FileCommandsTest::engineFailureKeepsTheHourglassAndShowsOnlyTheReport() {
    QFETCH(int, row);
    const Row& r = kRows[row];
    ConsoleFixture f;
    Prepare(f, r);
    f.engine.behaviour[r.operation].status = ToInt(EngineStatus::SourceMissing);
    int aliveAtReport = -1;
    f.ui.onBox = [&](const RecordedBox&) { aliveAtReport = f.engine.alive; };
    f.click(QString::fromLatin1(r.button));
    QCOMPARE(f.ui.boxes.size(), std::size_t{1});  // no reply box, only the report
    const RecordedBox& report = f.ui.boxes[0];
    // Style and missing title tell the report from a reply box, which is Information with an empty
    // title.
    QCOMPARE(report.style, BoxStyle::Critical);
    QVERIFY(!report.title.has_value());
    QVERIFY2(report.prompt.startsWith(QStringLiteral("Error 1020: ")), qPrintable(report.prompt));
    QVERIFY2(report.prompt.contains(QString::fromLatin1(r.operation)), qPrintable(report.prompt));
    // The report names the sample paths the operation was given.
    QVERIFY2(report.prompt.contains(QStringLiteral(" on ") + QString::fromUtf16(r.argument) +
                                    QStringLiteral(" failed")),
             qPrintable(report.prompt));
    QCOMPARE(aliveAtReport, 0);  // released before the report is shown
    QCOMPARE(f.window->pointerCode(), PointerCode::Hourglass);
    QVERIFY(f.window->label1()->text().isEmpty());
    QCOMPARE(QString::fromStdU16String(ZIVOVIDOV1::EngineArg), QString::fromUtf16(r.argument));
    QCOMPARE(f.ui.endings, std::vector<int>{kFailureExitStatus});
    // The program has ended: a further click does nothing.
    f.click(QString::fromLatin1(r.button));
    QCOMPARE(f.engine.created, 1);
    QCOMPARE(f.ui.boxes.size(), std::size_t{1});
}

void FileCommandsTest::missingEngineComponentIsReported() {
    ConsoleFixture f;
    Prepare(f, kRows[0]);
    f.engine.failCreation = true;
    f.click(QStringLiteral("Command8"));
    QCOMPARE(f.ui.boxes.size(), std::size_t{1});
    QVERIFY2(f.ui.boxes[0].prompt.startsWith(QStringLiteral("Error 429: ")),
             qPrintable(f.ui.boxes[0].prompt));
    // The hourglass is therefore set before the instance is created, and a failed creation does
    // not bring the arrow back.
    QCOMPARE(f.window->pointerCode(), PointerCode::Hourglass);
    QVERIFY(f.engine.calls.empty());
    QCOMPARE(f.ui.endings, std::vector<int>{kFailureExitStatus});
}

// The engine's drive statuses: the report names the folder the engine was
// given and the system's reason.
void FileCommandsTest::unusableDriveFolderIsReportedWithFolderAndReason() {
    ConsoleFixture f;
    Prepare(f, kRows[0]);
    const std::string missing = f.driveDir.filePath(QStringLiteral("missing")).toStdString();
    EngineSettings settings;
    settings.driveCDirectory = missing;
    // Configuring fails, yet the folder must be remembered, since the report below has to name it.
    QCOMPARE(ConfigureEncryptionEngine(settings), ToInt(EngineStatus::DriveCUnavailable));
    // The fixture's engine returns whatever status it is told, so the same status is set here to
    // make the click fail as the real folder would.
    f.engine.behaviour["EncryptTextFile"].status = ToInt(EngineStatus::DriveCUnavailable);
    f.click(QStringLiteral("Command8"));
    QCOMPARE(f.ui.boxes.size(), std::size_t{1});
    // Status -26 appears as error 1026. The closing reason is the system's own wording for a path
    // that does not exist.
    const QString expected = QStringLiteral(
                                 "Error 1026: Engine operation EncryptTextFile on c:\\test.txt "
                                 "failed with status -26 (drive C: folder unavailable): the drive "
                                 "C: folder %1 could not be opened (No such file or directory)")
                                 .arg(QString::fromStdString(missing));
    QCOMPARE(f.ui.boxes[0].prompt, expected);
}

void FileCommandsTest::tableRowsAreWhatTheButtonsRun() {
    // The routine's table agrees with the expected rows.
    for (const Row& r : kRows) {
        const FileCommand* command = MainWindow::FileCommandFor(OperationNamed(r.operation));
        QVERIFY2(command, r.operation);
        QCOMPARE(command->expanded(), r.expanded);
        QCOMPARE(command->target.empty(), !r.expanded);  // expanded ones are joined at run time
    }
}

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// after it.
TAVRIN_CONSOLE_TEST_MAIN(FileCommandsTest)
#include "file_commands_test.moc"
