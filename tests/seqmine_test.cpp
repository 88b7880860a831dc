// Ordered-pattern support, the insertion test and the basic and filter searches for permutation
// and sequence patterns, checked against a brute-force reference and against each other.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "data/seqred.h"
#include "engine/firstbnd.h"
#include "engine/seqmine.h"
#include "util/mem.h"
#include "tests/support/alloc.h"
#include "tests/support/seqref.h"
#include "tests/support/trains.h"

namespace {

const int NOLIM = 2147483647;

// Every variant (basic, filter, repository), kind and target on tr with smin and width must
// report exactly the reference's patterns.
void expect_all_match_reference(const SeqTrains &tr, int smin, double width) {
  for (int algo : {0, 1, 2})
    for (int kind : {0x100, 0x200})
      for (int targ : {0, 1, 2}) {
        SeqRun run;
        run.target = kind | targ;
        run.algo = algo;
        run.smin = smin;
        run.width = width;
        SeqOut o = seq_mine(tr, run);
        ASSERT_EQ(o.rc, 0);
        SeqResult want = ref_mine(tr, kind == 0x100, targ, width, smin, 1, NOLIM);
        EXPECT_FALSE(want.empty());
        EXPECT_EQ(o.map(), want) << "smin " << smin << " algo " << algo << " kind " << kind
                                 << " targ " << targ;
      }
}

// Catches equal times taken as ordered, a start that is not dropped when its completion leaves
// the window, a repeated train whose positions share a pointer, and the wrong continuation after
// an occurrence for either sign of the width.
TEST(SeqSupp, HandCases) {
  struct Case {
    std::vector<Times> trains;
    std::vector<int> pat;
    double width;
    int want;
  } cases[] = {
      {{{1.0}, {1.0}}, {0, 1}, 1, 0},
      {{{1.0}, {1.0}}, {0, 1}, -1, 0},
      {{{1.0, 1.5, 3.0}}, {0, 0}, 1, 1},
      {{{1.0, 1.5}, {2.0, 2.2}}, {0, 1}, 1, 2},
      {{{1.0, 1.5}, {2.0, 2.2}}, {0, 1}, -1, 1},
      {{{1.0, 1.5}, {2.0, 2.2}}, {0, 1}, 0, 0},
      {{{1.0, 1.5}, {2.0, 2.2}}, {1, 0}, 5, 0},
      {{{1, 2, 3, 4, 5, 6, 7}}, {0}, 0, 7},
      {{{}, {1.0}}, {0, 1}, 1, 0},
      {{{1.0}, {}}, {0, 1}, 1, 0},
      {{{0, 10}, {0.5, 10.5}, {0.7, 10.9}}, {0, 1, 2}, 1, 2},
      {{{0, 10}, {0.5, 10.5}, {0.7, 11.1}}, {0, 1, 2}, 1, 1},
  };
  for (auto &c : cases) {
    TrainList tl(c.trains);
    std::vector<Train *> pat;
    for (int i : c.pat) pat.push_back(tl.ptrs[static_cast<size_t>(i)]);
    std::vector<const double *> work(pat.size());
    EXPECT_EQ(seqsupp(pat.data(), static_cast<int>(pat.size()), work.data(), c.width), c.want);
  }
}

// An item at several positions of a sequence pattern: with width >= 0 each position moves on by
// one event after an occurrence, and a repeated item's positions past its latest event in it,
// so occurrences share no event. Catches a scan that only steps every position by one, which
// lets (A, A) on {1, 1.5, 2} count (1, 1.5) and (1.5, 2); one that moves a position of an item
// at one position further than one event, or that skips more of a repeated item than used; one
// that recognises a repeated item by its train pointer, although the filter searches pass an
// item's pattern train and its candidate train reduced differently; and any change to the
// width < 0 rule (past the occurrence's last time), which already counts these right.
TEST(SeqSupp, RepeatedItemsShareNoEvent) {
  struct Case {
    std::vector<Times> trains;
    std::vector<int> pat;
    double width;
    int want;
  } cases[] = {
      {{{1.0, 1.5, 2.0}}, {0, 0}, 1, 1},
      {{{1.0, 1.5, 2.0}}, {0, 0}, -1, 1},
      {{{1, 2, 3, 4}}, {0, 0}, 10, 2},
      {{{1, 2, 3, 4, 5, 6}}, {0, 0, 0}, 10, 2},
      {{{1, 2, 3, 4, 5, 6}}, {0, 0, 0}, -10, 2},
      {{{1.0, 1.2, 1.4}, {1.1, 1.3, 1.5}}, {0, 1, 0}, 1, 1},
      {{{1.0, 1.2, 1.4}, {1.1, 1.3}}, {0, 1, 0}, -1, 1},
      {{{1.0, 1.2, 2.0, 2.2}, {1.1, 2.1}}, {0, 1, 0}, 0.5, 2},
      {{{1.0, 1.2, 2.0, 2.2}, {1.1, 2.1}}, {0, 1, 0}, -0.5, 2},
      {{{1.1, 1.2, 1.3, 1.4}, {1.0, 1.05}}, {1, 0, 0}, 1, 2},
      {{{1.1, 1.2, 1.3, 1.4}, {1.0, 1.05}}, {1, 0, 0}, -1, 1},
  };
  for (auto &c : cases) {
    TrainList tl(c.trains);
    std::vector<Train *> pat;
    SeqPattern p(c.pat.begin(), c.pat.end());
    for (int i : c.pat) pat.push_back(tl.ptrs[static_cast<size_t>(i)]);
    std::vector<const double *> work(pat.size());
    int s = seqsupp(pat.data(), static_cast<int>(pat.size()), work.data(), c.width);
    EXPECT_EQ(s, c.want) << "pattern of " << pat.size() << " width " << c.width;
    SeqTrains tr(c.trains.begin(), c.trains.end());
    EXPECT_EQ(ref_seqsupp(tr, p, c.width), c.want) << "reference, width " << c.width;
  }
  // A = {1, 1.5, 2} and a reduced copy {1.5, 2} of the same item: (A, A) still has one.
  TrainPtr a = make_train(0, {1.0, 1.5, 2.0}), cut = make_train(0, {1.5, 2.0});
  Train *pat[] = {a.get(), cut.get()};
  const double *work[2];
  EXPECT_EQ(seqsupp(pat, 2, work, 1.0), 1);
}

// Catches any disagreement with the scan written out on index vectors, for both width signs and
// patterns that repeat a train, occurrences of that scan that reuse an event, are not strictly
// increasing or leave the window, and any allocation in the support count.
TEST(SeqSupp, MatchesReference) {
  std::mt19937 g(3);
  int reps = 0;
  for (int round = 0; round < 20000; ++round) {
    SeqTrains tr = ref_random(g, 3, 6.0, 1.0, true);
    SeqPattern p;
    int n = 1 + static_cast<int>(g() % 5);
    for (int k = 0; k < n; ++k) p.push_back(static_cast<int>(g() % 3));
    double w = (round % 2 ? -1.0 : 1.0) * 0.25 * static_cast<double>(g() % 6);
    TrainList tl(tr);
    std::vector<Train *> pat;
    for (int i : p) pat.push_back(tl.ptrs[static_cast<size_t>(i)]);
    std::vector<const double *> work(pat.size());
    mem_fail(1);
    int s = seqsupp(pat.data(), n, work.data(), w);
    EXPECT_FALSE(mem_injected()) << "seqsupp allocated";
    mem_fail(0);
    ASSERT_EQ(s, ref_seqsupp(tr, p, w)) << "round " << round;
    if (n > 1) {
      ASSERT_EQ(ref_seqcheck(tr, p, w, ref_seqoccs(tr, p, w)), "") << "round " << round;
    }
    if (std::set<int>(p.begin(), p.end()).size() < p.size() && s > 1) ++reps;
  }
  EXPECT_GT(reps, 400) << "too few repeated-train patterns with several occurrences";
}

// Small closed case of the insertion test: B (support 2) is not closed because A then B also has
// support 2, found only by inserting A in front of B. Catches an insertion test that only looks
// at extensions at the end, or that tries the wrong positions.
TEST(SeqMine, InsertionInFront) {
  SeqTrains tr = {{1.0, 3.0}, {1.5, 3.5}};
  for (int algo : {0, 1}) {
    for (int kind : {0x100, 0x200}) {
      SeqRun run;
      run.target = kind | 1;
      run.algo = algo;
      SeqOut o = seq_mine(tr, run);
      ASSERT_EQ(o.rc, 0);
      EXPECT_EQ(o.map(), (SeqResult{{{0, 1}, 2}})) << "algo " << algo << " kind " << kind;
    }
  }
}

// Minimum supports above those the bound indexes serve (up to 8): three trains that run through
// the order A, B, C 13 times, with noise, smin 9 and 13 (their support), every variant, kind
// and target against the reference. Catches a fault in the bounds' plain bitset counts, which
// smaller minimum supports never reach.
TEST(SeqMine, LargeMinimumSupportsMatchReference) {
  std::mt19937 g(17);
  std::uniform_real_distribution<double> jitter(0.0, 0.1), anywhere(0.0, 130.0);
  SeqTrains tr(3);
  for (int k = 0; k < 13; ++k)
    for (size_t i = 0; i < tr.size(); ++i) tr[i].push_back(10.0 * k + 0.15 * i + jitter(g));
  for (auto &t : tr) {
    for (int e = 0; e < 6; ++e) t.push_back(anywhere(g));
    std::sort(t.begin(), t.end());
  }
  for (int smin : {9, 13}) expect_all_match_reference(tr, smin, 0.5);
}

// Equal event times in one train: A's two events at 1.0 each start an occurrence of (A, B), as
// do its two at 4.0, so (A, B) has support 4. Catches occurrence starts at equal times taken as
// one event of the first item, which would bound B's support below smin 3 and lose the pattern,
// in every variant.
TEST(SeqMine, EqualTimesInTheFirstTrain) {
  SeqTrains tr = {{1.0, 1.0, 4.0, 4.0}, {1.1, 1.2, 4.1, 4.2}};
  ASSERT_EQ(ref_mine(tr, true, 0, 0.5, 3, 1, NOLIM).at({0, 1}), 4);
  expect_all_match_reference(tr, 3, 0.5);
}

// One train with four events inside one window: the sequence search finds (A, A, A, A), as long
// as the run length bound (four events in a window, plus one) allows, and nothing longer; the
// permutation search finds only (A). Catches a bound taken from the number of trains and a
// permutation search that lets an item repeat, in every variant.
TEST(SeqMine, RepeatsUpToTheRunLength) {
  SeqTrains tr = {{1.0, 1.2, 1.4, 1.6}, {5.0}};
  for (int algo : {0, 1, 2})
    for (int targ : {0, 2}) {
      SeqRun run;
      run.algo = algo;
      run.target = 0x200 | targ;
      SeqOut o = seq_mine(tr, run);
      ASSERT_EQ(o.rc, 0);
      if (targ == 2) {
        EXPECT_EQ(o.map(), (SeqResult{{{0, 0, 0, 0}, 1}, {{1}, 1}})) << "algo " << algo;
      } else {
        EXPECT_EQ(o.map(), ref_mine(tr, false, 0, 1.0, 1, 1, NOLIM));
        EXPECT_EQ(o.map().count({0, 0, 0, 0}), 1u);
      }
      run.target = 0x100 | targ;
      o = seq_mine(tr, run);
      ASSERT_EQ(o.rc, 0);
      EXPECT_EQ(o.map(), (SeqResult{{{0}, 4}, {{1}, 1}})) << "algo " << algo;
    }
}

// Variants of a run that must all report the same.
struct Config {
  int targ, zmin, zmax;
  bool border;
};

std::vector<Config> configs() {
  std::vector<Config> v;
  for (int targ : {0, 1, 2})
    for (auto [lo, hi] : {std::pair{1, NOLIM}, {2, 2}, {1, 3}, {3, NOLIM}})
      for (bool b : {false, true}) v.push_back({targ, lo, hi, b});
  return v;
}

// A border over every size up to len: the least support of size z patterns.
std::vector<int> make_border(int smin, int len) {
  std::vector<int> b;
  for (int z = 0; z <= len + 1; ++z) b.push_back(z < 2 ? 0 : smin + (z % 2));
  return b;
}

// The central correctness check: on many random data sets with injected ordered groups, the
// basic and filter searches report exactly the reference's patterns and supports, in the same
// order as each other, for all/closed/maximal targets, both kinds, several size ranges, with and
// without a border, and both width signs. Catches wrong supports on reduced trains, lost or
// spurious patterns from the candidate handling and pruning, wrong closed/maximal decisions,
// repeated items in permutations and unbounded sequences.
TEST(SeqMine, BasicAndFilterMatchReference) {
  std::mt19937 g(2024);
  int repeats = 0, runs = 0;
  for (int round = 0; round < 150; ++round) {
    int n = 2 + round % 4;
    double w = 0.5 + 0.25 * static_cast<double>(round % 5);
    bool reps = round % 2;
    SeqTrains tr = ref_random(g, n, 5.0 + round % 7, w, reps);
    int smin = 1 + round % 3;
    double width = (round % 7 == 3) ? -w : w;
    for (int kind : {0x100, 0x200}) {
      SeqResult all = ref_frequent(tr, kind == 0x100, width, smin, 64);
      for (auto &[p, s] : all) {
        std::set<int> distinct(p.begin(), p.end());
        if (distinct.size() < p.size()) {
          ASSERT_EQ(kind, 0x200);
          ++repeats;
        }
      }
      for (const Config &c : configs()) {
        SeqRun run;
        run.target = kind | c.targ;
        run.width = width;
        run.smin = smin;
        run.zmin = c.zmin;
        run.zmax = c.zmax;
        if (c.border) run.border = make_border(smin, 8);
        SeqResult want = ref_select(all, c.targ, c.zmin, c.zmax, run.border);
        run.algo = 0;
        SeqOut basic = seq_mine(tr, run);
        run.algo = 1;
        SeqOut filter = seq_mine(tr, run);
        ++runs;
        ASSERT_EQ(basic.rc, 0);
        ASSERT_EQ(filter.rc, 0);
        ASSERT_EQ(basic.map(), want) << "round " << round << " kind " << kind << " targ "
                                     << c.targ << " z " << c.zmin << ".." << c.zmax;
        ASSERT_EQ(basic.map().size(), basic.pats.size()) << "a pattern was reported twice";
        ASSERT_EQ(filter.pats, basic.pats) << "round " << round << " kind " << kind;
      }
    }
  }
  EXPECT_GT(repeats, 20) << "the data should give sequence patterns with repeated items";
  EXPECT_GT(runs, 1000);
}

// Allocation-failure sweep over whole mining runs of both searches, every target and kind: a
// run hit by a failure returns -1, leaks nothing and leaves the reporter's stack empty; the same
// miner then mines the full result. Catches a level block or run array not released on a failure
// path, and candidate entries, item positions or fields not restored after one.
TEST(SeqMine, AllocationFailureSweep) {
  SeqTrains tr = seq_fault_data();
  for (int algo : {0, 1})
    for (int kind : {0x100, 0x200})
      for (int targ : {0, 1, 2}) {
        SeqRun run;
        run.target = kind | targ;
        run.algo = algo;
        run.smin = 2;
        SeqResult want = ref_mine(tr, kind == 0x100, targ, run.width, run.smin, 1, NOLIM);
        SCOPED_TRACE(testing::Message() << "algo " << algo << " kind " << kind << " targ " << targ);
        EXPECT_GT(seq_alloc_sweep(tr, run, want), 1) << "the run should allocate";
      }
}

// Abort raised by the report callback after k reports: the search returns -1 at its next
// recursion step, leaves the reporter's stack empty and leaks nothing; what was reported is the
// start of the full run's report sequence. Catches a level that ignores the flag or unwinds
// without popping.
TEST(SeqMine, AbortFromCallback) {
  SeqTrains tr = seq_fault_data();
  for (int algo : {0, 1})
    for (int kind : {0x100, 0x200})
      for (int targ : {0, 1, 2})
        for (int k : {0, 1, 3}) {
          SeqRun run;
          run.target = kind | targ;
          run.algo = algo;
          run.smin = 1;
          SeqOut full = seq_mine(tr, run);
          run.abort_after = k;
          long base = mem_live();
          SeqOut o = seq_mine(tr, run);
          bool raised = sig_aborted() != 0;
          sig_abort(0);
          EXPECT_EQ(mem_live(), base);
          if (!raised) continue;  // fewer than k + 1 patterns
          EXPECT_EQ(o.rc, -1) << "algo " << algo << " kind " << kind << " targ " << targ;
          EXPECT_EQ(o.depth, 0);
          ASSERT_GE(o.pats.size(), static_cast<size_t>(k + 1));
          ASSERT_LE(o.pats.size(), full.pats.size());
          EXPECT_TRUE(std::equal(o.pats.begin(), o.pats.end(), full.pats.begin()));
        }
}

// A flag raised before the run stops it at once with -1 and nothing reported. Also covers the
// early exits: no train reaching smin, or no trains at all, give 0 and no pattern.
TEST(SeqMine, EarlyExits) {
  SeqTrains tr = seq_fault_data();
  for (int algo : {0, 1, 2})
    for (int kind : {0x100, 0x200}) {
      SeqRun run;
      run.target = kind | 1;
      run.algo = algo;
      sig_abort(1);
      SeqOut o = seq_mine(tr, run);
      sig_abort(0);
      EXPECT_EQ(o.rc, -1);
      EXPECT_TRUE(o.pats.empty());
      run.smin = 6;
      o = seq_mine(tr, run);
      EXPECT_EQ(o.rc, 0);
      EXPECT_TRUE(o.pats.empty());
      o = seq_mine({}, run);
      EXPECT_EQ(o.rc, 0);
      EXPECT_TRUE(o.pats.empty());
    }
}

// Packed trains as (item, times) pairs, for comparing reductions written to different memory.
std::vector<std::pair<int, Times>> unpack(Train *const *t, int n) {
  std::vector<std::pair<int, Times>> v;
  for (int i = 0; i < n; ++i) v.push_back({t[i]->item, train_times(t[i])});
  return v;
}

// A miner over trains with its root level's candidates and the first-item bounds attached,
// all released on every way out of a test; ok false when a step failed.
struct Bounded {
  SeqMiner sm;
  FilterLevel *root = nullptr;
  int nc = 0;
  bool ok = false;
  Bounded(const SeqTrains &tr, const SeqRun &run) : sm(tr, run) {
    if (!sm.ok) return;
    root = seq_root(sm.m, sm.m->trains->cnt, sm.m->trains->cnt);
    if (!root) return;
    nc = seq_cands(sm.m, root->cands);
    ok = fbd_attach(sm.m, root->cands, nc, false) == 0 && sm.m->fbd;
  }
  ~Bounded() {
    if (!sm.m) return;
    fbd_detach(sm.m);
    mem_free(root);
    sm.m->clo = nullptr;
    sm.m->work = nullptr;
  }
  Bounded(const Bounded &) = delete;
  Bounded &operator=(const Bounded &) = delete;
};

// The reduction of candidates over the bounds' event list against the train-by-train merge, on
// random trains (some on a coarse grid, so that equal times stand on both sides of a first
// item's event), for patterns of two and three items, with and without keep, with the pattern's
// items reduced or taken from the pattern, and minimum supports that drop candidates. Catches
// an event taken twice where the runs of consecutive occurrences overlap, a run cut short or
// run on past the window on either side, equal times lost before the first item's event, and
// rooms or write positions left over for the next reduction.
TEST(SeqMine, SweepReductionMatchesMerge) {
  for (uint32_t seed = 0; seed < 40; ++seed) {
    TrainGen gen;
    gen.trains = 6;
    gen.maxev = 30;
    gen.span = 20.0;
    gen.grid = seed % 2 ? 0.1 : 0.0;
    gen.groups = 2;
    gen.occ = 6;
    gen.jitter = 0.3;
    SeqTrains tr = random_trains(seed, gen);
    SeqRun run;
    run.width = 0.5 + 0.1 * (seed % 4);
    Bounded bd(tr, run);
    ASSERT_TRUE(bd.ok);
    Miner *m = bd.sm.m;
    FilterLevel *root = bd.root;
    const int nc = bd.nc;
    ASSERT_GE(nc, 3);
    Train **cands = root->cands;
    size_t room = 0;
    for (int i = 0; i < nc; ++i) room += trn_packsize(cands[i]->cnt);
    const double w = run.width;
    for (int depth : {1, 2}) {
      Train *pat[3] = {cands[seed % nc], cands[(seed + 1) % nc], cands[(seed + 2) % nc]};
      fbd_first(m->fbd, pat[0], cands, nc, w);
      // The occurrence list of the pattern pat[0..depth], from the universal one.
      std::vector<double> occ[4];
      occ[0] = {-INFINITY, INFINITY, INFINITY, INFINITY};
      for (int k = 0; k <= depth; ++k) {
        occ[k + 1].resize(2 * (static_cast<size_t>(m->maxlen) + 1));
        trn_seqisect(occ[k + 1].data(), occ[k].data(), pat[k], w);
      }
      const double *o = occ[depth + 1].data();
      std::vector<int> first(static_cast<size_t>(m->trains->cnt), -1);
      for (int k = depth; k >= 0; --k) first[static_cast<size_t>(pat[k]->item)] = k;
      std::vector<char> pmem(room), want(room), got(room);
      std::vector<Train *> seq(4), dwant(static_cast<size_t>(nc)), dgot(static_cast<size_t>(nc));
      char *p = pmem.data();
      tna_seqfiltx(seq.data(), pat, depth + 1, o, 0, first.data(), w, &p);
      for (int keep : {0, 1})
        for (bool byfirst : {false, true})
          for (int smin : {1, 3}) {
            if (byfirst && keep) continue;  // a pattern's trains reused only without keep
            m->smin = smin;
            const int *f = byfirst ? first.data() : nullptr;
            char *pw = want.data(), *pg = got.data();
            int nw = byfirst ? tna_seqredx(dwant.data(), cands, nc, o, smin, f, w, seq.data(), &pw)
                             : tna_seqred(dwant.data(), cands, nc, o, smin, keep, w, &pw);
            fbd_mask_starts(m->fbd, o);
            int ng = seq_sweep_reduce(m, dgot.data(), cands, nc, o, keep, f, seq.data(), &pg);
            ASSERT_EQ(ng, nw) << "seed " << seed << " depth " << depth << " keep " << keep;
            EXPECT_EQ(unpack(dgot.data(), ng), unpack(dwant.data(), nw))
                << "seed " << seed << " depth " << depth << " keep " << keep << " first "
                << byfirst << " smin " << smin;
            EXPECT_LE(pg - got.data(), static_cast<std::ptrdiff_t>(room));
          }
    }
  }
}

// The pair lists of a first item against trn_seqisect of its events followed by each item's
// train, on random trains (some on a coarse grid: equal times in one train and across trains,
// which are not ordered), with the marks naming each pair's first event. Catches an equal time
// taken as later, an item's later event taken for its earliest, a pair past the width, and
// lists or marks shifted between items.
TEST(SeqMine, PairListsMatchIntersection) {
  for (uint32_t seed = 0; seed < 30; ++seed) {
    TrainGen gen;
    gen.trains = 5;
    gen.maxev = 25;
    gen.span = 15.0;
    gen.grid = seed % 2 ? 0.1 : 0.0;
    gen.groups = 2;
    gen.occ = 5;
    SeqTrains tr = random_trains(seed, gen);
    SeqRun run;
    run.width = 0.4 + 0.2 * (seed % 3);
    Bounded bd(tr, run);
    ASSERT_TRUE(bd.ok);
    Miner *m = bd.sm.m;
    FilterLevel *root = bd.root;
    const int nc = bd.nc;
    const std::vector<double> univ = {-INFINITY, INFINITY, INFINITY, INFINITY};
    const size_t room = 2 * (static_cast<size_t>(m->maxlen) + 1);
    for (int i = 0; i < nc; ++i) {
      const Train *a = root->cands[i];
      fbd_first(m->fbd, a, root->cands, nc, run.width);
      fbd_pairs(m->fbd, run.width);
      ASSERT_TRUE(m->fbd->paired);
      std::vector<double> starts(room);
      trn_seqisect(starts.data(), univ.data(), a, run.width);
      for (int x = 0; x < nc; ++x) {
        std::vector<double> want(room), got(room);
        int nw = trn_seqisect(want.data(), starts.data(), root->cands[x], run.width);
        int ng = fbd_take_pairs(m->fbd, root->cands[x]->item, got.data());
        ASSERT_EQ(ng, nw) << "seed " << seed << " first " << i << " then " << x;
        EXPECT_EQ(got, want) << "seed " << seed << " first " << i << " then " << x;
        ASSERT_EQ(m->fbd->nmarks, ng);
        for (int r = 0; r < ng; ++r) EXPECT_EQ(a->times[m->fbd->marks[r]], got[2 * r]);
      }
    }
  }
}

// The candidates below a first item that pass its bounds, found over the item map, against the
// pass over all candidates, for every first item in turn and every candidate being extended:
// with that candidate's entry null (permutations, the first item not a candidate) and without
// (sequences, the first item a candidate). Catches a map that misses the entry null at its
// first use, a map left over from the previous first item, and the first item's own train not
// passing.
TEST(SeqMine, PassBelowMatchesPassOverAll) {
  for (uint32_t seed = 0; seed < 20; ++seed) {
    TrainGen gen;
    gen.trains = 7;
    gen.maxev = 20;
    gen.span = 10.0;
    gen.groups = 2;
    gen.occ = 5;
    SeqTrains tr = random_trains(seed, gen);
    SeqRun run;
    run.width = 0.5;
    run.smin = 1 + static_cast<int>(seed % 3);
    Bounded bd(tr, run);
    ASSERT_TRUE(bd.ok);
    Miner *m = bd.sm.m;
    FilterLevel *root = bd.root;
    const int nc = bd.nc;
    FirstBounds *b = m->fbd;
    for (bool perm : {true, false})
      for (int i = 0; i < nc; ++i) {
        Train *a = root->cands[i];
        std::vector<Train *> below;
        for (int x = 0; x < nc; ++x)
          if (!perm || x != i) below.push_back(root->cands[x]);
        fbd_first(b, a, root->cands, nc, run.width);
        fbd_pairs(b, run.width);
        const int n = static_cast<int>(below.size());
        for (int k = 0; k < n; ++k) {
          Train *c = below[static_cast<size_t>(k)];
          std::vector<double> occ(2 * (static_cast<size_t>(m->maxlen) + 1));
          fbd_take_pairs(b, c->item, occ.data());
          fbd_mask_marks(b);
          if (perm) below[static_cast<size_t>(k)] = nullptr;
          int nw = fbd_pass(b, below.data(), n, m->smin);
          std::vector<Train *> want(b->pass, b->pass + nw);
          int ng = fbd_pass_below(b, below.data(), n, m->smin, c);
          EXPECT_EQ(std::vector<Train *>(b->pass, b->pass + ng), want)
              << "seed " << seed << " perm " << perm << " first " << i << " cand " << k;
          below[static_cast<size_t>(k)] = c;
        }
      }
  }
}

}  // namespace
