// Tests of the miner object: parameter normalisation, attaching data and reporter, dispatch,
// the runs that find nothing, ownership on deletion and repeated runs.
#include <gtest/gtest.h>

#include <pthread.h>

#include <cmath>

#include "tests/support/alloc.h"
#include "spectrum/patspec.h"
#include "tests/support/setref.h"
#include "util/mem.h"
#include "util/sigint.h"

// Normalisation of target, smin, algo and mode by vdl_create. Catches a wrong closed/maximal
// decoding of the low byte, lost pattern-kind bits, supports of 2^31 and more overflowing the
// int, fractional supports rounded instead of truncated, and the re-sorting option kept where
// closedness is not decided by the filter search's own test.
TEST(MinerCreate, NormalisesParameters) {
  struct Case {
    int target, algo, mode;
    double supp;
    int want_target, want_algo, want_mode, want_smin;
  };
  const double nan = std::nan("");
  const Case cases[] = {
      {0, 0, 0, 0.0, 0, 0, 0, 1},
      {0, 0, 0, -3.0, 0, 0, 0, 1},
      {0, 0, 0, 0.5, 0, 0, 0, 1},
      {0, 0, 0, 2.9, 0, 0, 0, 2},
      {0, 0, 0, 7.0, 0, 0, 0, 7},
      {0, 0, 0, nan, 0, 0, 0, 1},
      {0, 0, 0, 2147483647.0, 0, 0, 0, 2147483647},
      {0, 0, 0, 2147483648.0, 0, 0, 0, 2147483647},
      {0, 0, 0, 1e300, 0, 0, 0, 2147483647},
      {3, 0, 0, 1, 2, 0, 0, 1},
      {4, 0, 0, 1, 0, 0, 0, 1},
      {5, 0, 0, 1, 1, 0, 0, 1},
      {6, 0, 0, 1, 2, 0, 0, 1},
      {0x103, 0, 0, 1, 0x102, 0, 0, 1},
      {0x204, 0, 0, 1, 0x200, 0, 0, 1},
      {0x7f01, 0, 0, 1, 0x7f01, 0, 0, 1},
      {0, 4, 0x60, 1, 0, 2, 0x60, 1},
      {1, 0, 0x460, 1, 1, 0, 0x460, 1},
      {1, 1, 0x460, 1, 1, 1, 0x460, 1},
      {1, 2, 0x460, 1, 1, 2, 0x420, 1},
      {2, 3, 0x60, 1, 2, 3, 0x20, 1},
      {2, -1, 0x60, 1, 2, -1, 0x20, 1},
      {1, 4, 0x60, 1, 1, 2, 0x20, 1},
      {0x101, 1, 0x40, 1, 0x101, 1, 0x40, 1},
  };
  for (const Case &c : cases) {
    Miner *m = vdl_create(c.target, 2, 9, c.algo, c.mode, 0.25, c.supp);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->target, c.want_target) << "target " << c.target;
    EXPECT_EQ(m->algo, c.want_algo) << "algo " << c.algo;
    EXPECT_EQ(m->mode, c.want_mode) << "target " << c.target << " algo " << c.algo;
    EXPECT_EQ(m->smin, c.want_smin) << "supp " << c.supp;
    EXPECT_EQ(m->zmin, 2);
    EXPECT_EQ(m->zmax, 9);
    EXPECT_EQ(m->width, 0.25);
    EXPECT_EQ(m->trains, nullptr);
    EXPECT_EQ(m->reporter, nullptr);
    EXPECT_EQ(m->work, nullptr);
    EXPECT_EQ(m->pex, nullptr);
    EXPECT_EQ(m->clo, nullptr);
    EXPECT_EQ(m->last, nullptr);
    EXPECT_EQ(m->repfn, nullptr);
    EXPECT_EQ(m->cmf, nullptr);
    EXPECT_EQ(m->cmx, nullptr);
    EXPECT_EQ(m->psupp, 0);
    EXPECT_EQ(m->maxlen, 0);
    vdl_delete(m, 1);
  }
}

// Creation under exhausted memory returns null and leaves nothing allocated.
TEST(MinerCreate, AllocationFailureSweep) {
  alloc_sweep([] {
    Miner *m = vdl_create(1, 1, 5, 2, 0, 1.0, 2.0);
    EXPECT_EQ(m == nullptr, mem_injected());
    vdl_delete(m, 1);
  });
}

