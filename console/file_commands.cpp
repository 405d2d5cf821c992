#include "console/file_commands.h"

#include <memory>
#include <optional>

#include "console/console_context.h"
#include "console/keying_commands.h"
#include "console/main_window_steps.h"
#include "console/ui_port.h"
#include "shared/program_state.h"

namespace tavrin {

namespace {

// clang-format off
const std::array<FileCommand, 8> kFileCommands{{
    {"Command8", "Encrypt Text File", u"c:\\test.txt", {}, EngineOp::EncryptTextFile, false},
    {"Command9", "Encrypt Binary File", u"c:\\test.txt c:\\test.bin", {}, EngineOp::EncryptBinaryFile, false},
    {"Command10", "Decrypt Text File", u"c:\\test.enc", {}, EngineOp::DecryptTextFile, false},
    {"Command11", "Decrypt Binary File", u"c:\\test.bin c:\\test.bdc", {}, EngineOp::DecryptBinaryFile, false},
    {"Command13", "Encrypt Text Expanded", u"c:\\test.txt", u"c:\\test.txp", EngineOp::EncryptTextExpanded, true},
    {"Command14", "Decrypt Text Expanded", u"c:\\test.txp", u"c:\\test.tdc", EngineOp::DecryptTextExpanded, true},
    {"Command15", "Encrypt Binary File Expand", u"c:\\test.txt", u"c:\\test.exp", EngineOp::EncryptBinaryFileExpand, true},
    {"Command16", "Decrypt Binary File Expand", u"c:\\test.exp", u"c:\\test.bdc", EngineOp::DecryptBinaryFileExpand, true},
}};
// clang-format on

}  // namespace

const std::array<FileCommand, 8>& FileCommandTable() {
    return kFileCommands;
}

const FileCommand* FindFileCommand(std::string_view button) {
    for (const FileCommand& command : kFileCommands) {
        if (button == command.button) return &command;
    }
    return nullptr;
}

std::u16string FileCommandArgument(const FileCommand& command) {
    std::u16string text(command.argument);
    if (!command.target.empty()) {
        text += u' ';
        text += command.target;
    }
    return text;
}

QString WithoutTrailingSpaces(const QString& text) {
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1) == QChar(u' ')) --end;
    return text.left(end);
}

void RunFileCommand(const FileCommand& command, ConsoleContext& context, MainWindowSteps& window) {
    if (!CheckKeyed(EngineOperation(command.operation).side, window)) return;
    window.ClearResults();
    window.ShowBusy();
    const std::u16string argument = FileCommandArgument(command);
    ZIVOVIDOV1::EngineArg = argument;
    const std::unique_ptr<EncryptionEngine> engine = CreateEngineInstance(context);
    CallEngine(*engine, command.operation, ZIVOVIDOV1::EngineArg, argument);
    window.ShowNormal();
    if (command.expanded) {
        // The instance stays alive until the box has been closed.
        const QString reply =
            WithoutTrailingSpaces(QString::fromStdU16String(ZIVOVIDOV1::EngineArg));
        context.ui.ShowMessageBox(reply, BoxStyle::Information, QStringLiteral(""));
    }
}

}  // namespace tavrin
