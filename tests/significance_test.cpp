// Tests of the significance module: hand-worked tables for the p-values, the corrections, the
// number of surrogates needed and the reduction rules; occurrences against the engine's support
// counts on random data; the setting warnings.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <cmath>
#include <map>
#include <random>
#include <vector>

#include "engine/seqmine.h"
#include "engine/significance.h"
#include "engine/support.h"
#include "tests/support/alloc.h"
#include "tests/support/trains.h"

using namespace vandrel;

namespace {

// A plain per-size histogram of the surrogates' largest supports: hist[z][m] surrogates had m as
// the largest support of a size-z pattern (0: none).
struct Hist {
  int64_t n = 0;
  std::map<int, std::vector<int64_t>> hist;
  static int64_t exceed(const void *data, int z, int c) {
    const Hist &h = *static_cast<const Hist *>(data);
    auto it = h.hist.find(z);
    if (it == h.hist.end()) return 0;
    int64_t e = 0;
    for (size_t m = static_cast<size_t>(c); m < it->second.size(); ++m) e += it->second[m];
    return e;
  }
  // Adds one surrogate per entry of maxima (its largest support at size z).
  void add(int z, std::initializer_list<int> maxima) {
    auto &row = hist[z];
    for (int m : maxima) {
      if (row.size() <= static_cast<size_t>(m)) row.resize(static_cast<size_t>(m) + 1);
      ++row[static_cast<size_t>(m)];
    }
  }
  ChanceSide side(int min_support, int zlo, int zhi) const {
    return {n, min_support, zlo, zhi, &Hist::exceed, this};
  }
};

// p(z, c) = (1 + exceed) / (1 + n) on a hand-filled histogram of 9 surrogates, and 1 where the
// surrogates cannot judge: a size not mined, a support below their minimum support. A p-value
// of 0, an off-by-one in exceed (support >= c, not > c) or a missed coverage bound shows here.
TEST(Significance, PValuesFromTheLargestSupports) {
  Hist h;
  h.n = 9;
  h.add(2, {0, 3, 3, 4, 5, 5, 5, 6, 9});
  h.add(3, {0, 0, 0, 0, 0, 0, 3, 3, 4});
  struct Case { int zhi, z, c; double p; } cases[] = {
      {0, 2, 5, 6 / 10.0},   // 5, 5, 5, 6, 9
      {0, 2, 9, 2 / 10.0},   // 9 only
      {0, 2, 10, 1 / 10.0},  // none: never 0
      {0, 2, 3, 9 / 10.0},
      {0, 3, 4, 2 / 10.0},
      {0, 7, 3, 1 / 10.0},   // mined (no size limit), no surrogate had one
      {5, 7, 3, 1.0},        // not mined
      {0, 1, 9, 1.0},        // below the smallest size mined
      {0, 2, 2, 1.0},        // below the minimum support: unknown
      {0, 2, 0, 1.0},
  };
  for (const Case &c : cases) {
    ChanceSide side = h.side(3, 2, c.zhi);
    EXPECT_DOUBLE_EQ(p_value(side, c.z, c.c), c.p) << "z " << c.z << " c " << c.c << " zhi " << c.zhi;
  }
}

// The three corrections on hand-worked p-values: levels and rejections per size, the count, a
// step-down that rejects more than Bonferroni, a step-up that rejects a size above its own
// threshold, ties ranked by index. A wrong rank, threshold or stopping rule changes a row.
TEST(Significance, CorrectionsOverSizes) {
  struct Case {
    Correction c;
    std::vector<double> p, level;
    std::vector<bool> rejected;
  } cases[] = {
      {Correction::bonferroni, {0.01, 0.04, 0.03, 0.005}, {0.0125, 0.0125, 0.0125, 0.0125},
       {true, false, false, true}},
      {Correction::holm, {0.01, 0.04, 0.03, 0.005}, {0.05 / 3, 0.025, 0.025, 0.0125},
       {true, false, false, true}},
      {Correction::bonferroni, {0.012, 0.02, 0.001}, {0.05 / 3, 0.05 / 3, 0.05 / 3},
       {true, false, true}},
      {Correction::holm, {0.012, 0.02, 0.001}, {0.025, 0.05, 0.05 / 3}, {true, true, true}},
      {Correction::holm, {0.5, 0.2}, {0.025, 0.025}, {false, false}},
      {Correction::holm, {0.01, 0.01}, {0.025, 0.05}, {true, true}},
      {Correction::benjamini_hochberg, {0.01, 0.04, 0.03, 0.005}, {0.05, 0.05, 0.05, 0.05},
       {true, true, true, true}},
      {Correction::benjamini_hochberg, {0.02, 0.9, 0.03}, {0.05 * 2 / 3, 0.05 * 2 / 3, 0.05 * 2 / 3},
       {true, false, true}},
      {Correction::benjamini_hochberg, {0.4, 0.3}, {0.025, 0.025}, {false, false}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << name_of(c.c) << " case with p[0] " << c.p[0]);
    int m = static_cast<int>(c.p.size());
    std::vector<double> level(c.p.size());
    bool rejected[8];
    int k = correct(c.p.data(), m, 0.05, c.c, level.data(), rejected);
    int want = 0;
    for (int i = 0; i < m; ++i) {
      EXPECT_NEAR(level[i], c.level[i], 1e-15) << i;
      EXPECT_EQ(rejected[i], c.rejected[i]) << i;
      want += c.rejected[i];
    }
    EXPECT_EQ(k, want);
  }
  EXPECT_EQ(correct(nullptr, 0, 0.05, Correction::holm, nullptr, nullptr), 0);
}

// The surrogates needed for m sizes at level alpha: hand values, and exactly the boundary at
// which the smallest p-value 1 / (1 + n) reaches alpha / m.
TEST(Significance, SurrogatesNeeded) {
  struct Case { int m; double alpha; int64_t n; } cases[] = {
      {1, 0.05, 19}, {10, 0.05, 199}, {3, 0.01, 299}, {7, 0.05, 139}, {1, 1.0, 0}, {4, 0.001, 3999},
  };
  for (const Case &c : cases) {
    int64_t n = surrogates_needed(c.m, c.alpha);
    EXPECT_EQ(n, c.n) << c.m << " sizes at " << c.alpha;
    EXPECT_LE(1.0 / (1.0 + n), c.alpha / c.m);
    if (n > 0) {
      EXPECT_GT(1.0 / n, c.alpha / c.m);
    }
  }
}

// Hand-made reduction cases on a step-shaped chance (p = 0.01 at or above a per-size support
// threshold, 1 below it; every level 0.05): a subpattern carried by its superpattern, a
// superpattern that one background event joined, a real pattern and a real extension of it,
// patterns that explain each other, unrelated patterns, ordered subsequences, the overlap
// allowance, patterns overlapping without nesting, and a size the surrogates did not mine.
TEST(Significance, ReductionRules) {
  struct Step {
    int zlo;
    static int64_t exceed(const void *data, int z, int c) {
      static const int thr[] = {0, 0, 6, 4, 3, 3, 3, 3};
      (void)data;
      return c >= thr[std::min(z, 7)] ? 0 : 99;
    }
  };
  using P = std::vector<int>;
  struct Pat { P items; int support; double p; };
  struct Case {
    const char *what;
    bool ordered;
    int overlap, zlo;
    std::vector<Pat> pats;
    std::vector<Verdict> verdict;
    std::vector<int> by;
  } cases[] = {
      {"subset carried by the assembly", false, 2, 2,
       {{{1, 2, 3}, 11, 0.01}, {{1, 2, 3, 4}, 10, 0.01}},
       {Verdict::explained_by_superpattern, Verdict::kept}, {1, -1}},
      {"assembly plus a background event", false, 2, 2,
       {{{1, 2, 3, 4}, 10, 0.01}, {{1, 2, 3, 4, 7}, 4, 0.01}},
       {Verdict::kept, Verdict::explained_by_subpattern}, {-1, 0}},
      {"a pattern and its real extension", false, 2, 2,
       {{{1, 2}, 30, 0.01}, {{1, 2, 3}, 8, 0.01}}, {Verdict::kept, Verdict::kept}, {-1, -1}},
      {"explain each other, equal p: the subpattern goes", false, 2, 2,
       {{{1, 2}, 9, 0.01}, {{1, 2, 3}, 7, 0.01}},
       {Verdict::explained_by_superpattern, Verdict::kept}, {1, -1}},
      {"explain each other, the superpattern weaker", false, 2, 2,
       {{{1, 2}, 9, 0.001}, {{1, 2, 3}, 7, 0.01}},
       {Verdict::kept, Verdict::explained_by_subpattern}, {-1, 0}},
      {"unrelated patterns", false, 2, 2,
       {{{1, 2, 3}, 11, 0.01}, {{4, 5, 6, 7}, 10, 0.01}, {{1, 4}, 20, 0.01}},
       {Verdict::kept, Verdict::kept, Verdict::kept}, {-1, -1, -1}},
      {"three levels: only the assembly stays, the closest explanation recorded", false, 2, 2,
       {{{2, 3}, 12, 0.01}, {{1, 2, 3, 4}, 10, 0.01}, {{1, 2, 3, 4, 9}, 3, 0.01}, {{1, 2, 3, 4, 8}, 3, 0.01}},
       {Verdict::explained_by_superpattern, Verdict::kept, Verdict::explained_by_subpattern,
        Verdict::explained_by_subpattern},
       {1, -1, 1, 1}},
      {"explained both ways: the superpattern is recorded", false, 2, 2,
       {{{1, 2}, 40, 0.01}, {{1, 2, 3}, 11, 0.01}, {{1, 2, 3, 4}, 10, 0.01}},
       {Verdict::kept, Verdict::explained_by_superpattern, Verdict::kept}, {-1, 2, -1}},
      {"a larger allowance keeps the subset", false, 3, 2,
       {{{1, 2, 3}, 11, 0.01}, {{1, 2, 3, 4}, 10, 0.01}}, {Verdict::kept, Verdict::kept}, {-1, -1}},
      {"ordered: a subsequence is carried, a reordering is not", true, 2, 2,
       {{{3, 2}, 11, 0.01}, {{3, 1, 2}, 10, 0.01}, {{2, 3}, 11, 0.01}},
       {Verdict::explained_by_superpattern, Verdict::kept, Verdict::kept}, {1, -1, -1}},
      {"a part of the assembly with a chance event of another train", false, 2, 2,
       {{{1, 2, 3, 4, 5}, 12, 0.01}, {{1, 2, 3, 9}, 3, 0.01}},
       {Verdict::kept, Verdict::explained_by_overlap}, {-1, 0}},
      {"two assemblies sharing two trains", false, 2, 2,
       {{{1, 2, 3, 4}, 12, 0.01}, {{3, 4, 5, 6}, 12, 0.01}}, {Verdict::kept, Verdict::kept}, {-1, -1}},
      {"overlapping patterns that explain each other: the weaker goes", false, 2, 2,
       {{{1, 2, 3}, 5, 0.01}, {{2, 3, 4}, 5, 0.001}},
       {Verdict::explained_by_overlap, Verdict::kept}, {1, -1}},
      {"ordered overlap by a common subsequence", true, 2, 2,
       {{{5, 1, 2, 3}, 12, 0.01}, {{1, 7, 3}, 3, 0.01}, {{3, 1, 8}, 3, 0.01}},
       {Verdict::kept, Verdict::explained_by_overlap, Verdict::kept}, {-1, 0, -1}},
      {"size 2 not mined: the superpattern cannot be explained", false, 2, 3,
       {{{1, 2, 3}, 11, 0.01}, {{1, 2, 3, 4}, 3, 0.01}},
       {Verdict::kept, Verdict::kept}, {-1, -1}},
  };
  double level[8] = {0, 0, 0.05, 0.05, 0.05, 0.05, 0.05, 0.05};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ChanceSide side = {99, 2, c.zlo, 0, &Step::exceed, nullptr};
    SizeLevels levels = {level, 8, 0.05 / 6};
    for (bool reversed : {false, true}) {
      std::vector<Pat> pats = c.pats;
      if (reversed) std::reverse(pats.begin(), pats.end());
      std::vector<Candidate> cand;
      for (const Pat &p : pats)
        cand.push_back({p.items.data(), static_cast<int>(p.items.size()), p.support, p.p,
                        Verdict::kept, 7});
      reduce(cand.data(), static_cast<int>(cand.size()), c.ordered, side, levels, c.overlap);
      size_t n = cand.size();
      for (size_t i = 0; i < n; ++i) {
        size_t orig = reversed ? n - 1 - i : i;
        EXPECT_EQ(cand[i].verdict, c.verdict[orig]) << "pattern " << orig << (reversed ? " (reversed)" : "");
        int by = cand[i].by < 0 ? -1 : static_cast<int>(reversed ? n - 1 - static_cast<size_t>(cand[i].by) : static_cast<size_t>(cand[i].by));
        EXPECT_EQ(by, c.by[orig]) << "pattern " << orig;
      }
    }
  }
}

