// Repository search for ordered patterns: its three repositories against the brute-force
// reference and each other, the mode normalisation, the reporter mode for permutations, and its
// behaviour under exhausted memory and abort.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "data/seqred.h"
#include "engine/seqmine.h"
#include "filters/cm4seqs.h"
#include "tests/support/seqref.h"
#include "tests/support/trains.h"
#include "util/mem.h"

namespace {

const int NOLIM = 2147483647;

// Repository choices: the miner mode given and the bit it must be normalised to for a closed or
// maximal target.
struct Repo {
  int mode, bit;
} const repos[] = {{0, 0x100}, {0x100, 0x100}, {0x200, 0x200}, {0x300, 0x200},
                   {0x400, 0x400}, {0x600, 0x400}, {0x720, 0x400}};

// On many random data sets every repository reports exactly the reference's patterns and
// supports for all/closed/maximal targets, both kinds, several size ranges (patterns of size
// zmax + 1 must still dominate), with and without a border and for both width signs. Catches a
// repository that keeps a dominated pattern or drops a closed one, a projected prefix out of
// step with the search, reductions that change supports, and item numbers not mapped back.
TEST(SeqRepo, MatchesReference) {
  std::mt19937 g(77);
  int runs = 0;
  for (int round = 0; round < 120; ++round) {
    int n = 2 + round % 4;
    double w = 0.5 + 0.25 * static_cast<double>(round % 5);
    SeqTrains tr = ref_random(g, n, 5.0 + round % 7, w, round % 2);
    int smin = 1 + round % 3;
    double width = (round % 7 == 3) ? -w : w;
    for (int kind : {0x100, 0x200}) {
      SeqResult all = ref_frequent(tr, kind == 0x100, width, smin, 64);
      for (int targ : {0, 1, 2})
        for (auto [lo, hi] : {std::pair{1, NOLIM}, {2, 2}, {1, 3}})
          for (bool border : {false, true}) {
            SeqRun run;
            run.target = kind | targ;
            run.algo = 2;
            run.width = width;
            run.smin = smin;
            run.zmin = lo;
            run.zmax = hi;
            // The border covers every size: the sorted filter reports through isr_iset, which
            // rejects sizes beyond the border, unlike the reporter's own per-set step.
            if (border)
              for (int z = 0; z <= 10; ++z) run.border.push_back(z < 2 ? 0 : smin + z % 2);
            SeqResult want = ref_select(all, targ, lo, hi, run.border);
            for (const Repo &rp : repos) {
              run.mode = rp.mode;
              SeqOut o = seq_mine(tr, run);
              ++runs;
              ASSERT_EQ(o.rc, 0);
              ASSERT_EQ(o.map(), want) << "round " << round << " kind " << kind << " targ "
                                       << targ << " z " << lo << ".." << hi << " mode "
                                       << rp.mode;
              ASSERT_EQ(o.map().size(), o.pats.size()) << "a pattern was reported twice";
            }
          }
    }
  }
  EXPECT_GT(runs, 10000);
}

// Times sampled at 30 kHz with the items of a group placed exactly one width apart where the
// rounding of t + w and t - w bites (the rare samples found by the same comparison): the ordered
// searches' occurrence lists compare differences with the width, as their support does, so the
// basic, filter and repository searches must all match the reference there. Catches an
// occurrence list or reduction that decides window membership by another rule than support.
TEST(SeqRepo, QuantizedTimesAtExactWidthsMatchReference) {
  std::mt19937 g(30000);
  auto pick = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(g); };
  int runs = 0, nonempty = 0;
  for (double width : {0.0015, 0.003}) {
    int k = static_cast<int>(std::lround(width * 30000));
    std::vector<int> edges;
    for (int s0 = 0; s0 < 300000; ++s0) {
      double a = s0 / 30000.0, b = (s0 + k) / 30000.0;
      if (b - a <= width && (a < b - width || b > a + width)) edges.push_back(s0);
    }
    ASSERT_FALSE(edges.empty());
    for (int round = 0; round < 40; ++round) {
      int n = pick(2, 4);
      std::vector<std::vector<int>> samples(static_cast<size_t>(n));
      for (auto &t : samples)
        for (int e = pick(0, 2); e > 0; --e) t.push_back(pick(0, 3000));
      for (int c = pick(2, 4); c > 0; --c) {
        int s0 = pick(0, 1) ? edges[static_cast<size_t>(pick(0, static_cast<int>(edges.size()) - 1))]
                            : pick(0, 300000);
        for (int i = 0; i < n; ++i)
          if (pick(0, 3)) samples[static_cast<size_t>(i)].push_back(s0 + k * pick(0, 1));
      }
      SeqTrains tr(static_cast<size_t>(n));
      for (int i = 0; i < n; ++i) {
        for (int s0 : samples[static_cast<size_t>(i)]) tr[static_cast<size_t>(i)].push_back(s0 / 30000.0);
        std::sort(tr[static_cast<size_t>(i)].begin(), tr[static_cast<size_t>(i)].end());
      }
      int smin = pick(1, 2);
      for (int kind : {0x100, 0x200}) {
        SeqResult all = ref_frequent(tr, kind == 0x100, width, smin, 64);
        for (int targ : {0, 1, 2}) {
          SeqResult want = ref_select(all, targ, 1, NOLIM, {});
          nonempty += !want.empty();
          for (int algo : {0, 1, 2}) {
            SeqRun run;
            run.target = kind | targ;
            run.algo = algo;
            run.width = width;
            run.smin = smin;
            SeqOut o = seq_mine(tr, run);
            ++runs;
            ASSERT_EQ(o.rc, 0);
            ASSERT_EQ(o.map(), want) << "width " << width << " round " << round << " kind "
                                     << kind << " targ " << targ << " algo " << algo;
          }
        }
      }
    }
  }
  EXPECT_GT(nonempty, 100);
  EXPECT_GT(runs, 0);
}

