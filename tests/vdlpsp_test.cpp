// Tests of the surrogate spectrum generation: agreement with surrogates regenerated in the test
// and mined by the brute-force references, the split of a worker run into single-thread runs,
// the thread limit, abort, progress and exhausted memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cfloat>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "engine/vandrel.h"
#include "engine/vdlpsp.h"
#include "tests/support/alloc.h"
#include "tests/support/seqref.h"
#include "tests/support/setref.h"
#include "tests/support/surref.h"
#include "util/random.h"
#include "util/sigint.h"

namespace {

using Spectrum = std::map<std::pair<int, int>, uint64_t>;  // (size, support) -> count

Spectrum cells(const PatternSpectrum *psp) {
  Spectrum s;
  for (int z = psp_min(psp); z <= psp_max(psp); ++z)
    for (int k = psp_rowmin(psp, z); k <= psp_rowmax(psp, z); ++k)
      if (uint64_t f = psp_getfrq(psp, z, k)) s[{z, k}] = f;
  return s;
}

// One generation call.
struct Gen {
  int target = VDL_ALL;
  int zmin = 1, zmax = VDL_NOLIMIT, algo = VDL_FILTER, mode = VDL_PERFECT;
  double width = 0.5, supp = 2, beg = 0, end = 10, sigma = 0.4, delta = 1.5;
  int64_t cnt = 5;
  int method = SUR_DITHER, dens = RNG_RECT;
  int64_t seed = 1234;
  int threads = 1;
  VdlProgFn *fn = nullptr;
  void *data = nullptr;
};

struct Out {
  bool ok = false;
  Spectrum spec;
  Data prepared;  // the caller's trains after the call (filtered, sorted, maybe recoded)
};

Out generate(const Data &d, const Gen &g) {
  Out out;
  TrainSet *tns = make_trains(d);
  if (!tns) return out;
  PatternSpectrum *psp = vdl_genpsp(tns, g.target, g.zmin, g.zmax, g.algo, g.mode, g.width, g.supp,
                                    g.beg, g.end, g.sigma, g.delta, g.cnt, g.method, g.dens,
                                    g.seed, g.threads, g.fn, g.data);
  for (int i = 0; i < tns->cnt; ++i) {
    std::vector<double> t;
    for (const double *p = tns->trns[i]->times; !trn_isend(*p); ++p) t.push_back(*p);
    out.prepared.push_back(t);
  }
  tns_delete(tns, 1);
  if (psp) {
    out.ok = true;
    out.spec = cells(psp);
    psp_delete(psp);
  }
  return out;
}

// The spectrum of one data set by the brute-force references.
void ref_count(const Data &d, const Gen &g, Spectrum &spec) {
  int smin = static_cast<int>(std::ceil(g.supp));
  int code = g.target & VDL_TARGMASK;
  if (g.target & VDL_ORDERED) {
    Data sorted = d;
    for (auto &t : sorted) std::sort(t.begin(), t.end());
    for (auto &[p, s] : ::ref_mine(sorted, (g.target & VDL_PERMUT) != 0, code, g.width, smin, g.zmin, g.zmax))
      ++spec[{static_cast<int>(p.size()), s}];
  } else {
    Query q;
    q.target = code;
    q.zmin = g.zmin;
    q.zmax = g.zmax;
    q.width = g.width;
    q.smin = smin;
    for (auto &[p, s] : ::ref_mine(d, q)) ++spec[{static_cast<int>(p.size()), s}];
  }
}

// The spectrum the call must return: every worker's surrogates regenerated from the prepared
// source with its own seed and mined by the references.
Spectrum ref_generate(const Out &out, const Gen &g, const std::vector<int64_t> &split) {
  double beg = g.beg, end = g.end;
  double lo = INFINITY, hi = -INFINITY;
  for (auto &t : out.prepared)
    for (double x : t) lo = std::min(lo, x), hi = std::max(hi, x);
  if (std::isinf(beg)) beg = std::floor(lo);
  if (std::isinf(end)) end = std::ceil(hi);
  Spectrum spec;
  for (size_t i = 0; i < split.size(); ++i) {
    RandomGen *rng = rng_createx(static_cast<unsigned>(g.seed) + static_cast<unsigned>(i), g.dens, g.sigma);
    for (int64_t k = 0; k < split[i]; ++k)
      ref_count(ref_surrogate(out.prepared, rng, g.method, beg, end, g.delta), g, spec);
    rng_delete(rng);
  }
  return spec;
}

Data small_data(uint32_t seed) {
  std::mt19937 g(seed);
  return random_data(g, 4, 4, 0.5, 0.25);
  // times in [0, 20.5): the window [0, 10] of most cases drops some of them
}

// Every method with every density, single-thread and worker runs, over set, permutation and
// sequence targets and the three search variants, against an independent reproduction. Any
// fault in the draw order, the seeding of the workers, the split of cnt, the merge, the source
// preparation or the loading of a surrogate into a reused miner changes a cell.
TEST(Genpsp, MatchesRegeneratedSurrogatesMinedByReference) {
  struct Case { int target, algo; double beg, end; } cases[] = {
      {VDL_ALL, VDL_FILTER, 0, 10},
      {VDL_CLOSED, VDL_REPO, 0, 10},
      {VDL_MAXIMAL, VDL_BASIC, -INFINITY, INFINITY},
      {VDL_CLOSED | VDL_PERMUT, VDL_FILTER, 2, 12},
      {VDL_ALL | VDL_SEQUENCE, VDL_FILTER, 0, 10},
      {VDL_MAXIMAL | VDL_SEQUENCE, VDL_REPO, 0, 10},
  };
  int n = 0;
  for (const Case &c : cases)
    for (int method = 0; method < SUR_CNT; ++method)
      for (int threads : {1, 3}) {
        Gen g;
        g.target = c.target;
        g.algo = c.algo;
        g.beg = c.beg;
        g.end = c.end;
        g.method = method;
        g.dens = (method + n) % RNG_DENSCNT;
        g.threads = threads;
        g.cnt = 7;
        g.seed = 100 + n++;
        SCOPED_TRACE(testing::Message() << "target " << c.target << " algo " << c.algo << " method "
                                        << method << " dens " << g.dens << " threads " << threads);
        Data d = small_data(static_cast<uint32_t>(n));
        Out out = generate(d, g);
        ASSERT_TRUE(out.ok);
        std::vector<int64_t> split = threads == 1 ? std::vector<int64_t>{7} : std::vector<int64_t>{3, 3, 1};
        EXPECT_EQ(out.spec, ref_generate(out, g, split));
      }
}

// A surrogate may hold longer sequences than the data it is derived from: the reporter of a
// worker must hold them (here the data have no two events within the width, and uniform
// times in a short window pack many).
TEST(Genpsp, SequencesLongerThanInTheDataFit) {
  Data d = {{0, 2, 4, 6, 8}, {1, 3, 5, 7, 9}};
  Gen g;
  g.target = VDL_ALL | VDL_SEQUENCE;
  g.width = 0.8;
  g.supp = 1;
  g.method = SUR_RANDOM;
  g.end = 10;
  g.cnt = 20;
  for (int threads : {1, 2}) {
    g.threads = threads;
    Out out = generate(d, g);
    ASSERT_TRUE(out.ok);
    std::vector<int64_t> split = threads == 1 ? std::vector<int64_t>{20} : std::vector<int64_t>{10, 10};
    Spectrum want = ref_generate(out, g, split);
    EXPECT_EQ(out.spec, want);
    EXPECT_GE(want.rbegin()->first.first, 3) << "no surrogate packed a longer sequence";
  }
}

// A run with k workers is the sum of k single-thread runs seeded seed, seed + 1, ... over the
// same split of cnt (which is how a spectrum can be split over processes); a fixed seed and
// thread count reproduce the spectrum.
TEST(Genpsp, WorkerRunIsTheSumOfSeededSingleRuns) {
  std::mt19937 rng(5);
  Data d = random_data(rng, 8, 30, 0.5, 0);
  struct Case { int64_t cnt; int threads; std::vector<int64_t> split; } cases[] = {
      {10, 4, {3, 3, 3, 1}}, {5, 4, {2, 2, 1}}, {6, 2, {3, 3}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.cnt << " on " << c.threads);
    Gen g;
    g.target = VDL_CLOSED;
    g.algo = VDL_REPO;
    g.end = 20;
    g.method = SUR_PERMBLK;
    g.dens = RNG_NORMAL;
    g.cnt = c.cnt;
    g.threads = c.threads;
    Out whole = generate(d, g);
    ASSERT_TRUE(whole.ok);
    EXPECT_EQ(generate(d, g).spec, whole.spec);
    Spectrum sum;
    for (size_t i = 0; i < c.split.size(); ++i) {
      Gen one = g;
      one.threads = 1;
      one.cnt = c.split[i];
      one.seed = g.seed + static_cast<int64_t>(i);
      Out part = generate(d, one);
      ASSERT_TRUE(part.ok);
      for (auto &[k, v] : part.spec) sum[k] += v;
    }
    EXPECT_EQ(whole.spec, sum);
    EXPECT_FALSE(whole.spec.empty());
  }
}

// Progress callback that holds back the first worker to report until the others have finished
// more surrogates than their own shares (others_share), which they can only by taking over the
// held worker's; it counts the surrogates each worker thread finished. Waiting on the others,
// not on a clock, keeps the outcome independent of how the threads are scheduled; the wait is
// bounded, so that a run without take-overs fails instead of hanging.
struct Laggard {
  std::mutex lock;
  std::condition_variable changed;
  std::map<std::thread::id, int> finished;
  std::thread::id slow;
  bool chosen = false;
  bool gave_up = false;
  int others = 0;        // surrogates finished by the other workers
  int others_share = 0;  // their own shares together
};

void lag_progress(long, void *data) {
  auto *l = static_cast<Laggard *>(data);
  std::unique_lock<std::mutex> g(l->lock);
  const std::thread::id me = std::this_thread::get_id();
  if (!l->chosen) l->slow = me, l->chosen = true;
  ++l->finished[me];
  if (me != l->slow) {
    ++l->others;
    l->changed.notify_all();
    return;
  }
  if (!l->gave_up && !l->changed.wait_for(g, std::chrono::seconds(30),
                                          [l] { return l->others > l->others_share; }))
    l->gave_up = true;
}

// Workers that finish their own share take over the surrogates of one that falls behind: the
// total must still be the sum of the seeded single runs, so a taken-over surrogate has to come
// from its own stream, in the stream's order, whichever worker generates and mines it.
TEST(Genpsp, TakenOverSurrogatesKeepTheirStreams) {
  std::mt19937 rng(6);
  Data d = random_data(rng, 8, 30, 0.5, 0);
  for (int method : {SUR_DITHER, SUR_PERMBLK}) {
    SCOPED_TRACE(method);
    Gen g;
    g.target = VDL_CLOSED;
    g.algo = VDL_REPO;
    g.end = 20;
    g.method = method;
    g.dens = RNG_NORMAL;
    g.cnt = 40;
    g.threads = 4;  // four streams of 10
    Laggard lag;
    lag.others_share = 30;
    g.fn = lag_progress;
    g.data = &lag;
    Out whole = generate(d, g);
    ASSERT_TRUE(whole.ok);
    int most = 0;
    for (auto &[id, n] : lag.finished) most = std::max(most, n);
    EXPECT_GT(most, 10) << "no worker took over another's surrogates";
    Spectrum sum;
    for (int i = 0; i < 4; ++i) {
      Gen one = g;
      one.threads = 1;
      one.cnt = 10;
      one.seed = g.seed + i;
      one.fn = nullptr;
      Out part = generate(d, one);
      ASSERT_TRUE(part.ok);
      for (auto &[k, v] : part.spec) sum[k] += v;
    }
    EXPECT_EQ(whole.spec, sum);
  }
}

// Method 0 mines the data themselves: the spectrum of cnt runs is cnt times that of the data.
TEST(Genpsp, IdentityCountsTheDataSpectrum) {
  std::mt19937 rng(9);
  Data d = random_data(rng, 6, 10, 0.5, 0);
  Gen g;
  g.method = SUR_IDENT;
  g.end = 21;
  g.cnt = 3;
  g.threads = 2;
  Out out = generate(d, g);
  ASSERT_TRUE(out.ok);
  Spectrum want;
  ref_count(out.prepared, g, want);
  for (auto &[k, v] : want) v *= 3;
  EXPECT_EQ(out.spec, want);
}

struct Progress {
  std::atomic<long> calls{0};
  std::atomic<long> sum{0};
  std::atomic<long> top{0};
  long abort_at = 0;  // raise the abort flag at this count (0: never)
};

void count_progress(long done, void *data) {
  auto *p = static_cast<Progress *>(data);
  p->calls.fetch_add(1);
  p->sum.fetch_add(done);
  long t = p->top.load();
  while (done > t && !p->top.compare_exchange_weak(t, done)) {}
  if (p->abort_at && done >= p->abort_at) sig_abort(1);
}

// Every finished surrogate is counted once: the progress values are 1 to cnt, each exactly
// once, from however many workers.
TEST(Genpsp, ProgressCountsEverySurrogateOnce) {
  std::mt19937 rng(2);
  Data d = random_data(rng, 5, 10, 0.5, 0);
  for (int threads : {1, 4}) {
    Progress p;
    Gen g;
    g.end = 20;
    g.cnt = 23;
    g.threads = threads;
    g.fn = count_progress;
    g.data = &p;
    ASSERT_TRUE(generate(d, g).ok);
    EXPECT_EQ(p.calls.load(), 23);
    EXPECT_EQ(p.sum.load(), 23 * 24 / 2);
    EXPECT_EQ(p.top.load(), 23);
  }
}

// A thread count far above the processors and the surrogates must not start more workers than
// the fixed limit: it gives exactly the spectrum of the limit itself. Zero threads means the
// processors online and still splits the same way as that number given explicitly.
TEST(Genpsp, ThreadCountIsLimited) {
  Data d = {{1, 2, 3}, {1.1, 2.1, 3.1}, {1.2, 5}};
  Gen g;
  g.cnt = 2560;  // 256 workers of 10, but 233 of 11 with one thread less
  g.end = 6;
  g.threads = 1000000;
  Out huge = generate(d, g);
  ASSERT_TRUE(huge.ok);
  g.threads = VDL_MAXTHREADS;
  EXPECT_EQ(generate(d, g).spec, huge.spec);
  g.threads = VDL_MAXTHREADS - 1;
  EXPECT_NE(generate(d, g).spec, huge.spec) << "the limit did not change the split";
  g.cnt = 40;
  g.threads = 0;
  Out zero = generate(d, g);
  g.threads = static_cast<int>(std::min<long>(sysconf(_SC_NPROCESSORS_ONLN), VDL_MAXTHREADS));
  EXPECT_EQ(generate(d, g).spec, zero.spec);
}

// An abort raised while many workers run makes the call return null after joining them all,
// leaks nothing, leaves the flag set for the caller, and the next call runs normally.
TEST(Genpsp, AbortStopsAllWorkers) {
  std::mt19937 rng(4);
  Data d = random_data(rng, 8, 20, 0.5, 0);
  for (int threads : {1, 8}) {
    SCOPED_TRACE(threads);
    long live = mem_live();
    Progress p;
    p.abort_at = 5;
    Gen g;
    g.end = 20;
    g.cnt = 100000;
    g.threads = threads;
    g.fn = count_progress;
    g.data = &p;
    EXPECT_FALSE(generate(d, g).ok);
    EXPECT_NE(sig_aborted(), 0);
    EXPECT_LT(p.top.load(), 1000) << "workers ran on after the abort";
    EXPECT_EQ(mem_live(), live);
    sig_abort(0);
    g.cnt = 4;
    g.fn = nullptr;
    EXPECT_TRUE(generate(d, g).ok);
  }
}

// A worker that fails (or a worker that cannot be prepared) fails the whole run, so the other
// workers must stop early instead of mining their whole share for nothing.
TEST(Genpsp, FailureEndsTheOtherWorkersEarly) {
  Data d = {{1, 2, 3}, {1.1, 2.1, 3.1}, {1.2, 5}};
  int failed = 0;
  for (long n = 1; n <= 300; ++n) {
    Progress p;
    Gen g;
    g.end = 6;
    g.cnt = 30000;
    g.threads = 3;
    g.fn = count_progress;
    g.data = &p;
    TrainSet *tns = make_trains(d);
    ASSERT_NE(tns, nullptr);
    mem_fail(n);
    PatternSpectrum *psp = vdl_genpsp(tns, g.target, g.zmin, g.zmax, g.algo, g.mode, g.width, g.supp,
                                      g.beg, g.end, g.sigma, g.delta, g.cnt, g.method, g.dens,
                                      g.seed, g.threads, g.fn, g.data);
    bool hit = mem_injected();
    mem_fail(0);
    tns_delete(tns, 1);
    if (!hit) {
      psp_delete(psp);
      break;
    }
    EXPECT_EQ(psp, nullptr);
    ++failed;
    // Without stopping, the two workers that did not fail would finish 20000 surrogates.
    EXPECT_LT(p.calls.load(), 10000) << "allocation " << n;
  }
  EXPECT_GT(failed, 10);
}

// Exhausted memory anywhere in a run (source preparation, any worker's miner, reporter,
// spectrum, generator or surrogate, the merge) returns null and leaks nothing, with every
// started thread joined.
TEST(Genpsp, ExhaustedMemory) {
  std::mt19937 rng(8);
  Data d = random_data(rng, 5, 6, 0.5, 0);
  for (int method : {SUR_DITHER, SUR_KERNEST, SUR_PERMBLK})
    for (int threads : {1, 3}) {
      SCOPED_TRACE(testing::Message() << method << " on " << threads);
      Gen g;
      g.target = threads == 1 ? VDL_CLOSED : VDL_ALL | VDL_SEQUENCE;
      g.algo = VDL_REPO;
      g.method = method;
      g.end = 20;
      g.cnt = 6;
      g.threads = threads;
      Out want = generate(d, g);
      ASSERT_TRUE(want.ok);
      alloc_sweep([&] {
        TrainSet *tns = make_trains(d);
        if (!tns) return;
        PatternSpectrum *psp = vdl_genpsp(tns, g.target, g.zmin, g.zmax, g.algo, g.mode, g.width,
                                          g.supp, g.beg, g.end, g.sigma, g.delta, g.cnt, g.method,
                                          g.dens, g.seed, g.threads, nullptr, nullptr);
        bool hit = mem_injected();
        if (!hit) {
          EXPECT_NE(psp, nullptr);
          if (psp) {
            EXPECT_EQ(cells(psp), want.spec);
          }
        } else {
          EXPECT_EQ(psp, nullptr);
        }
        psp_delete(psp);
        tns_delete(tns, 1);
        EXPECT_EQ(sig_aborted(), 0);
      });
    }
}

}  // namespace

