// The eight file commands: one routine driven by a table whose rows differ only
// in data (argument, engine operation, reply box or not). The side a command
// needs keyed, and so its refusal, comes from the operation's catalogue row.
#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <string_view>

#include "console/engine_call.h"

namespace tavrin {

struct ConsoleContext;
class MainWindowSteps;

struct FileCommand {
    const char* button;  // "Command8", ...
    const char* caption;
    // A stored argument (one path, or two joined already) in `argument` and no
    // `target`; an expanded command keeps source and target apart and joins
    // them when it runs.
    std::u16string_view argument;
    std::u16string_view target;
    EngineOp operation;
    bool expanded;  // shows the engine's reply in a box
};

// The eight commands, in button order.
const std::array<FileCommand, 8>& FileCommandTable();

// The row for a button name, or nullptr.
const FileCommand* FindFileCommand(std::string_view button);

// The text a command places in EngineArg: stored whole, or source, one
// space, target, joined now.
std::u16string FileCommandArgument(const FileCommand& command);

// `text` without its trailing U+0020 characters.
QString WithoutTrailingSpaces(const QString& text);

// Runs one file command to its end, or throws console_runtime::Failure.
void RunFileCommand(const FileCommand& command, ConsoleContext& context, MainWindowSteps& window);

}  // namespace tavrin
