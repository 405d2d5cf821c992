// Keying, the in-memory round trips, Shutdown, and the refusal of every
// gated command while its side is not keyed.
#include <QLabel>
#include <QTest>
#include <new>
#include <stdexcept>

#include "shared/program_state.h"
#include "support/console_fixture.h"
#include "support/test_main.h"

using namespace tavrin;
using namespace tavrin::testing;

namespace {

// Clicks the console's buttons through a ConsoleFixture whose engine records its creations, calls
// and arguments, then checks what a command hands over, what the labels show and how the program
// ends. The text and binary sides are keyed through the global flags TextReady and BinaryReady,
// and the engine's input and output both travel through the global EngineArg. Each test builds its
// own fixture and counts on both flags then being zero, so tests that need a keyed side set the
// flag themselves instead of clicking an Init button. Behaviours are stored by operation name and
// must be set before the click that uses them.
const QString kTextPrompt = QStringLiteral("You must first do a Text Init");
const QString kBinaryPrompt = QStringLiteral("You must first do a Binary Init");

}  // namespace

class KeyingCommandsTest : public QObject {
    Q_OBJECT
  private slots:
    void gatedCommandsNeedTheirOwnSide_data();
    void gatedCommandsNeedTheirOwnSide();
    void initHandsOverTheKeyAndUnlocks_data();
    void initHandsOverTheKeyAndUnlocks();
    void failedInitLeavesTheFlagAndEndsTheProgram();
    void otherExceptionsHaveNumbersOfTheirOwn_data();
    void otherExceptionsHaveNumbersOfTheirOwn();
    void roundTripShowsExactlyWhatTheEngineLeft_data();
    void roundTripShowsExactlyWhatTheEngineLeft();
    void roundTripWithAnEngineThatChangesNothing();
    void shutdownHandsOverTheEmptyTextThenEnds();
};

// Five buttons belong to each side. Command1, Command2 and Command7 are left out because they run
// without a key, and Command12 because it quits.
void KeyingCommandsTest::gatedCommandsNeedTheirOwnSide_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("textSide");  // needs TextReady (else BinaryReady)
    const struct {
        const char* button;
        bool text;
    } rows[] = {{"Command5", true},  {"Command6", false},  {"Command8", true},
                {"Command10", true}, {"Command13", true},  {"Command14", true},
                {"Command9", false}, {"Command11", false}, {"Command15", false},
                {"Command16", false}};
    for (const auto& row : rows) QTest::newRow(row.button) << QString(row.button) << row.text;
}

void KeyingCommandsTest::gatedCommandsNeedTheirOwnSide() {
    QFETCH(QString, button);
    QFETCH(bool, textSide);
    // Neither side keyed, then only the other side keyed: refused both times.
    for (const bool otherSideKeyed : {false, true}) {
        // Built anew for each pass, so the counts of boxes, creations and endings start from zero
        // and the second pass can expect exactly one box again.
        ConsoleFixture f;
        f.fillWithEarlierResults();
        // The hourglass is set beforehand so that a refused command which touched the pointer
        // would be noticed; the pointer must still be the hourglass after the refusal.
        f.window->ShowBusy();
        (textSide ? ZIVOVIDOV1::BinaryReady : ZIVOVIDOV1::TextReady) = otherSideKeyed ? 1 : 0;
        f.click(button);
        QCOMPARE(f.ui.boxes.size(), std::size_t{1});
        QCOMPARE(f.ui.boxes[0].prompt, textSide ? kTextPrompt : kBinaryPrompt);
        QCOMPARE(f.ui.boxes[0].style, BoxStyle::Critical);
        QCOMPARE(f.ui.boxes[0].title, std::optional<QString>(QStringLiteral("Not Yet")));
        // A refusal has to come before the engine is created, not merely before it is called.
        QCOMPARE(f.engine.created, 0);
        QCOMPARE(f.engine.argumentsAtCreation.size(), std::size_t{0});
        QCOMPARE(f.window->label1()->text(), QStringLiteral("earlier one"));
        QCOMPARE(f.window->label2()->text(), QStringLiteral("earlier two"));
        QCOMPARE(f.window->pointerCode(), PointerCode::Hourglass);
        // The argument must still hold the earlier text: a command that stored its own input
        // before testing the flag would fail here.
        QVERIFY(ZIVOVIDOV1::EngineArg == u"left by an earlier command");
        QVERIFY(f.ui.endings.empty());
    }
    // Its own side keyed: the command reaches the engine and shows no refusal.
    ConsoleFixture f;
    (textSide ? ZIVOVIDOV1::TextReady : ZIVOVIDOV1::BinaryReady) = -7;  // any nonzero value
    // With -7 in the flag the gate must open, so a test for exactly 1, or for a positive value,
    // would fail.
    f.click(button);
    QCOMPARE(f.engine.created, 1);
    // Other boxes are allowed at this point; just the refusal title is ruled out. A box without a
    // title also passes, since an empty optional differs from any string.
    for (const RecordedBox& box : f.ui.boxes) QVERIFY(box.title != QStringLiteral("Not Yet"));
}

