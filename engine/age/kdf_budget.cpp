/*
 * Meters the memory of key derivations with a byte count, a mutex and a first-come queue. Reserve
 * blocks until its request is at the front and fits, then ties the bytes to a Reservation, whose
 * release returns them and wakes the waiters. CheckScryptMemory only compares a work factor's need
 * with the budget and the machine's limit; it holds nothing.
 */
#include "age/kdf_budget.h"

#include <new>
#include <utility>

#include "age/machine_memory.h"

namespace tavrin {

// The source is left with no budget, so its destructor does not return the same bytes again.
KdfBudget::Reservation::Reservation(Reservation&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

KdfBudget::Reservation& KdfBudget::Reservation::operator=(Reservation&& other) noexcept {
    if (this != &other) {
        release();
        budget_ = std::exchange(other.budget_, nullptr);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

void KdfBudget::Reservation::release() {
    if (budget_ != nullptr) std::exchange(budget_, nullptr)->Release(std::exchange(bytes_, 0));
}

KdfBudget& KdfBudget::Process() {
    static KdfBudget budget(kLibraryKdfMemoryBudget);
    return budget;
}

KdfBudget::KdfBudget(std::uint64_t capacity) : capacity_(capacity) {}

void KdfBudget::SetCapacity(std::uint64_t bytes) {
    std::lock_guard lock(mutex_);
    // Shrinking below what is in use takes nothing back; new requests wait until enough has been
    // released.
    capacity_ = bytes;
    changed_.notify_all();
}

std::uint64_t KdfBudget::Capacity() const {
    std::lock_guard lock(mutex_);
    return capacity_;
}

EngineStatus KdfBudget::Reserve(std::uint64_t bytes, Reservation& out) {
    // Must come before the lock: releasing bytes of this budget takes the same mutex, which is not
    // recursive. It also keeps a caller from waiting for room that its own old reservation
    // occupies.
    out.release();
    std::unique_lock lock(mutex_);
    if (bytes > capacity_) return EngineStatus::KdfOverBudget;
    std::list<std::uint64_t>::iterator place;
    try {
        // A list iterator stays valid while other waiters join and leave, so `place` still marks
        // this request after the wait.
        place = queue_.insert(queue_.end(), bytes);
    } catch (const std::bad_alloc&) {
        return EngineStatus::OutOfMemory;
    }
    // With a capacity of 100 and 80 in use, a request for 50 waits, and a later one for 10 waits
    // behind it although it would fit. A request the budget can no longer hold leaves from any
    // position.
    changed_.wait(lock, [&] {
        return bytes > capacity_ || (place == queue_.begin() && inUse_ + bytes <= capacity_);
    });
    queue_.erase(place);
    changed_.notify_all();  // a new first in line, or room it may fit in
    if (bytes > capacity_) return EngineStatus::KdfOverBudget;  // the budget shrank meanwhile
    inUse_ += bytes;
    if (inUse_ > peak_) peak_ = inUse_;
    out.budget_ = this;
    out.bytes_ = bytes;
    return EngineStatus::Ok;
}

void KdfBudget::Release(std::uint64_t bytes) {
    std::lock_guard lock(mutex_);
    inUse_ -= bytes;
    changed_.notify_all();
}

std::uint64_t KdfBudget::InUse() const {
    std::lock_guard lock(mutex_);
    return inUse_;
}

std::uint64_t KdfBudget::PeakInUse() const {
    std::lock_guard lock(mutex_);
    return peak_;
}

int KdfBudget::Waiting() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(queue_.size());
}

namespace {

// "4 GiB", "256 MiB": whole units where they fit, as the messages show them.
std::string Size(std::uint64_t bytes) {
    constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
    if (bytes >= (kMiB << 10) && bytes % (kMiB << 10) == 0) {
        return std::to_string(bytes >> 30) + " GiB";
    }
    // 1.5 GiB is shown as "1536 MiB"; a fraction of a MiB is dropped.
    return std::to_string(bytes / kMiB) + " MiB";
}

}  // namespace

EngineStatus CheckScryptMemory(int workFactor, std::string& why) {
    const std::uint64_t needed = ScryptTableBytes(workFactor);
    const std::string need = "scrypt work factor " + std::to_string(workFactor) + " needs " +
                             Size(needed) + " of memory";
    if (const std::uint64_t budget = KdfBudget::Process().Capacity(); needed > budget) {
        why = need + ", more than the key derivations' memory budget of " + Size(budget) +
              " (tavrin_age_set_kdf_memory_budget raises it)";
        return EngineStatus::KdfOverBudget;
    }
    if (const std::uint64_t machine = MachineMemoryLimit(); needed > machine) {
        why = need + ", more than this machine can give the process (" + Size(machine) + ")";
        return EngineStatus::KdfOverBudget;
    }
    return EngineStatus::Ok;
}

}  // namespace tavrin
