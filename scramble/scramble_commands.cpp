#include "scramble/scramble_commands.h"

#include <cstdint>
#include <memory>

#include "console/console_context.h"
#include "console/engine_call.h"
#include "console/main_window_steps.h"
#include "console/sample_files.h"
#include "console_runtime/file_steps.h"
#include "scramble/results_window.h"
#include "shared/program_state.h"

namespace tavrin {

namespace {

std::u16string NumberText(std::int16_t value) {
    const std::string digits = std::to_string(value);
    std::u16string text;
    if (value >= 0) text += u' ';
    text.append(digits.begin(), digits.end());
    return text;
}

std::u16string JoinPaths(std::u16string_view source, std::u16string_view target) {
    std::u16string text(source);
    text += u' ';
    text += target;
    return text;
}

}  // namespace

std::u16string ScrambleArgument(std::int16_t first, std::int16_t second,
                                const std::u16string& path) {
    return NumberText(first) + u":" + NumberText(second) + u":" + path;
}

void ScrambleFileCommand(ConsoleContext& context) {
    context.files.OpenForOutput(1, kScrambleSamplePath);
    context.files.PrintLine(1, u"This is a test for the scrambled file call.");
    context.files.PrintLine(1, u"Watch how the characters have changed.");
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

std::u16string ReadFileView(console_runtime::FileSteps& files, std::u16string_view header,
                            std::u16string_view path) {
    files.OpenRandom(1, path);
    std::u16string view(header);
    view += u'\r';
    view += u'\n';
    const std::int64_t length = files.Length(1);
    for (std::int64_t i = 1; i <= length; ++i) {
        ZIVOVIDOV1::ByteRecord = files.GetRecord(1, i);
        // Line-break bytes become full stops, so the view keeps one line break.
        if (ZIVOVIDOV1::ByteRecord == u'\r' || ZIVOVIDOV1::ByteRecord == u'\n') {
            ZIVOVIDOV1::ByteRecord = u'.';
        }
        view += ZIVOVIDOV1::ByteRecord;
    }
    files.CloseAll();
    return view;
}

}  // namespace tavrin
