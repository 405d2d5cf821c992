#include "age_pipeline.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

namespace tavrin::age {
namespace {

enum class SlotState { Free, Filled, Working, Done };

struct Shared {
    std::size_t inCapacity = 0;
    std::size_t outCapacity = 0;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<ChunkSlot> slots;
    std::vector<SlotState> states;
    std::uint64_t produced = 0;  // chunks handed over by the producer
    std::uint64_t nextWork = 0;  // next chunk a worker takes
    bool producerDone = false;
    EngineStatus producerStatus = EngineStatus::Ok;
    bool stop = false;
};

void Produce(Shared& sh, const ChunkPipelineSteps& steps) {
    const std::size_t ring = sh.slots.size();
    for (std::uint64_t seq = 0;; ++seq) {
        const std::size_t at = seq % ring;
        {
            std::unique_lock lock(sh.mutex);
            sh.changed.wait(lock, [&] { return sh.stop || sh.states[at] == SlotState::Free; });
            if (sh.stop) break;
        }
        ChunkSlot& slot = sh.slots[at];
        // Buffers are taken when a slot is first used, so a small input does
        // not pay for fresh memory it never touches.
        EngineStatus s = EngineStatus::Ok;
        if (slot.in.size() < sh.inCapacity) {
            try {
                slot.in.resize(sh.inCapacity);
                slot.out.resize(sh.outCapacity);
            } catch (const std::bad_alloc&) {
                s = EngineStatus::OutOfMemory;
            }
        }
        slot.index = seq;
        slot.last = false;
        slot.inLen = slot.outLen = 0;
        slot.outcome = 0;
        bool produced = false;
        bool finished = false;
        if (s == EngineStatus::Ok) s = steps.produce(slot, produced, finished);
        std::lock_guard lock(sh.mutex);
        if (s == EngineStatus::Ok && produced) {
            sh.states[at] = SlotState::Filled;
            ++sh.produced;
        }
        if (s != EngineStatus::Ok || !produced || finished) {
            sh.producerStatus = s;
            sh.producerDone = true;
            sh.changed.notify_all();
            return;
        }
        sh.changed.notify_all();
    }
    std::lock_guard lock(sh.mutex);
    sh.producerDone = true;
    sh.changed.notify_all();
}

void Work(Shared& sh, const ChunkPipelineSteps& steps) {
    const std::size_t ring = sh.slots.size();
    while (true) {
        std::uint64_t seq;
        {
            std::unique_lock lock(sh.mutex);
            sh.changed.wait(
                lock, [&] { return sh.stop || sh.nextWork < sh.produced || sh.producerDone; });
            if (sh.stop || sh.nextWork >= sh.produced) return;  // stopped, or nothing left
            seq = sh.nextWork++;
            sh.states[seq % ring] = SlotState::Working;
        }
        steps.work(sh.slots[seq % ring]);
        std::lock_guard lock(sh.mutex);
        sh.states[seq % ring] = SlotState::Done;
        sh.changed.notify_all();
    }
}

EngineStatus Consume(Shared& sh, const ChunkPipelineSteps& steps) {
    const std::size_t ring = sh.slots.size();
    for (std::uint64_t seq = 0;; ++seq) {
        const std::size_t at = seq % ring;
        bool hasNext = false;
        EngineStatus producerStatus = EngineStatus::Ok;
        {
            std::unique_lock lock(sh.mutex);
            // Wait for the chunk's result and for the producer to know whether
            // another chunk follows it.
            sh.changed.wait(lock, [&] {
                if (sh.producerDone && seq >= sh.produced) return true;
                return seq < sh.produced && sh.states[at] == SlotState::Done &&
                       (seq + 1 < sh.produced || sh.producerDone);
            });
            if (seq >= sh.produced) {
                return sh.producerStatus != EngineStatus::Ok ? sh.producerStatus : steps.incomplete;
            }
            hasNext = seq + 1 < sh.produced;
            producerStatus = hasNext ? EngineStatus::Ok : sh.producerStatus;
        }
        bool complete = false;
        const EngineStatus s = steps.consume(sh.slots[at], hasNext, producerStatus, complete);
        {
            std::lock_guard lock(sh.mutex);
            sh.states[at] = SlotState::Free;
            sh.changed.notify_all();
        }
        if (s != EngineStatus::Ok) return s;
        if (complete) return EngineStatus::Ok;
    }
}

}  // namespace

unsigned DefaultWorkerCount() {
    const unsigned hw = std::thread::hardware_concurrency();
    return std::clamp(hw, 1u, 4u);
}

EngineStatus RunChunkPipeline(const ChunkPipelineSteps& steps, unsigned workers,
                              std::size_t inCapacity, std::size_t outCapacity) {
    workers = std::max(workers, 1u);
    Shared sh;
    const std::size_t ring = 2 * workers + 2;
    sh.slots.resize(ring);
    sh.inCapacity = inCapacity;
    sh.outCapacity = outCapacity;
    sh.states.assign(ring, SlotState::Free);

    std::vector<std::jthread> threads;
    const auto stopAll = [&] {
        std::lock_guard lock(sh.mutex);
        sh.stop = true;
        sh.changed.notify_all();
    };
    EngineStatus result;
    try {
        threads.reserve(workers + 1);
        threads.emplace_back([&] { Produce(sh, steps); });
        for (unsigned i = 0; i < workers; ++i) threads.emplace_back([&] { Work(sh, steps); });
        result = Consume(sh, steps);
    } catch (const std::bad_alloc&) {
        result = EngineStatus::OutOfMemory;
    } catch (...) {
        result = EngineStatus::Internal;  // e.g. a thread could not be started
    }
    stopAll();
    threads.clear();  // joins
    return result;
}

}  // namespace tavrin::age
