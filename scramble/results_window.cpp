#include "results_window.h"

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

#include "app_icon.h"
#include "command_button.h"
#include "console_context.h"
#include "engine_call.h"
#include "file_steps.h"
#include "file_view.h"
#include "program_state.h"
#include "scramble_commands.h"
#include "window_look.h"

namespace tavrin {

namespace {

// Layout in pixels at 96 dpi (twips / 15).
constexpr QSize kClientSize{354, 250};
constexpr QRect kCommand1Rect{128, 184, 81, 33};
constexpr QRect kLabel1Rect{8, 24, 321, 49};
constexpr QRect kLabel2Rect{8, 96, 321, 49};
ScramShownObserver& ShownObserver() {
    static ScramShownObserver observer;
    return observer;
}

}  // namespace

Scram::Scram() : QDialog(nullptr) {
    setObjectName(QStringLiteral("Scram"));
    setWindowTitle(kScramTitle);
    setWindowIcon(ApplicationIcon());  // the same image as the main window's
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setFixedSize(kClientSize);
    ApplyWindowLook(*this);
    setSizeGripEnabled(false);

    command1_ = new CommandButton(this, QStringLiteral("Command1"),  // owned by this
                                  QStringLiteral("&Exit"), kCommand1Rect);
    // Both labels carry the caption "Label1" until the load step replaces it.
    label1_ = new ResultLabel(this, kLabel1Rect, QStringLiteral("Label1"),  // owned by this
                              QStringLiteral("scrambled file"), QStringLiteral("Label1"));
    label2_ = new ResultLabel(this, kLabel2Rect, QStringLiteral("Label2"),  // owned by this
                              QStringLiteral("restored file"), QStringLiteral("Label1"));

    // "&Exit" unloads the window; the frame's close ends it the same way.
    connect(command1_, &QPushButton::clicked, this, &QDialog::reject);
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
    CallEngine(*engine, &EncryptionEngine::ScrambleFile, ZIVOVIDOV1::EngineArg, "ScrambleFile",
               kScrambleSamplePath);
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
    window->exec();
}

void SetScramShownObserver(ScramShownObserver observer) {
    ShownObserver() = std::move(observer);
}

}  // namespace tavrin
