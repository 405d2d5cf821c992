// The process-wide settings of the component, as instances see them: the
// drive C: directory (opened once) and the scrypt work factors.
#pragma once

#include <memory>

#include "drive_c.h"
#include "encryption_engine.h"

namespace tavrin {

struct EngineConfig {
    EngineSettings settings;
    // Null when the directory could not be opened; file operations then fail.
    std::unique_ptr<platform::DriveC> drive;
};

// The settings of the latest ConfigureEncryptionEngine call; before any call,
// the program's default drive C: directory and work factors. An instance keeps
// the snapshot it was created with.
std::shared_ptr<const EngineConfig> CurrentEngineConfig();

}  // namespace tavrin