// The occurrences of the pattern whose positions hold the trains data[pos[...]], as rows.
std::vector<std::vector<double>> occurrence_rows(const std::vector<Times> &data,
                                                 const std::vector<int> &pos, bool ordered,
                                                 double width) {
  std::vector<const double *> t;
  std::vector<int> len;
  for (int p : pos) {
    t.push_back(data[static_cast<size_t>(p)].data());
    len.push_back(static_cast<int>(data[static_cast<size_t>(p)].size()));
  }
  int n = static_cast<int>(pos.size());
  std::vector<int> work(pos.size());
  std::vector<double> out(16 * pos.size());
  int k = occurrences(t.data(), len.data(), n, ordered, width, work.data(), out.data(), 16);
  std::vector<std::vector<double>> rows;
  for (int o = 0; o < std::min(k, 16); ++o)
    rows.emplace_back(out.begin() + o * n, out.begin() + (o + 1) * n);
  return rows;
}

// Checks the occurrences of the pattern whose positions hold the trains items[...] of data
// against the engine's count (support for sets, seqsupp for ordered patterns): as many as it
// counts, each within the width (ordered: strictly ascending), no event used twice.
void check_against_engine(const std::vector<Times> &data, const std::vector<int> &items,
                          bool ordered, double width) {
  TrainList tl(data);
  int n = static_cast<int>(items.size());
  std::vector<Train *> trains;
  std::vector<const double *> t;
  std::vector<int> len;
  for (int i : items) {
    trains.push_back(tl.ptrs[static_cast<size_t>(i)]);
    t.push_back(data[static_cast<size_t>(i)].data());
    len.push_back(static_cast<int>(data[static_cast<size_t>(i)].size()));
  }
  std::vector<const double *> cur(trains.size());
  int want = ordered ? seqsupp(trains.data(), n, cur.data(), width)
                     : support(trains.data(), n, cur.data(), width);
  std::vector<int> work(trains.size());
  const int cap = 64;
  std::vector<double> out(static_cast<size_t>(cap * n));
  int k = occurrences(t.data(), len.data(), n, ordered, width, work.data(), out.data(), cap);
  ASSERT_EQ(k, want);
  std::map<std::pair<int, double>, int> used;  // (train, time) -> uses
  for (int o = 0; o < std::min(k, cap); ++o) {
    const double *row = &out[static_cast<size_t>(o * n)];
    EXPECT_LE(*std::max_element(row, row + n) - *std::min_element(row, row + n), std::fabs(width));
    for (int j = 0; j < n; ++j) {
      if (ordered && j > 0) {
        EXPECT_LT(row[j - 1], row[j]);
      }
      int i = items[static_cast<size_t>(j)];
      const Times &tr = data[static_cast<size_t>(i)];
      int have = static_cast<int>(std::count(tr.begin(), tr.end(), row[j]));
      int uses = ++used[std::make_pair(i, row[j])];
      EXPECT_LE(uses, have) << "an event used twice";
    }
  }
}