// On larger data than the reference can handle (deeper patterns, longer reductions), the basic
// search, the filter search and the repository search with each repository report the same
// patterns with the same supports. Catches faults that only show on long trains and deep
// levels, e.g. a level block sized too small or a reduction that loses events deep down.
TEST(SeqRepo, VariantsAgreeOnLargerData) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    TrainGen gen;
    gen.trains = 8;
    gen.maxev = 40;
    gen.span = 40;
    gen.grid = 0.1;
    gen.groups = 2;
    gen.groupsize = 4;
    gen.occ = 6;
    gen.jitter = 1.0;
    SeqTrains tr = random_trains(seed, gen);
    for (int kind : {0x100, 0x200})
      for (int targ : {0, 1, 2}) {
        SeqRun run;
        run.target = kind | targ;
        run.width = 1.0;
        run.smin = 3;
        run.zmax = kind == 0x200 ? 5 : NOLIM;
        run.algo = 0;
        SeqOut basic = seq_mine(tr, run);
        ASSERT_EQ(basic.rc, 0);
        EXPECT_GT(basic.pats.size(), 10u);
        run.algo = 1;
        EXPECT_EQ(seq_mine(tr, run).pats, basic.pats) << "seed " << seed;
        run.algo = 2;
        for (int mode : {0x100, 0x200, 0x400}) {
          run.mode = mode;
          EXPECT_EQ(seq_mine(tr, run).map(), basic.map())
              << "seed " << seed << " kind " << kind << " targ " << targ << " mode " << mode;
        }
      }
  }
}

// Catches a wrong normalisation of the repository bits (which one wins, what happens to the
// other bits, and that the all-patterns target gets none).
TEST(SeqRepo, ModeNormalisation) {
  SeqTrains tr = {{1.0, 3.0}, {1.5, 3.5}};
  for (int targ : {0, 1, 2})
    for (const Repo &rp : repos) {
      SeqRun run;
      run.target = 0x200 | targ;
      run.algo = 2;
      run.mode = rp.mode;
      SeqMiner sm(tr, run);
      ASSERT_TRUE(sm.ok);
      ASSERT_EQ(sm.mine().rc, 0);
      int want = (rp.mode & ~0x700) | (targ ? rp.bit : 0);
      EXPECT_EQ(sm.m->mode, want) << "targ " << targ << " mode " << rp.mode;
      EXPECT_EQ(sm.m->cmx, nullptr);
      EXPECT_EQ(sm.m->cmf, nullptr);
      EXPECT_EQ(sm.m->repfn, nullptr);
      EXPECT_EQ(sm.m->last, nullptr);
    }
}

