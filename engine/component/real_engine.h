// The real engine: every operation of EncryptionEngine over the process-wide
// key store and the settings snapshot taken when the instance was made.
#pragma once

#include <memory>

#include <tavrin/encryption_engine.h>
#include "age/age_core.h"
#include "component/engine_config.h"
#include "component/file_operations.h"
#include "component/key_store.h"
#include "component/operation_catalogue.h"

namespace tavrin {

// Held by every engine instance: counts up when made, down when destroyed
// (tavrin_engine_live_instances).
class LiveInstanceToken {
  public:
    LiveInstanceToken();
    ~LiveInstanceToken();
    LiveInstanceToken(const LiveInstanceToken&) = delete;
    LiveInstanceToken& operator=(const LiveInstanceToken&) = delete;
};

class RealEncryptionEngine final : public EncryptionEngine {
  public:
    RealEncryptionEngine(std::shared_ptr<const EngineConfig> config, KeyStore& keys);

    // Runs the routine the operation's catalogue row names (real_engine.cpp).
    std::int32_t Call(EngineOp op, EngineArg& arg) override;

  private:
    // Keying, tokens and Shutdown (real_engine_keys.cpp).
    std::int32_t RunInit(EngineSide side, EngineArg& arg);
    std::int32_t RunEncryptToken(EngineSide side, EngineArg& arg);
    std::int32_t RunDecryptToken(EngineSide side, EngineArg& arg);
    std::int32_t RunShutdown();
    // The age file operations (real_engine_files.cpp).
    std::int32_t RunAgeFile(const EngineOperationEntry& operation, EngineArg& arg);
    EngineStatus TransferAgeFile(const EngineOperationEntry& operation, const PathArgument& source,
                                 const PathArgument& target, age::StreamResult& outcome);
    // Scrambling (scramble.cpp).
    std::int32_t RunScrambleFile(EngineArg& arg);
    std::int32_t RunXScramble(EngineArg& arg);

    LiveInstanceToken live_;
    std::shared_ptr<const EngineConfig> config_;
    KeyStore& keys_;
};

}  // namespace tavrin