// Occurrences of set patterns: the counting examples by hand (overlapping windows, an early
// event dropped, disjoint occurrences for a negative width), then on random data the number of
// occurrences equals the engine's support for every pattern tried, each occurrence lies within
// the width and no event serves two occurrences.
TEST(Significance, SetOccurrencesAreWhatSupportCounts) {
  struct Hand { std::vector<Times> trains; double width; std::vector<std::vector<double>> occ; };
  Hand hands[] = {
      {{{1.0, 2.0, 5.0}, {1.2, 4.0, 5.1}}, 0.5, {{1.0, 1.2}, {5.0, 5.1}}},
      {{{1.0, 1.05}, {1.1, 1.12}}, 0.2, {{1.0, 1.1}, {1.05, 1.12}}},
      {{{1.0, 1.05}, {1.1, 1.12}}, -0.2, {{1.0, 1.1}}},
      {{{3.0}, {0.1, 3.0}, {0.2, 0.3, 3.0}}, 0.0, {{3.0, 3.0, 3.0}}},
      {{{1, 2, 7}}, 0.1, {{1}, {2}, {7}}},
  };
  for (const Hand &h : hands) {
    std::vector<int> pos;
    for (size_t i = 0; i < h.trains.size(); ++i) pos.push_back(static_cast<int>(i));
    EXPECT_EQ(occurrence_rows(h.trains, pos, false, h.width), h.occ) << "width " << h.width;
  }
  std::mt19937 g(17);
  for (int round = 0; round < 300; ++round) {
    TrainGen shape;
    shape.trains = 6;
    shape.maxev = 25;
    shape.span = 30;
    shape.grid = round % 3 == 0 ? 0.25 : 0;
    shape.groups = 2;
    shape.occ = 6;
    auto data = random_trains(static_cast<uint32_t>(round), shape);
    int n = 2 + static_cast<int>(g() % 5);
    std::vector<int> ids = {0, 1, 2, 3, 4, 5};
    std::shuffle(ids.begin(), ids.end(), g);
    ids.resize(static_cast<size_t>(n));
    std::sort(ids.begin(), ids.end());
    double width = (round % 4 == 0 ? -1 : 1) * 0.3 * (1 + static_cast<int>(g() % 4));
    SCOPED_TRACE(testing::Message() << "round " << round);
    check_against_engine(data, ids, false, width);
  }
}

