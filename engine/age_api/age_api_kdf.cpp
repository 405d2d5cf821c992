// <tavrin/age.h>: the memory budget of the key derivations, for programs that
// use the age library without the console engine's settings.
#include <tavrin/age.h>
#include <tavrin/kdf_limits.h>

#include <string>

#include "age/kdf_budget.h"
#include "age_api/status.h"

using tavrin::CEntry;
using tavrin::EngineStatus;

extern "C" int tavrin_age_set_kdf_memory_budget(std::uint64_t bytes) {
    return CEntry("setting the key derivations' memory budget", [&] {
        // Tested before the capacity is touched, so a refused value leaves the earlier budget in
        // force.
        if (bytes < tavrin::kMinKdfMemoryBudget) {
            // The shift by 20 turns bytes into whole MiB for the sentence: 67108864 would be shown
            // as 64.
            return tavrin::Fail(EngineStatus::BadArgument,
                                "setting the key derivations' memory budget: at least " +
                                    std::to_string(tavrin::kMinKdfMemoryBudget >> 20) +
                                    " MiB is needed");
        }
        tavrin::KdfBudget::Process().SetCapacity(bytes);
        return EngineStatus::Ok;
    });
}

extern "C" std::uint64_t tavrin_age_kdf_memory_budget(void) {
    return tavrin::KdfBudget::Process().Capacity();
}

extern "C" int tavrin_age_check_work_factor(int work_factor) {
    return CEntry("checking a work factor", [&] {
        // Zero and negative factors are a caller's mistake and get BadArgument, not
        // WorkFactorTooHigh.
        if (work_factor < 1) return EngineStatus::BadArgument;
        // The fixed ceiling is tested before memory, so CheckScryptMemory sees only factors from 1
        // to kMaxScryptWorkFactor, and a factor above that gets its own status whatever the budget
        // is.
        if (work_factor > tavrin::kMaxScryptWorkFactor) {
            return tavrin::Fail(EngineStatus::WorkFactorTooHigh,
                                "scrypt work factor " + std::to_string(work_factor) +
                                    " is above the highest accepted, " +
                                    std::to_string(tavrin::kMaxScryptWorkFactor));
        }
        std::string why;
        const EngineStatus status = tavrin::CheckScryptMemory(work_factor, why);
        // A refusal keeps the status CheckScryptMemory chose, with its reason as the sentence.
        return status == EngineStatus::Ok ? status : tavrin::Fail(status, why);
    });
}
