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
#include "console/console_context.h"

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

    std::int32_t DecryptBinaryFile(EngineArg& a) override {
        return call(EngineOp::DecryptBinaryFile, a);
    }
    std::int32_t EncryptBinaryFile(EngineArg& a) override {
        return call(EngineOp::EncryptBinaryFile, a);
    }
    std::int32_t DecryptTextFile(EngineArg& a) override {
        return call(EngineOp::DecryptTextFile, a);
    }
    std::int32_t EncryptTextFile(EngineArg& a) override {
        return call(EngineOp::EncryptTextFile, a);
    }
    std::int32_t EncryptBinaryFileExpand(EngineArg& a) override {
        return call(EngineOp::EncryptBinaryFileExpand, a);
    }
    std::int32_t EncryptTextExpanded(EngineArg& a) override {
        return call(EngineOp::EncryptTextExpanded, a);
    }
    std::int32_t DecryptTextExpanded(EngineArg& a) override {
        return call(EngineOp::DecryptTextExpanded, a);
    }
    std::int32_t DecryptBinaryFileExpand(EngineArg& a) override {
        return call(EngineOp::DecryptBinaryFileExpand, a);
    }
    std::int32_t DecryptBinary(EngineArg& a) override { return call(EngineOp::DecryptBinary, a); }
    std::int32_t EncryptBinary(EngineArg& a) override { return call(EngineOp::EncryptBinary, a); }
    std::int32_t DecryptText(EngineArg& a) override { return call(EngineOp::DecryptText, a); }
    std::int32_t EncryptText(EngineArg& a) override { return call(EngineOp::EncryptText, a); }
    std::int32_t TextInit(EngineArg& a) override { return call(EngineOp::TextInit, a); }
    std::int32_t BinaryInit(EngineArg& a) override { return call(EngineOp::BinaryInit, a); }
    std::int32_t ScrambleFile(EngineArg& a) override { return call(EngineOp::ScrambleFile, a); }
    std::int32_t XScramble(EngineArg& a) override { return call(EngineOp::XScramble, a); }
    std::int32_t Shutdown(EngineArg& a) override { return call(EngineOp::Shutdown, a); }

  private:
    // Records the call under the operation's catalogue name.
    std::int32_t call(EngineOp operation, EngineArg& arg);

    EngineRecorder& recorder_;
    int serial_;
};

}  // namespace tavrin::testing
