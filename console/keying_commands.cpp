#include "console/keying_commands.h"

#include <memory>

#include "console/result_labels.h"
#include "console_base/console_context.h"
#include "console_base/engine_call.h"
#include "console_base/main_window_steps.h"
#include "shared/program_state.h"

namespace tavrin {

namespace {

QString ArgText() {
    return QString::fromStdU16String(ZIVOVIDOV1::EngineArg);
}

// One side's Init: the side's key handed to a fresh instance, then the side
// marked keyed.
void InitCommand(EngineSide side, ConsoleContext& context, MainWindowSteps& window) {
    const bool text = side == EngineSide::Text;
    const std::unique_ptr<EncryptionEngine> engine = CreateEngineInstance(context);
    ZIVOVIDOV1::EngineArg =
        (text ? ZIVOVIDOV1::TextKey : ZIVOVIDOV1::BinaryKey).view();  // Init wipes it
    // If this throws, the lines below are skipped: the flag keeps its earlier value and the labels
    // keep their old results.
    CallEngine(*engine, text ? EngineOp::TextInit : EngineOp::BinaryInit, ZIVOVIDOV1::EngineArg);
    (text ? ZIVOVIDOV1::TextReady : ZIVOVIDOV1::BinaryReady) = 1;
    window.ClearResults();
}

}  // namespace

bool CheckKeyed(EngineSide side, MainWindowSteps& window) {
    const bool text = side == EngineSide::Text;
    // The flag is chosen by side, so keying Text does not unlock Binary.
    if ((text ? ZIVOVIDOV1::TextReady : ZIVOVIDOV1::BinaryReady) != 0) return true;
    window.RefuseUnkeyed(QString::fromUtf16(text ? kNeedTextInit : kNeedBinaryInit));
    return false;
}

void TextInitCommand(ConsoleContext& context, MainWindowSteps& window) {
    InitCommand(EngineSide::Text, context, window);
}

void BinaryInitCommand(ConsoleContext& context, MainWindowSteps& window) {
    InitCommand(EngineSide::Binary, context, window);
}

void TextEncCommand(ConsoleContext& context, MainWindowSteps& window, ResultLabels& labels) {
    if (!CheckKeyed(EngineSide::Text, window)) return;
    const std::unique_ptr<EncryptionEngine> engine = CreateEngineInstance(context);
    ZIVOVIDOV1::EngineArg = kTextEncSample;
    CallEngine(*engine, EngineOp::EncryptText, ZIVOVIDOV1::EngineArg);
    labels.SetLabel1Text(ArgText());
    CallEngine(*engine, EngineOp::DecryptText, ZIVOVIDOV1::EngineArg);
    labels.SetLabel2Text(ArgText());
}

void BinaryEncCommand(ConsoleContext& context, MainWindowSteps& window, ResultLabels& labels) {
    if (!CheckKeyed(EngineSide::Binary, window)) return;
    // Here the sample goes into EngineArg before the instance is created.
    ZIVOVIDOV1::EngineArg = kBinaryEncSample;
    const std::unique_ptr<EncryptionEngine> engine = CreateEngineInstance(context);
    CallEngine(*engine, EngineOp::EncryptBinary, ZIVOVIDOV1::EngineArg);
    labels.SetLabel1Text(ArgText());
    CallEngine(*engine, EngineOp::DecryptBinary, ZIVOVIDOV1::EngineArg);
    labels.SetLabel2Text(ArgText());
}

void ShutdownCommand(ConsoleContext& context, const std::function<void()>& endProgram) {
    ZIVOVIDOV1::EngineArg.clear();
    {
        // The inner scope destroys the instance before endProgram runs. A Shutdown call that
        // throws leaves the function here, and endProgram is not reached.
        const std::unique_ptr<EncryptionEngine> engine = CreateEngineInstance(context);
        CallEngine(*engine, EngineOp::Shutdown, ZIVOVIDOV1::EngineArg);
    }
    endProgram();
}

}  // namespace tavrin
