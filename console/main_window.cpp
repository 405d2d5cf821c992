#include "main_window.h"

#include <QCloseEvent>
#include <QColor>
#include <QCursor>
#include <QFont>
#include <QLabel>
#include <QPalette>
#include <QPushButton>

#include "command_button.h"
#include "command_dispatcher.h"
#include "console_accessibility.h"
#include "console_context.h"
#include "control_table.h"
#include "file_commands.h"
#include "keying_commands.h"
#include "scramble_commands.h"
#include "ui_port.h"
#include "window_look.h"

namespace tavrin {

namespace {

// What each result label shows, for assistive tools.
const QString kLabel1Description = QStringLiteral("result of the encryption");
const QString kLabel2Description = QStringLiteral("result of the decryption");

QPushButton* MakeButton(QWidget* parent, const ControlRow& row) {
    return new CommandButton(parent, QString::fromLatin1(row.name),  // owned by parent
                             QString::fromLatin1(row.caption), PixelRect(row));
}

}  // namespace

MainWindow::MainWindow(ConsoleContext& context, CommandDispatcher& dispatcher)
    : QWidget(nullptr), context_(context), dispatcher_(dispatcher) {
    AnnounceAsWindow(*this);  // before the title: setting it asks for the interface
    setObjectName(QStringLiteral("TavrinTest"));
    setWindowTitle(kMainWindowTitle);
    setFixedSize(TwipsToPixels(kClientWidthTwips), TwipsToPixels(kClientHeightTwips));
    ApplyWindowLook(*this);
    BuildControls();
    ConnectCommands();
}

MainWindow::~MainWindow() = default;

void MainWindow::BuildControls() {
    QWidget* previous = nullptr;
    for (const ControlRow& row : kControlTable) {
        if (row.kind == ControlKind::Label) {
            const bool first = label1_ == nullptr;
            ResultLabel* label = new ResultLabel(this, PixelRect(row),  // owned by this
                                                 QString::fromLatin1(row.name),
                                                 first ? kLabel1Description : kLabel2Description);
            (first ? label1_ : label2_) = label;
            continue;
        }
        QPushButton* button = MakeButton(this, row);
        buttons_[button->objectName()] = button;
        if (previous) QWidget::setTabOrder(previous, button);
        previous = button;
    }
    // Buttons lie above the labels: Command16 covers the top pixel row of Label1.
    label1_->lower();
    label2_->lower();
}

void MainWindow::ConnectCommands() {
    handlers_ = {
        {QStringLiteral("Command1"), [this] { TextInitCommand(context_, *this); }},
        {QStringLiteral("Command2"), [this] { BinaryInitCommand(context_, *this); }},
        {QStringLiteral("Command5"), [this] { TextEncCommand(context_, *this, *this); }},
        {QStringLiteral("Command6"), [this] { BinaryEncCommand(context_, *this, *this); }},
        {QStringLiteral("Command7"),
         [this] { ShutdownCommand(context_, [this] { dispatcher_.EndProgram(0); }); }},
        {QStringLiteral("Command12"), [this] { dispatcher_.EndProgram(0); }},
        {QStringLiteral("Command17"), [this] { ScrambleFileCommand(context_); }},
        {QStringLiteral("Command18"), [this] { XScrambleCommand(context_, *this); }},
    };
    for (const FileCommand& command : FileCommandTable()) {
        handlers_[QString::fromLatin1(command.button)] = [this, &command] {
            RunFileCommand(command, context_, *this);
        };
    }
    for (const auto& [name, button] : buttons_) {
        connect(button, &QPushButton::clicked, this, [this, name = name] { Click(name); });
    }
}

void MainWindow::Click(const QString& name) {
    const auto it = handlers_.find(name);
    if (it != handlers_.end()) dispatcher_.Run(it->second);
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
    dispatcher_.EndProgram(0);
}

}  // namespace tavrin
