// Tests of the set searches: every variant against the brute-force reference on random data,
// the perfect-extension enumeration, abort handling and exhausted memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "tests/support/alloc.h"
#include "tests/support/setref.h"
#include "util/mem.h"
#include "util/sigint.h"

static std::string show(const Result &r) {
  std::ostringstream os;
  for (auto &[p, s] : r) {
    os << "{";
    for (size_t i = 0; i < p.size(); ++i) os << (i ? " " : "") << p[i];
    os << "}:" << s << " ";
  }
  return os.str();
}

// The variant's run on d for q reports want, each pattern once.
static void expect_variant_matches(const Data &d, const Query &q, const Variant &v,
                                   const Result &want) {
  MineRun run = mine(d, q, v.algo, v.mode);
  int dups = 0;
  Result got = as_result(run, &dups);
  ASSERT_EQ(run.rc, 0);
  EXPECT_EQ(dups, 0);
  EXPECT_EQ(show(got), show(want));
}

static std::string show(const Data &d) {
  std::ostringstream os;
  os.precision(17);
  for (size_t i = 0; i < d.size(); ++i) {
    os << i << ":";
    for (double t : d[i]) os << " " << t;
    os << "\n";
  }
  return os.str();
}

// Minimum supports above those the bound indexes serve (up to 8): five trains with 14 joint
// occurrences, each train missing one of its own, and noise, so that a set of k trains has
// support 14 - k; smin 9 to 12, every variant against the reference. Catches a fault in
// the bounds' plain bitset counts, which smaller minimum supports never reach.
TEST(SetSearch, LargeMinimumSupportsMatchReference) {
  std::mt19937 rng(91);
  std::uniform_real_distribution<double> jitter(0.0, 0.3), anywhere(0.0, 150.0);
  Data d(5);
  for (int k = 0; k < 14; ++k)
    for (size_t i = 0; i < d.size(); ++i)
      if (k != static_cast<int>(i)) d[i].push_back(10.0 * k + jitter(rng));  // i misses one
  for (auto &t : d) {
    for (int e = 0; e < 12; ++e) t.push_back(anywhere(rng));
    std::sort(t.begin(), t.end());
  }
  for (int smin = 9; smin <= 12; ++smin)
    for (int target : {VDL_ALL, VDL_CLOSED, VDL_MAXIMAL}) {
      Query q;
      q.target = target;
      q.width = 0.5;
      q.smin = smin;
      Result want = ref_mine(d, q);
      EXPECT_FALSE(want.empty());
      for (const Variant &v : set_variants()) {
        SCOPED_TRACE(testing::Message() << v.name << " target " << target << " smin " << smin);
        expect_variant_matches(d, q, v, want);
      }
    }
}

// Every search variant (basic, filter, repository with the reporter's filter or the sorted
// filter; perfect-extension pruning and candidate re-sorting on and off) must deliver exactly
// the reference's patterns and supports, each once, for every target, size range and border.
// Catches wrong supports after window reduction, missed or extra closed/maximal patterns,
// perfect extensions lost or wrongly assumed perfect, item renumbering leaking into the names,
// and duplicate reports.
TEST(SetSearch, AllVariantsMatchReference) {
  std::mt19937 rng(20261220);
  struct Range {
    int zmin, zmax;
  };
  const Range ranges[] = {{1, INT_MAX}, {1, 1}, {2, 3}, {3, INT_MAX}};
  int checked = 0, nonempty = 0;
  for (int round = 0; round < 160; ++round) {
    int n = std::uniform_int_distribution<int>(2, 8)(rng);
    double width = (round % 5 == 0) ? 0.0 : (round % 2 ? 0.5 : 1.0);
    double grid = (round % 3 == 0) ? 0.25 : 0.0;
    Data d = random_data(rng, n, 6, width, grid);
    for (int target : {VDL_ALL, VDL_CLOSED, VDL_MAXIMAL}) {
      for (const Range &rg : ranges) {
        Query q;
        q.target = target;
        q.zmin = rg.zmin;
        q.zmax = rg.zmax;
        q.width = width;
        q.smin = std::uniform_int_distribution<int>(1, 3)(rng);
        if (round % 4 == 1) {  // a border, sometimes shorter than the largest pattern size
          int len = std::uniform_int_distribution<int>(2, n + 1)(rng);
          for (int z = 0; z < len; ++z)
            q.border.push_back(std::uniform_int_distribution<int>(0, 4)(rng));
        }
        Result want = ref_mine(d, q);
        nonempty += !want.empty();
        for (const Variant &v : set_variants()) {
          SCOPED_TRACE(testing::Message()
                       << v.name << " target " << target << " z " << q.zmin << ".." << q.zmax
                       << " smin " << q.smin << " width " << width << " border "
                       << ::testing::PrintToString(q.border) << "\n" << show(d));
          expect_variant_matches(d, q, v, want);
          if (HasFatalFailure() || HasNonfatalFailure()) return;
          ++checked;
        }
      }
    }
  }
  EXPECT_GT(nonempty, 1000) << "the data must produce patterns";
  EXPECT_GT(checked, 0);
}

