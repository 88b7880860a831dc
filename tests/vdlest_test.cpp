// Tests of the estimated spectrum driver: limits and pattern kind derived from its arguments,
// seeding, overlapping calls on several threads, and allocation failures.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <future>
#include <random>
#include <thread>
#include <vector>

#include "engine/vandrel.h"
#include "engine/vdlpsp.h"
#include "tests/support/alloc.h"
#include "tests/support/estref.h"
#include "util/random.h"
#include "util/sigint.h"

namespace {

using namespace estref;

Trains some_trains(unsigned seed, int n = 8) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0, 50);
  Trains ts(static_cast<size_t>(n));
  for (auto &t : ts)
    for (int k = 5 + static_cast<int>(rng() % 30); k > 0; --k) t.push_back(u(rng));
  return ts;
}

PspPtr est(const TrainSet *tns, int target, double alpha, int64_t seed, double supp = 1,
           int zmin = 1, int zmax = VDL_NOLIMIT, uint64_t equiv = 100, uint64_t smpls = 40) {
  return PspPtr(vdl_estpsp(tns, target, zmin, zmax, equiv, smpls, 1.0, supp, alpha, seed));
}

// Catches a wrong support or size range (supp not rounded up, largest support not the largest
// train count) and a pattern kind read from the wrong target bits.
TEST(VdlEst, LimitsAndKindFromArguments) {
  Trains ts = some_trains(1);
  SetPtr s = make_set(ts);
  ASSERT_NE(s, nullptr);
  struct Case { int target, mode; };
  for (Case c : {Case{0, PSP_SETS}, Case{VDL_CLOSED, PSP_SETS}, Case{VDL_PERMUT, PSP_PERMUTS},
                 Case{VDL_SEQUENCE, PSP_SEQUENCES}, Case{VDL_PERMUT | VDL_SEQUENCE, PSP_SEQUENCES}})
    for (double alpha : {0.0, 1.0}) {
      SCOPED_TRACE(testing::Message() << "target " << c.target << " alpha " << alpha);
      PspPtr got = est(s.get(), c.target, alpha, 9, 2.5, 2, 4);
      ASSERT_NE(got, nullptr);
      EXPECT_EQ(psp_minsupp(got.get()), 3);
      EXPECT_EQ(psp_maxsupp(got.get()), max_count(ts));
      EXPECT_EQ(psp_minsize(got.get()), 2);
      EXPECT_EQ(psp_maxsize(got.get()), 4);
      PspPtr want(psp_create(2, 4, 3, max_count(ts)));
      ASSERT_NE(want, nullptr);
      rseed(9);
      ASSERT_EQ(psp_tnsest(s.get(), want.get(), 100, 40, c.mode, 1.0, alpha), 0);
      EXPECT_EQ(read_cells(got.get()), read_cells(want.get()));
      EXPECT_FALSE(read_cells(got.get()).empty());
    }
  // Supports beyond any int and below 0 are clamped, not converted out of range.
  PspPtr high = est(s.get(), 0, 0, 1, 1e300);
  PspPtr low = est(s.get(), 0, 0, 1, -5);
  ASSERT_TRUE(high && low);
  EXPECT_EQ(psp_minsupp(high.get()), 2147483647);
  EXPECT_EQ(psp_sigcnt(high.get()), 0u);
  EXPECT_EQ(psp_minsupp(low.get()), 0);
}

// Catches a seed that is not applied (results varying for a fixed seed) and a seed of 0 or
// below that is not replaced by the current time.
TEST(VdlEst, SeedsTheGenerator) {
  SetPtr s = make_set(some_trains(2));
  ASSERT_NE(s, nullptr);
  PspPtr a = est(s.get(), 0, 1, 1234);
  PspPtr b = est(s.get(), 0, 1, 1234);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(read_cells(a.get()), read_cells(b.get()));
  for (int64_t seed : {int64_t{0}, int64_t{-3}}) {
    for (;;) {  // until both calls fall into the same second
      std::time_t t0 = std::time(nullptr);
      PspPtr now = est(s.get(), 0, 1, seed);
      PspPtr byclock = est(s.get(), 0, 1, static_cast<int64_t>(t0));
      if (std::time(nullptr) != t0) continue;
      ASSERT_TRUE(now && byclock);
      EXPECT_EQ(read_cells(now.get()), read_cells(byclock.get())) << seed;
      break;
    }
  }
}