namespace {

// Extreme but finite data and jitters through every surrogate method and every search: the
// wrap-around must not make NaN times (which the repository search's sort cannot order and
// whose partition then ran off its array), and a result must not depend on the search
// variant, since the surrogates are the same for all of them.
TEST(Genpsp, ExtremeTimesAndJittersInEverySearch) {
  const Data data = {{0, 2, 4, 1e308}, {0, 2, 4.0005, -1e308}, {0, 2.001, 4}, {-1e308, 1e308}};
  struct Jit { const char *name; int dens; double sigma; };
  const Jit jits[] = {{"small jitter", RNG_RECT, 0.01},
                      {"normal jitter 1e308", RNG_NORMAL, 1e308},
                      {"triangular jitter of the largest double", RNG_TRIANG, DBL_MAX}};
  const int kinds[] = {VDL_ALL, VDL_CLOSED, VDL_MAXIMAL, VDL_PERMUT, VDL_SEQUENCE | VDL_CLOSED};
  for (const Jit &j : jits)
    for (int method = 0; method < SUR_CNT; ++method)
      for (int kind : kinds) {
        SCOPED_TRACE(testing::Message() << j.name << ", method " << method << ", target " << kind);
        Gen g;
        g.target = kind;
        g.beg = -INFINITY;
        g.end = INFINITY;
        g.width = 0.003;
        g.supp = 1;
        g.zmin = 2;
        g.mode = (kind & VDL_ORDERED) ? 0 : VDL_PERFECT;
        g.method = method;
        g.dens = j.dens;
        g.sigma = j.sigma;
        g.delta = 0.5;
        g.cnt = 3;
        Out first;
        for (int algo : {VDL_BASIC, VDL_FILTER, VDL_REPO}) {
          g.algo = algo;
          Out out = generate(data, g);
          ASSERT_TRUE(out.ok) << "algo " << algo;
          for (auto &t : out.prepared)
            for (double x : t) ASSERT_TRUE(std::isfinite(x));
          if (algo == VDL_BASIC) {
            first = out;
          } else {
            EXPECT_EQ(out.spec, first.spec) << "algo " << algo;
          }
        }
        if (method == SUR_IDENT) {
          EXPECT_FALSE(first.spec.empty()) << "nothing to compare";
        }
      }
}

}  // namespace