// vdl_data sorts every train and renumbers the items by descending number of events only for
// the repository variant without the keep-numbering flag; a failed renumbering leaves the set
// attached, sorted and in its old numbering. Catches renumbering for the wrong variants (or
// not at all), trains left unsorted, and a half-renumbered set after a failure.
TEST(MinerData, SortsAndRenumbersForTheRepositoryOnly) {
  const Data d = {{3, 1, 2}, {9, 8, 7, 6, 5}, {4}, {2, 1, 3, 0}};  // counts 3, 5, 1, 4
  struct Case {
    int algo, flags;
    bool recode;
  };
  for (const Case &c : {Case{0, 0, false}, Case{1, 0, false}, Case{2, 0, true},
                        Case{4, 0, true}, Case{2, VDL_NORECODE, false}, Case{3, 0, false}}) {
    Miner *m = vdl_create(1, 1, INT_MAX, c.algo, 0, 1.0, 1.0);
    TrainSet *tns = make_trains(d);
    ASSERT_TRUE(m && tns);
    ASSERT_EQ(vdl_data(m, tns, c.flags), 0);
    EXPECT_EQ(m->trains, tns);
    for (int i = 0; i < tns->cnt; ++i) {
      Train *t = tns->trns[i];
      EXPECT_EQ(t->item, i);
      for (int k = 1; k < t->cnt; ++k) EXPECT_LE(t->times[k - 1], t->times[k]);
      int name;
      std::memcpy(&name, ib_name(tns->base, i), sizeof name);
      EXPECT_EQ(static_cast<size_t>(t->cnt), d[static_cast<size_t>(name)].size());
      if (c.recode && i > 0) {
        EXPECT_GE(tns->trns[i - 1]->cnt, t->cnt) << "algo " << c.algo;
      }
      if (!c.recode) {
        EXPECT_EQ(name, i) << "algo " << c.algo;
      }
    }
    vdl_delete(m, 1);
  }
  alloc_sweep([&] {
    Miner *m = vdl_create(1, 1, INT_MAX, 2, 0, 1.0, 1.0);
    TrainSet *tns = make_trains(d);
    if (!m || !tns) {
      EXPECT_TRUE(mem_injected());
      vdl_delete(m, 1);
      if (tns) tns_delete(tns, 1);
      return;
    }
    int r = vdl_data(m, tns, 0);
    EXPECT_EQ(m->trains, tns);
    if (r != 0) {
      EXPECT_TRUE(mem_injected());
      for (int i = 0; i < tns->cnt; ++i) {
        EXPECT_EQ(tns->trns[i]->cnt, static_cast<int>(d[static_cast<size_t>(i)].size()));
        for (int k = 1; k < tns->trns[i]->cnt; ++k)
          EXPECT_LE(tns->trns[i]->times[k - 1], tns->trns[i]->times[k]);
      }
    } else {
      EXPECT_EQ(tns->trns[0]->cnt, 5);
    }
    vdl_delete(m, 1);
  });
}

