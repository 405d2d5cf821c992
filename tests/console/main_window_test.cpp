// The main window's layout, focus, pointer steps and the ways it ends the program.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "console_base/window_look.h"
#include "shared/program_state.h"
#include "support/console_fixture.h"
#include "support/expected_layout.h"
#include "support/test_main.h"

using namespace tavrin;
using namespace tavrin::testing;

// Checks a MainWindow built by a ConsoleFixture: its frame, its controls against a table of
// expected positions and captions, its label drawing, Tab order, pointer and keys, and how it
// ends. Each test builds its own fixture and drives the window by calls, clicks or keys. It then
// reads the result from the widgets or from what the fixture recorded of engine operations,
// message boxes and endings. Tests that depend on focus or key delivery first show the window and
// wait until it is active.
class MainWindowTest : public QObject {
    Q_OBJECT
  private slots:
    void windowFrame();
    void controlsMatchTheTable();
    void labelsArePlainClippedAndNeverFocused();
    void labelsShowOnlyWholeLines();
    void tabOrderFollowsTheTable();
    void command16CoversTheTopRowOfLabel1();
    void pointerSteps();
    // Qt Test calls a slot ending in _data first and runs its namesake once for each row added
    // there, so the two names must stay paired.
    void keysOnTheFocusedButton_data();
    void keysOnTheFocusedButton();
    void quitEndsAtOnceAndLaterClicksAreIgnored_data();
    void quitEndsAtOnceAndLaterClicksAreIgnored();
};

void MainWindowTest::windowFrame() {
    ConsoleFixture f;
    MainWindow& w = *f.window;
    QCOMPARE(w.objectName(), QStringLiteral("TavrinTest"));
    QCOMPARE(w.windowTitle(), QStringLiteral("Tavrin Encryption SDK Test"));
    QVERIFY(!w.isVisible());
    QCOMPARE(w.size(), kExpectedMainClient);
    // Minimum and maximum both equal the current size, so the user cannot resize the window.
    QCOMPARE(w.minimumSize(), kExpectedMainClient);
    QCOMPARE(w.maximumSize(), kExpectedMainClient);
    QCOMPARE(w.palette().color(QPalette::Window), QColor(192, 192, 192));
    QVERIFY(w.autoFillBackground());
    const QFont font = w.font();
    // family() gives the name that was requested, not the font found for it, so this holds on a
    // machine without that font too.
    QCOMPARE(font.family(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(font.pointSizeF(), 8.25);
    QVERIFY(font.bold());
    QVERIFY(!font.italic() && !font.underline() && !font.strikeOut());
    QVERIFY(!w.windowIcon().isNull());
    QCOMPARE(w.windowIcon().availableSizes().value(0), QSize(32, 32));
}

void MainWindowTest::controlsMatchTheTable() {
    ConsoleFixture f;
    const QList<QPushButton*> buttons = f.window->findChildren<QPushButton*>();
    // The loop below only finds missing or wrong controls; this count also catches a button the
    // table does not know.
    QCOMPARE(buttons.size(), 16);
    for (const ExpectedControl& e : kExpectedMainControls) {
        const QString name = QString::fromLatin1(e.name);
        // Looked up as QWidget so that one search by object name serves buttons and labels alike.
        QWidget* control = f.window->findChild<QWidget*>(name);
        QVERIFY2(control, e.name);
        QCOMPARE(control->geometry(), e.pixels);
        QCOMPARE(control->font(), f.window->font());
        if (auto* button = qobject_cast<QPushButton*>(control)) {
            QCOMPARE(button->text(), QString::fromLatin1(e.caption));
            QVERIFY2(!button->isDefault() && !button->autoDefault(), e.name);
        } else {
            QCOMPARE(qobject_cast<QLabel*>(control)->text(), QString());
        }
    }
    QVERIFY(!f.window->findChild<QWidget*>(QStringLiteral("Command3")));
    QVERIFY(!f.window->findChild<QWidget*>(QStringLiteral("Command4")));
}

void MainWindowTest::labelsArePlainClippedAndNeverFocused() {
    ConsoleFixture f;
    for (QLabel* label : {f.window->label1(), f.window->label2()}) {
        QCOMPARE(label->focusPolicy(), Qt::NoFocus);
        // Qt's default AutoText would take a text with tags such as <b> for markup and hide the
        // tags.
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QVERIFY(label->wordWrap());
        QCOMPARE(label->alignment(), Qt::AlignLeft | Qt::AlignTop);
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor(0, 0, 0));
        QCOMPARE(label->palette().color(QPalette::Window), QColor(192, 192, 192));
    }
    // Markup and a long text: shown literally, and the label keeps its size.
    const QString longText = QStringLiteral("<b>&Bold</b> ") + QString(400, QChar(u'x'));
    f.window->SetLabel2Text(longText);
    QCOMPARE(f.window->label2()->text(), longText);
    QCOMPARE(f.window->label2()->size(), Expected(kExpectedMainControls, "Label2").pixels.size());
    // Shows that the text really overflows, without which the unchanged size above would prove
    // nothing.
    QVERIFY(f.window->label2()->heightForWidth(457) > 17);  // more lines than fit
}

// Rows of a grabbed label below the last whole line hold nothing but the grey.
static bool OnlyGreyFromRow(const QImage& image, int firstRow) {
    // A firstRow at or past the image height leaves no row to look at and returns true, so callers
    // must make sure that rows remain.
    for (int y = firstRow; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) != QColor(192, 192, 192)) return false;
    return true;
}

