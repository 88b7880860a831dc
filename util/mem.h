// The one allocation layer of the engine: malloc/calloc/realloc/free semantics, a count of live
// blocks, and a hook that makes the Nth allocation from now fail, so that every module can be
// tested under exhausted memory. Safe to call from several threads.
#pragma once
#include <cstddef>
#include <memory>
#include <utility>

// Returns a block of at least size bytes, or null when memory is exhausted.
void *mem_malloc(size_t size);
// Returns n * size zeroed bytes, or null when memory is exhausted (or n * size overflows).
void *mem_calloc(size_t n, size_t size);
// Resizes p (null: allocates); returns null when memory is exhausted, p then stays valid.
void *mem_realloc(void *p, size_t size);
// Releases p; null is ignored.
void mem_free(void *p);

// Number of blocks currently allocated through this layer.
long mem_live();
// Makes the nth allocation from now fail (1 = the next one); 0 disarms the hook.
void mem_fail(long n);
// Whether the armed failure has fired since the last mem_fail.
bool mem_injected();

// Deleter for std::unique_ptr over blocks of this layer.
struct MemFree {
  void operator()(void *p) const noexcept { mem_free(p); }
};
template <class T> using mem_ptr = std::unique_ptr<T, MemFree>;

// Runs a callable when the scope is left, on every way out (release on early return).
template <class F> class Defer {
public:
  explicit Defer(F f) : fn(std::move(f)) {}
  ~Defer() { if (armed) fn(); }
  void dismiss() { armed = false; }
  Defer(const Defer &) = delete;
  Defer &operator=(const Defer &) = delete;
private:
  F fn;
  bool armed = true;
};