// Times sampled at 30 kHz, with group members placed exactly one width apart (or at the same
// sample) where possible: adding or subtracting the width to build windows rounds either way
// there, while support compares differences. Every variant must still match the reference;
// catches reduced trains that lose an event at exactly one width and report a lower support or
// drop the pattern.
TEST(SetSearch, QuantizedTimesAtExactWidthsMatchReference) {
  std::mt19937 rng(30000);
  auto pick = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
  int nonempty = 0;
  for (double width : {0.0015, 0.003}) {
    int k = static_cast<int>(std::lround(width * 30000));
    // Samples s where s and s + k are synchronous by difference but s lies below
    // (s + k) / 30000 - width as computed: the rare spots (a few in 10^5) where the rounding
    // bites; half of the group occurrences start at one of them.
    std::vector<int> edges;
    for (int s0 = 0; s0 < 300000; ++s0) {
      double a = s0 / 30000.0, b = (s0 + k) / 30000.0;
      if (std::fabs(b - a) <= width && (a < b - width || b > a + width)) edges.push_back(s0);
    }
    ASSERT_FALSE(edges.empty());
    for (int round = 0; round < 60; ++round) {
      int n = pick(2, 6);
      std::vector<std::vector<int>> samples(static_cast<size_t>(n));
      for (auto &t : samples)
        for (int e = pick(0, 3); e > 0; --e) t.push_back(pick(0, 3000));
      for (int g = pick(1, 3); g > 0; --g) {
        std::vector<int> items(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) items[static_cast<size_t>(i)] = i;
        std::shuffle(items.begin(), items.end(), rng);
        items.resize(static_cast<size_t>(std::min(n, pick(2, 4))));
        for (int r = pick(2, 4); r > 0; --r) {
          int s0 = pick(0, 1) ? edges[static_cast<size_t>(pick(0, static_cast<int>(edges.size()) - 1))]
                              : pick(0, 300000);
          for (int i : items) samples[static_cast<size_t>(i)].push_back(s0 + k * pick(0, 1));
        }
      }
      Data d(static_cast<size_t>(n));
      for (int i = 0; i < n; ++i)
        for (int s : samples[static_cast<size_t>(i)]) d[static_cast<size_t>(i)].push_back(s / 30000.0);
      for (int target : {VDL_ALL, VDL_CLOSED, VDL_MAXIMAL}) {
        Query q;
        q.target = target;
        q.width = width;
        q.smin = pick(1, 3);
        Result want = ref_mine(d, q);
        nonempty += !want.empty();
        for (const Variant &v : set_variants()) {
          MineRun run = mine(d, q, v.algo, v.mode);
          int dups = 0;
          Result got = as_result(run, &dups);
          ASSERT_EQ(run.rc, 0) << v.name;
          EXPECT_EQ(dups, 0) << v.name;
          ASSERT_EQ(show(got), show(want)) << v.name << " target " << target << " smin "
                                           << q.smin << " width " << width << "\n" << show(d);
        }
      }
    }
  }
  EXPECT_GT(nonempty, 100) << "the data must produce patterns";
}

// A perfect extension inherited from an ancestor need not stay perfect below it: here B is
// perfect for {A} (support 2) but under {A, C} it fits no window, so the pattern {A, C} must be
// reported on its own and {A, B, C} not at all. Catches a pexcube that trusts inherited
// candidates.
TEST(SetSearch, InheritedPerfectExtensionThatIsNotPerfectBelow) {
  Data d = {{0.0, 10.0}, {1.0, 11.0}, {-1.0}};  // A, B, C; width 1
  for (int target : {VDL_ALL, VDL_CLOSED, VDL_MAXIMAL}) {
    Query q;
    q.target = target;
    q.width = 1.0;
    q.smin = 1;
    Result want = ref_mine(d, q);
    ASSERT_EQ(want.count({0, 2}), 1u) << "the fixture must hold {A, C}";
    for (const Variant &v : set_variants()) {
      MineRun run = mine(d, q, v.algo, v.mode);
      int dups = 0;
      EXPECT_EQ(run.rc, 0);
      EXPECT_EQ(show(as_result(run, &dups)), show(want)) << v.name << " target " << target;
    }
  }
}