void KeyingCommandsTest::initHandsOverTheKeyAndUnlocks_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("textSide");
    QTest::newRow("Text Init") << "Command1"
                               << "TextInit" << true;
    QTest::newRow("Binary Init") << "Command2"
                                 << "BinaryInit" << false;
}

void KeyingCommandsTest::initHandsOverTheKeyAndUnlocks() {
    QFETCH(QString, button);
    QFETCH(QString, operation);
    QFETCH(bool, textSide);
    ConsoleFixture f;
    const std::u16string key = textSide ? kFixtureTextKey : kFixtureBinaryKey;
    // The second click shows that keying may be repeated: it must create instance 2 and hand over
    // the key again although the flag is already 1.
    for (int click = 1; click <= 2; ++click) {
        // Refilled before each click, so that the emptied labels and the argument seen at creation
        // are proved for the second click too.
        f.fillWithEarlierResults();
        f.window->ShowNormal();
        f.click(button);
        QCOMPARE(f.engine.created, click);
        QCOMPARE(f.engine.calls.size(), std::size_t(click));
        const EngineCall& call = f.engine.calls.back();
        QCOMPARE(QString::fromStdString(call.operation), operation);
        QVERIFY(call.argument == key);
        QCOMPARE(call.instance, click);
        // One live instance during the call means that the first click's engine was gone before
        // the second click's call.
        QCOMPARE(call.liveInstances, 1);
        // The instance is created before the key goes into EngineArg.
        QVERIFY(f.engine.argumentsAtCreation.back() == u"left by an earlier command");
        QCOMPARE(textSide ? ZIVOVIDOV1::TextReady : ZIVOVIDOV1::BinaryReady, std::int16_t{1});
        // Keying one side must leave the other locked. A Text Init gives TextReady 1 and
        // BinaryReady 0.
        QCOMPARE(textSide ? ZIVOVIDOV1::BinaryReady : ZIVOVIDOV1::TextReady, std::int16_t{0});
        QVERIFY(f.window->label1()->text().isEmpty());
        QVERIFY(f.window->label2()->text().isEmpty());
        QCOMPARE(f.window->pointerCode(), PointerCode::Arrow);
        QCOMPARE(f.engine.alive, 0);
    }
    QVERIFY(f.ui.boxes.empty());
}

// Makes TextInit return a bad-key status and follows the failure through to the report and the end
// of the program. The flag must be set after the engine call succeeds, or a failed Init would
// unlock the text commands.
void KeyingCommandsTest::failedInitLeavesTheFlagAndEndsTheProgram() {
    ConsoleFixture f;
    f.fillWithEarlierResults();
    f.engine.behaviour["TextInit"].status = ToInt(EngineStatus::BadKey);
    // Starts at -1, a count that cannot occur, so the later comparison with 0 also fails if no box
    // was ever shown.
    int aliveAtReport = -1;
    // The live count is taken while the box is being shown, because a count read after the click
    // could not tell whether the engine was destroyed before or after the report.
    f.ui.onBox = [&](const RecordedBox&) { aliveAtReport = f.engine.alive; };
    f.click(QStringLiteral("Command1"));
    QCOMPARE(ZIVOVIDOV1::TextReady, std::int16_t{0});
    QCOMPARE(f.window->label1()->text(), QStringLiteral("earlier one"));  // ClearResults skipped
    QCOMPARE(f.ui.boxes.size(), std::size_t{1});
    QCOMPARE(f.ui.boxes[0].style, BoxStyle::Critical);
    QVERIFY(!f.ui.boxes[0].title.has_value());
    QVERIFY2(f.ui.boxes[0].prompt.startsWith(QStringLiteral("Error 1005: ")),
             qPrintable(f.ui.boxes[0].prompt));
    QVERIFY(f.ui.boxes[0].prompt.contains(QStringLiteral("TextInit")));
    // The message names the operation but must not reveal the key that was handed over.
    QVERIFY(!f.ui.boxes[0].prompt.contains(QString::fromStdU16String(kFixtureTextKey)));
    QCOMPARE(aliveAtReport, 0);
    QCOMPARE(f.ui.endings, std::vector<int>{kFailureExitStatus});
}

