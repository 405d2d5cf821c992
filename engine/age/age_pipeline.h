// An ordered parallel pipeline over independent chunks: one producer reads
// chunks, a few workers transform them, one consumer takes the results in
// their original order. A fixed ring of slots bounds the memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine_status.h"

namespace tavrin::age {

struct ChunkSlot {
    std::vector<unsigned char> in;
    std::vector<unsigned char> out;
    std::size_t inLen = 0;
    std::size_t outLen = 0;
    std::uint64_t index = 0;  // position of the chunk in the stream
    bool last = false;        // set by the producer
    int outcome = 0;          // set by the worker, read by the consumer
};

struct ChunkPipelineSteps {
    // Fills slot.in / inLen / last. Sets `produced` when a chunk was read and
    // `finished` when no chunk follows it. Runs on one thread, in order.
    std::function<EngineStatus(ChunkSlot&, bool& produced, bool& finished)> produce;
    // Runs on the workers, any order.
    std::function<void(ChunkSlot&)> work;
    // In order. `hasNext` tells whether the producer delivered a later chunk;
    // when it did not, `producerStatus` says why it stopped (Ok at the end
    // of the input). Set `complete` once the stream is whole.
    std::function<EngineStatus(ChunkSlot&, bool hasNext, EngineStatus producerStatus,
                               bool& complete)>
        consume;
    // Status when the chunks ran out before the consumer saw the stream
    // complete (and the producer itself reported no error).
    EngineStatus incomplete = EngineStatus::PayloadTruncated;
};

// Number of worker threads used by default: min(4, hardware threads).
unsigned DefaultWorkerCount();

// Runs the pipeline to the end or the first failure; all threads are joined
// before it returns.
EngineStatus RunChunkPipeline(const ChunkPipelineSteps& steps, unsigned workers,
                              std::size_t inCapacity, std::size_t outCapacity);

}  // namespace tavrin::age
