// Allocation layer: counts live blocks and injects failures on request.
#include "util/mem.h"

#include <atomic>
#include <cstdlib>

namespace {
std::atomic<long> live{0};
std::atomic<long> countdown{0};  // > 0: allocations left until the injected failure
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
  if (p) live.fetch_add(1, std::memory_order_relaxed);
  return p;
}

void *mem_calloc(size_t n, size_t size) {
  if (size && n > static_cast<size_t>(-1) / size) return nullptr;
  if (should_fail()) return nullptr;
  void *p = std::calloc(n ? n : 1, size ? size : 1);
  if (p) live.fetch_add(1, std::memory_order_relaxed);
  return p;
}

void *mem_realloc(void *p, size_t size) {
  if (should_fail()) return nullptr;
  void *q = std::realloc(p, size ? size : 1);
  if (q && !p) live.fetch_add(1, std::memory_order_relaxed);
  return q;
}

void mem_free(void *p) {
  if (!p) return;
  live.fetch_sub(1, std::memory_order_relaxed);
  std::free(p);
}

long mem_live() { return live.load(std::memory_order_relaxed); }

void mem_fail(long n) {
  injected.store(false, std::memory_order_relaxed);
  countdown.store(n > 0 ? n : 0, std::memory_order_relaxed);
}

bool mem_injected() { return injected.load(std::memory_order_relaxed); }