void KeyingCommandsTest::otherExceptionsHaveNumbersOfTheirOwn_data() {
    QTest::addColumn<bool>("outOfMemory");
    QTest::addColumn<QString>("prompt");
    QTest::newRow("out of memory") << true << "Error 7: Out of memory";
    QTest::newRow("anything else") << false << "Error 51: Internal error: engine broke";
}

// Throws from inside the engine call, where no status is returned. The type of the exception
// selects the number: std::bad_alloc gives 7 with a fixed text, while the runtime_error gives 51
// with its what() text at the end of the prompt.
void KeyingCommandsTest::otherExceptionsHaveNumbersOfTheirOwn() {
    QFETCH(bool, outOfMemory);
    QFETCH(QString, prompt);
    ConsoleFixture f;
    // Without this flag Command5 would be refused and the throwing action would never run.
    ZIVOVIDOV1::TextReady = 1;
    f.engine.behaviour["EncryptText"].action = [outOfMemory](EngineArg&) {
        if (outOfMemory) throw std::bad_alloc();
        throw std::runtime_error("engine broke");
    };
    int aliveAtReport = -1;
    f.ui.onBox = [&](const RecordedBox&) { aliveAtReport = f.engine.alive; };
    f.click(QStringLiteral("Command5"));
    QCOMPARE(f.ui.boxes.size(), std::size_t{1});
    QCOMPARE(f.ui.boxes[0].prompt, prompt);
    QCOMPARE(f.ui.boxes[0].style, BoxStyle::Critical);
    QCOMPARE(aliveAtReport, 0);
    QVERIFY(f.window->label1()->text().isEmpty());
    QCOMPARE(f.ui.endings, std::vector<int>{kFailureExitStatus});
}

void KeyingCommandsTest::roundTripShowsExactlyWhatTheEngineLeft_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("textSide");
    QTest::addColumn<QString>("encrypt");
    QTest::addColumn<QString>("decrypt");
    QTest::addColumn<QString>("sample");
    // The two commands fill EngineArg at different moments: Command5 after the engine is created,
    // Command6 before. This column pins that order for each.
    QTest::addColumn<bool>("sampleBeforeCreation");
    QTest::newRow("Text Enc") << "Command5" << true << "EncryptText"
                              << "DecryptText"
                              << "This is a test for all to see and hear." << false;
    QTest::newRow("Binary Enc") << "Command6" << false << "EncryptBinary"
                                << "DecryptBinary"
                                << "This is a test." << true;
}

