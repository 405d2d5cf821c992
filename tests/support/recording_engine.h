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
#include "console_context.h"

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

    std::int32_t DecryptBinaryFile(EngineArg& a) override { return call("DecryptBinaryFile", a); }
    std::int32_t EncryptBinaryFile(EngineArg& a) override { return call("EncryptBinaryFile", a); }
    std::int32_t DecryptTextFile(EngineArg& a) override { return call("DecryptTextFile", a); }
    std::int32_t EncryptTextFile(EngineArg& a) override { return call("EncryptTextFile", a); }
    std::int32_t EncryptBinaryFileExpand(EngineArg& a) override {
        return call("EncryptBinaryFileExpand", a);
    }
    std::int32_t EncryptTextExpanded(EngineArg& a) override {
        return call("EncryptTextExpanded", a);
    }
    std::int32_t DecryptTextExpanded(EngineArg& a) override {
        return call("DecryptTextExpanded", a);
    }
    std::int32_t DecryptBinaryFileExpand(EngineArg& a) override {
        return call("DecryptBinaryFileExpand", a);
    }
    std::int32_t DecryptBinary(EngineArg& a) override { return call("DecryptBinary", a); }
    std::int32_t EncryptBinary(EngineArg& a) override { return call("EncryptBinary", a); }
    std::int32_t DecryptText(EngineArg& a) override { return call("DecryptText", a); }
    std::int32_t EncryptText(EngineArg& a) override { return call("EncryptText", a); }
    std::int32_t TextInit(EngineArg& a) override { return call("TextInit", a); }
    std::int32_t BinaryInit(EngineArg& a) override { return call("BinaryInit", a); }
    std::int32_t ScrambleFile(EngineArg& a) override { return call("ScrambleFile", a); }
    std::int32_t XScramble(EngineArg& a) override { return call("XScramble", a); }
    std::int32_t Shutdown(EngineArg& a) override { return call("Shutdown", a); }

  private:
    std::int32_t call(const char* operation, EngineArg& arg);

    EngineRecorder& recorder_;
    int serial_;
};

}  // namespace tavrin::testing
