/*
 * Holds the process-wide settings as an immutable snapshot behind a shared pointer. Applying
 * settings builds a new snapshot and swaps it in under the mutex, and readers take a reference
 * under the same mutex. Whoever still holds an older snapshot keeps it alive, together with its
 * opened folder.
 */
#include "component/engine_config.h"

#include <mutex>
#include <new>
#include <system_error>

#include <tavrin/age.h>

#include "age/kdf_budget.h"

namespace tavrin {

namespace {

std::mutex configMutex;
std::shared_ptr<const EngineConfig> currentConfig;

std::shared_ptr<const EngineConfig> MakeConfig(const EngineSettings& settings) {
    auto config = std::make_shared<EngineConfig>();
    config->settings = settings;
    if (settings.driveCDirectory.empty()) return config;  // DriveCNotConfigured
    try {
        config->drive = std::make_unique<ground::DriveC>(settings.driveCDirectory);
        config->driveStatus = EngineStatus::Ok;
    } catch (const std::system_error& error) {
        // A folder that cannot be opened is recorded, not thrown, so the other settings still take
        // effect. A failed allocation does pass through to the callers.
        config->driveStatus = EngineStatus::DriveCUnavailable;
        config->driveError = error.code().value();
    }
    return config;
}

bool InRange(const EngineSettings& s) {
    return s.scryptWorkFactor >= kMinScryptWorkFactor &&
           s.scryptWorkFactor <= kMaxScryptWorkFactor && s.maxScryptWorkFactor >= 1 &&
           s.maxScryptWorkFactor <= kMaxScryptWorkFactor &&
           s.kdfMemoryBudget >= kMinKdfMemoryBudget;
}

}  // namespace

EngineStatus ApplyEngineSettings(const EngineSettings& settings) {
    // Checked before anything is built, so refused settings leave the current snapshot and the
    // budgets alone.
    if (!InRange(settings)) return EngineStatus::SettingsRefused;
    try {
        auto config = MakeConfig(settings);  // opened outside the lock
        const EngineStatus status = config->driveStatus;
        // Held until the function returns, so two concurrent calls cannot leave the snapshot of
        // one beside the memory budget of the other.
        std::lock_guard lock(configMutex);
        currentConfig = std::move(config);
        KdfBudget::Process().SetCapacity(settings.kdfMemoryBudget);
        // The age library, a library of its own with its own budget, keeps
        // the same capacity for its derivations.
        if (const int set = tavrin_age_set_kdf_memory_budget(settings.kdfMemoryBudget);
            set != TAVRIN_OK) {
            return static_cast<EngineStatus>(set);
        }
        return status;
    } catch (const std::bad_alloc&) {
        return EngineStatus::OutOfMemory;
    }
}

DriveCState CurrentDriveCState() {
    try {
        const auto config = CurrentEngineConfig();
        return {ToInt(config->driveStatus), config->settings.driveCDirectory, config->driveError};
    } catch (const std::bad_alloc&) {
        return {ToInt(EngineStatus::OutOfMemory), {}, 0};
    }
}

std::shared_ptr<const EngineConfig> CurrentEngineConfig() {
    std::lock_guard lock(configMutex);
    // The first reader creates the defaults while holding the lock, so concurrent first readers
    // share a single snapshot.
    if (!currentConfig) currentConfig = MakeConfig(EngineSettings{});
    return currentConfig;
}

}  // namespace tavrin
