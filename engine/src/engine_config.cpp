/*
 * Keeps the process's current settings as an immutable shared snapshot. Configuring checks the
 * ranges, builds a new snapshot and swaps the pointer under a mutex. Holders of the old one keep
 * it alive and unchanged.
 */
#include "engine_config.h"

#include <exception>
#include <mutex>

#include "kdf_budget.h"
#include "settings_file.h"

namespace tavrin {

namespace {

std::mutex configMutex;
std::shared_ptr<const EngineConfig> currentConfig;

// A folder that fails to open still gives a configuration, with a null drive; running out of
// memory is passed on instead.
std::shared_ptr<const EngineConfig> MakeConfig(const EngineSettings& settings) {
    auto config = std::make_shared<EngineConfig>();
    config->settings = settings;
    try {
        config->drive = std::make_unique<platform::DriveC>(settings.driveCDirectory);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        config->drive.reset();
    }
    return config;
}

// All bounds are inclusive: a budget of exactly 64 MiB passes, one byte less is refused.
bool InRange(const EngineSettings& s) {
    return s.scryptWorkFactor >= kMinScryptWorkFactor &&
           s.scryptWorkFactor <= kMaxScryptWorkFactor && s.maxScryptWorkFactor >= 1 &&
           s.maxScryptWorkFactor <= kMaxScryptWorkFactor &&
           s.kdfMemoryBudget >= kMinKdfMemoryBudget;
}

}  // namespace

std::int32_t ConfigureEncryptionEngine(const EngineSettings& settings) {
    if (!InRange(settings)) return ToInt(EngineStatus::SettingsRefused);
    try {
        auto config = MakeConfig(settings);  // opened outside the lock
        std::lock_guard lock(configMutex);
        currentConfig = std::move(config);
        KdfBudget::Process().SetCapacity(settings.kdfMemoryBudget);
    } catch (const std::bad_alloc&) {
        return ToInt(EngineStatus::OutOfMemory);
    }
    return ToInt(EngineStatus::Ok);
}

// The defaults are built under the lock, so concurrent first callers share one snapshot.
std::shared_ptr<const EngineConfig> CurrentEngineConfig() {
    std::lock_guard lock(configMutex);
    if (!currentConfig) {
        EngineSettings defaults;
        defaults.driveCDirectory = platform::DefaultDriveCDirectory();
        currentConfig = MakeConfig(defaults);
    }
    return currentConfig;
}

}  // namespace tavrin