// Worst case for the level blocks: 16 identical trains and 8 more that hold every second of
// their events. Each level then sets aside nearly all its candidates as perfect extensions (or,
// without pruning, recurses 16 levels deep), so the pattern arrays, test lists and packed-train
// room of the blocks are filled to their stated capacities. Catches blocks sized for the
// average case (overflows show under the sanitizers) and perfect extensions lost at depth.
TEST(SetSearch, ManyPerfectExtensionsFillTheLevelBlocks) {
  Data d(24);
  for (int i = 0; i < 24; ++i)
    for (int t = 0; t < 10; ++t)
      if (i < 16 || t % 2 == 0) d[static_cast<size_t>(i)].push_back(10.0 * t);
  Pattern group, all;
  for (int i = 0; i < 24; ++i) (i < 16 ? group : all).push_back(i);
  all.insert(all.begin(), group.begin(), group.end());
  struct Case {
    int target, smin;
    Result want;
  };
  const Case cases[] = {
      {VDL_CLOSED, 1, {{group, 10}, {all, 5}}},
      {VDL_MAXIMAL, 1, {{all, 5}}},
      {VDL_CLOSED, 6, {{group, 10}}},
      {VDL_MAXIMAL, 6, {{group, 10}}},
  };
  for (const Case &c : cases) {
    Query q;
    q.target = c.target;
    q.smin = c.smin;
    q.width = 0.5;
    for (const Variant &v : set_variants()) {
      if (!(v.mode & VDL_PERFECT) && c.smin == 1) continue;  // 2^24 nodes without pruning
      MineRun run = mine(d, q, v.algo, v.mode);
      int dups = 0;
      EXPECT_EQ(run.rc, 0) << v.name;
      EXPECT_EQ(show(as_result(run, &dups)), show(c.want))
          << v.name << " target " << c.target << " smin " << c.smin;
    }
  }
}

// Hook that raises the abort flag at the first report.
static bool abort_now(MineRun &) {
  sig_abort(1);
  return true;
}

class SetSearchVariant : public ::testing::TestWithParam<Variant> {};

// An abort raised while the search runs (from the report callback) makes the search return -1,
// leaves the reporter's stack empty and releases all working memory. A flag raised before the
// run stops it at once with nothing reported. Catches searches that ignore the flag, return
// success after an abort, or leave items pushed / blocks allocated on the way out.
TEST_P(SetSearchVariant, AbortUnwindsCleanly) {
  const Variant &v = GetParam();
  std::mt19937 rng(7);
  Data d = random_data(rng, 6, 4, 1.0, 0.0);
  for (int target : {VDL_ALL, VDL_CLOSED, VDL_MAXIMAL}) {
    Query q;
    q.target = target;
    q.smin = 2;
    ASSERT_FALSE(ref_mine(d, q).empty());
    long live = mem_live();
    MineRun run = mine(d, q, v.algo, v.mode, abort_now);
    EXPECT_NE(sig_aborted(), 0);
    sig_abort(0);
    EXPECT_EQ(run.rc, -1) << v.name << " target " << target;
    EXPECT_FALSE(run.reports.empty());
    EXPECT_EQ(run.stackdepth, 0) << v.name;
    EXPECT_EQ(mem_live(), live);

    sig_abort(1);
    run = mine(d, q, v.algo, v.mode);
    sig_abort(0);
    EXPECT_EQ(run.rc, -1);
    EXPECT_TRUE(run.reports.empty());
    EXPECT_EQ(mem_live(), live);
  }
}

// A whole mining call with the 1st, 2nd, 3rd, ... allocation failing: a failed call reports
// -1 (or fails its setup), leaks nothing, and a fresh call afterwards delivers the reference
// result. Catches unreleased level blocks, lost sorted filters, failures reported as success
// and state that survives a failed run.
TEST_P(SetSearchVariant, AllocationFailureSweep) {
  const Variant &v = GetParam();
  std::mt19937 rng(11);
  Data d = random_data(rng, 5, 3, 1.0, 0.0);
  for (int target : {VDL_ALL, VDL_CLOSED, VDL_MAXIMAL}) {
    Query q;
    q.target = target;
    q.smin = 2;
    Result want = ref_mine(d, q);
    ASSERT_FALSE(want.empty());
    long runs = alloc_sweep([&] {
      MineRun run = mine(d, q, v.algo, v.mode);
      int dups = 0;
      if (mem_injected()) {
        EXPECT_NE(run.rc, 0) << v.name << ": failure reported as success";
        MineRun again = mine(d, q, v.algo, v.mode);
        EXPECT_EQ(again.rc, 0);
        EXPECT_EQ(show(as_result(again, &dups)), show(want));
      } else {
        EXPECT_EQ(run.rc, 0);
        EXPECT_EQ(show(as_result(run, &dups)), show(want));
      }
    });
    EXPECT_GT(runs, 3);
  }
}

INSTANTIATE_TEST_SUITE_P(Variants, SetSearchVariant, ::testing::ValuesIn(set_variants()),
                         [](const auto &info) {
                           std::string s = info.param.name;
                           for (char &c : s)
                             if (c == '+') c = '_';
                           return s;
                         });
