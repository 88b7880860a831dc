// Tests of the allocation layer itself: the failure hook must fire exactly once at the armed
// allocation and the live count must follow every allocation path.
#include <gtest/gtest.h>

#include "tests/support/alloc.h"
#include "util/mem.h"

// A hook that fires one allocation early or late would make every sweep test the wrong step.
TEST(Mem, FailsExactlyTheNthAllocation) {
  mem_fail(3);
  void *a = mem_malloc(8), *b = mem_calloc(2, 8), *c = mem_malloc(8), *d = mem_malloc(8);
  EXPECT_NE(a, nullptr);
  EXPECT_NE(b, nullptr);
  EXPECT_EQ(c, nullptr);
  EXPECT_NE(d, nullptr);
  EXPECT_TRUE(mem_injected());
  mem_fail(0);
  mem_free(a); mem_free(b); mem_free(d);
}

// A failed realloc must keep the old block and count; a realloc from null must count a block.
TEST(Mem, LiveCountFollowsReallocAndFree) {
  long base = mem_live();
  void *p = mem_realloc(nullptr, 16);
  EXPECT_EQ(mem_live(), base + 1);
  mem_fail(1);
  EXPECT_EQ(mem_realloc(p, 1 << 20), nullptr);
  mem_fail(0);
  EXPECT_EQ(mem_live(), base + 1);
  p = mem_realloc(p, 64);
  EXPECT_EQ(mem_live(), base + 1);
  mem_free(p);
  mem_free(nullptr);
  EXPECT_EQ(mem_live(), base);
  EXPECT_EQ(mem_calloc(static_cast<size_t>(-1) / 2, 4), nullptr);
  EXPECT_EQ(mem_live(), base);
}

// The sweep helper must stop at the first run that injects nothing.
TEST(Mem, SweepStopsWhenNothingIsInjected) {
  long runs = alloc_sweep([] {
    void *a = mem_malloc(1);
    void *b = a ? mem_malloc(1) : nullptr;
    mem_free(a);
    mem_free(b);
  });
  EXPECT_EQ(runs, 3);
}
