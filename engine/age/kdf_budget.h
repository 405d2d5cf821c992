// The process-wide budget for the memory of key derivations. Every scrypt and
// Argon2id run reserves its table here first and holds the reservation while
// it runs, so no number of threads deriving at once can take more than the
// budget. A reservation that does not fit beside the ones held waits, in order
// of arrival; one larger than the whole budget is refused at once.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>

#include <tavrin/engine_status.h>
#include <tavrin/kdf_limits.h>

namespace tavrin {

class KdfBudget {
  public:
    // Memory held, released when destroyed (or moved from).
    class Reservation {
      public:
        Reservation() = default;
        ~Reservation() { release(); }
        Reservation(Reservation&& other) noexcept;
        Reservation& operator=(Reservation&& other) noexcept;
        Reservation(const Reservation&) = delete;
        Reservation& operator=(const Reservation&) = delete;
        std::uint64_t bytes() const { return bytes_; }
        void release();

      private:
        friend class KdfBudget;
        KdfBudget* budget_ = nullptr;
        std::uint64_t bytes_ = 0;
    };

    // The one budget of the process: kLibraryKdfMemoryBudget until a program
    // sets it (tavrin_age_set_kdf_memory_budget, ConfigureEncryptionEngine).
    static KdfBudget& Process();

    explicit KdfBudget(std::uint64_t capacity = kDefaultKdfMemoryBudget);
    KdfBudget(const KdfBudget&) = delete;
    KdfBudget& operator=(const KdfBudget&) = delete;

    // A new size; waiting reservations are looked at again (and refused when
    // they no longer could fit).
    void SetCapacity(std::uint64_t bytes);
    std::uint64_t Capacity() const;

    // Waits until `bytes` fit, then holds them in `out`. KdfOverBudget when
    // they exceed the whole budget, OutOfMemory when no place in the queue
    // can be had.
    EngineStatus Reserve(std::uint64_t bytes, Reservation& out);

    // Bytes held now, and the most ever held at once since the last reset.
    std::uint64_t InUse() const;
    std::uint64_t PeakInUse() const;
    // Reservations waiting for room now.
    int Waiting() const;
    // Test hook, defined in the test-only library alone: the peak starts
    // again from what is held now.
    void ResetPeakForTesting();

  private:
    void Release(std::uint64_t bytes);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t capacity_;
    std::uint64_t inUse_ = 0;
    std::uint64_t peak_ = 0;
    // The waiting reservations in order of arrival: only the first may take
    // room, so a large one is not passed over forever by a stream of small ones.
    std::list<std::uint64_t> queue_;
};

// Whether a scrypt derivation at this work factor can ever run in this
// process, asked before one starts so that it is refused up front: Ok, or
// KdfOverBudget with `why` naming the memory it needs and what stops it (the
// process's budget, or the machine's memory).
EngineStatus CheckScryptMemory(int workFactor, std::string& why);

}  // namespace tavrin