// Gives the engine two different replies, so a label showing the wrong stage is detected. The
// sealed text must go from the encrypt call into the decrypt call of the same instance, and each
// label must equal its reply character for character.
void KeyingCommandsTest::roundTripShowsExactlyWhatTheEngineLeft() {
    QFETCH(QString, button);
    QFETCH(bool, textSide);
    QFETCH(QString, encrypt);
    QFETCH(QString, decrypt);
    QFETCH(QString, sample);
    QFETCH(bool, sampleBeforeCreation);
    ConsoleFixture f;
    (textSide ? ZIVOVIDOV1::TextReady : ZIVOVIDOV1::BinaryReady) = 1;
    // Blanks at both ends and a byte-valued character must survive unchanged.
    const std::u16string sealed = u"  s\u00e9aled\u0001 text  ";
    const std::u16string opened = u"opened text   ";
    f.engine.behaviour[encrypt.toStdString()].reply = sealed;
    f.engine.behaviour[decrypt.toStdString()].reply = opened;
    for (int click = 1; click <= 2; ++click) {
        f.fillWithEarlierResults();
        f.click(button);
        QCOMPARE(f.engine.created, click);
        // Each click adds two calls, so click 1 looks at calls 0 and 1, and click 2 at calls 2 and
        // 3 of four.
        const std::size_t first = (click - 1) * 2;
        QCOMPARE(f.engine.calls.size(), first + 2);
        QCOMPARE(QString::fromStdString(f.engine.calls[first].operation), encrypt);
        QCOMPARE(QString::fromStdString(f.engine.calls[first + 1].operation), decrypt);
        // Every click starts from the sample, never from what the last one left.
        QCOMPARE(QString::fromStdU16String(f.engine.calls[first].argument), sample);
        QVERIFY(f.engine.calls[first + 1].argument == sealed);
        QCOMPARE(f.engine.calls[first].instance, click);
        QCOMPARE(f.engine.calls[first + 1].instance, click);
        // Compares two truth values: whether EngineArg already held the sample when the engine was
        // created, and whether the row expects that.
        QCOMPARE(QString::fromStdU16String(f.engine.argumentsAtCreation.back()) == sample,
                 sampleBeforeCreation);
        QCOMPARE(f.window->label1()->text(), QString::fromStdU16String(sealed));
        QCOMPARE(f.window->label2()->text(), QString::fromStdU16String(opened));
        // The decrypted text stays in EngineArg after the command; it is not cleared once the
        // labels are filled.
        QVERIFY(ZIVOVIDOV1::EngineArg == opened);
        QCOMPARE(f.engine.alive, 0);
        QCOMPARE(f.window->pointerCode(), PointerCode::Default);
    }
    QVERIFY(f.ui.boxes.empty());
}

// No replies are set, so the engine leaves EngineArg as it found it and both labels must show the
// sample itself. Running Command6 in the same window also shows that its sample replaces the
// longer one from Command5.
void KeyingCommandsTest::roundTripWithAnEngineThatChangesNothing() {
    ConsoleFixture f;
    ZIVOVIDOV1::TextReady = 1;
    ZIVOVIDOV1::BinaryReady = 1;
    f.click(QStringLiteral("Command5"));
    QCOMPARE(f.window->label1()->text(), QStringLiteral("This is a test for all to see and hear."));
    QCOMPARE(f.window->label2()->text(), QStringLiteral("This is a test for all to see and hear."));
    f.click(QStringLiteral("Command6"));
    QCOMPARE(f.window->label1()->text(), QStringLiteral("This is a test."));
    QCOMPARE(f.window->label2()->text(), QStringLiteral("This is a test."));
}

void KeyingCommandsTest::shutdownHandsOverTheEmptyTextThenEnds() {
    ConsoleFixture f;
    f.fillWithEarlierResults();
    // Starts as true so that the check fails if the Shutdown action never runs; the action sets it
    // to false when no ending has been recorded yet.
    bool endedDuringCall = true;
    f.engine.behaviour["Shutdown"].action = [&](EngineArg&) {
        endedDuringCall = !f.ui.endings.empty();
    };
    f.click(QStringLiteral("Command7"));  // no Init before: it runs all the same
    QCOMPARE(f.engine.operations(), std::vector<std::string>{"Shutdown"});
    // The fixture had put earlier text in EngineArg, so an empty argument proves that the command
    // cleared it before the call.
    QVERIFY(f.engine.calls[0].argument.empty());
    QVERIFY(!endedDuringCall);
    QCOMPARE(f.ui.endings, std::vector<int>{0});
    QVERIFY(f.ui.boxes.empty());
    QCOMPARE(f.engine.alive, 0);
    QCOMPARE(f.window->label1()->text(), QStringLiteral("earlier one"));
    f.click(QStringLiteral("Command1"));  // the program has ended: nothing runs
    // Still the one engine made for Shutdown: the late Text Init click created none.
    QCOMPARE(f.engine.created, 1);
}

// The moc output is included after this because the class with Q_OBJECT is defined in a .cpp file.
TAVRIN_CONSOLE_TEST_MAIN(KeyingCommandsTest)
#include "keying_commands_test.moc"
