// An ordered parallel pipeline over independent batches: one producer fills
// batches, a few workers transform them, the calling thread takes the results
// in their original order. A fixed ring of batches bounds the memory.
//
// Each role waits on a condition of its own (room for the producer, filled
// batches for the workers, the next result for the consumer) and is woken
// once, by the one thread that changed what it waits for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <tavrin/engine_status.h>

#include "age/unzeroed_bytes.h"

namespace tavrin::age {

// Whether the producer knows that no batch follows this one.
enum class BatchEnd { More, Last };

// What a worker found in a batch of sealed chunks: every chunk opened and the
// stream goes on, or the batch ends with the stream's last chunk. A failure is
// in Batch::status instead.
enum class BatchOutcome { AllOpen, EndsWithLast };

using BatchBytes = UnzeroedBytes;

// A slot of the ring: one batch at a time, its buffers kept for the next.
// The plaintext it held (either side may be plaintext) is wiped when the slot
// goes.
struct Batch {
    Batch() = default;
    Batch(Batch&&) = default;
    Batch& operator=(Batch&&) = default;
    ~Batch();
    // Notes the lengths in use before they are set for the next batch.
    void markUsed();

    BatchBytes in;
    BatchBytes out;
    std::size_t inLen = 0;
    std::size_t outLen = 0;
    std::size_t inUsed = 0;  // the most of `in` and `out` any batch here used
    std::size_t outUsed = 0;
    std::uint64_t index = 0;  // position of the batch in the stream
    BatchEnd end = BatchEnd::More;
    // Set by the worker, read by the consumer.
    EngineStatus status = EngineStatus::Ok;
    BatchOutcome outcome = BatchOutcome::AllOpen;
    std::string failure;  // decryption: the failed status in words, naming the chunk
    // Armor: bytes of the decoded text before the batch's own (decryption),
    // or the split of the sealed bytes around whole lines (encryption).
    std::size_t skip = 0;
    std::size_t head = 0;
    std::size_t lines = 0;
};

// What the consumer knows about the batches after the one it takes.
struct Following {
    bool more = false;                        // the producer handed over a later batch
    EngineStatus stopped = EngineStatus::Ok;  // when not: why it stopped (Ok at the end)
};

enum class Filled { Batch, Nothing };
enum class Drained { GoOn, Complete };

// The three steps of one kind of work.
class BatchJob {
  public:
    virtual ~BatchJob() = default;
    // Producer thread, in order: fills batch.in, inLen and end, or finds
    // there is nothing more.
    virtual EngineStatus fill(Batch& batch, Filled& filled) = 0;
    // Worker threads, any order.
    virtual void process(Batch& batch) = 0;
    // Calling thread, in order.
    virtual EngineStatus drain(Batch& batch, const Following& next, Drained& drained) = 0;
    // Status when the batches ran out before drain() reported Complete.
    virtual EngineStatus incomplete() const = 0;
};

struct PipelineShape {
    unsigned workers = 1;  // 0: every step on the calling thread
    std::size_t inCapacity = 0;
    std::size_t outCapacity = 0;
};

// Number of workers for a process allowed to run on `cpus` CPUs: as many as
// CPUs, at most four (the writer bounds the speed beyond that, and each adds
// its batches to the memory); 0 on one CPU, where threads only cost.
unsigned WorkerCountFor(unsigned cpus);
// WorkerCountFor() of the CPUs this process may run on (its affinity mask).
unsigned DefaultWorkerCount();

// Runs the job to the end or the first failure; all threads are joined
// before it returns. A job whose first batch is its last runs on the calling
// thread alone.
EngineStatus RunBatches(BatchJob& job, const PipelineShape& shape);

}  // namespace tavrin::age