// vdl_report configures the reporter: support and size limits, the empty pattern's support and
// weight, the target, and a closed/maximal filter of its own only for the set repository
// search (the other searches decide closedness themselves; a reporter filter would refuse
// their patterns). Catches a wrong reporter mode for any variant or pattern kind.
TEST(MinerReport, ConfiguresTheReporter) {
  struct Case {
    int target, algo;
    bool filter;
    int modebits;  // reporter mode bits that must be set
  };
  const Case cases[] = {
      {1, 0, false, ISR_NOFILTER},  {2, 1, false, ISR_NOFILTER},
      {1, 2, true, 0},              {2, 2, true, 0},
      {0, 2, false, 0},             {1, 3, false, ISR_NOFILTER},
      {0x101, 2, false, ISR_NOFILTER}, {0x101, 1, false, ISR_NOFILTER},
      {0x201, 2, false, ISR_NOFILTER | ISR_REPEATABLE},
      {0x200, 0, false, ISR_NOFILTER | ISR_REPEATABLE},
  };
  for (const Case &c : cases) {
    Miner *m = vdl_create(c.target, 2, 6, c.algo, 0, 1.0, 3.0);
    TrainSet *tns = make_trains({{1, 2, 3}, {1, 2}, {4}});
    ASSERT_EQ(vdl_data(m, tns, 0), 0);
    ItemSetReporter *isr = isr_createx(tns->base, 3);
    ASSERT_NE(isr, nullptr);
    isr->supports[0] = 77;
    isr->weights[0] = 77.0;
    ASSERT_EQ(vdl_report(m, isr), 0);
    EXPECT_EQ(m->reporter, isr);
    EXPECT_EQ(isr->minsupp, 3);
    EXPECT_EQ(isr->maxsupp, INT_MAX);
    EXPECT_EQ(isr->zmin, 2);
    EXPECT_EQ(isr->zmax, 6);
    EXPECT_EQ(isr->supports[0], 1);
    EXPECT_EQ(isr->weights[0], 1.0);
    EXPECT_EQ(isr->target, c.target & 0xff);
    EXPECT_EQ(isr->filter != nullptr, c.filter) << "target " << c.target << " algo " << c.algo;
    EXPECT_EQ(isr->mode & c.modebits, c.modebits) << "target " << c.target << " algo " << c.algo;
    if (!c.modebits) {
      EXPECT_EQ(isr->mode & ISR_NOFILTER, 0);
    }
    vdl_delete(m, 1);
  }
  // The reporter cannot build its filter: -1, the reporter stays attached and is released with
  // the miner.
  alloc_sweep([] {
    Miner *m = vdl_create(1, 1, INT_MAX, 2, 0, 1.0, 1.0);
    TrainSet *tns = m ? make_trains({{1, 2}, {1, 2}}) : nullptr;
    if (!tns || vdl_data(m, tns, 0) != 0) {
      vdl_delete(m, 1);  // releases the train set if vdl_data attached it
      return;
    }
    ItemSetReporter *isr = isr_createx(tns->base, 2);
    if (!isr) {
      vdl_delete(m, 1);
      return;
    }
    int r = vdl_report(m, isr);
    EXPECT_EQ(m->reporter, isr);
    if (r != 0) {
      EXPECT_TRUE(mem_injected());
    }
    vdl_delete(m, 1);
  });
}

// Trains whose counts grow with the slot, so that the basic search (candidates by descending
// count) and the filter search (slot order) report in different orders.
static const Data kOrdered = {{0.1, 5.0}, {0.2, 5.1, 9.0}, {0.15, 5.05, 9.1, 12.0},
                              {0.12, 5.02, 9.05, 12.1, 14.0}};

// algo values other than 1 and 2 run the basic search: the same reports in the same order as
// algo 0, an order the filter search does not produce on these data. Catches a dispatch that
// sends unknown variants elsewhere.
TEST(MinerMine, UnknownVariantsRunTheBasicSearch) {
  Query q;
  q.width = 0.5;
  q.smin = 1;
  MineRun basic = mine(kOrdered, q, 0, VDL_PERFECT);
  MineRun filter = mine(kOrdered, q, 1, VDL_PERFECT);
  ASSERT_EQ(basic.rc, 0);
  ASSERT_NE(basic.reports, filter.reports) << "the data must tell the two searches apart";
  for (int algo : {3, -1, 100}) {
    MineRun run = mine(kOrdered, q, algo, VDL_PERFECT);
    EXPECT_EQ(run.rc, 0);
    EXPECT_EQ(run.reports, basic.reports) << "algo " << algo;
  }
}

// A set without trains, and a set whose longest train is below smin, give 0 and no report for
// every variant and target, without allocating anything (in particular no sorted filter).
// Catches searches that fail, crash or allocate on data that cannot hold a pattern.
TEST(MinerMine, NothingToFind) {
  const Data cases[] = {{}, {{1.0, 2.0}, {1.0}, {}}};
  for (const Data &d : cases) {
    for (const Variant &v : set_variants()) {
      for (int target : {0, 1, 2}) {
        Miner *m = vdl_create(target, 1, INT_MAX, v.algo, v.mode, 1.0, 3.0);
        TrainSet *tns = make_trains(d);
        ASSERT_EQ(vdl_data(m, tns, 0), 0);
        ItemSetReporter *isr = isr_createx(tns->base, 0);
        ASSERT_EQ(vdl_report(m, isr), 0);
        MineRun run;
        isr_setrepo(isr, record_report, &run);
        ASSERT_EQ(isr_setup(isr), 0);
        mem_fail(1);
        EXPECT_EQ(vdl_mine(m), 0) << v.name;
        EXPECT_FALSE(mem_injected()) << v.name << ": allocated without a candidate";
        mem_fail(0);
        EXPECT_TRUE(run.reports.empty());
        EXPECT_EQ(isr->reported, 0u);
        vdl_delete(m, 1);
      }
    }
  }
}

