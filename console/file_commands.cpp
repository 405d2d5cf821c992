/*
 * Runs a file command from the key check to the optional reply box. The argument text goes into
 * the shared ZIVOVIDOV1::EngineArg, a new engine instance works on it there, and the reply is read
 * back from the same variable. A failure leaves as an exception, so the later steps run only on
 * success.
 */
#include "console/file_commands.h"

#include <memory>
#include <optional>

#include "console/keying_commands.h"
#include "console/ui_port.h"
#include "console_base/console_context.h"
#include "console_base/main_window_steps.h"
#include "shared/program_state.h"

namespace tavrin {

std::u16string FileCommandArgument(const FileCommand& command) {
    std::u16string text(command.argument.view());
    // Source "a" with target "b" gives "a b"; without a target the stored text is used as it is.
    if (!command.target.empty()) {
        text += u' ';
        text += command.target;
    }
    return text;
}

// Text made of spaces alone becomes empty.
QString WithoutTrailingSpaces(const QString& text) {
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1) == QChar(u' ')) --end;
    return text.left(end);
}

void RunFileCommand(const FileCommand& command, ConsoleContext& context, MainWindowSteps& window) {
    // A refusal returns before ClearResults and before EngineArg is overwritten.
    if (!CheckKeyed(EngineOperationSide(command.operation), window)) return;
    window.ClearResults();
    window.ShowBusy();
    const std::u16string argument = FileCommandArgument(command);
    ZIVOVIDOV1::EngineArg = argument;
    const std::unique_ptr<EncryptionEngine> engine = CreateEngineInstance(context);
    CallEngine(*engine, command.operation, ZIVOVIDOV1::EngineArg, argument);
    window.ShowNormal();
    if (command.expanded()) {
        // The instance stays alive until the box has been closed.
        const QString reply =
            WithoutTrailingSpaces(QString::fromStdU16String(ZIVOVIDOV1::EngineArg));
        context.ui.ShowMessageBox(reply, BoxStyle::Information, QStringLiteral(""));
    }
}

}  // namespace tavrin
