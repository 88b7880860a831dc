// Allocation layer: counts live blocks and injects failures on request.
#include "util/mem.h"

#include <atomic>
#include <cstdlib>

namespace {
// The live-block count is spread over cache-line-sized shards, one per thread (threads beyond
// the number of shards share them): surrogate workers allocate thousands of blocks per mining
// run, and one shared counter would bounce its cache line between all cores on every call.
// A block freed on another thread than the one that allocated it only moves count between
// shards; the sum stays exact.
constexpr int SHARDS = 64;
struct alignas(64) Shard {
  std::atomic<long> n{0};
};
Shard live[SHARDS];
std::atomic<int> next_shard{0};

std::atomic<long> &my_live() {
  thread_local int shard = next_shard.fetch_add(1, std::memory_order_relaxed) % SHARDS;
  return live[shard].n;
}

// Read on every allocation, written only by tests: kept apart from the counters above.
alignas(64) std::atomic<long> countdown{0};  // > 0: allocations left until the injected failure
std::atomic<bool> injected{false};

// True when this allocation is the one armed to fail.
bool should_fail() {
  if (countdown.load(std::memory_order_relaxed) <= 0) return false;
  if (countdown.fetch_sub(1, std::memory_order_relaxed) == 1) {
    injected.store(true, std::memory_order_relaxed);
    return true;
  }
  return false;
}
}  // namespace

void *mem_malloc(size_t size) {
  if (should_fail()) return nullptr;
  void *p = std::malloc(size ? size : 1);
  if (p) my_live().fetch_add(1, std::memory_order_relaxed);
  return p;
}

void *mem_calloc(size_t n, size_t size) {
  if (size && n > static_cast<size_t>(-1) / size) return nullptr;
  if (should_fail()) return nullptr;
  void *p = std::calloc(n ? n : 1, size ? size : 1);
  if (p) my_live().fetch_add(1, std::memory_order_relaxed);
  return p;
}

void *mem_realloc(void *p, size_t size) {
  if (should_fail()) return nullptr;
  void *q = std::realloc(p, size ? size : 1);
  if (q && !p) my_live().fetch_add(1, std::memory_order_relaxed);
  return q;
}

void mem_free(void *p) {
  if (!p) return;
  my_live().fetch_sub(1, std::memory_order_relaxed);
  std::free(p);
}

long mem_live() {
  long sum = 0;
  for (const Shard &s : live) sum += s.n.load(std::memory_order_relaxed);
  return sum;
}

void mem_fail(long n) {
  injected.store(false, std::memory_order_relaxed);
  countdown.store(n > 0 ? n : 0, std::memory_order_relaxed);
}

bool mem_injected() { return injected.load(std::memory_order_relaxed); }