// vdl_delete(miner, 0) releases only the miner: train set, item base and reporter stay usable
// and are released by the caller. Catches a delete that frees what it was told to keep.
TEST(MinerDelete, KeepsTheDataWhenAsked) {
  long live = mem_live();
  Miner *m = vdl_create(1, 1, INT_MAX, 2, 0, 1.0, 1.0);
  TrainSet *tns = make_trains({{1, 2}, {1, 2, 3}});
  ASSERT_EQ(vdl_data(m, tns, 0), 0);
  ItemSetReporter *isr = isr_createx(tns->base, 2);
  ASSERT_EQ(vdl_report(m, isr), 0);
  vdl_delete(m, 0);
  EXPECT_EQ(isr_setup(isr), 0);
  EXPECT_EQ(tns_sort(tns, 1), 2);
  EXPECT_EQ(tns->trns[0]->cnt, 3);
  EXPECT_EQ(ib_cnt(tns->base), 2);
  isr_delete(isr, 0);
  tns_delete(tns, 1);
  EXPECT_EQ(mem_live(), live);
}

// A miner mined twice (with the same reporter) delivers the same patterns both times and
// leaves no working area behind. Catches state of one run leaking into the next, such as a
// pattern left on the reporter's stack or a stale sorted filter.
TEST(MinerMine, RepeatedRunsAgree) {
  std::mt19937 rng(5);
  Data d = random_data(rng, 6, 4, 1.0, 0.0);
  for (const Variant &v : set_variants()) {
    for (int target : {0, 1, 2}) {
      Query q;
      q.target = target;
      q.smin = 2;
      Result want = ref_mine(d, q);
      Miner *m = vdl_create(target, 1, INT_MAX, v.algo, v.mode, q.width, q.smin);
      TrainSet *tns = make_trains(d);
      ASSERT_EQ(vdl_data(m, tns, 0), 0);
      ItemSetReporter *isr = isr_createx(tns->base, 6);
      ASSERT_EQ(vdl_report(m, isr), 0);
      ASSERT_EQ(isr_setup(isr), 0);
      for (int pass = 0; pass < 2; ++pass) {
        MineRun run;
        isr_setrepo(isr, record_report, &run);
        EXPECT_EQ(vdl_mine(m), 0);
        int dups = 0;
        EXPECT_EQ(as_result(run, &dups), want) << v.name << " target " << target << " pass " << pass;
        EXPECT_EQ(m->work, nullptr);
        EXPECT_EQ(m->pex, nullptr);
        EXPECT_EQ(m->clo, nullptr);
        EXPECT_EQ(m->cmf, nullptr);
        EXPECT_EQ(m->repfn, nullptr);
        EXPECT_EQ(isr->count, 0);
      }
      vdl_delete(m, 1);
    }
  }
}

// vdl_mine runs an ordered search when the target has the permutation or sequence bit and a set
// search otherwise, for every variant: B always follows A, so an ordered search delivers the
// pattern as (A, B) in time order, while the set searches push B (fewer events) before A.
// Catches a dispatch that ignores the pattern kind for some variant.
TEST(MinerMine, DispatchesByPatternKind) {
  const Data d = {{1.0, 3.0, 5.0, 9.0}, {1.1, 3.1, 5.1}};
  auto pair_of = [&](int target, int algo) {
    std::vector<std::vector<int>> pairs;
    Miner *m = vdl_create(target, 2, 2, algo, 0, 0.5, 2);
    TrainSet *tns = make_trains(d);
    EXPECT_EQ(vdl_data(m, tns, 0), 0);
    ItemSetReporter *isr = isr_createx(tns->base, 4);
    EXPECT_EQ(vdl_report(m, isr), 0);
    isr_setrepo(isr, [](ItemSetReporter *r, void *data) {
      std::vector<int> names;
      for (int k = 0; k < r->count; ++k) names.push_back(item_name(r, r->items[k]));
      static_cast<std::vector<std::vector<int>> *>(data)->push_back(names);
    }, &pairs);
    EXPECT_EQ(isr_setup(isr), 0);
    EXPECT_EQ(vdl_mine(m), 0);
    vdl_delete(m, 1);
    return pairs;
  };
  using P = std::vector<std::vector<int>>;
  for (int algo : {0, 1, 2}) {
    EXPECT_EQ(pair_of(VDL_ALL, algo), (P{{1, 0}})) << "algo " << algo;
    EXPECT_EQ(pair_of(VDL_PERMUT, algo), (P{{0, 1}})) << "algo " << algo;
    EXPECT_EQ(pair_of(VDL_SEQUENCE, algo), (P{{0, 1}})) << "algo " << algo;
  }
}

