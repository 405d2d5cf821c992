// The process-wide settings of the component, as instances see them: the
// drive C: directory (opened once) and the scrypt work factors.
#pragma once

#include <memory>

#include <tavrin/encryption_engine.h>
#include "ground/drive_c.h"

namespace tavrin {

struct EngineConfig {
    EngineSettings settings;
    // Null when no folder was set or it could not be opened; file operations
    // then return driveStatus.
    std::unique_ptr<ground::DriveC> drive;
    EngineStatus driveStatus = EngineStatus::DriveCNotConfigured;
    int driveError = 0;  // errno of the failed open
};

// Checks and applies process-wide settings (tavrin_engine_configure):
// SettingsRefused changing nothing, else the drive C: folder's status.
EngineStatus ApplyEngineSettings(const EngineSettings& settings);
// What the latest settings made of their drive C: folder.
DriveCState CurrentDriveCState();

// The settings of the latest ApplyEngineSettings call; before any call,
// the defaults with no drive C: at all. An instance keeps the snapshot it was
// created with.
std::shared_ptr<const EngineConfig> CurrentEngineConfig();

}  // namespace tavrin
