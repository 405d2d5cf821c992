#include "age/age_pipeline.h"

#include <sched.h>
#include <sodium.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

namespace tavrin::age {
namespace {

enum class SlotState { Free, Filled, Working, Done };

void Wipe(BatchBytes& bytes, std::size_t used) {
    sodium_memzero(bytes.data(), std::min(used, bytes.size()));
}

// Buffers are taken when a batch is first used, so a small input does not pay
// for memory it never touches; the other fields start afresh for each batch.
EngineStatus Reset(Batch& batch, const PipelineShape& shape, std::uint64_t index) {
    try {
        if (batch.in.size() < shape.inCapacity) batch.in.resize(shape.inCapacity);
        if (batch.out.size() < shape.outCapacity) batch.out.resize(shape.outCapacity);
    } catch (const std::bad_alloc&) {
        return EngineStatus::OutOfMemory;
    }
    batch.markUsed();
    batch.inLen = batch.outLen = 0;
    batch.index = index;
    batch.end = BatchEnd::More;
    batch.status = EngineStatus::Ok;
    batch.outcome = BatchOutcome::AllOpen;
    batch.failure.clear();
    batch.skip = batch.head = batch.lines = 0;
    return EngineStatus::Ok;
}

EngineStatus FillBatch(BatchJob& job, const PipelineShape& shape, Batch& batch, std::uint64_t index,
                       Filled& filled) {
    filled = Filled::Nothing;
    if (EngineStatus s = Reset(batch, shape, index); s != EngineStatus::Ok) return s;
    return job.fill(batch, filled);
}

// Every step in turn on the calling thread, from batch 0 (already filled)
// on, the next batch filled before the current one is drained so that
// drain() knows what follows.
EngineStatus RunInline(BatchJob& job, const PipelineShape& shape, Batch (&batches)[2]) {
    Filled filled;
    for (std::uint64_t index = 0;; ++index) {
        Batch& current = batches[index % 2];
        job.process(current);
        Following next;
        if (current.end == BatchEnd::More) {
            next.stopped = FillBatch(job, shape, batches[(index + 1) % 2], index + 1, filled);
            next.more = next.stopped == EngineStatus::Ok && filled == Filled::Batch;
        }
        Drained drained = Drained::GoOn;
        if (EngineStatus s = job.drain(current, next, drained); s != EngineStatus::Ok) return s;
        if (drained == Drained::Complete) return EngineStatus::Ok;
        if (!next.more) return next.stopped != EngineStatus::Ok ? next.stopped : job.incomplete();
    }
}

class ThreadedPipeline {
  public:
    // Batch 0 comes filled by the caller.
    ThreadedPipeline(BatchJob& job, const PipelineShape& shape, Batch&& first)
        : job_(job),
          shape_(shape),
          slots_(2 * shape.workers + 2),
          states_(slots_.size(), SlotState::Free) {
        slots_[0] = std::move(first);
        states_[0] = SlotState::Filled;
    }

    EngineStatus run();

  private:
    void produce();
    bool handOver(std::size_t at, EngineStatus status, Filled filled, BatchEnd end);
    void work();
    EngineStatus consume();
    EngineStatus awaitResult(std::uint64_t index, Following& next);
    void release(std::size_t at);
    void stopAll();

