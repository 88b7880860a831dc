// Tests of window lists and train reduction: trn_isect and trn_filterx against plain
// interval-merging and membership references, and the packed output of tna_filter/tna_reduce.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <utility>

#include "data/train.h"
#include "tests/support/trains.h"

namespace {

using Wins = std::vector<std::pair<double, double>>;
constexpr double INF = INFINITY;

// Flat window list with terminator.
std::vector<double> flat(const Wins &w) {
  std::vector<double> v;
  for (auto [lo, hi] : w) { v.push_back(lo); v.push_back(hi); }
  v.push_back(INF);
  v.push_back(INF);
  return v;
}

// Reads a window list up to its terminator; checks the terminator's hi too.
Wins read(const double *p) {
  Wins w;
  for (; !trn_isend(p[0]); p += 2) w.emplace_back(p[0], p[1]);
  EXPECT_TRUE(std::isinf(p[1]) && p[1] > 0) << "terminator hi must be +inf";
  return w;
}

bool inside(const Wins &w, double t) {
  for (auto [lo, hi] : w)
    if (lo <= t && t <= hi) return true;
  return false;
}

// Reference: every event inside a source window contributes [t - w, t + w] clipped to its
// window; the pieces are sorted and merged where they touch or overlap.
std::pair<Wins, int> ref_isect(const Wins &src, const Times &tr, double w) {
  Wins pieces;
  int n = 0;
  for (double t : tr)
    for (auto [lo, hi] : src)
      if (lo <= t && t <= hi) {
        pieces.emplace_back(std::max(lo, t - w), std::min(hi, t + w));
        ++n;
        break;
      }
  std::sort(pieces.begin(), pieces.end());
  Wins out;
  for (auto p : pieces)
    if (!out.empty() && out.back().second >= p.first)
      out.back().second = std::max(out.back().second, p.second);
    else
      out.push_back(p);
  return {out, n};
}

// Windows are widened by a few units in the last place (so that support's difference rule
// decides membership at exact-width distances): got must cover want, window for window, and
// exceed it by no more than such a margin.
::testing::AssertionResult covers(const Wins &got, const Wins &want) {
  auto tol = [](double x) { return 1e-14 * (1.0 + std::fabs(x)); };
  if (got.size() != want.size())
    return ::testing::AssertionFailure() << got.size() << " windows, want " << want.size();
  for (size_t i = 0; i < got.size(); ++i) {
    auto [glo, ghi] = got[i];
    auto [wlo, whi] = want[i];
    bool lo_ok = std::isinf(wlo) ? glo == wlo : (glo <= wlo && glo >= wlo - tol(wlo));
    bool hi_ok = std::isinf(whi) ? ghi == whi : (ghi >= whi && ghi <= whi + tol(whi));
    if (!lo_ok || !hi_ok)
      return ::testing::AssertionFailure() << "window " << i << " [" << glo << ", " << ghi
                                           << "], want [" << wlo << ", " << whi << "]";
  }
  return ::testing::AssertionSuccess();
}

std::pair<Wins, int> isect(const Wins &src, const Times &tr, double w) {
  auto s = flat(src);
  auto t = make_train(0, tr);
  std::vector<double> dst(2 * (tr.size() + 1), -7.0);  // room the searches guarantee, no more
  int n = trn_isect(dst.data(), s.data(), t.get(), w);
  return {read(dst.data()), n};
}

// The worked example and the edge cases: catch a missing merge of touching windows, events in
// gaps or beyond the last window counted, and an empty list not staying empty.
TEST(Isect, KnownLists) {
  Wins all{{-INF, INF}};
  auto [w1, n1] = isect(all, {2, 2.5, 10}, 1.0);
  EXPECT_TRUE(covers(w1, Wins{{1, 3.5}, {9, 11}}));
  EXPECT_EQ(n1, 3);
  auto [w2, n2] = isect(w1, {3, 8, 12}, 1.0);
  EXPECT_TRUE(covers(w2, Wins{{2, 3.5}}));
  EXPECT_EQ(n2, 1);
  auto [w3, n3] = isect(all, {1, 3}, 1.0);  // 2w apart: [0, 2] and [2, 4] touch
  EXPECT_TRUE(covers(w3, Wins{{0, 4}}));
  EXPECT_EQ(n3, 2);
  auto [w4, n4] = isect(Wins{}, {1, 2, 3}, 1.0);
  EXPECT_TRUE(w4.empty());
  EXPECT_EQ(n4, 0);
  auto [w5, n5] = isect(all, {}, 1.0);
  EXPECT_TRUE(w5.empty());
  EXPECT_EQ(n5, 0);
  auto [w6, n6] = isect(all, {5, 5, 5}, 0.0);  // equal times, width 0: one point window
  EXPECT_TRUE(covers(w6, Wins{{5, 5}}));
  EXPECT_EQ(n6, 3);
}

// Chains of intersections on random trains, as a search descends: any fault in clipping,
// merging, skipping windows or counting differs from the reference; the list must also stay
// ascending and disjoint, and every train reduced to it must keep exactly its inside events.
TEST(Isect, RandomChainsMatchReference) {
  const double widths[] = {0.0, 0.25, 1.0, 3.0};
  for (uint32_t seed = 1; seed <= 60; ++seed)
    for (double w : widths) {
      TrainGen g;
      g.trains = 5;
      g.maxev = 15;
      g.span = 40;
      g.grid = seed % 2 ? 0.25 : 0.0;
      g.groups = 1;
      g.groupsize = 4;
      g.occ = 6;
      auto ts = random_trains(seed, g);
      Wins cur{{-INF, INF}};
      for (const auto &tr : ts) {
        auto got = isect(cur, tr, w);
        auto want = ref_isect(cur, tr, w);
        ASSERT_TRUE(covers(got.first, want.first)) << "seed " << seed << " w " << w;
        ASSERT_EQ(got.second, want.second) << "seed " << seed << " w " << w;
        for (size_t i = 0; i < got.first.size(); ++i) {
          EXPECT_LE(got.first[i].first, got.first[i].second);
          if (i) {
            EXPECT_LT(got.first[i - 1].second, got.first[i].first);
          }
        }
        // filtering each train to the new list keeps exactly the events inside it
        auto wl = flat(got.first);
        for (const auto &other : ts) {
          auto src = make_train(3, other);
          auto dst = make_train(9, Times(other.size(), -1.0));
          int c = trn_filterx(dst.get(), src.get(), wl.data());
          Times keep;
          for (double t : other)
            if (inside(got.first, t)) keep.push_back(t);
          EXPECT_EQ(train_times(dst.get()), keep);
          EXPECT_EQ(c, static_cast<int>(keep.size()));
          EXPECT_EQ(dst->cnt, c);
          EXPECT_EQ(dst->item, 3);
        }
        cur = got.first;
      }
    }
}

// Times sampled at 30 kHz put events exactly one width apart, where t + w or t - w may round
// across the partner while support's |x - t| <= w holds. Every event that support pairs with
// an event of the intersected train must stay inside the windows, also after a second
// intersection; catches windows built without regard to that rounding.
TEST(Isect, ExactWidthPartnersStayInside) {
  const double widths[] = {0.0015, 0.003};
  std::mt19937 rng(30000);
  std::uniform_int_distribution<int> sample(0, 300000);
  for (double w : widths) {
    int k = static_cast<int>(std::lround(w * 30000));
    int tested = 0;
    for (int round = 0; round < 200; ++round) {
      Times a, b, c;
      for (int i = 0; i < 20; ++i) {
        int s = sample(rng);
        a.push_back(s / 30000.0);
        b.push_back((s + k) / 30000.0);
        c.push_back((s + (i % 2 ? k : 0)) / 30000.0);
      }
      std::sort(a.begin(), a.end());
      std::sort(b.begin(), b.end());
      std::sort(c.begin(), c.end());
      auto wa = isect(Wins{{-INF, INF}}, a, w).first;
      auto wab = isect(wa, b, w).first;
      for (double x : a)
        for (double y : b)
          if (std::fabs(x - y) <= w) {
            ASSERT_TRUE(inside(wa, y)) << y << " pairs with " << x << " at width " << w;
            ASSERT_TRUE(inside(wab, x)) << x << " pairs with " << y << " at width " << w;
            for (double z : c)
              if (std::fabs(z - x) <= w && std::fabs(z - y) <= w) {
                ASSERT_TRUE(inside(wab, z)) << z << " at width " << w;
                ++tested;
              }
          }
    }
    EXPECT_GT(tested, 0);
  }
}

// Packed output: catch trains written over each other, a write position not moved behind the
// last train (or moved on failure), null sources not skipped, a short train kept by tna_filter
// or not dropped (with its room reused) by tna_reduce.
TEST(Reduce, PackedTrains) {
  auto wins = flat({{0, 2}, {5, 6}});
  auto a = make_train(1, {1, 3, 5.5});     // keeps 2
  auto b = make_train(2, {3, 4});          // keeps 0
  auto c = make_train(4, {0, 2, 5, 6, 7}); // keeps 4
  struct Row {
    const char *what;
    bool filter;
    int smin;
    int want;                 // return value
    std::vector<int> items;   // items kept, in order
  };
  const Row rows[] = {
      {"filter, smin 0", true, 0, 3, {1, 2, 4}},
      {"filter, smin 1 fails on the emptied train", true, 1, -1, {}},
      {"reduce, smin 0", false, 0, 3, {1, 2, 4}},
      {"reduce, smin 1 drops the emptied train", false, 1, 2, {1, 4}},
      {"reduce, smin 3 keeps one", false, 3, 1, {4}},
      {"reduce, smin 5 keeps none", false, 5, 0, {}},
  };
  for (const auto &r : rows) {
    Train *src[] = {a.get(), nullptr, b.get(), c.get()};
    Train *dst[4] = {};
    std::vector<double> block(64, -9.0);
    char *base = reinterpret_cast<char *>(block.data());
    char *mem = base;
    int got = r.filter ? tna_filter(dst, src, 4, wins.data(), r.smin, &mem)
                       : tna_reduce(dst, src, 4, wins.data(), r.smin, &mem);
    EXPECT_EQ(got, r.want) << r.what;
    if (got < 0) {
      EXPECT_EQ(mem, base) << r.what;
      continue;
    }
    // contiguous, in order, each header + cnt + 1 doubles, write position behind the last
    char *pos = base;
    for (int i = 0; i < got; ++i) {
      EXPECT_EQ(reinterpret_cast<char *>(dst[i]), pos) << r.what;
      EXPECT_EQ(dst[i]->item, r.items[static_cast<size_t>(i)]) << r.what;
      EXPECT_TRUE(trn_isend(dst[i]->times[dst[i]->cnt])) << r.what;
      EXPECT_GE(dst[i]->cnt, r.smin) << r.what;
      pos += trn_packsize(dst[i]->cnt);
    }
    EXPECT_EQ(mem, pos) << r.what;
    if (got == 3) {
      EXPECT_EQ(train_times(dst[0]), (Times{1, 5.5}));
      EXPECT_EQ(train_times(dst[1]), Times{});
      EXPECT_EQ(train_times(dst[2]), (Times{0, 2, 5, 6}));
    }
    EXPECT_EQ(train_times(a.get()), (Times{1, 3, 5.5})) << "source changed";
  }
}

}  // namespace
