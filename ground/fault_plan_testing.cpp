// The fault plan's controls, built into the test-only library alone.
#include "ground/fault_plan_state.h"
#include "ground/file_io.h"

namespace tavrin::ground::io {

namespace plan = fault_plan_state;

void FaultPlan::Arm(std::uint64_t failAt, int error, unsigned calls) {
    // Calls that load the zero mask skip the plan while the fields below change.
    plan::mask.store(0, std::memory_order_release);
    plan::count.store(0, std::memory_order_release);
    plan::failAt.store(failAt, std::memory_order_release);
    plan::error.store(error, std::memory_order_release);
    plan::signal.store(0, std::memory_order_release);
    plan::fired.store(false, std::memory_order_release);
    plan::mask.store(calls, std::memory_order_release);
}

void FaultPlan::ArmSignal(std::uint64_t failAt, int signal, unsigned calls) {
    // With no kinds chosen, Arm resets the counter and the fired flag but leaves the plan off. The
    // mask follows the signal, so a call that sees the new mask also sees the signal.
    Arm(failAt, 0, 0);
    plan::signal.store(signal, std::memory_order_release);
    plan::mask.store(calls, std::memory_order_release);
}

// The count and the fired flag stay as they are, so both can still be read after disarming.
void FaultPlan::Disarm() {
    plan::mask.store(0, std::memory_order_release);
    plan::failAt.store(0, std::memory_order_release);
}

std::uint64_t FaultPlan::Count() {
    return plan::count.load(std::memory_order_acquire);
}

bool FaultPlan::Fired() {
    return plan::fired.load(std::memory_order_acquire);
}

}  // namespace tavrin::ground::io