    BatchJob& job_;
    const PipelineShape shape_;
    std::mutex mutex_;
    std::condition_variable room_;    // the producer: its next slot is free
    std::condition_variable filled_;  // the workers: a batch to work on
    std::condition_variable result_;  // the consumer: its batch done, and what follows known
    std::vector<Batch> slots_;
    std::vector<SlotState> states_;
    std::uint64_t produced_ = 1;  // batches handed over by the producer
    std::uint64_t nextWork_ = 0;  // next batch a worker takes
    std::uint64_t draining_ = 0;  // the batch the consumer waits for or drains
    bool producerDone_ = false;
    EngineStatus producerStatus_ = EngineStatus::Ok;
    bool stop_ = false;
};

void ThreadedPipeline::produce() {
    for (std::uint64_t index = 1;; ++index) {
        const std::size_t at = index % slots_.size();
        {
            std::unique_lock lock(mutex_);
            room_.wait(lock, [&] { return stop_ || states_[at] == SlotState::Free; });
            if (stop_) return;
        }
        Filled filled;
        const EngineStatus s = FillBatch(job_, shape_, slots_[at], index, filled);
        if (!handOver(at, s, filled, slots_[at].end)) return;
    }
}

// Publishes a filled batch; false once the producer is done.
bool ThreadedPipeline::handOver(std::size_t at, EngineStatus status, Filled filled, BatchEnd end) {
    const bool produced = status == EngineStatus::Ok && filled == Filled::Batch;
    const bool done = !produced || end == BatchEnd::Last;
    bool consumerNeedsIt;
    {
        std::lock_guard lock(mutex_);
        if (produced) {
            states_[at] = SlotState::Filled;
            ++produced_;
        }
        if (done) {
            producerDone_ = true;
            producerStatus_ = status;
        }
        // The consumer also waits to learn whether a batch follows its own.
        consumerNeedsIt = done || produced_ == draining_ + 2;
    }
    if (done) {
        filled_.notify_all();  // every idle worker may end now
    } else {
        filled_.notify_one();
    }
    if (consumerNeedsIt) result_.notify_one();
    return !done;
}

void ThreadedPipeline::work() {
    while (true) {
        std::uint64_t index;
        {
            std::unique_lock lock(mutex_);
            filled_.wait(lock, [&] { return stop_ || nextWork_ < produced_ || producerDone_; });
            if (stop_ || nextWork_ >= produced_) return;  // stopped, or nothing left
            index = nextWork_++;
            states_[index % slots_.size()] = SlotState::Working;
        }
        job_.process(slots_[index % slots_.size()]);
        bool awaited;
        {
            std::lock_guard lock(mutex_);
            states_[index % slots_.size()] = SlotState::Done;
            awaited = index == draining_;
        }
        if (awaited) result_.notify_one();
    }
}

// Waits for batch `index` to be done and for the producer to know whether
// another follows it. False in next.more with nothing at `index`: none came.
EngineStatus ThreadedPipeline::awaitResult(std::uint64_t index, Following& next) {
    const std::size_t at = index % slots_.size();
    std::unique_lock lock(mutex_);
    draining_ = index;
    result_.wait(lock, [&] {
        if (producerDone_ && index >= produced_) return true;
        return index < produced_ && states_[at] == SlotState::Done &&
               (index + 1 < produced_ || producerDone_);
    });
    if (index >= produced_) {
        return producerStatus_ != EngineStatus::Ok ? producerStatus_ : job_.incomplete();
    }
    next.more = index + 1 < produced_;
    next.stopped = next.more ? EngineStatus::Ok : producerStatus_;
    return EngineStatus::Ok;
}

void ThreadedPipeline::release(std::size_t at) {
    bool producerWaits;
    {
        std::lock_guard lock(mutex_);
        states_[at] = SlotState::Free;
        producerWaits = !producerDone_ && produced_ % slots_.size() == at;
    }
    if (producerWaits) room_.notify_one();
}

EngineStatus ThreadedPipeline::consume() {
    for (std::uint64_t index = 0;; ++index) {
        Following next;
        if (EngineStatus s = awaitResult(index, next); s != EngineStatus::Ok) return s;
        const std::size_t at = index % slots_.size();
        Drained drained = Drained::GoOn;
        const EngineStatus s = job_.drain(slots_[at], next, drained);
        release(at);
        if (s != EngineStatus::Ok) return s;
        if (drained == Drained::Complete) return EngineStatus::Ok;
    }
}

void ThreadedPipeline::stopAll() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    room_.notify_all();
    filled_.notify_all();
    result_.notify_all();
}

EngineStatus ThreadedPipeline::run() {
    std::vector<std::jthread> threads;
    EngineStatus result;
    try {
        threads.reserve(shape_.workers + 1);
        threads.emplace_back([this] { produce(); });
        for (unsigned i = 0; i < shape_.workers; ++i) threads.emplace_back([this] { work(); });
        result = consume();
    } catch (const std::bad_alloc&) {
        result = EngineStatus::OutOfMemory;
    } catch (...) {
        result = EngineStatus::Internal;  // e.g. a thread could not be started
    }
    stopAll();
    threads.clear();  // joins
    return result;
}

}  // namespace

void Batch::markUsed() {
    inUsed = std::max(inUsed, inLen);
    outUsed = std::max(outUsed, outLen);
}

Batch::~Batch() {
    markUsed();
    Wipe(in, inUsed);
    Wipe(out, outUsed);
}

unsigned WorkerCountFor(unsigned cpus) {
    return cpus <= 1 ? 0 : std::min(cpus, 4u);
}

unsigned DefaultWorkerCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        return WorkerCountFor(static_cast<unsigned>(CPU_COUNT(&set)));
    }
    return WorkerCountFor(std::thread::hardware_concurrency());
}

// The first batch is filled on the calling thread: when it is the last, the
// whole run stays there, as no thread would pay for its start (a small file,
// or a stream that ends early, whose size nobody knew ahead).
EngineStatus RunBatches(BatchJob& job, const PipelineShape& shape) {
    try {
        Batch batches[2];
        Filled filled;
        if (EngineStatus s = FillBatch(job, shape, batches[0], 0, filled); s != EngineStatus::Ok) {
            return s;
        }
        if (filled == Filled::Nothing) return job.incomplete();
        if (shape.workers == 0 || batches[0].end == BatchEnd::Last) {
            return RunInline(job, shape, batches);
        }
        ThreadedPipeline pipeline(job, shape, std::move(batches[0]));
        return pipeline.run();
    } catch (const std::bad_alloc&) {
        return EngineStatus::OutOfMemory;
    }
}

}  // namespace tavrin::age
