#include "keying_commands.h"

#include <memory>

#include "console_context.h"
#include "engine_call.h"
#include "main_window_steps.h"
#include "program_state.h"
#include "refusal_prompts.h"
#include "result_labels.h"

namespace tavrin {

namespace {

QString ArgText() {
    return QString::fromStdU16String(ZIVOVIDOV1::EngineArg);
}

}  // namespace

void TextInitCommand(ConsoleContext& context, MainWindowSteps& window) {
    const std::unique_ptr<EncryptionEngine> engine = CreateEngineInstance(context);
    ZIVOVIDOV1::EngineArg = ZIVOVIDOV1::TextKey.view();  // Init wipes it
    CallEngine(*engine, &EncryptionEngine::TextInit, ZIVOVIDOV1::EngineArg, "TextInit");
    ZIVOVIDOV1::TextReady = 1;
    window.ClearResults();
}

void BinaryInitCommand(ConsoleContext& context, MainWindowSteps& window) {
    const std::unique_ptr<EncryptionEngine> engine = CreateEngineInstance(context);
    ZIVOVIDOV1::EngineArg = ZIVOVIDOV1::BinaryKey.view();  // Init wipes it
    CallEngine(*engine, &EncryptionEngine::BinaryInit, ZIVOVIDOV1::EngineArg, "BinaryInit");
    ZIVOVIDOV1::BinaryReady = 1;
    window.ClearResults();
}

void TextEncCommand(ConsoleContext& context, MainWindowSteps& window, ResultLabels& labels) {
    if (ZIVOVIDOV1::TextReady == 0) {
        window.RefuseUnkeyed(QString::fromUtf16(kNeedTextInit));
        return;
    }
    const std::unique_ptr<EncryptionEngine> engine = CreateEngineInstance(context);
    ZIVOVIDOV1::EngineArg = u"This is a test for all to see and hear.";
    CallEngine(*engine, &EncryptionEngine::EncryptText, ZIVOVIDOV1::EngineArg, "EncryptText");
    labels.SetLabel1Text(ArgText());
    CallEngine(*engine, &EncryptionEngine::DecryptText, ZIVOVIDOV1::EngineArg, "DecryptText");
    labels.SetLabel2Text(ArgText());
}

void BinaryEncCommand(ConsoleContext& context, MainWindowSteps& window, ResultLabels& labels) {
    if (ZIVOVIDOV1::BinaryReady == 0) {
        window.RefuseUnkeyed(QString::fromUtf16(kNeedBinaryInit));
        return;
    }
    // Here the sample goes into EngineArg before the instance is created.
    ZIVOVIDOV1::EngineArg = u"This is a test.";
    const std::unique_ptr<EncryptionEngine> engine = CreateEngineInstance(context);
    CallEngine(*engine, &EncryptionEngine::EncryptBinary, ZIVOVIDOV1::EngineArg, "EncryptBinary");
    labels.SetLabel1Text(ArgText());
    CallEngine(*engine, &EncryptionEngine::DecryptBinary, ZIVOVIDOV1::EngineArg, "DecryptBinary");
    labels.SetLabel2Text(ArgText());
}

void ShutdownCommand(ConsoleContext& context, const std::function<void()>& endProgram) {
    ZIVOVIDOV1::EngineArg.clear();
    {
        const std::unique_ptr<EncryptionEngine> engine = CreateEngineInstance(context);
        CallEngine(*engine, &EncryptionEngine::Shutdown, ZIVOVIDOV1::EngineArg, "Shutdown");
    }
    endProgram();
}

}  // namespace tavrin
