// Stack room of the calling thread and calls on helper threads with a stack of a given size.
#include "util/stack.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "util/mem.h"

namespace {

// Lowest address of the calling thread's stack, looked up once per thread; null when unknown.
thread_local char *stack_lo = nullptr;
thread_local bool stack_known = false;

char *lowest_address() {
  if (stack_known) return stack_lo;
  stack_known = true;
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return nullptr;
  void *addr = nullptr;
  size_t size = 0;
  if (pthread_attr_getstack(&attr, &addr, &size) == 0) stack_lo = static_cast<char *>(addr);
  pthread_attr_destroy(&attr);
  return stack_lo;
}

// Room the system keeps at the top of a stack given to a thread (its descriptor and static TLS)
// as first guess; a thread that finds less room than asked reports by how much it fell short.
constexpr size_t THREAD_EXTRA = size_t{256} << 10;

struct Call {
  int (*fn)(void *);
  void *arg;
  size_t need;      // room fn must find
  size_t short_by;  // set when the thread had less room than need: fn was not called
  int result;
};

void *trampoline(void *p) {
  auto *c = static_cast<Call *>(p);
  size_t left = stk_left();
  if (left <= c->need) c->short_by = c->need - left + 1;
  else c->result = c->fn(c->arg);
  return nullptr;
}

// Runs the call on a new thread with need + extra bytes of stack from the allocation layer.
// Returns false when the stack or the thread cannot be had.
bool on_thread(Call *call, size_t extra) {
  auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  // One page for aligning the block, one as guard at the low end, the rest for the thread.
  size_t size = (call->need + extra + page - 1) / page * page + page;
  auto *blk = static_cast<char *>(mem_malloc(size + page));
  if (!blk) return false;
  char *lo = reinterpret_cast<char *>((reinterpret_cast<uintptr_t>(blk) + page - 1) / page * page);
  // The guard turns a stack overflow into a fault instead of a write into the heap.
  bool guarded = mprotect(lo, page, PROT_NONE) == 0;
  pthread_attr_t attr;
  bool ok = pthread_attr_init(&attr) == 0;
  if (ok) {
    pthread_t t;
    ok = pthread_attr_setstack(&attr, lo, size) == 0 &&
         pthread_create(&t, &attr, trampoline, call) == 0;
    pthread_attr_destroy(&attr);
    if (ok) pthread_join(t, nullptr);
  }
  if (guarded) mprotect(lo, page, PROT_READ | PROT_WRITE);
  mem_free(blk);
  return ok;
}

}  // namespace

size_t stk_left() {
  char *lo = lowest_address();
  auto *here = static_cast<char *>(__builtin_frame_address(0));
  return (lo && here > lo) ? static_cast<size_t>(here - lo) : 0;
}

int stk_run(size_t need, int (*fn)(void *arg), void *arg) {
  if (stk_left() > need) return fn(arg);
  // A stack beyond the machine's memory cannot be had (nor asked of the allocator).
  auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  long pages = sysconf(_SC_PHYS_PAGES);
  if (pages > 0 && need / page >= static_cast<size_t>(pages)) return -1;
  if (need > SIZE_MAX / 4) return -1;
  Call call{fn, arg, need, 0, -1};
  if (!on_thread(&call, THREAD_EXTRA)) return -1;
  if (call.short_by > 0) {  // the system kept more than guessed (large static TLS): once more
    size_t extra = THREAD_EXTRA + call.short_by + (size_t{64} << 10);
    call.short_by = 0;
    if (extra > SIZE_MAX / 4 || !on_thread(&call, extra) || call.short_by > 0) return -1;
  }
  return call.result;
}