// Occurrences of ordered patterns (permutations and sequences with repeated items): the
// counting examples by hand, and on random data the number of occurrences equals the engine's
// ordered support, each occurrence strictly ascending within the width, no event used twice.
TEST(Significance, OrderedOccurrencesAreWhatSupportCounts) {
  struct Hand { std::vector<Times> trains; std::vector<int> pos; double width; std::vector<std::vector<double>> occ; };
  Hand hands[] = {
      {{{1.0, 1.5}, {2.0, 2.2}}, {0, 1}, 1.0, {{1.0, 2.0}, {1.5, 2.2}}},
      {{{1.0, 1.5}, {2.0, 2.2}}, {0, 1}, -1.0, {{1.0, 2.0}}},
      {{{1.0}, {1.0}}, {0, 1}, 5.0, {}},
      {{{1.0, 1.5, 3.0}}, {0, 0}, 1.0, {{1.0, 1.5}}},
  };
  for (const Hand &h : hands)
    EXPECT_EQ(occurrence_rows(h.trains, h.pos, true, h.width), h.occ) << "width " << h.width;
  std::mt19937 g(29);
  for (int round = 0; round < 400; ++round) {
    TrainGen shape;
    shape.trains = 4;
    shape.maxev = 30;
    shape.span = 20;
    shape.grid = round % 3 == 0 ? 0.25 : 0;
    shape.groups = 2;
    shape.occ = 5;
    auto data = random_trains(static_cast<uint32_t>(1000 + round), shape);
    bool reps = round % 2 == 0;  // sequence patterns repeat items, permutations do not
    int n = 2 + static_cast<int>(g() % 3);
    std::vector<int> items, pool = {0, 1, 2, 3};
    std::shuffle(pool.begin(), pool.end(), g);
    for (int j = 0; j < n; ++j)
      items.push_back(reps ? static_cast<int>(g() % 4) : pool[static_cast<size_t>(j)]);
    double width = (round % 5 == 0 ? -1 : 1) * 0.4 * (1 + static_cast<int>(g() % 4));
    SCOPED_TRACE(testing::Message() << "round " << round);
    check_against_engine(data, items, true, width);
  }
}

