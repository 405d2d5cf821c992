// Creating engine instances and calling their operations for a command.
// Failures are not trapped here: they are thrown as console_runtime::Failure and end
// the command, whose RAII members release the instance on the way out.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include <tavrin/encryption_engine.h>
#include "console_base/console_context.h"
#include "console_runtime/failure.h"

namespace tavrin {

// The failure for an engine operation that returned a negative status: error
// number 1000 + N for status -N, description naming the operation and, where
// the operation works on files, the sample paths it was given.
console_runtime::Failure FailureFromEngineStatus(std::int32_t status, const char* operationName,
                                                 std::u16string_view paths = {});

// A new instance from the context's facility; throws Failure when none comes.
std::unique_ptr<EncryptionEngine> CreateEngineInstance(const ConsoleContext& context);

// Calls one operation of the engine with `arg` by reference and waits for
// it to return. On the user-interface thread the operation runs on a worker
// thread while the caller waits in a local event loop that takes no user
// input, so the windows keep repainting during long engine work; the
// command's steps keep their order. A negative status throws Failure naming
// the operation, `paths` (the sample paths the operation works on; never pass
// a key) and the status.
void CallEngine(EncryptionEngine& engine, EngineOp operation, EngineArg& arg,
                std::u16string_view paths = {});

}  // namespace tavrin