// Catches calls that race on the process-wide generator: complex estimates on several threads
// at once, each with its own seed, must each give what the same call gives alone (and
// ThreadSanitizer must see no data race).
TEST(VdlEst, OverlappingCallsGiveLoneResults) {
  constexpr int THREADS = 6, ROUNDS = 4;
  std::vector<SetPtr> sets;
  std::vector<Cells> lone;
  for (int i = 0; i < THREADS; ++i) {
    sets.push_back(make_set(some_trains(100 + static_cast<unsigned>(i), 7 + i % 3)));
    ASSERT_NE(sets.back(), nullptr);
    PspPtr p = est(sets.back().get(), i % 2 ? VDL_PERMUT : 0, 1, 500 + i);
    ASSERT_NE(p, nullptr);
    lone.push_back(read_cells(p.get()));
  }
  std::vector<std::vector<Cells>> got(THREADS);
  std::vector<std::thread> ts;
  for (int i = 0; i < THREADS; ++i)
    ts.emplace_back([&, i] {
      for (int r = 0; r < ROUNDS; ++r) {
        PspPtr p(vdl_estpsp(sets[static_cast<size_t>(i)].get(), i % 2 ? VDL_PERMUT : 0, 1,
                            VDL_NOLIMIT, 100, 40, 1.0, 1, 1, 500 + i));
        Cells c;
        if (p)
          for (int z = psp_min(p.get()); z <= psp_max(p.get()); ++z)
            for (int k = psp_rowmin(p.get(), z); k <= psp_rowmax(p.get(), z); ++k)
              if (uint64_t f = psp_getfrq(p.get(), z, k)) c[{z, k}] = f;
        got[static_cast<size_t>(i)].push_back(c);
      }
    });
  for (auto &t : ts) t.join();
  for (int i = 0; i < THREADS; ++i)
    for (int r = 0; r < ROUNDS; ++r)
      EXPECT_EQ(got[static_cast<size_t>(i)][static_cast<size_t>(r)], lone[static_cast<size_t>(i)])
          << "thread " << i << " round " << r;
}

// A complex estimate that would sample for hours must stop soon after an abort request, and
// report it; a call started while that request is still being served (the estimate's call not
// yet ended) must run to its end, not fail as aborted. A request pending before a call stops
// that call at once.
TEST(VdlEst, AbortStopsAnEstimateAndSparesLaterCalls) {
  SetPtr big = make_set(some_trains(7, 40));
  SetPtr small = make_set(some_trains(8, 6));
  ASSERT_NE(big, nullptr);
  ASSERT_NE(small, nullptr);
  sig_abort(0);
  std::atomic<bool> running{false};
  std::promise<void> go_end;
  std::shared_future<void> may_end = go_end.get_future().share();
  std::promise<int> stopped;  // the estimate returned: 1 with a spectrum, 0 with null
  std::future<int> stopped_f = stopped.get_future();
  int ended = -1;
  std::thread est_thread([&] {
    SigCall call;
    running = true;
    PspPtr p(vdl_estpsp(big.get(), 0, 1, VDL_NOLIMIT, 1, uint64_t{1} << 40, 1.0, 1, 1, 3));
    stopped.set_value(p != nullptr);
    may_end.wait();
    ended = call.end();
  });
  while (!running) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // well into the sampling
  sig_abort(1);
  if (stopped_f.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    ADD_FAILURE() << "the estimate ignored the abort request";
    std::abort();  // the thread cannot be stopped otherwise
  }
  EXPECT_EQ(stopped_f.get(), 0) << "an aborted estimate returned a spectrum";
  // The aborted call has not ended yet, so the request is still raised for it.
  int later = -1;
  bool later_ok = false;
  std::thread([&] {
    SigCall call;
    PspPtr p(vdl_estpsp(small.get(), 0, 1, VDL_NOLIMIT, 10, 500, 1.0, 1, 1, 4));
    const VdlJob job{VDL_ALL, 2.0, 2, 2, VDL_NOLIMIT, VDL_FILTER, 0, nullptr, 0};
    Miner *m = vdl_prepare(&job, tns_clone(small.get()), VDL_SPECTRUM | VDL_NORECODE, nullptr,
                           nullptr);
    later_ok = p != nullptr && m != nullptr && vdl_run(m) == 0;
    vdl_release(m, 0);  // the clone's item base is small's
    later = call.end();
  }).join();
  EXPECT_TRUE(later_ok) << "a call started after the request failed";
  EXPECT_EQ(later, 0);
  go_end.set_value();
  est_thread.join();
  EXPECT_EQ(ended, 1) << "the aborted call did not report the abort";
  EXPECT_EQ(sig_aborted(), 0);
  // Pending before the call: stopped at once, reported, cleared.
  sig_abort(5);
  {
    SigCall call;
    PspPtr p(vdl_estpsp(small.get(), 0, 1, VDL_NOLIMIT, 10, uint64_t{1} << 40, 1.0, 1, 1, 4));
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(call.end(), 5);
  }
  EXPECT_EQ(sig_aborted(), 0);
}

// Catches leaks and failures reported as success over a whole call, for both estimates.
TEST(VdlEst, AllocationFailureSweep) {
  SetPtr s = make_set(some_trains(3));
  ASSERT_NE(s, nullptr);
  for (double alpha : {0.0, 1.0}) {
    PspPtr ref = est(s.get(), VDL_SEQUENCE, alpha, 21);
    ASSERT_NE(ref, nullptr);
    Cells want = read_cells(ref.get());
    long runs = alloc_sweep([&] {
      PspPtr p = est(s.get(), VDL_SEQUENCE, alpha, 21);
      if (mem_injected()) {
        EXPECT_EQ(p, nullptr);
      } else {
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(read_cells(p.get()), want);
      }
    });
    EXPECT_GT(runs, 4);
  }
}

}  // namespace