// Setting warnings: a plausible width and jitter give none; a width in the wrong unit, a width
// covering the recording and a jitter below the width each give theirs.
TEST(Significance, SettingWarnings) {
  std::vector<Times> data(3);
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 100; ++k) data[static_cast<size_t>(i)].push_back(0.1 * k + 0.013 * i);
  std::vector<const double *> t;
  std::vector<int> len;
  for (auto &tr : data) t.push_back(tr.data()), len.push_back(static_cast<int>(tr.size()));
  struct Case { double width, jitter; std::vector<const char *> words; } cases[] = {
      {0.002, 0.01, {}},
      {0.002, NAN, {}},
      {2.0, 10.0, {"larger than most intervals"}},
      {20.0, 100.0, {"larger than most intervals", "whole recording"}},
      {0.002, 0.001, {"jitter 0.001 is below the width 0.002"}},
  };
  for (const Case &c : cases) {
    Warning w[4];
    int k = setting_warnings(t.data(), len.data(), 3, c.width, c.jitter, w, 4);
    ASSERT_EQ(k, static_cast<int>(c.words.size())) << "width " << c.width << " jitter " << c.jitter;
    for (int i = 0; i < k; ++i) EXPECT_NE(std::string(w[i].text).find(c.words[static_cast<size_t>(i)]), std::string::npos) << w[i].text;
  }
}

}  // namespace

