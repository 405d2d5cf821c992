// The Scram window itself: layout, font and colours, focus, and the ways of
// unloading it while it is shown modally.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "console_base/window_look.h"
#include "scramble/results_window.h"
#include "scramble/scramble_commands.h"
#include "scramble_fixture.h"
#include "shared/program_state.h"
#include "support/expected_layout.h"

using tavrin::testing::ScrambleFixture;
using tavrin::testing::ScramWatcher;
using namespace tavrin::testing;

// layoutAndStartCaptions builds the window by itself and compares it with the expected tables. The
// other tests open it through ScrambleFileCommand and act on it from a ScramWatcher callback while
// it is shown.
class ResultsWindow : public QObject {
    Q_OBJECT
  private slots:
    // Qt Test runs this before each test function and each data row, so no row sees state left by
    // another.
    void init() { tavrin::ResetProgramState(); }
    void layoutAndStartCaptions();
    void onlyExitTakesFocus();
    void unloadWhileShown_data();
    void unloadWhileShown();
};

void ResultsWindow::layoutAndStartCaptions() {
    tavrin::Scram w;
    QCOMPARE(w.objectName(), QStringLiteral("Scram"));
    QCOMPARE(w.windowTitle(), QStringLiteral("Scrambled Results"));
    QVERIFY(w.parentWidget() == nullptr);
    // Equal size, minimum and maximum mean that the user cannot resize the window.
    QCOMPARE(w.size(), kExpectedResultsClient);
    QCOMPARE(w.minimumSize(), kExpectedResultsClient);
    QCOMPARE(w.maximumSize(), kExpectedResultsClient);
    QCOMPARE(w.palette().color(QPalette::Window), QColor(192, 192, 192));
    QVERIFY(w.autoFillBackground());
    QVERIFY(!w.windowIcon().isNull());
    QCOMPARE(w.windowIcon().pixmap(32, 32).toImage(),
             tavrin::ApplicationIcon().pixmap(32, 32).toImage());

    // QFont::family gives the family asked for, not the one found, so this does not depend on the
    // font being installed.
    QCOMPARE(w.font().family(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(w.font().pointSizeF(), 8.25);
    QCOMPARE(w.font().weight(), QFont::Bold);
    QVERIFY(!w.font().italic() && !w.font().underline() && !w.font().strikeOut());

    // Every control of the window, in tab order: the controls are its children in that order.
    QList<QWidget*> controls;
    for (QWidget* child : w.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) controls << child;
    // Checked before the loop, which indexes the controls by their position in the table.
    QCOMPARE(controls.size(), qsizetype(kExpectedResultsControls.size()));
    for (std::size_t i = 0; i < kExpectedResultsControls.size(); ++i) {
        const ExpectedControl& e = kExpectedResultsControls[i];
        QCOMPARE(controls[qsizetype(i)]->objectName(), QString::fromLatin1(e.name));
        QCOMPARE(controls[qsizetype(i)]->geometry(), e.pixels);
    }

    QPushButton* exit = w.command1();
    QCOMPARE(exit->objectName(), QStringLiteral("Command1"));
    QCOMPARE(exit->text(),
             QString::fromLatin1(Expected(kExpectedResultsControls, "Command1").caption));
    QVERIFY(!exit->isDefault());
    QVERIFY(!exit->autoDefault());
    QCOMPARE(exit->font(), w.font());

    struct LabelCase {
        QLabel* label;
        const char* name;
    };
    for (const LabelCase& c : {LabelCase{w.label1(), "Label1"}, LabelCase{w.label2(), "Label2"}}) {
        const ExpectedControl& e = Expected(kExpectedResultsControls, c.name);
        QCOMPARE(c.label->objectName(), QString::fromLatin1(c.name));
        QCOMPARE(c.label->text(), QString::fromLatin1(e.caption));
        QCOMPARE(c.label->geometry(), e.pixels);
        QCOMPARE(c.label->minimumSize(), c.label->geometry().size());
        QCOMPARE(c.label->maximumSize(), c.label->geometry().size());
        QCOMPARE(c.label->textFormat(), Qt::PlainText);
        QVERIFY(c.label->wordWrap());
        QCOMPARE(c.label->alignment(), Qt::AlignLeft | Qt::AlignTop);
        QCOMPARE(c.label->focusPolicy(), Qt::NoFocus);
        QCOMPARE(c.label->palette().color(QPalette::WindowText), QColor(0, 0, 0));
        QCOMPARE(c.label->palette().color(QPalette::Window), QColor(192, 192, 192));
        QCOMPARE(c.label->font(), w.font());
    }

    // A long text keeps the label's size: what does not fit is clipped.
    w.label1()->setText(QString(2000, QLatin1Char('w')).replace(7, 1, QLatin1Char(' ')));
    // The text is seven letters, a space and then 1992 letters without a break, so it tries both
    // word wrap and a word far too long for a line.
    QCOMPARE(w.label1()->size(), Expected(kExpectedResultsControls, "Label1").pixels.size());
}

// The command returns only after the window is gone, so the callback collects what it sees and the
// checks follow afterwards. A QCOMPARE inside the callback would, on failure, leave only the
// callback and not the test.
void ResultsWindow::onlyExitTakesFocus() {
    ScrambleFixture f;
    QVERIFY(f.valid());
    f.scrambleByXor();
    // Names only: the window and its widgets are gone once the command returns.
    const auto nameOf = [](const QWidget* widget) {
        // There may be no focus widget at all; the placeholder then shows up in the failed
        // comparison.
        return widget ? widget->objectName() : QStringLiteral("<none>");
    };
    QString focused;
    QStringList focusable;
    QString afterTab;
    ScramWatcher watcher([&](tavrin::Scram& w) {
        focused = nameOf(QApplication::focusWidget());
        // Searches at every depth, unlike the layout test, so a focusable widget nested in another
        // would be found too.
        for (QWidget* child : w.findChildren<QWidget*>()) {
            if (child->focusPolicy() != Qt::NoFocus) focusable << nameOf(child);
        }
        // With a single focusable widget, Tab has to come back to the same button.
        QTest::keyClick(&w, Qt::Key_Tab);
        afterTab = nameOf(QApplication::focusWidget());
        w.command1()->click();
    });
    tavrin::ConsoleContext context = f.context();
    tavrin::ScrambleFileCommand(context);

    QCOMPARE(watcher.shown, 1);
    QVERIFY(watcher.activeWhenShown);
    QCOMPARE(focusable, QStringList{QStringLiteral("Command1")});
    QCOMPARE(focused, QStringLiteral("Command1"));
    QCOMPARE(afterTab, QStringLiteral("Command1"));
}

// The column "how" selects the action in unloadWhileShown by exact text. A misspelt value would do
// nothing, and a row that expects no unloading would then pass without testing anything, so keep
// both lists in step.
void ResultsWindow::unloadWhileShown_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("unloads");
    QTest::newRow("click on &Exit") << "click" << true;
    QTest::newRow("Space on the focused &Exit") << "space" << true;
    QTest::newRow("Return on the focused &Exit") << "return" << true;
    QTest::newRow("keypad Enter on the focused &Exit") << "enter" << true;
    QTest::newRow("Alt+E") << "alt-e" << true;
    QTest::newRow("frame close") << "close" << true;
    // The window has no cancel button: Esc does nothing.
    QTest::newRow("Esc") << "escape" << false;
    QTest::newRow("Esc on the focused &Exit") << "escape-on-exit" << false;
}

void ResultsWindow::unloadWhileShown() {
    QFETCH(QString, how);
    QFETCH(bool, unloads);
    ScrambleFixture f;
    QVERIFY(f.valid());
    f.scrambleByXor();
    bool hidden = false;
    bool stillShown = false;
    // Keys go either to the focused button or to the window itself, which is how the two Esc rows
    // differ. The wait ends as soon as the window hides: rows that unload allow 2000 ms for it,
    // while the Esc rows must see the full 300 ms pass.
    ScramWatcher watcher([&](tavrin::Scram& w) {
        QWidget* focused = QApplication::focusWidget();
        QVERIFY(focused == w.command1());
        if (how == "click") QTest::mouseClick(w.command1(), Qt::LeftButton);
        if (how == "space") QTest::keyClick(focused, Qt::Key_Space);
        if (how == "return") QTest::keyClick(focused, Qt::Key_Return);
        if (how == "enter") QTest::keyClick(focused, Qt::Key_Enter, Qt::KeypadModifier);
        if (how == "alt-e") QTest::keyClick(&w, Qt::Key_E, Qt::AltModifier);
        if (how == "close") w.close();
        if (how == "escape") QTest::keyClick(&w, Qt::Key_Escape);
        if (how == "escape-on-exit") QTest::keyClick(focused, Qt::Key_Escape);
        // An access key presses the button with a short animated click.
        hidden = QTest::qWaitFor([&w] { return !w.isVisible(); }, unloads ? 2000 : 300);
        stillShown = w.isVisible();
        // In the Esc rows the window is still open here, and this click lets the command finish.
        if (stillShown) w.command1()->click();
    });
    tavrin::ConsoleContext context = f.context();
    tavrin::ScrambleFileCommand(context);

    QCOMPARE(watcher.shown, 1);
    QVERIFY(watcher.activeWhenShown);
    QCOMPARE(hidden, unloads);
    QCOMPARE(stillShown, !unloads);
    // Holds for the Esc rows as well, because the final click unloaded the window there.
    QVERIFY(watcher.closedByAct);
    QCOMPARE(f.recorder.alive, 0);  // the command resumed and released its instance
}

// Creates the QApplication that widgets need. The moc include below is required because a class
// with Q_OBJECT is defined in this source file.
QTEST_MAIN(ResultsWindow)
#include "results_window_test.moc"
