// The file commands: one routine run with the command its button's control
// row gives (engine operation, argument, reply box or not). The side a
// command needs keyed, and so its refusal, is the engine's for the operation.
#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console_base/engine_call.h"

namespace tavrin {

struct ConsoleContext;
class MainWindowSteps;

// A path argument held in a command's row: one path, or source, one space,
// target, joined when compiled from the names it is made of.
class StoredPaths {
  public:
    template <std::size_t Size>
    consteval StoredPaths(const char16_t (&path)[Size]) {
        append(path);
    }
    template <std::size_t SourceSize, std::size_t TargetSize>
    consteval StoredPaths(const char16_t (&source)[SourceSize],
                          const char16_t (&target)[TargetSize]) {
        append(source);
        append(u" ");
        append(target);
    }
    constexpr std::u16string_view view() const { return {text_, length_}; }

  private:
    template <std::size_t Size>
    consteval void append(const char16_t (&part)[Size]) {
        if (length_ + Size - 1 > kCapacity) throw "stored paths longer than a row holds";
        for (std::size_t i = 0; i + 1 < Size; ++i) text_[length_++] = part[i];
    }

    static constexpr std::size_t kCapacity = 32;
    char16_t text_[kCapacity] = {};
    std::size_t length_ = 0;
};

struct FileCommand {
    EngineOp operation;
    // A stored argument (one path, or two joined already) and no `target`; an
    // expanded command keeps source and target apart and joins them when it
    // runs.
    StoredPaths argument;
    std::u16string_view target = {};

    // Shows the engine's reply in a box.
    constexpr bool expanded() const { return !target.empty(); }
};

// A command that hands over its stored argument and shows nothing.
template <std::size_t... Sizes>
consteval FileCommand StoredFileCommand(EngineOp operation, const char16_t (&... paths)[Sizes]) {
    return {operation, StoredPaths(paths...)};
}

// A command on source and target that shows the engine's reply in a box.
template <std::size_t SourceSize, std::size_t TargetSize>
consteval FileCommand ExpandedFileCommand(EngineOp operation, const char16_t (&source)[SourceSize],
                                          const char16_t (&target)[TargetSize]) {
    return {operation, StoredPaths(source), std::u16string_view(target, TargetSize - 1)};
}

// The text a command places in EngineArg: stored whole, or source, one
// space, target, joined now.
std::u16string FileCommandArgument(const FileCommand& command);

// `text` without its trailing U+0020 characters.
QString WithoutTrailingSpaces(const QString& text);

// Runs one file command to its end, or throws console_runtime::Failure.
void RunFileCommand(const FileCommand& command, ConsoleContext& context, MainWindowSteps& window);

}  // namespace tavrin
