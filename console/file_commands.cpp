#include "file_commands.h"

#include <memory>
#include <optional>

#include "console_context.h"
#include "main_window_steps.h"
#include "program_state.h"
#include "refusal_prompts.h"
#include "ui_port.h"

namespace tavrin {

namespace {

const std::array<FileCommand, 8> kFileCommands{{
    {"Command8",
     "Encrypt Text File",
     KeyFlag::Text,
     kNeedTextInit,
     u"c:\\test.txt",
     {},
     &EncryptionEngine::EncryptTextFile,
     "EncryptTextFile",
     false},
    {"Command9",
     "Encrypt Binary File",
     KeyFlag::Binary,
     kNeedBinaryInit,
     u"c:\\test.txt c:\\test.bin",
     {},
     &EncryptionEngine::EncryptBinaryFile,
     "EncryptBinaryFile",
     false},
    {"Command10",
     "Decrypt Text File",
     KeyFlag::Text,
     kNeedTextInit,
     u"c:\\test.enc",
     {},
     &EncryptionEngine::DecryptTextFile,
     "DecryptTextFile",
     false},
    {"Command11",
     "Decrypt Binary File",
     KeyFlag::Binary,
     kNeedBinaryInit,
     u"c:\\test.bin c:\\test.bdc",
     {},
     &EncryptionEngine::DecryptBinaryFile,
     "DecryptBinaryFile",
     false},
    {"Command13", "Encrypt Text Expanded", KeyFlag::Text, kNeedTextInit, u"c:\\test.txt",
     u"c:\\test.txp", &EncryptionEngine::EncryptTextExpanded, "EncryptTextExpanded", true},
    {"Command14", "Decrypt Text Expanded", KeyFlag::Text, kNeedTextInit, u"c:\\test.txp",
     u"c:\\test.tdc", &EncryptionEngine::DecryptTextExpanded, "DecryptTextExpanded", true},
    {"Command15", "Encrypt Binary File Expand", KeyFlag::Binary, kNeedBinaryInit, u"c:\\test.txt",
     u"c:\\test.exp", &EncryptionEngine::EncryptBinaryFileExpand, "EncryptBinaryFileExpand", true},
    {"Command16", "Decrypt Binary File Expand", KeyFlag::Binary, kNeedBinaryInit, u"c:\\test.exp",
     u"c:\\test.bdc", &EncryptionEngine::DecryptBinaryFileExpand, "DecryptBinaryFileExpand", true},
}};

bool Keyed(KeyFlag flag) {
    return (flag == KeyFlag::Text ? ZIVOVIDOV1::TextReady : ZIVOVIDOV1::BinaryReady) != 0;
}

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
    if (!Keyed(command.flag)) {
        window.RefuseUnkeyed(QString::fromUtf16(command.refusalPrompt));
        return;
    }
    window.ClearResults();
    window.ShowBusy();
    const std::u16string argument = FileCommandArgument(command);
    ZIVOVIDOV1::EngineArg = argument;
    const std::unique_ptr<EncryptionEngine> engine = CreateEngineInstance(context);
    CallEngine(*engine, command.operation, ZIVOVIDOV1::EngineArg, command.operationName, argument);
    window.ShowNormal();
    if (command.expanded) {
        // The instance stays alive until the box has been closed.
        const QString reply =
            WithoutTrailingSpaces(QString::fromStdU16String(ZIVOVIDOV1::EngineArg));
        context.ui.ShowMessageBox(reply, BoxStyle::Information, QStringLiteral(""));
    }
}

}  // namespace tavrin
