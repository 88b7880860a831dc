// Allocation-failure sweep for tests: runs a scenario with the 1st, 2nd, 3rd ... allocation
// failing until a run completes without an injected failure, and checks that no run leaks.
#pragma once
#include <gtest/gtest.h>

#include "util/mem.h"

// run(bool failed) performs the scenario; it is told afterwards-visible state through
// mem_injected() and must itself check result codes and object state. Returns the number of
// runs made (the last one without a failure).
template <class Run> long alloc_sweep(Run run, long limit = 1000000) {
  long n = 1;
  for (; n <= limit; ++n) {
    long before = mem_live();
    mem_fail(n);
    run();
    bool hit = mem_injected();
    mem_fail(0);
    EXPECT_EQ(mem_live(), before) << "blocks leaked when allocation " << n << " failed";
    if (!hit) break;
  }
  EXPECT_LE(n, limit) << "sweep did not finish";
  return n;
}