void MainWindowTest::labelsShowOnlyWholeLines() {
    ConsoleFixture f;
    const QString words =
        QStringLiteral("many words that need far more lines than a label holds ").repeated(20);
    for (QLabel* label : {f.window->label1(), f.window->label2()}) {
        label->setText(words);
        const int spacing = label->fontMetrics().lineSpacing();
        // Integer division drops the partial line: a height of 17 with a spacing of 13 would give
        // one whole line and leave rows 13 to 16 over.
        const int wholeLines = label->height() / spacing;
        // Without leftover rows the grey check below would pass having looked at nothing.
        QVERIFY2(wholeLines >= 1 && label->height() % spacing != 0, "a line would be cut");
        const QImage image = label->grab().toImage();
        // A blank label would pass the next check, so text must be seen first.
        QVERIFY2(!OnlyGreyFromRow(image, 0), "the label shows its text");
        QVERIFY2(OnlyGreyFromRow(image, wholeLines * spacing), "a cut line is drawn");
    }
    QCOMPARE(static_cast<ResultLabel*>(f.window->label2())->visibleLineCount(), 1);
}

void MainWindowTest::tabOrderFollowsTheTable() {
    ConsoleFixture f;
    MainWindow& w = *f.window;
    w.show();
    // Until the window is active, focusWidget() may be null, and the loop below dereferences it.
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.button(QStringLiteral("Command1"))->setFocus();
    QStringList visited;
    // Sixteen buttons and one step more, to see the chain return to its start. Each name is noted
    // before Tab is pressed, so the first is Command1.
    for (int i = 0; i < 17; ++i) {
        visited << QApplication::focusWidget()->objectName();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QStringList expected;
    for (const ExpectedControl& e : kExpectedMainControls) {
        if (e.isButton()) expected << e.name;
    }
    expected << QStringLiteral("Command1");  // the chain wraps around, skipping the labels
    QCOMPARE(visited, expected);
    w.hide();
}

void MainWindowTest::command16CoversTheTopRowOfLabel1() {
    ConsoleFixture f;
    // Command16 spans rows 288..320; Label1 begins at row 320.
    QCOMPARE(f.window->childAt(300, 320), f.window->button(QStringLiteral("Command16")));
    QCOMPARE(f.window->childAt(300, 321), f.window->label1());
    QCOMPARE(f.window->childAt(100, 320), f.window->label1());  // left of the right column
}

void MainWindowTest::pointerSteps() {
    ConsoleFixture f;
    MainWindow& w = *f.window;
    QCOMPARE(w.pointerCode(), PointerCode::Default);
    // Qt sets this attribute once a widget is given a cursor of its own; here none has been set
    // yet.
    QVERIFY(!w.testAttribute(Qt::WA_SetCursor));
    w.ShowBusy();
    QCOMPARE(w.pointerCode(), PointerCode::Hourglass);
    QCOMPARE(w.cursor().shape(), Qt::WaitCursor);
    // An override cursor would apply to the whole application; the busy pointer belongs to this
    // window alone.
    QVERIFY(!QApplication::overrideCursor());
    w.ShowNormal();
    QCOMPARE(w.pointerCode(), PointerCode::Arrow);  // the arrow, not the default setting
    QCOMPARE(w.cursor().shape(), Qt::ArrowCursor);
    // Going back with unsetCursor() would clear the attribute, so this tells an explicit arrow
    // from an inherited one.
    QVERIFY(w.testAttribute(Qt::WA_SetCursor));
    QVERIFY(!QApplication::overrideCursor());
}

void MainWindowTest::keysOnTheFocusedButton_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("presses");
    QTest::newRow("Space") << int(Qt::Key_Space) << int(Qt::NoModifier) << true;
    QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier) << true;
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << true;
    // Esc must neither press the button nor end the program, as the check on endings shows.
    QTest::newRow("Esc") << int(Qt::Key_Escape) << int(Qt::NoModifier) << false;
    QTest::newRow("T") << int(Qt::Key_T) << int(Qt::NoModifier) << false;
}

