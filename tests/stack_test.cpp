// Tests of the stack room helper: the room a thread has left, and calls moved to a helper
// thread with a large enough stack only when the caller's stack is too small.
#include "util/stack.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdint>

#include "tests/support/alloc.h"
#include "util/mem.h"

namespace {

// Recursion of depth levels, each with a frame of about 1 KB that the compiler cannot drop.
int deep(int levels) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(levels);
  frame[sizeof frame - 1] = 1;
  int below = levels > 1 ? deep(levels - 1) : 0;
  return below + frame[0] - static_cast<char>(levels) + frame[sizeof frame - 1];
}

struct Probe {
  int levels = 0;
  int calls = 0;
  pthread_t thread{};
};

int probe(void *p) {
  auto *pr = static_cast<Probe *>(p);
  pr->calls += 1;
  pr->thread = pthread_self();
  return deep(pr->levels);
}

// Runs body on a new thread with a stack of stack bytes and waits for it.
template <class F> void on_thread(size_t stack, F body) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, stack), 0);
  pthread_t t;
  auto run = [](void *f) -> void * {
    (*static_cast<F *>(f))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&t, &attr, run, &body), 0);
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
}

}  // namespace

// The room left is below the thread's stack size, grows with it and shrinks as frames are
// added. Catches a room computed from the wrong end of the stack or not at all.
TEST(StackLeft, FitsTheThreadsStack) {
  constexpr size_t MiB = size_t{1} << 20;
  size_t left[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    size_t size = (i + 1) * 4 * MiB;
    on_thread(size, [&left, i, size] {
      size_t outer = stk_left();
      EXPECT_LT(outer, size);
      size_t inner = 0;
      auto nested = [&inner] {
        volatile char pad[4096];
        pad[0] = 0;
        inner = stk_left() + static_cast<size_t>(pad[0]);
      };
      nested();
      EXPECT_LT(inner, outer);
      EXPECT_GT(inner + 64 * 1024, outer);
      left[i] = outer;
    });
  }
  // Whatever the thread's own overhead, 4 MiB more stack is 4 MiB more room.
  EXPECT_GT(left[1], left[0] + 4 * MiB - 64 * 1024);
  EXPECT_LT(left[1], left[0] + 4 * MiB + 64 * 1024);
}

// A call that needs more than the caller has runs on a helper thread with the room it needs;
// one that fits runs in place, once, on the caller's thread. Catches deep calls overflowing a
// small stack (the test dies), a helper stack smaller than asked, and a thread started for
// every call.
TEST(StackRun, MovesOnlyCallsThatDoNotFit) {
  struct Case {
    size_t caller;   // caller's stack
    int levels;      // about 1 KB each
    size_t need;     // room asked for
    bool in_place;   // expected to run on the caller's thread
  };
  const Case cases[] = {
      {size_t{128} << 10, 4000, size_t{8} << 20, false},
      {size_t{128} << 10, 20, size_t{64} << 10, true},
      {size_t{16} << 20, 4000, size_t{8} << 20, true},
      {size_t{16} << 20, 12000, size_t{32} << 20, false},
  };
  for (const Case &c : cases) {
    on_thread(c.caller, [&c] {
      Probe pr;
      pr.levels = c.levels;
      EXPECT_EQ(stk_run(c.need, probe, &pr), c.levels) << c.levels << " levels";
      EXPECT_EQ(pr.calls, 1);
      EXPECT_EQ(pthread_equal(pr.thread, pthread_self()) != 0, c.in_place) << c.levels;
    });
  }
}

// A helper stack that cannot be had is a failure result without calling fn: an allocation
// failure (swept), and a size no memory holds. Catches a call run on too small a stack, a
// crash, and a stack block leaked.
TEST(StackRun, FailsWhenTheStackCannotBeHad) {
  on_thread(size_t{128} << 10, [] {
    alloc_sweep([] {
      Probe pr;
      pr.levels = 1000;
      int r = stk_run(size_t{4} << 20, probe, &pr);
      EXPECT_EQ(r, mem_injected() ? -1 : 1000);
      EXPECT_EQ(pr.calls, mem_injected() ? 0 : 1);
    });
    for (size_t need : {SIZE_MAX, SIZE_MAX / 2 + 1, size_t{1} << 50}) {
      Probe pr;
      pr.levels = 1;
      EXPECT_EQ(stk_run(need, probe, &pr), -1) << need;
      EXPECT_EQ(pr.calls, 0) << need;
    }
  });
}
