// The eight file commands: one routine driven by a table whose rows differ only
// in data (engine operation, argument, reply box or not). The side a command
// needs keyed, and so its refusal, comes from the operation's catalogue row; a
// button's control row names its operation.
#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console_base/engine_call.h"
#include "console_base/sample_files.h"

namespace tavrin {

struct ConsoleContext;
class MainWindowSteps;

struct FileCommand {
    EngineOp operation;
    // A stored argument (one path, or two joined already) in `argument` and no
    // `target`; an expanded command keeps source and target apart and joins
    // them when it runs.
    std::u16string_view argument;
    std::u16string_view target;

    // Shows the engine's reply in a box.
    constexpr bool expanded() const { return !target.empty(); }
};

// A stored two-path argument, source, one space, target, joined when compiled
// from the names it is made of.
template <std::size_t SourceSize, std::size_t TargetSize>
struct StoredTwoPaths {
    char16_t text[SourceSize + TargetSize] = {};

    consteval StoredTwoPaths(const char16_t (&source)[SourceSize],
                             const char16_t (&target)[TargetSize]) {
        std::size_t at = 0;
        for (std::size_t i = 0; i + 1 < SourceSize; ++i) text[at++] = source[i];
        text[at++] = u' ';
        for (std::size_t i = 0; i + 1 < TargetSize; ++i) text[at++] = target[i];
    }
    constexpr std::u16string_view view() const { return {text, SourceSize + TargetSize - 1}; }
};

inline constexpr StoredTwoPaths kSampleTextToBinary(kSampleTextPath, kBinaryEncryptedPath);
inline constexpr StoredTwoPaths kBinaryToDecrypted(kBinaryEncryptedPath, kBinaryDecryptedPath);

// The eight commands, in button order.
// clang-format off
inline constexpr FileCommand kFileCommands[] = {
    {EngineOp::EncryptTextFile, kSampleTextPath, {}},
    {EngineOp::EncryptBinaryFile, kSampleTextToBinary.view(), {}},
    {EngineOp::DecryptTextFile, kTextEncryptedPath, {}},
    {EngineOp::DecryptBinaryFile, kBinaryToDecrypted.view(), {}},
    {EngineOp::EncryptTextExpanded, kSampleTextPath, kTextExpandedPath},
    {EngineOp::DecryptTextExpanded, kTextExpandedPath, kTextExpandedDecryptedPath},
    {EngineOp::EncryptBinaryFileExpand, kSampleTextPath, kBinaryExpandedPath},
    {EngineOp::DecryptBinaryFileExpand, kBinaryExpandedPath, kBinaryDecryptedPath},
};
// clang-format on

// The row of an operation, or nullptr.
constexpr const FileCommand* FindFileCommand(EngineOp operation) {
    for (const FileCommand& command : kFileCommands) {
        if (command.operation == operation) return &command;
    }
    return nullptr;
}

// The row of an operation that has one; an operation without a row does not
// compile.
consteval const FileCommand& FileCommandFor(EngineOp operation) {
    return *FindFileCommand(operation);
}

// The text a command places in EngineArg: stored whole, or source, one
// space, target, joined now.
std::u16string FileCommandArgument(const FileCommand& command);

// `text` without its trailing U+0020 characters.
QString WithoutTrailingSpaces(const QString& text);

// Runs one file command to its end, or throws console_runtime::Failure.
void RunFileCommand(const FileCommand& command, ConsoleContext& context, MainWindowSteps& window);

}  // namespace tavrin
