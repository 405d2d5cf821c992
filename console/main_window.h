// TavrinTest, the program's main window: sixteen command buttons above two
// result labels, in a fixed layout. Every click runs through the program's
// command dispatcher, which reports failures and ends the program.
#pragma once

#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <map>
#include <optional>

#include "console/file_commands.h"
#include "console/result_labels.h"
#include "console_base/announcement.h"
#include "console_base/control_table.h"
#include "console_base/engine_call.h"
#include "console_base/main_window_steps.h"
#include "console_base/result_label.h"

class QLabel;
class QPushButton;

namespace tavrin {

struct ConsoleContext;
class CommandDispatcher;

// The window's caption.
inline const QString kMainWindowTitle = QStringLiteral("Tavrin Encryption SDK Test");

class MainWindow : public QWidget, public MainWindowSteps, public ResultLabels {
    Q_OBJECT
  public:
    // Builds the window with all its controls, hidden, both labels empty.
    MainWindow(ConsoleContext& context, CommandDispatcher& dispatcher);
    ~MainWindow() override;

    // MainWindowSteps.
    void ClearResults() override;
    void ShowBusy() override;
    void ShowNormal() override;
    void RefuseUnkeyed(const QString& prompt) override;

    // ResultLabels.
    void SetLabel1Text(const QString& text) override;
    void SetLabel2Text(const QString& text) override;

    PointerCode pointerCode() const { return pointerCode_; }
    // A button by its object name ("Command1"), or nullptr.
    QPushButton* button(const QString& name) const;
    QLabel* label1() const { return label1_; }
    QLabel* label2() const { return label2_; }
    CommandDispatcher& dispatcher() const { return dispatcher_; }

    // Runs the handler of the named button through the dispatcher, as a click does.
    void Click(const QString& name);

    // The file command the window's button for `operation` runs, or nullptr.
    static const FileCommand* FileCommandFor(EngineOp operation);

  protected:
    // Closing through the frame ends the program with status 0.
    void closeEvent(QCloseEvent* event) override;
    // Notes a box or window that blocks this one while a command runs.
    bool event(QEvent* event) override;

  private:
    // A control of the window; a file command's row names the command.
    using Control = ControlRow<MainWindow, std::optional<FileCommand>>;

    // The click handlers, as the control table names them, each given its
    // button's row. Each runs its command through the dispatcher.
    void textInit(const Control& row);
    void binaryInit(const Control& row);
    void textEnc(const Control& row);
    void binaryEnc(const Control& row);
    void shutdown(const Control& row);
    void quit(const Control& row);
    void scrambleFile(const Control& row);
    void xScramble(const Control& row);
    // The file commands differ only in the command their row names.
    void runFileCommand(const Control& row);
    // Runs the command of the button's row and tells screen readers its end,
    // for "Text Enc" and "Binary Enc" with the summary of their round trip.
    void runCommand(const Control& row, const std::function<void()>& command,
                    std::optional<RoundTripOf> roundTrip = std::nullopt);

    void BuildControls();
    void SetPointer(PointerCode code);

    static const Control kControls[];

    ConsoleContext& context_;
    CommandDispatcher& dispatcher_;
    std::map<QString, QPushButton*> buttons_;
    ResultLabel* label1_ = nullptr;
    ResultLabel* label2_ = nullptr;
    PointerCode pointerCode_ = PointerCode::Default;
    bool modalShownDuringCommand_ = false;
};

}  // namespace tavrin
