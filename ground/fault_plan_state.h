// The fault plan's state: read by every call of the I/O layer, which the
// shipped library contains; set only by FaultPlan, which only the test-only
// library contains. Without it the plan stays disarmed.
#pragma once

#include <atomic>
#include <cstdint>

namespace tavrin::ground::io::fault_plan_state {

// `mask` is stored last on Arm (release) and read first on each call
// (acquire), so a call either sees the whole new plan or none of it.
inline std::atomic<unsigned> mask{0};
inline std::atomic<std::uint64_t> count{0};
inline std::atomic<std::uint64_t> failAt{0};
inline std::atomic<int> error{0};
inline std::atomic<int> signal{0};  // nonzero: the planned call sends it instead of failing
inline std::atomic<bool> fired{false};

}  // namespace tavrin::ground::io::fault_plan_state
