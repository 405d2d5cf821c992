// The KDF budget's test hook, built into the test-only library alone.
#include "age/kdf_budget.h"

namespace tavrin {

void KdfBudget::ResetPeakForTesting() {
    std::lock_guard lock(mutex_);
    peak_ = inUse_;
}

}  // namespace tavrin
