#include "console/main_window.h"

#include <QCloseEvent>
#include <QColor>
#include <QCursor>
#include <QFont>
#include <QLabel>
#include <QPalette>
#include <QPushButton>

#include "console/command_dispatcher.h"
#include "console/file_commands.h"
#include "console/keying_commands.h"
#include "console/ui_port.h"
#include "console_base/announcement.h"
#include "console_base/command_button.h"
#include "console_base/console_accessibility.h"
#include "console_base/console_context.h"
#include "console_base/control_table.h"
#include "console_base/sample_files.h"
#include "console_base/window_look.h"
#include "scramble/scramble_commands.h"

namespace tavrin {

namespace {

// Client area in twips.
constexpr int kClientWidthTwips = 7365;
constexpr int kClientHeightTwips = 6330;

template <class Row>
QPushButton* MakeButton(QWidget* parent, const Row& row) {
    return new CommandButton(parent, QString::fromLatin1(row.name),  // owned by parent
                             QString::fromLatin1(row.caption), PixelRect(row));
}

}  // namespace

// clang-format off
const MainWindow::Control MainWindow::kControls[] = {
    {"Command1",  ControlKind::Button, "Text Init",           480,  360, 1215, 735, &MainWindow::textInit, ""},
    {"Command2",  ControlKind::Button, "Binary Init",         480, 1560, 1215, 615, &MainWindow::binaryInit, ""},
    {"Command5",  ControlKind::Button, "Text Enc",           2400,  360, 1215, 615, &MainWindow::textEnc, ""},
    {"Command6",  ControlKind::Button, "Binary Enc",         2400, 1560, 1215, 615, &MainWindow::binaryEnc, ""},
    {"Command7",  ControlKind::Button, "Shutdown",            480, 3960, 1215, 615, &MainWindow::shutdown, ""},
    {"Command8",  ControlKind::Button, "Encrypt Text File",  4320,  120, 2535, 495, &MainWindow::runFileCommand, "", StoredFileCommand(EngineOp::EncryptTextFile, kSampleTextPath)},
    {"Command9",  ControlKind::Button, "Encrypt Binary File", 4320, 2520, 2535, 495, &MainWindow::runFileCommand, "", StoredFileCommand(EngineOp::EncryptBinaryFile, kSampleTextPath, kBinaryEncryptedPath)},
    {"Command10", ControlKind::Button, "Decrypt Text File",  4320,  720, 2535, 495, &MainWindow::runFileCommand, "", StoredFileCommand(EngineOp::DecryptTextFile, kTextEncryptedPath)},
    {"Command11", ControlKind::Button, "Decrypt Binary File", 4320, 3120, 2535, 495, &MainWindow::runFileCommand, "", StoredFileCommand(EngineOp::DecryptBinaryFile, kBinaryEncryptedPath, kBinaryDecryptedPath)},
    {"Command12", ControlKind::Button, "&Quit",              2400, 3960, 1215, 615, &MainWindow::quit, ""},
    {"Label1",    ControlKind::Label,  "",                    360, 4800, 6855, 615, nullptr, "result of the encryption"},
    {"Label2",    ControlKind::Label,  "",                    360, 5640, 6855, 255, nullptr, "result of the decryption"},
    {"Command13", ControlKind::Button, "Encrypt Text Expanded",      4320, 1320, 2535, 495, &MainWindow::runFileCommand, "", ExpandedFileCommand(EngineOp::EncryptTextExpanded, kSampleTextPath, kTextExpandedPath)},
    {"Command14", ControlKind::Button, "Decrypt Text Expanded",      4320, 1920, 2535, 495, &MainWindow::runFileCommand, "", ExpandedFileCommand(EngineOp::DecryptTextExpanded, kTextExpandedPath, kTextExpandedDecryptedPath)},
    {"Command15", ControlKind::Button, "Encrypt Binary File Expand", 4320, 3720, 2535, 495, &MainWindow::runFileCommand, "", ExpandedFileCommand(EngineOp::EncryptBinaryFileExpand, kSampleTextPath, kBinaryExpandedPath)},
    {"Command16", ControlKind::Button, "Decrypt Binary File Expand", 4320, 4320, 2535, 495, &MainWindow::runFileCommand, "", ExpandedFileCommand(EngineOp::DecryptBinaryFileExpand, kBinaryExpandedPath, kBinaryDecryptedPath)},
    {"Command17", ControlKind::Button, "Scramble File",       480, 2760, 1215, 615, &MainWindow::scrambleFile, ""},
    {"Command18", ControlKind::Button, "XScramble",          2400, 2760, 1215, 615, &MainWindow::xScramble, ""},
};
// clang-format on

MainWindow::MainWindow(ConsoleContext& context, CommandDispatcher& dispatcher)
    : QWidget(nullptr), context_(context), dispatcher_(dispatcher) {
    AnnounceAsWindow(*this);  // before the title: setting it asks for the interface
    setObjectName(QStringLiteral("TavrinTest"));
    setWindowTitle(kMainWindowTitle);
    setFixedSize(PixelSize(kClientWidthTwips, kClientHeightTwips));
    ApplyWindowLook(*this);
    BuildControls();
}

// The controls are children of this widget, so the QWidget base deletes them; buttons_, label1_
// and label2_ hold plain pointers that own nothing.
MainWindow::~MainWindow() = default;

// Every control of the table, in tab order; each button wired once to its handler.
void MainWindow::BuildControls() {
    QWidget* previous = nullptr;
    for (const Control& row : kControls) {
        if (row.kind == ControlKind::Label) {
            ResultLabel* label = new ResultLabel(this, PixelRect(row),  // owned by this
                                                 QString::fromLatin1(row.name),
                                                 QString::fromLatin1(row.description));
            (label1_ == nullptr ? label1_ : label2_) = label;
            continue;
        }
        QPushButton* button = MakeButton(this, row);
        connect(button, &QPushButton::clicked, this, [this, &row] { (this->*row.handler)(row); });
        buttons_[button->objectName()] = button;
        if (previous) QWidget::setTabOrder(previous, button);
        previous = button;
    }
    // Buttons lie above the labels: Command16 covers the top pixel row of Label1.
    label1_->lower();
    label2_->lower();
}

void MainWindow::Click(const QString& name) {
    const Control* row = FindControl<Control>(kControls, name.toStdString());
    if (row != nullptr && row->handler != nullptr) (this->*row->handler)(*row);
}

const FileCommand* MainWindow::FileCommandFor(EngineOp operation) {
    for (const Control& row : kControls) {
        if (row.command && row.command->operation == operation) return &*row.command;
    }
    return nullptr;
}

void MainWindow::textInit(const Control& row) {
    runCommand(row, [this] { TextInitCommand(context_, *this); });
}
void MainWindow::binaryInit(const Control& row) {
    runCommand(row, [this] { BinaryInitCommand(context_, *this); });
}
void MainWindow::textEnc(const Control& row) {
    runCommand(
        row, [this] { TextEncCommand(context_, *this, *this); }, RoundTripOf::Text);
}
void MainWindow::binaryEnc(const Control& row) {
    runCommand(
        row, [this] { BinaryEncCommand(context_, *this, *this); }, RoundTripOf::Bytes);
}
void MainWindow::shutdown(const Control& row) {
    runCommand(row, [this] { ShutdownCommand(context_, [this] { dispatcher_.EndProgram(0); }); });
}
void MainWindow::quit(const Control& row) {
    runCommand(row, [this] { dispatcher_.EndProgram(0); });
}
void MainWindow::scrambleFile(const Control& row) {
    runCommand(row, [this] { ScrambleFileCommand(context_); });
}
void MainWindow::xScramble(const Control& row) {
    runCommand(row, [this] { XScrambleCommand(context_, *this); });
}
void MainWindow::runFileCommand(const Control& row) {
    runCommand(row, [this, &row] { RunFileCommand(*row.command, context_, *this); });
}

// Runs a command through the dispatcher. While an engine call of it takes
// long, screen readers are told that it works. When it completes without
// ending the program or opening a box or window (which screen readers
// present on their own), what it showed is announced, so a user whose focus
// stays on the button hears the result, or that a command with nothing to
// show has finished.
void MainWindow::runCommand(const Control& row, const std::function<void()>& command,
                            std::optional<RoundTripOf> roundTrip) {
    const QString caption = QString::fromLatin1(row.caption);
    const QString label1Before = label1_->text();
    const QString label2Before = label2_->text();
    const int label1Sets = label1_->timesSet();
    const int label2Sets = label2_->timesSet();
    modalShownDuringCommand_ = false;
    {
        const CommandForAssistiveTools underWay(*this, caption);
        if (!dispatcher_.Run(command) || dispatcher_.ending() || modalShownDuringCommand_) return;
    }
    const bool label2Set = label2_->timesSet() != label2Sets;
    QString summary;
    if (roundTrip && label2Set) {
        const QString original =
            QString::fromUtf16(*roundTrip == RoundTripOf::Text ? kTextEncSample : kBinaryEncSample);
        summary = RoundTripSummary(*roundTrip, original, label1_->text(), label2_->text());
    }
    Announce(*this, CommandEndAnnouncement(caption, summary,
                                           {{label1_->accessibleDescription(), label1Before,
                                             label1_->text(), label1_->timesSet() != label1Sets},
                                            {label2_->accessibleDescription(), label2Before,
                                             label2_->text(), label2Set}}));
}

bool MainWindow::event(QEvent* event) {
    // Qt sends WindowBlocked when a modal window blocks this one. The event is still passed on
    // below so that QWidget handles it too.
    if (event->type() == QEvent::WindowBlocked) modalShownDuringCommand_ = true;
    return QWidget::event(event);
}

QPushButton* MainWindow::button(const QString& name) const {
    const auto it = buttons_.find(name);
    return it == buttons_.end() ? nullptr : it->second;
}

void MainWindow::ClearResults() {
    SetLabel1Text(QString());
    SetLabel2Text(QString());
}

void MainWindow::SetLabel1Text(const QString& text) {
    label1_->setResultText(text);
}
void MainWindow::SetLabel2Text(const QString& text) {
    label2_->setResultText(text);
}

void MainWindow::ShowBusy() {
    SetPointer(PointerCode::Hourglass);
}
void MainWindow::ShowNormal() {
    SetPointer(PointerCode::Arrow);
}

// pointerCode_ starts as Default and becomes Hourglass or Arrow here. ShowNormal sets an explicit
// arrow rather than unsetting the cursor, so Default does not come back.
void MainWindow::SetPointer(PointerCode code) {
    // The window's own pointer, never the application-wide override.
    setCursor(code == PointerCode::Hourglass ? Qt::WaitCursor : Qt::ArrowCursor);
    pointerCode_ = code;
}

void MainWindow::RefuseUnkeyed(const QString& prompt) {
    context_.ui.ShowMessageBox(prompt, BoxStyle::Critical, QStringLiteral("Not Yet"));
}

void MainWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    // Called directly, not through runCommand, so closing the window makes no announcement.
    dispatcher_.EndProgram(0);
}

}  // namespace tavrin
