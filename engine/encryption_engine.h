// The encryption engine component: keying, in-memory encryption, age-format file
// encryption and file scrambling, reached through one interface.
//
// Every operation takes the caller's EngineArg by reference, reads it and may
// replace it, and returns a status (>= 0 success, < 0 failure; see engine_status.h).
// Instances are cheap; keying done through any instance lasts for the whole
// process, across instances, and is safe to use from several threads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine_status.h"

namespace tavrin {

// The one argument of every operation: UTF-16 text.
using EngineArg = std::u16string;

class EncryptionEngine {
public:
    virtual ~EncryptionEngine() = default;

    // Operations in interface order.
    virtual std::int32_t DecryptBinaryFile(EngineArg& arg) = 0;
    virtual std::int32_t EncryptBinaryFile(EngineArg& arg) = 0;
    virtual std::int32_t DecryptTextFile(EngineArg& arg) = 0;
    virtual std::int32_t EncryptTextFile(EngineArg& arg) = 0;
    virtual std::int32_t EncryptBinaryFileExpand(EngineArg& arg) = 0;
    virtual std::int32_t EncryptTextExpanded(EngineArg& arg) = 0;
    virtual std::int32_t DecryptTextExpanded(EngineArg& arg) = 0;
    virtual std::int32_t DecryptBinaryFileExpand(EngineArg& arg) = 0;
    virtual std::int32_t DecryptBinary(EngineArg& arg) = 0;
    virtual std::int32_t EncryptBinary(EngineArg& arg) = 0;
    virtual std::int32_t DecryptText(EngineArg& arg) = 0;
    virtual std::int32_t EncryptText(EngineArg& arg) = 0;
    virtual std::int32_t TextInit(EngineArg& arg) = 0;
    virtual std::int32_t BinaryInit(EngineArg& arg) = 0;
    virtual std::int32_t ScrambleFile(EngineArg& arg) = 0;
    virtual std::int32_t XScramble(EngineArg& arg) = 0;
    virtual std::int32_t Shutdown(EngineArg& arg) = 0;
};

// Process-wide settings of the component. Set once before the first instance is
// created (a later call replaces them for instances created afterwards).
struct EngineSettings {
    // Host directory that stands for the root of drive C:. Every path the engine
    // is given ("c:\NAME") resolves to NAME inside this directory, never outside.
    std::string driveCDirectory;
    // scrypt work factor (log2 N) written into new age files.
    int scryptWorkFactor = 18;
    // Highest work factor accepted when decrypting; higher ones are refused
    // instead of spending minutes and gigabytes.
    int maxScryptWorkFactor = 22;
};

void ConfigureEncryptionEngine(const EngineSettings& settings);

// The component facility: creates a new instance of the real engine.
// Returns nullptr only when the crypto library cannot start.
std::unique_ptr<EncryptionEngine> CreateEncryptionEngine();

// How many real engine instances are alive right now (for tests and diagnostics).
int LiveEncryptionEngineInstances();

}  // namespace tavrin