// ---------------------------------------------------------------- deep patterns

namespace {

// What a deep run delivered: its result, the abort flag after it, the size of the first
// report and the number of reports.
struct DeepRun {
  int rc = -2;
  int aborted = 0;
  int first = -1;
  long reports = 0;
  long stop_after = 0;  // raise the abort flag at this report (0: never)
  Miner *miner = nullptr;
};

void deep_report(ItemSetReporter *isr, void *data) {
  auto *run = static_cast<DeepRun *>(data);
  if (run->first < 0) run->first = isr->count;
  if (++run->reports == run->stop_after) sig_abort(1);
}

void *deep_mine(void *p) {
  auto *run = static_cast<DeepRun *>(p);
  run->rc = vdl_run(run->miner);
  return nullptr;
}

// Prepares the job on d and runs it on a thread with a stack of stack bytes.
DeepRun run_deep(const VdlJob &job, const Data &d, size_t stack, long stop_after) {
  DeepRun run;
  run.stop_after = stop_after;
  TrainSet *tns = make_trains(d);
  if (!tns) return run;
  run.miner = vdl_prepare(&job, tns, 0, deep_report, &run);
  if (!run.miner) return run;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stack);
  pthread_t t;
  if (pthread_create(&t, &attr, deep_mine, &run) == 0) pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
  run.aborted = sig_aborted();
  sig_abort(0);
  vdl_delete(run.miner, 1);
  run.miner = nullptr;
  return run;
}

Data identical(int n, std::vector<double> times) { return Data(static_cast<size_t>(n), times); }

}  // namespace

