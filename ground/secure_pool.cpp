#include "ground/secure_pool.h"

#include <sodium.h>

#include <mutex>
#include <new>
#include <vector>

namespace tavrin::secure_pool {
namespace {

// The blocks stay for the process's life (at most as many as the most small
// secrets alive at once need); the free slots are remembered by address.
struct Pool {
    std::mutex lock;
    std::vector<unsigned char*> freeSlots;
};

// Never destroyed: another object's destructor may give a slot back at exit.
union ImmortalPool {
    ImmortalPool() : pool() {}
    ~ImmortalPool() {}
    Pool pool;
};

Pool& ThePool() {
    static ImmortalPool immortal;
    return immortal.pool;
}

bool AddBlock(Pool& pool) {
    auto* block = static_cast<unsigned char*>(sodium_malloc(kPoolBlockSize));
    if (block == nullptr) return false;
    sodium_memzero(block, kPoolBlockSize);
    try {
        pool.freeSlots.reserve(pool.freeSlots.size() + kPoolBlockSize / kPoolSlotSize);
    } catch (const std::bad_alloc&) {
        sodium_free(block);
        return false;
    }
    for (std::size_t at = kPoolBlockSize; at >= kPoolSlotSize; at -= kPoolSlotSize) {
        pool.freeSlots.push_back(block + at - kPoolSlotSize);
    }
    return true;
}

}  // namespace

unsigned char* Take() noexcept {
    Pool& pool = ThePool();
    const std::lock_guard<std::mutex> held(pool.lock);
    if (pool.freeSlots.empty() && !AddBlock(pool)) return nullptr;
    unsigned char* slot = pool.freeSlots.back();
    pool.freeSlots.pop_back();
    return slot;
}

void Give(unsigned char* slot) noexcept {
    sodium_memzero(slot, kPoolSlotSize);
    Pool& pool = ThePool();
    const std::lock_guard<std::mutex> held(pool.lock);
    pool.freeSlots.push_back(slot);  // never grows past its reserve: no throw
}

}  // namespace tavrin::secure_pool
