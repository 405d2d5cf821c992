// The console engine's C interface (tavrin/engine.h): a handle owns one real
// engine instance; an operation's number picks its row of the catalogue,
// which also gives its name and side. Also the library's entry point beside
// the operations that counts the live instances.
#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include <tavrin/encryption_engine.h>
#include <tavrin/engine.h>
#include "age_api/status.h"
#include "component/engine_config.h"
#include "component/live_instances.h"
#include "component/operation_catalogue.h"
#include "component/real_engine.h"
#include "ground/secure_buffer.h"

namespace tavrin {

namespace {

// Shared by all engines in the process and changed only by LiveInstanceToken. Relaxed order is
// enough because the number publishes no other data.
std::atomic<int> liveInstances{0};

}  // namespace

LiveInstanceToken::LiveInstanceToken() {
    // The token cannot be copied, so this add is paired with one subtraction. It is also the
    // engine's first member: if building a later member throws, the token's destructor takes the
    // count back.
    liveInstances.fetch_add(1, std::memory_order_relaxed);
}

LiveInstanceToken::~LiveInstanceToken() {
    liveInstances.fetch_sub(1, std::memory_order_relaxed);
}

}  // namespace tavrin

extern "C" int tavrin_engine_live_instances(void) {
    return tavrin::liveInstances.load(std::memory_order_relaxed);
}

// Holds the engine by value, so making or deleting the handle makes or destroys the engine with
// it.
struct tavrin_engine {
    tavrin::RealEncryptionEngine engine;
};

namespace {

using tavrin::EngineStatus;

void CopyOut(const std::string& text, char* buffer, std::size_t capacity) {
    // Must come before capacity - 1, which would wrap around for 0.
    if (capacity == 0 || buffer == nullptr) return;
    // Cuts the text to leave room for the terminator: with capacity 4, "abcdef" becomes "abc".
    const std::size_t n = std::min(capacity - 1, text.size());
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

}  // namespace

extern "C" int tavrin_engine_new(tavrin_engine** engine) {
    return tavrin::CEntry("creating an engine", [&] {
        if (engine == nullptr) return EngineStatus::BadArgument;
        *engine = nullptr;
        // The caller's pointer is already null here, so a failure from this point on, a throwing
        // constructor included, leaves no stale handle behind.
        if (!tavrin::StartSodium()) return EngineStatus::Internal;
        *engine = new tavrin_engine{{tavrin::CurrentEngineConfig(), tavrin::KeyStore::Process()}};
        return EngineStatus::Ok;
    });
}

extern "C" void tavrin_engine_free(tavrin_engine* engine) {
    // Null is accepted. The engine only refers to the process-wide key store, so the keys outlive
    // the handle.
    delete engine;
}

extern "C" int tavrin_engine_call(tavrin_engine* engine, int operation, std::uint16_t* argument,
                                  std::size_t length, tavrin_text16_fn reply, void* context) {
    return tavrin::CEntry("engine operation", [&] {
        // The range check is what lets the row below be dereferenced without a null test, as the
        // catalogue has exactly TAVRIN_OP_COUNT rows. A null argument is allowed only with length
        // 0.
        if (engine == nullptr || operation < 0 || operation >= TAVRIN_OP_COUNT ||
            (argument == nullptr && length > 0) || reply == nullptr) {
            return EngineStatus::BadArgument;
        }
        const tavrin::EngineOperationEntry& row = *tavrin::FindEngineOperation(operation);
        // The units really are char16_t: the C++ header passes an EngineArg's.
        tavrin::EngineArg arg(reinterpret_cast<const char16_t*>(argument), length);
        // For the two Init operations the argument is key text. It is wiped from the caller's
        // buffer once arg is built and before the call, so it is gone whether or not the key is
        // accepted.
        if (row.work == tavrin::EngineWork::Key && length > 0) {
            sodium_memzero(argument, length * sizeof *argument);
        }
        const std::int32_t status = engine->engine.Call(row.op, arg);
        // Runs whatever status the call returned, but not for arguments refused above. The text
        // belongs to the local arg, so the callback must copy what it wants to keep.
        reply(context, reinterpret_cast<const std::uint16_t*>(arg.data()), arg.size());
        return static_cast<EngineStatus>(status);
    });
}

extern "C" const char* tavrin_engine_operation_name(int operation) {
    const tavrin::EngineOperationEntry* row = tavrin::FindEngineOperation(operation);
    // Points at a string literal in the catalogue: valid for as long as the library is loaded, and
    // not to be freed.
    return row != nullptr ? row->name : nullptr;
}

extern "C" int tavrin_engine_operation_side(int operation) {
    const tavrin::EngineOperationEntry* row = tavrin::FindEngineOperation(operation);
    // An unknown number gives None, the same answer as for operations without a side, such as
    // Shutdown.
    return static_cast<int>(row != nullptr ? row->side : tavrin::EngineSide::None);
}

extern "C" int tavrin_engine_configure(const char* drive_c_directory, int scrypt_work_factor,
                                       int max_work_factor, std::uint64_t kdf_memory_budget) {
    return tavrin::CEntry("configuring the engine", [&] {
        tavrin::EngineSettings settings;
        settings.driveCDirectory = drive_c_directory != nullptr ? drive_c_directory : "";
        settings.scryptWorkFactor = scrypt_work_factor;
        settings.maxScryptWorkFactor = max_work_factor;
        settings.kdfMemoryBudget = kdf_memory_budget;
        // Engines already made keep the configuration they got in tavrin_engine_new; new settings
        // reach engines made later.
        return tavrin::ApplyEngineSettings(settings);
    });
}

extern "C" int tavrin_engine_drive_c_state(char* directory, std::size_t capacity,
                                           std::size_t* directory_length, int* system_error) {
    // One snapshot supplies all the outputs and the status, so they describe the same moment.
    const tavrin::DriveCState state = tavrin::CurrentDriveCState();
    CopyOut(state.directory, directory, capacity);
    // The full length, even when the copy was cut: 6 for a six-character directory with capacity
    // 4. A caller can compare it with capacity and retry with length + 1.
    if (directory_length != nullptr) *directory_length = state.directory.size();
    if (system_error != nullptr) *system_error = state.systemError;
    return state.status;
}
