/*
 * Instances made by the factory log their calls into one shared EngineRecorder, which must outlive
 * both them and the factory, since they hold only a pointer or reference to it.
 */
#include "support/recording_engine.h"

#include "shared/program_state.h"

namespace tavrin::testing {

std::vector<std::string> EngineRecorder::operations() const {
    std::vector<std::string> names;
    for (const EngineCall& c : calls) names.push_back(c.operation);
    return names;
}

EngineFactory EngineRecorder::factory() {
    return [this]() -> std::unique_ptr<EncryptionEngine> {
        argumentsAtCreation.push_back(ZIVOVIDOV1::EngineArg);
        // A refused creation has logged its argument but uses up no serial number, so the first
        // instance made is 1.
        if (failCreation) return nullptr;
        return std::make_unique<RecordingEngine>(*this, ++created);
    };
}

RecordingEngine::RecordingEngine(EngineRecorder& recorder, int serial)
    : recorder_(recorder), serial_(serial) {
    ++recorder_.alive;
}

RecordingEngine::~RecordingEngine() {
    --recorder_.alive;
}

std::int32_t RecordingEngine::Call(EngineOp operation, EngineArg& arg) {
    const char* name = EngineOperationName(operation);
    // Logged first, because the action and then the reply may overwrite arg.
    recorder_.calls.push_back({serial_, name, arg, recorder_.alive});
    auto it = recorder_.behaviour.find(name);
    if (it == recorder_.behaviour.end()) return 0;
    const OperationBehaviour& b = it->second;
    if (b.action) b.action(arg);
    if (b.reply) arg = *b.reply;
    return b.status;
}

}  // namespace tavrin::testing
