/*
 * Creates engine instances and turns a missing instance or a negative status into a thrown
 * platform::Failure, so callers need no status checks of their own.
 */
#include "engine_call.h"

#include "failure.h"

namespace tavrin {

std::unique_ptr<EncryptionEngine> CreateEngineInstance(const ConsoleContext& context) {
    std::unique_ptr<EncryptionEngine> engine =
        context.createEngine ? context.createEngine() : nullptr;
    if (!engine) {
        throw platform::Failure(
            platform::ErrorNumber::EngineCreation,
            "Creating an EncryptionEngine instance: the component is not available");
    }
    return engine;
}

platform::Failure FailureFromEngineStatus(std::int32_t status, const char* operationName) {
    std::string text = "Engine operation ";
    text += operationName;
    text += " failed with status " + std::to_string(status) + " (" + EngineStatusName(status) + ")";
    return platform::Failure(platform::EngineFailureNumber(status), std::move(text));
}

void CallEngine(EncryptionEngine& engine, EngineOperation operation, EngineArg& arg,
                const char* operationName) {
    const std::int32_t status = (engine.*operation)(arg);
    // Zero and positive statuses both count as success and are not passed on; anything the
    // operation leaves in arg reaches the caller by reference.
    if (status < 0) throw FailureFromEngineStatus(status, operationName);
}

}  // namespace tavrin