// Two permutations over the same item set, (A, B) and (B, A), both closed with support 1. A
// reporter that filtered patterns as sets would refuse the second, since its item set was
// reported before with the same support. Catches the reporter being given its own filter for
// the permutation repository search.
TEST(SeqRepo, PermutationsOverTheSameItemSet) {
  SeqTrains tr = {{1.0, 4.0}, {2.0, 3.0}};
  SeqResult want = {{{0}, 2}, {{1}, 2}, {{0, 1}, 1}, {{1, 0}, 1}};
  ASSERT_EQ(ref_mine(tr, true, 1, 1.0, 1, 1, NOLIM), want);
  for (int targ : {1, 2})
    for (const Repo &rp : repos) {
      SeqRun run;
      run.target = 0x100 | targ;
      run.algo = 2;
      run.mode = rp.mode;
      SeqMiner sm(tr, run);
      ASSERT_TRUE(sm.ok);
      // The repository decides; a reporter filter would only add a set-based second opinion.
      EXPECT_EQ(sm.isr->filter, nullptr);
      const SeqOut &o = sm.mine();
      ASSERT_EQ(o.rc, 0);
      EXPECT_EQ(o.map(), ref_mine(tr, true, targ, 1.0, 1, 1, NOLIM)) << "mode " << rp.mode;
    }
}

// Trains shortened after loading: maxcnt still reaches smin, but no train does. The final report
// then runs on an empty repository and reports nothing. Catches a final report that reports the
// empty pattern or fails on an empty repository.
TEST(SeqRepo, NoCandidateLeft) {
  SeqTrains tr = {{1.0, 2.0, 3.0}, {1.5, 2.5}};
  for (int kind : {0x100, 0x200})
    for (int targ : {0, 1, 2})
      for (const Repo &rp : repos) {
        SeqRun run;
        run.target = kind | targ;
        run.algo = 2;
        run.mode = rp.mode;
        run.smin = 2;
        SeqMiner sm(tr, run);
        ASSERT_TRUE(sm.ok);
        tns_filter(sm.m->trains, 0.0, 1.2);
        ASSERT_GE(sm.m->trains->maxcnt, 2);
        EXPECT_EQ(sm.mine().rc, 0);
        EXPECT_TRUE(sm.out.pats.empty());
      }
}

// Mining twice with one miner gives the same patterns both times and an empty stack after each
// run. Catches the sorted filter's final pass leaving its last pattern on the reporter's stack,
// under which the next run would push its patterns.
TEST(SeqRepo, RepeatedRunsOnOneMiner) {
  SeqTrains tr = {{1.0, 3.0, 5.0}, {1.5, 3.5, 5.2}, {1.2, 5.5}};
  for (int kind : {0x100, 0x200})
    for (int targ : {1, 2})
      for (const Repo &rp : repos) {
        SeqRun run;
        run.target = kind | targ;
        run.algo = 2;
        run.mode = rp.mode;
        SeqMiner sm(tr, run);
        ASSERT_TRUE(sm.ok);
        SeqOut first = sm.mine();
        EXPECT_EQ(first.depth, 0);
        SeqOut second = sm.mine();
        EXPECT_EQ(second.depth, 0);
        EXPECT_EQ(second.rc, 0);
        EXPECT_EQ(second.pats, first.pats) << "mode " << rp.mode;
        EXPECT_EQ(first.map(), ref_mine(tr, kind == 0x100, targ, 1.0, 1, 1, NOLIM));
      }
}

// Allocation-failure sweep over whole repository runs of every repository, kind and target:
// each hit run returns -1, leaks nothing (repository, levels, position map) and leaves the
// reporter's stack empty; the same miner then mines the full result. Catches a repository not
// deleted on a failure path and state (mode, candidates, positions) left dirty.
TEST(SeqRepo, AllocationFailureSweep) {
  SeqTrains tr = seq_fault_data();
  for (int kind : {0x100, 0x200})
    for (int targ : {0, 1, 2})
      for (int mode : {0x100, 0x200, 0x400}) {
        SeqRun run;
        run.target = kind | targ;
        run.algo = 2;
        run.mode = mode;
        run.smin = 2;
        SeqResult want = ref_mine(tr, kind == 0x100, targ, run.width, run.smin, 1, NOLIM);
        SCOPED_TRACE(testing::Message() << "kind " << kind << " targ " << targ << " mode " << mode);
        EXPECT_GT(seq_alloc_sweep(tr, run, want), targ ? 3 : 1) << "the run should allocate";
      }
}