// Patterns of thousands of items recurse thousands of levels deep (searches, report walk,
// closed/maximal trees) on a caller's thread with a small stack (Java pool threads have 512 KB).
// Every such run must end in a result or a clean abort, here raised by the callback once the
// search has reached the bottom. Catches the native stack overflowing (the process dies) and
// runs refused for their size.
TEST(MinerMine, DeepPatternsOnASmallStack) {
  constexpr int N = 3000;
  struct Case {
    const char *what;
    int target, algo, mode;
    Data data;
    double width;
    long stop_after;  // abort at this report, 0 to mine to the end (one pattern)
    int want_first;   // size of the first report
  };
  constexpr int L = 1200;  // sequences cost far more per level
  std::vector<double> one_to(L);
  Data staircase(L);  // item i fires once, at time i + 1
  for (int i = 0; i < L; ++i) {
    one_to[static_cast<size_t>(i)] = i + 1;
    staircase[static_cast<size_t>(i)] = {i + 1.0};
  }
  const Case cases[] = {
      // No perfect extensions: the first descent goes through every item.
      {"closed basic", VDL_CLOSED, VDL_BASIC, 0, identical(N, {1, 2, 3}), 0, 1, N},
      {"closed filter", VDL_CLOSED, VDL_FILTER, 0, identical(N, {1, 2, 3}), 0, 1, N},
      {"all filter", VDL_ALL, VDL_FILTER, 0, identical(N, {1, 2, 3}), 0, 1, N},
      {"maximal repo", VDL_MAXIMAL, VDL_REPO, 0, identical(N, {1, 2, 3}), 0, 0, N},
      // Every item a perfect extension of the empty pattern: the report walk over all subsets
      // of thousands of extensions.
      {"all basic+pex", VDL_ALL, VDL_BASIC, VDL_PERFECT, identical(N, {1}), 0, 1, N},
      {"all filter+pex", VDL_ALL, VDL_FILTER, VDL_PERFECT, identical(N, {1}), 0, 1, N},
      // One closed pattern of all items, every item a perfect extension of the empty pattern.
      {"closed filter+pex", VDL_CLOSED, VDL_FILTER, VDL_PERFECT, identical(2 * N, {1}), 0, 0,
       2 * N},
      // The closure of thousands of items recorded in the closed/maximal prefix tree.
      {"closed repo+pex", VDL_CLOSED, VDL_REPO, VDL_PERFECT, identical(N, {1}), 0, 0, N},
      {"maximal repo+pex", VDL_MAXIMAL, VDL_REPO, VDL_PERFECT, identical(N, {1}), 0, 0, N},
      // Sequences a, aa, aaa, ... of one train: as deep as the train is long.
      {"sequences basic", VDL_ALL | VDL_SEQUENCE, VDL_BASIC, 0, {one_to}, L, 1, L},
      {"sequences filter", VDL_ALL | VDL_SEQUENCE, VDL_FILTER, 0, {one_to}, L, 1, L},
      {"maximal sequences repo", VDL_MAXIMAL | VDL_SEQUENCE, VDL_REPO, 0, {one_to}, L, 0, L},
      {"maximal sequences sorted", VDL_MAXIMAL | VDL_SEQUENCE, VDL_REPO, VDL_SORTED, {one_to}, L,
       0, L},
      // The permutation of all items in time order, and every part of it.
      {"permutations basic", VDL_CLOSED | VDL_PERMUT, VDL_BASIC, 0, staircase, L, 1, L},
      {"permutations filter", VDL_ALL | VDL_PERMUT, VDL_FILTER, 0, staircase, L, 1, L},
  };
  for (const Case &c : cases) {
    VdlJob job{c.target, c.width, 1, 1, VDL_NOLIMIT, c.algo, c.mode, nullptr, 0};
    DeepRun run = run_deep(job, c.data, size_t{128} << 10, c.stop_after);
    EXPECT_EQ(run.first, c.want_first) << c.what;
    if (c.stop_after) {
      EXPECT_EQ(run.rc, -1) << c.what;
      EXPECT_NE(run.aborted, 0) << c.what;
    } else {
      EXPECT_EQ(run.reports, 1) << c.what;
      EXPECT_EQ(run.rc, 0) << c.what;
      EXPECT_EQ(run.aborted, 0) << c.what;
    }
  }
}

// The all-pattern spectrum of many identical trains, counted arithmetically over perfect
// extensions: C(3000, z) sets of size z with support 2, which exceeds 64 bits from size 7 on.
// Every count must be the exact coefficient or 2^64 - 1, never a wrapped value, and the
// largest sizes, whose coefficients fit again, exact.
TEST(MinerMine, SpectrumCountsBeyond64BitsSaturate) {
  const int n = 3000;
  Data d(static_cast<size_t>(n), std::vector<double>{1.0, 2.0});
  std::vector<uint64_t> c{1};  // C(n, j) by Pascal's triangle, saturating
  for (int m = 1; m <= n; ++m) {
    std::vector<uint64_t> next(static_cast<size_t>(m) + 1, 1);
    for (size_t j = 1; j < static_cast<size_t>(m); ++j)
      next[j] = c[j - 1] > UINT64_MAX - c[j] ? UINT64_MAX : c[j - 1] + c[j];
    c.swap(next);
  }
  ASSERT_LT(c[6], UINT64_MAX);
  ASSERT_EQ(c[7], UINT64_MAX);
  const VdlJob job{VDL_ALL, 0.0, 2, 1, VDL_NOLIMIT, VDL_BASIC, VDL_PERFECT, nullptr, 0};
  Miner *m = vdl_prepare(&job, make_trains(d), VDL_SPECTRUM, nullptr, nullptr);
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(vdl_run(m), 0);
  const PatternSpectrum *psp = vdl_spectrum(m);
  for (int z : {1, 2, 6, 7, 8, 1500, 2993, 2994, 2999, 3000})
    EXPECT_EQ(psp_getfrq(psp, z, 2), c[static_cast<size_t>(z)]) << "size " << z;
  EXPECT_EQ(psp_total(psp), UINT64_MAX);
  vdl_release(m, 1);
}