// Space and Return press the focused button, whichever it is; no button is a
// default button that Return would press from elsewhere.
void MainWindowTest::keysOnTheFocusedButton() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, presses);
    ConsoleFixture f;
    MainWindow& w = *f.window;
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    // Two buttons in turn show that the key follows the focus: a fixed default button would log
    // the same operation twice.
    for (const char* name : {"Command1", "Command2"}) {
        QPushButton* button = w.button(QString::fromLatin1(name));
        button->setFocus();
        // A click is press and release; Space triggers a button only on the release.
        QTest::keyClick(button, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QVERIFY(!button->isDown());
    }
    const std::vector<std::string> both{"TextInit", "BinaryInit"};
    QCOMPARE(f.engine.operations(), presses ? both : std::vector<std::string>{});
    QVERIFY(f.ui.endings.empty());
    w.hide();
}

void MainWindowTest::quitEndsAtOnceAndLaterClicksAreIgnored_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("Quit button") << "click";
    QTest::newRow("Alt+Q") << "alt-q";
    QTest::newRow("frame close") << "close";
}

void MainWindowTest::quitEndsAtOnceAndLaterClicksAreIgnored() {
    QFETCH(QString, how);
    ConsoleFixture f;
    MainWindow& w = *f.window;
    ZIVOVIDOV1::TextReady = 1;
    // A text set beforehand reveals whether ending the program clears the labels.
    w.SetLabel1Text(QStringLiteral("kept"));
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    if (how == u"click") f.click(QStringLiteral("Command12"));
    // Sent to the native window, which exists once show() has run, so the key takes the window's
    // shortcut route and not a particular button's.
    if (how == u"alt-q") QTest::keyClick(w.windowHandle(), Qt::Key_Q, Qt::AltModifier);
    if (how == u"close") QVERIFY(w.close());
    // A mnemonic presses its button with a short animation, so the click comes a little later.
    QTRY_COMPARE(f.ui.endings, std::vector<int>{0});
    QVERIFY(f.ui.boxes.empty());
    QCOMPARE(f.engine.created, 0);
    QCOMPARE(w.label1()->text(), QStringLiteral("kept"));
    // Once ending has begun no handler runs, however the click arrives.
    f.click(QStringLiteral("Command5"));
    f.click(QStringLiteral("Command12"));
    // Calls the handler directly, past the button widget, so merely disabling the buttons would
    // not be enough to pass.
    w.Click(QStringLiteral("Command1"));
    QCOMPARE(f.engine.created, 0);
    QVERIFY(f.ui.boxes.empty());
    // Still a single 0: the second press of Command12 must not add another ending.
    QCOMPARE(f.ui.endings, std::vector<int>{0});
    w.hide();
}

// The class uses Q_OBJECT inside a .cpp file, so its moc output has to be included after the class
// definition.
TAVRIN_CONSOLE_TEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