// Abort raised by the report callback, during the recursion (all patterns) or during the final
// report of a repository: the run returns -1, leaves the stack empty, leaks nothing, and what
// was reported is the start of the full run's reports. Catches an abort that goes unnoticed.
TEST(SeqRepo, AbortFromCallback) {
  SeqTrains tr = seq_fault_data();
  for (int kind : {0x100, 0x200})
    for (int targ : {0, 1, 2})
      for (int mode : {0x100, 0x200, 0x400})
        for (int k : {0, 2}) {
          SeqRun run;
          run.target = kind | targ;
          run.algo = 2;
          run.mode = mode;
          SeqOut full = seq_mine(tr, run);
          run.abort_after = k;
          long base = mem_live();
          SeqOut o = seq_mine(tr, run);
          bool raised = sig_aborted() != 0;
          sig_abort(0);
          EXPECT_EQ(mem_live(), base);
          if (!raised) continue;
          EXPECT_EQ(o.rc, -1) << "kind " << kind << " targ " << targ << " mode " << mode;
          EXPECT_EQ(o.depth, 0);
          ASSERT_LE(o.pats.size(), full.pats.size());
          EXPECT_TRUE(std::equal(o.pats.begin(), o.pats.end(), full.pats.begin()));
        }
}

// Hands patterns to the projected repository like report2cmx and raises the abort flag at the
// chosen call.
int abort_at = -1, calls = 0;
int repfn_abort(Miner *m, int max) {
  if (calls++ == abort_at) sig_abort(1);
  return report2cmx(m, max);
}

// One recursion of the repository search with the projected trees, stopped by an abort at
// every possible point or by every possible allocation failure: afterwards the repository's
// prefix and the reporter's stack are empty, the position map is all -1 and the candidate list
// has no null entry. Catches a level that unwinds without popping its prefix item or restoring
// what it changed.
TEST(SeqRepo, UnwindLeavesPrefixEmpty) {
  SeqTrains tr = seq_fault_data();
  for (int kind : {0x100, 0x200})
    for (int targ : {1, 2})
      for (bool byfail : {false, true})
      for (int stop = 0;; ++stop) {
        SeqRun run;
        run.target = kind | targ;
        run.algo = 2;
        SeqMiner sm(tr, run);
        ASSERT_TRUE(sm.ok);
        Miner *m = sm.m;
        int nslots = m->trains->cnt;
        int len = seq_runlen(m);
        ASSERT_GT(len, 0);
        std::vector<int> last(static_cast<size_t>(nslots), -1);
        if (kind == 0x200) m->last = last.data();
        m->mode = 0x100;
        m->cmx = cmx_create(nslots, len, targ | (kind == 0x100 ? CMS_PERM : CMS_SEQ), -1);
        ASSERT_NE(m->cmx, nullptr);
        m->repfn = repfn_abort;
        FilterLevel *root = seq_root(m, nslots, len);
        ASSERT_NE(root, nullptr);
        int nc = seq_cands(m, root->cands);
        std::vector<Train *> cands(root->cands, root->cands + nc);
        calls = 0;
        abort_at = byfail ? -1 : stop;
        if (byfail) mem_fail(stop + 1);
        int r = kind == 0x100 ? rec_pmtrepo(m, root, 0, nc) : rec_seqrepo(m, root, 0, nc);
        bool hit = byfail ? mem_injected() : sig_aborted() != 0;
        mem_fail(0);
        sig_abort(0);
        EXPECT_EQ(m->cmx->ntrees, 1);
        EXPECT_EQ(sm.isr->count, 0);
        EXPECT_EQ(last, std::vector<int>(static_cast<size_t>(nslots), -1));
        EXPECT_EQ(std::vector<Train *>(root->cands, root->cands + nc), cands);
        if (hit && byfail) {
          EXPECT_LT(r, 0) << "stop " << stop;
        }
        mem_free(root);
        cmx_delete(m->cmx);
        m->cmx = nullptr;
        m->repfn = nullptr;
        m->last = nullptr;
        m->clo = nullptr;
        m->work = nullptr;
        if (!hit) break;  // every hand-over or allocation was tried
      }
}

}  // namespace
