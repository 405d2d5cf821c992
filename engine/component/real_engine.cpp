// Which routine of the real engine runs an operation: its catalogue row says
// (keying, a token, an age file, scrambling or Shutdown).
#include "component/real_engine.h"

namespace tavrin {

std::int32_t RealEncryptionEngine::Call(EngineOp op, EngineArg& arg) {
    const EngineOperationEntry* row = FindEngineOperation(static_cast<int>(op));
    if (row == nullptr) return ToInt(EngineStatus::BadArgument);
    switch (row->work) {
        case EngineWork::Key:
            return RunInit(row->side, arg);
        case EngineWork::Encrypt:
            return row->isAgeFile() ? RunAgeFile(*row, arg) : RunEncryptToken(row->side, arg);
        case EngineWork::Decrypt:
            return row->isAgeFile() ? RunAgeFile(*row, arg) : RunDecryptToken(row->side, arg);
        case EngineWork::Scramble:
            return row->form == ArgumentForm::Scramble ? RunScrambleFile(arg) : RunXScramble(arg);
        case EngineWork::ShutDown:
            return RunShutdown();
    }
    return ToInt(EngineStatus::Internal);
}

}  // namespace tavrin
