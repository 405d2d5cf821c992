#include "scramble/scramble_commands.h"

#include <memory>
#include <string>
#include <string_view>

#include "console_base/console_context.h"
#include "console_base/engine_call.h"
#include "console_base/main_window_steps.h"
#include "console_base/sample_files.h"
#include "console_runtime/file_steps.h"
#include "scramble/results_window.h"
#include "scramble/scramble_sample.h"
#include "shared/program_state.h"

namespace tavrin {

namespace {

std::u16string JoinPaths(std::u16string_view source, std::u16string_view target) {
    std::u16string text(source);
    text += u' ';
    text += target;
    return text;
}

}  // namespace

void ScrambleFileCommand(ConsoleContext& context) {
    context.files.OpenForOutput(1, kScrambleSamplePath);
    context.files.PrintLine(1, u"This is a test for the scrambled file call.");
    context.files.PrintLine(1, u"Watch how the characters have changed.");
    // File number 1 is closed before the engine is given the same path, so the engine does not
    // meet a file still open for output.
    context.files.CloseAll();

    ZIVOVIDOV1::EngineArg = ScrambleArgument(ZIVOVIDOV1::ScrambleFirst, ZIVOVIDOV1::ScrambleSecond,
                                             std::u16string(kScrambleSamplePath));
    const std::unique_ptr<EncryptionEngine> engine = CreateEngineInstance(context);
    CallEngine(*engine, EngineOp::ScrambleFile, ZIVOVIDOV1::EngineArg, kScrambleSamplePath);

    // The instance stays alive while the window is shown; its load step makes a second one.
    ShowScramModal(context);
}

void XScrambleCommand(ConsoleContext& context, MainWindowSteps& window) {
    window.ClearResults();
    window.ShowBusy();
    const std::u16string first = JoinPaths(kSampleTextPath, kScrambledPath);
    ZIVOVIDOV1::EngineArg = first;
    const std::unique_ptr<EncryptionEngine> engine = CreateEngineInstance(context);
    CallEngine(*engine, EngineOp::XScramble, ZIVOVIDOV1::EngineArg, first);
    const std::u16string second = JoinPaths(kScrambledPath, kUnscrambledPath);
    ZIVOVIDOV1::EngineArg = second;
    CallEngine(*engine, EngineOp::XScramble, ZIVOVIDOV1::EngineArg, second);
    window.ShowNormal();
}

}  // namespace tavrin
