// The real engine: every operation of EncryptionEngine over the process-wide
// key store and the settings snapshot taken when the instance was made.
#pragma once

#include <memory>

#include <tavrin/encryption_engine.h>
#include "age/age_core.h"
#include "component/engine_config.h"
#include "component/file_operations.h"
#include "component/key_store.h"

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

#define TAVRIN_DECLARE_OPERATION(name) std::int32_t name(EngineArg& arg) override;
    TAVRIN_ENGINE_OPERATIONS(TAVRIN_DECLARE_OPERATION)
#undef TAVRIN_DECLARE_OPERATION

    // The age file operations' rows (file_operations.cpp).
    enum class Armor { Binary, Armored, Detected };
    enum class Reply { None, Left };  // Left: a reply text in the argument
    struct FileOperation;

  private:
    std::int32_t RunFileOperation(const FileOperation& operation, EngineArg& arg);
    EngineStatus RunAgeFile(const FileOperation& operation, const PathArgument& source,
                            const PathArgument& target, age::StreamResult& outcome);
    std::int32_t RunInit(EngineSide side, EngineArg& arg);
    std::int32_t RunEncryptToken(EngineSide side, EngineArg& arg);
    std::int32_t RunDecryptToken(EngineSide side, EngineArg& arg);

    LiveInstanceToken live_;
    std::shared_ptr<const EngineConfig> config_;
    KeyStore& keys_;
};

}  // namespace tavrin
