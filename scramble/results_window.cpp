#include "scramble/results_window.h"

#include <QColor>
#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QTimer>
#include <memory>

#include "console_base/command_button.h"
#include "console_base/console_context.h"
#include "console_base/engine_call.h"
#include "console_base/held_input.h"
#include "console_base/window_look.h"
#include "console_runtime/file_steps.h"
#include "scramble/scramble_sample.h"
#include "shared/program_state.h"

namespace tavrin {

namespace {

// Client area in twips.
constexpr int kClientWidthTwips = 5310;
constexpr int kClientHeightTwips = 3750;

ScramShownObserver& ShownObserver() {
    static ScramShownObserver observer;
    return observer;
}

}  // namespace

// Both labels carry the caption "Label1" until the load step replaces it.
// clang-format off
const ControlRow<Scram> Scram::kControls[] = {
    {"Command1", ControlKind::Button, "&Exit",  1920, 2760, 1215, 495, &Scram::unload, ""},
    {"Label1",   ControlKind::Label,  "Label1",  120,  360, 4815, 735, nullptr, "scrambled file"},
    {"Label2",   ControlKind::Label,  "Label1",  120, 1440, 4815, 735, nullptr, "restored file"},
};
// clang-format on

Scram::Scram() : QDialog(nullptr) {
    setObjectName(QStringLiteral("Scram"));
    setWindowTitle(kScramTitle);
    setWindowIcon(ApplicationIcon());  // the same image as the main window's
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setFixedSize(PixelSize(kClientWidthTwips, kClientHeightTwips));
    ApplyWindowLook(*this);
    setSizeGripEnabled(false);
    for (const ControlRow<Scram>& row : kControls) {
        const QString name = QString::fromLatin1(row.name);
        const QString caption = QString::fromLatin1(row.caption);
        if (row.kind == ControlKind::Button) {
            command1_ = new CommandButton(this, name, caption, PixelRect(row));  // owned by this
            connect(command1_, &QPushButton::clicked, this,
                    [this, &row] { (this->*row.handler)(row); });
            continue;
        }
        ResultLabel* label = new ResultLabel(this, PixelRect(row), name,  // owned by this
                                             QString::fromLatin1(row.description), caption);
        (label1_ == nullptr ? label1_ : label2_) = label;
    }
}

// "&Exit" unloads the window; the frame's close ends it the same way.
void Scram::unload(const ControlRow<Scram>&) {
    reject();
}

void Scram::keyPressEvent(QKeyEvent* event) {
    // A dialog would take Esc as its cancel key; this window has none, so
    // only "&Exit" and the frame close it.
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void Scram::Load(ConsoleContext& context) {
    label1_->setResultText(
        QString::fromStdU16String(ReadFileView(context.files, u"Scrambled Version")));
    ZIVOVIDOV1::EngineArg = ScrambleArgument(ZIVOVIDOV1::ScrambleFirst, ZIVOVIDOV1::ScrambleSecond,
                                             std::u16string(kScrambleSamplePath));
    const std::unique_ptr<EncryptionEngine> engine = CreateEngineInstance(context);
    CallEngine(*engine, EngineOp::ScrambleFile, ZIVOVIDOV1::EngineArg, kScrambleSamplePath);
    label2_->setResultText(
        QString::fromStdU16String(ReadFileView(context.files, u"Original Version")));
    context.files.Kill(kScrambleSamplePath);
}

void Scram::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!ShownObserver()) return;
    // Runs once the modal loop has started, so the observer may close the window.
    QPointer<Scram> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self && self->isVisible() && ShownObserver()) ShownObserver()(*self);
    });
}

void ShowScramModal(ConsoleContext& context) {
    const auto window = std::make_unique<Scram>();
    window->Load(context);
    window->setWindowModality(Qt::ApplicationModal);
    // Keys typed ahead go to the window once it has the focus; a window
    // closed meanwhile is not shown again.
    window->show();
    AwaitFocus(*window);
    if (window->isVisible()) window->exec();
}

void SetScramShownObserver(ScramShownObserver observer) {
    ShownObserver() = std::move(observer);
}

}  // namespace tavrin
