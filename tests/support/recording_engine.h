// A recording stand-in for the engine component, for console tests: every
// call is logged in order with the argument text it received, and each
// operation's status and reply can be programmed.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <tavrin/encryption_engine.h>
#include "console_base/console_context.h"

namespace tavrin::testing {

struct EngineCall {
    int instance;           // serial number of the instance called
    std::string operation;  // "EncryptText", ...
    EngineArg argument;     // EngineArg as the call received it
    int liveInstances;      // instances alive during the call
};

struct OperationBehaviour {
    std::int32_t status = 0;
    std::optional<EngineArg> reply;          // replaces EngineArg when set
    std::function<void(EngineArg&)> action;  // runs during the call when set
};

// Shared by all instances one factory makes.
class EngineRecorder {
  public:
    std::vector<EngineCall> calls;
    std::map<std::string, OperationBehaviour> behaviour;
    int created = 0;
    int alive = 0;
    bool failCreation = false;
    // EngineArg as it stood when each instance was created, in creation order.
    std::vector<EngineArg> argumentsAtCreation;

    // Names of the operations called, in order.
    std::vector<std::string> operations() const;
    // A factory whose instances log into this recorder.
    EngineFactory factory();
};

class RecordingEngine : public EncryptionEngine {
  public:
    RecordingEngine(EngineRecorder& recorder, int serial);
    ~RecordingEngine() override;

    // Records the call under the operation's name.
    std::int32_t Call(EngineOp operation, EngineArg& arg) override;

  private:
    EngineRecorder& recorder_;
    int serial_;
};

}  // namespace tavrin::testing