namespace {

// ---------------------------------------------------------------- the pipeline

// Trains with a dead time: every interval is dead plus an exponential wait, so that train i
// fires at a rate log-uniform in [lo, hi] Hz over [0, span).
std::vector<Times> refractory_trains(std::mt19937 &g, int n, double span, double dead, double lo,
                                     double hi) {
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<Times> out(static_cast<size_t>(n));
  for (auto &tr : out) {
    double rate = lo * std::pow(hi / lo, u(g));
    std::exponential_distribution<double> wait(1.0 / (1.0 / rate - dead));
    for (double t = span * u(g) / rate / span; t < span; t += dead + wait(g)) tr.push_back(t);
  }
  return out;
}

// Adds occ synchronous events (spread below width) of every member train at random times.
void inject(std::mt19937 &g, std::vector<Times> &data, const std::vector<int> &members, int occ,
            double span, double width) {
  std::uniform_real_distribution<double> u(0, 1);
  for (int o = 0; o < occ; ++o) {
    double c = span * u(g);
    for (int i : members) data[static_cast<size_t>(i)].push_back(c + 0.9 * width * u(g));
  }
}

struct TrainsDel {
  void operator()(Trains *t) const { trains_delete(t); }
};
struct SigDel {
  void operator()(Significance *s) const { significance_delete(s); }
};
using TrainsPtr = std::unique_ptr<Trains, TrainsDel>;
using SigPtr = std::unique_ptr<Significance, SigDel>;

TrainsPtr make(const std::vector<Times> &data) {
  std::vector<const double *> t;
  std::vector<int> len;
  for (const auto &tr : data) t.push_back(tr.data()), len.push_back(static_cast<int>(tr.size()));
  Trains *out = nullptr;
  Error err;
  EXPECT_EQ(trains_create(static_cast<int>(data.size()), t.data(), len.data(), Door::command, &out, &err), Status::ok);
  return TrainsPtr(out);
}

SignificanceParams test_params(uint64_t seed) {
  SignificanceParams p;
  p.surrogates.mine.width = 0.002;
  p.surrogates.count = 199;
  p.surrogates.seed = seed;
  p.surrogates.threads = 4;
  return p;
}

// The kept patterns of a result as item lists.
std::vector<std::vector<int>> kept(const Significance &s) {
  std::vector<std::vector<int>> out;
  for (int i = 0; i < s.npatterns; ++i)
    if (s.patterns[i].verdict == Verdict::kept)
      out.emplace_back(s.patterns[i].items, s.patterns[i].items + s.patterns[i].size);
  std::sort(out.begin(), out.end());
  return out;
}

// On null data shaped like sorted units (2 ms dead time, rates 0.3-30 Hz) the whole test with
// its default surrogates declares something significant in about alpha of the data sets, not
// in most; a method that breaks the dead time, or a correction over too few tests, fails here.
TEST(SignificancePipeline, NullDataWithDeadTimeKeepTheLevel) {
  std::mt19937 g(101);
  int rejected = 0, sets = 20;
  for (int k = 0; k < sets; ++k) {
    auto data = refractory_trains(g, 16, 20.0, 0.002, 0.3, 30.0);
    TrainsPtr t = make(data);
    Significance *s = nullptr;
    Error err;
    ASSERT_EQ(significance(t.get(), test_params(1000 + static_cast<uint64_t>(k)), nullptr, Door::command, &s, &err), Status::ok) << err.message;
    SigPtr own(s);
    rejected += s->npatterns > 0;
    EXPECT_EQ(s->seed, 1000u + static_cast<uint64_t>(k));
    EXPECT_EQ(s->surrogates, 199);
  }
  EXPECT_LE(rejected, 3) << "of " << sets << " null data sets";
}

// Injected assemblies in refractory background come back exactly: after the reduction the kept
// patterns are the assemblies themselves, every one with as many occurrences as its support,
// each occurrence's events within the width and taken from the member trains.
TEST(SignificancePipeline, InjectedAssembliesComeBackExactly) {
  std::mt19937 g(7);
  std::vector<std::vector<int>> assemblies = {{1, 4, 9, 12}, {2, 5, 7, 11, 14}, {0, 3, 8}};
  for (int round = 0; round < 3; ++round) {
    auto data = refractory_trains(g, 16, 30.0, 0.002, 0.3, 30.0);
    // Triples among fast trains reach 12 chance coincidences: the triple needs more.
    for (const auto &a : assemblies) inject(g, data, a, a.size() == 3 ? 20 : 12, 30.0, 0.002);
    TrainsPtr t = make(data);
    SignificanceParams p = test_params(55 + static_cast<uint64_t>(round));
    p.occurrences = true;
    Significance *s = nullptr;
    Error err;
    ASSERT_EQ(significance(t.get(), p, nullptr, Door::python, &s, &err), Status::ok) << err.message;
    SigPtr own(s);
    std::vector<std::vector<int>> want = assemblies;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(kept(*s), want) << "round " << round;
    for (int i = 0; i < s->npatterns; ++i) {
      const SigPattern &sp = s->patterns[i];
      ASSERT_NE(sp.occurrences, nullptr);
      EXPECT_LE(sp.pvalue, sp.level);
      for (int o = 0; o < sp.support; ++o) {
        const double *row = sp.occurrences + static_cast<size_t>(o) * sp.size;
        EXPECT_LE(*std::max_element(row, row + sp.size) - *std::min_element(row, row + sp.size), 0.002);
        for (int j = 0; j < sp.size; ++j) {
          const Times &tr = data[static_cast<size_t>(sp.items[j])];
          EXPECT_NE(std::find(tr.begin(), tr.end(), row[j]), tr.end());
        }
      }
    }
  }
}

// What the test refuses: a chance result made with other mining options (naming the option in
// the door's spelling), too few surrogates for the sizes tested (saying how many are needed), a
// level outside (0, 1), a negative overlap allowance; a chance result made with the same
// options is used as given, with the same outcome as a run inside the call.
TEST(SignificancePipeline, RefusesWhatCannotBeTested) {
  std::mt19937 g(3);
  auto data = refractory_trains(g, 10, 20.0, 0.002, 1.0, 20.0);
  inject(g, data, {1, 2, 3}, 10, 20.0, 0.002);
  TrainsPtr t = make(data);
  SignificanceParams p = test_params(9);
  Chance *chance = nullptr;
  Error err;
  ASSERT_EQ(surrogates(t.get(), p.surrogates, Door::command, &chance, &err), Status::ok);
  std::unique_ptr<Chance, void (*)(Chance *)> cown(chance, chance_delete);
  Significance *a = nullptr, *b = nullptr;
  ASSERT_EQ(significance(t.get(), p, chance, Door::command, &a, &err), Status::ok) << err.message;
  ASSERT_EQ(significance(t.get(), p, nullptr, Door::command, &b, &err), Status::ok) << err.message;
  SigPtr oa(a), ob(b);
  EXPECT_EQ(kept(*a), kept(*b));
  EXPECT_EQ(kept(*a), (std::vector<std::vector<int>>{{1, 2, 3}}));
  EXPECT_FALSE(a->owns_chance);
  EXPECT_EQ(a->chance, chance);

  struct Bad { const char *what; std::function<void(SignificanceParams &)> change; const char *words; } bad[] = {
      {"width", [](SignificanceParams &q) { q.surrogates.mine.width = 0.003; }, "--width differs"},
      {"min support", [](SignificanceParams &q) { q.surrogates.mine.min_support = 3; }, "--min-support differs"},
      {"kind", [](SignificanceParams &q) { q.surrogates.mine.kind = Kind::permutation; }, "--kind differs"},
      {"alpha", [](SignificanceParams &q) { q.alpha = 1.5; }, "--alpha must be"},
      {"overlap", [](SignificanceParams &q) { q.overlap = -1; }, "--overlap must be"},
  };
  for (const Bad &x : bad) {
    SignificanceParams q = p;
    x.change(q);
    Significance *s = nullptr;
    EXPECT_EQ(significance(t.get(), q, chance, Door::command, &s, &err), Status::bad_argument) << x.what;
    EXPECT_EQ(s, nullptr);
    EXPECT_NE(std::string(err.message).find(x.words), std::string::npos) << err.message;
  }
  SignificanceParams few = p;
  few.surrogates.count = 20;
  Significance *s = nullptr;
  EXPECT_EQ(significance(t.get(), few, nullptr, Door::command, &s, &err), Status::bad_argument);
  EXPECT_NE(std::string(err.message).find("20 surrogates cannot reach"), std::string::npos) << err.message;
  EXPECT_NE(std::string(err.message).find("at least "), std::string::npos) << err.message;
}

// Under exhausted memory the test returns no_memory (or ok when the failure came too late to
// matter), leaks nothing and hands out no half-built result; with a chance result given and
// with one run inside the call, occurrences and the reduction on.
TEST(SignificancePipeline, ExhaustedMemory) {
  std::mt19937 g(12);
  auto data = refractory_trains(g, 6, 10.0, 0.002, 1.0, 20.0);
  inject(g, data, {0, 1, 2}, 10, 10.0, 0.002);
  inject(g, data, {1, 2, 3, 4}, 8, 10.0, 0.002);
  TrainsPtr t = make(data);
  SignificanceParams p = test_params(4);
  p.surrogates.count = 60;
  p.surrogates.threads = 1;
  p.occurrences = true;
  Chance *chance = nullptr;
  Error err;
  ASSERT_EQ(surrogates(t.get(), p.surrogates, Door::command, &chance, &err), Status::ok);
  std::unique_ptr<Chance, void (*)(Chance *)> cown(chance, chance_delete);
  for (const Chance *given : {static_cast<const Chance *>(chance), static_cast<const Chance *>(nullptr)}) {
    SCOPED_TRACE(given ? "chance given" : "surrogates run inside");
    alloc_sweep([&] {
      Significance *s = nullptr;
      Error e;
      Status st = significance(t.get(), p, given, Door::command, &s, &e);
      EXPECT_TRUE(st == Status::ok || (st == Status::no_memory && mem_injected())) << e.message;
      EXPECT_EQ(s != nullptr, st == Status::ok);
      if (s) {
        EXPECT_GT(s->npatterns, 0);
      }
      significance_delete(s);
    });
  }
}

}  // namespace
