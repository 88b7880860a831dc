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

// Room the system keeps at the top of a stack given to a thread: its descriptor and static TLS.
constexpr size_t THREAD_EXTRA = size_t{256} << 10;

struct Call {
  int (*fn)(void *);
  void *arg;
  int result;
};

void *trampoline(void *p) {
  auto *c = static_cast<Call *>(p);
  c->result = c->fn(c->arg);
  return nullptr;
}

}  // namespace

size_t stk_left() {
  char *lo = lowest_address();
  auto *here = static_cast<char *>(__builtin_frame_address(0));
  return (lo && here > lo) ? static_cast<size_t>(here - lo) : 0;
}

int stk_run(size_t need, int (*fn)(void *arg), void *arg) {
  if (stk_left() > need) return fn(arg);
  auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  // A stack beyond the machine's memory cannot be had (nor asked of the allocator).
  long pages = sysconf(_SC_PHYS_PAGES);
  if (pages > 0 && need / page >= static_cast<size_t>(pages)) return -1;
  if (need > SIZE_MAX / 4) return -1;
  // One page for aligning the block, one as guard at the low end, the rest for the thread.
  size_t size = (need + THREAD_EXTRA + page - 1) / page * page + page;
  auto *blk = static_cast<char *>(mem_malloc(size + page));
  if (!blk) return -1;
  char *lo = reinterpret_cast<char *>((reinterpret_cast<uintptr_t>(blk) + page - 1) / page * page);
  // The guard turns a stack overflow into a fault instead of a write into the heap.
  bool guarded = mprotect(lo, page, PROT_NONE) == 0;
  Call call{fn, arg, -1};
  pthread_attr_t attr;
  bool ok = pthread_attr_init(&attr) == 0;
  if (ok) {
    pthread_t t;
    ok = pthread_attr_setstack(&attr, lo, size) == 0 &&
         pthread_create(&t, &attr, trampoline, &call) == 0;
    pthread_attr_destroy(&attr);
    if (ok) pthread_join(t, nullptr);
  }
  if (guarded) mprotect(lo, page, PROT_READ | PROT_WRITE);
  mem_free(blk);
  return ok ? call.result : -1;
}
