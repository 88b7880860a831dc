// Tests of the surrogate methods: exact agreement with a plain reference model (formulas and
// draw order), what each method keeps, the window edge cases, in-place rewriting without
// allocation, the block walk's termination, stale caches, and exhausted memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "data/tract.h"
#include "data/train.h"
#include "tests/support/alloc.h"
#include "tests/support/setref.h"
#include "tests/support/surref.h"
#include "util/random.h"

namespace {

struct SetDel {
  void operator()(TrainSet *s) const { tns_delete(s, 1); }
};
using SetPtr = std::unique_ptr<TrainSet, SetDel>;
struct SurDel {  // surrogates share the item base of their source
  void operator()(TrainSet *s) const { tns_delete(s, 0); }
};
using SurPtr = std::unique_ptr<TrainSet, SurDel>;
struct RngDel {
  void operator()(RandomGen *r) const { rng_delete(r); }
};
using RngPtr = std::unique_ptr<RandomGen, RngDel>;

SurTimes times_of(const TrainSet *s) {
  SurTimes v;
  for (int i = 0; i < s->cnt; ++i) {
    std::vector<double> t;
    for (const double *p = s->trns[i]->times; !trn_isend(*p); ++p) t.push_back(*p);
    EXPECT_EQ(static_cast<int>(t.size()), s->trns[i]->cnt) << "count and sentinel disagree";
    v.push_back(t);
  }
  return v;
}

SurTimes sorted_data(uint32_t seed, int n, int noise) {
  std::mt19937 g(seed);
  SurTimes d = random_data(g, n, noise, 0.5, 0);
  for (auto &t : d) std::sort(t.begin(), t.end());
  return d;
}

// Destination of a surrogate of src; with a destination passed, the method must rewrite and
// return it.
TrainSet *run(int method, TrainSet *src, RandomGen *rng, TrainSet *dst, double beg, double end,
              double delta) {
  TrainSet *r = sur_tab[method](src, rng, dst, beg, end, delta);
  if (dst && r) {
    EXPECT_EQ(r, dst);
  }
  return r;
}

// Every method, density and window against the reference model, twice in a row into the same
// destination: a wrong formula, a draw out of order or a missed draw (empty trains), a wrong
// wrap-around or a destination not fully rewritten shows as a differing time.
TEST(Surrogate, MatchesReferenceModel) {
  SurTimes data = sorted_data(3, 6, 8);
  data.push_back({});   // an empty train among the others
  data[0].push_back(20.0);  // a time exactly at the window end
  struct Win { double beg, end, delta; } wins[] = {{0, 20, 3.0}, {0, 20, 50.0}, {5, 5, 0.25}, {-3, 25, 0.7}};
  for (int method = 1; method < SUR_CNT; ++method)
    for (int dens = 0; dens < RNG_DENSCNT; ++dens)
      for (double sigma : {0.0, 0.8})
        for (const Win &w : wins) {
          SCOPED_TRACE(testing::Message() << "method " << method << " dens " << dens << " sigma "
                                          << sigma << " window " << w.beg << ".." << w.end);
          SetPtr src(make_trains(data));
          RngPtr rng(rng_createx(77, dens, sigma)), twin(rng_createx(77, dens, sigma));
          ASSERT_TRUE(src && rng && twin);
          TrainSet *dst = nullptr;
          for (int round = 0; round < 2; ++round) {
            dst = run(method, src.get(), rng.get(), dst, w.beg, w.end, w.delta);
            ASSERT_NE(dst, nullptr);
            SurTimes want = ref_surrogate(data, twin.get(), method, w.beg, w.end, w.delta);
            ASSERT_EQ(times_of(dst), want) << "round " << round;
            ASSERT_TRUE(std::equal(rng->state, rng->state + 5, twin->state)) << "draw count";
          }
          EXPECT_EQ(dst->pts, nullptr) << "a working pool was left as the point list";
          tns_delete(dst, 0);
        }
}

// What each method keeps: the count of every train and the total always, the pooled times
// for the permutation (no jitter), the per-block counts per train for the block permutation;
// and with a window covering the data, every new time lies inside it.
TEST(Surrogate, KeepsWhatTheMethodPromises) {
  SurTimes data = sorted_data(11, 8, 15);
  const double beg = -1, end = 25, delta = 2.5;
  auto blocks = [&](const SurTimes &tr) {
    std::vector<std::vector<int>> c(tr.size());
    for (size_t i = 0; i < tr.size(); ++i)
      for (double x : tr[i]) {
        size_t b = static_cast<size_t>(std::floor((x - beg) / delta));
        if (c[i].size() <= b) c[i].resize(b + 1);
        ++c[i][b];
      }
    return c;
  };
  for (int method = 0; method < SUR_CNT; ++method) {
    SCOPED_TRACE(method);
    SetPtr src(make_trains(data));
    RngPtr rng(rng_createx(5, RNG_NORMAL, method == SUR_PERMUTE ? 0.0 : 0.3));
    SurPtr dst(run(method, src.get(), rng.get(), nullptr, beg, end, delta));
    ASSERT_TRUE(src && rng && dst);
    EXPECT_EQ(dst->base, src->base);
    SurTimes got = times_of(dst.get());
    ASSERT_EQ(got.size(), data.size());
    for (size_t i = 0; i < data.size(); ++i) EXPECT_EQ(got[i].size(), data[i].size());
    EXPECT_EQ(dst->total, src->total);
    for (const auto &t : got)
      for (double x : t) EXPECT_TRUE(x >= beg && x < end) << x;
    if (method == SUR_PERMUTE || method == SUR_IDENT) {
      std::vector<double> a, b;
      for (const auto &t : data) a.insert(a.end(), t.begin(), t.end());
      for (const auto &t : got) b.insert(b.end(), t.begin(), t.end());
      std::sort(a.begin(), a.end());
      std::sort(b.begin(), b.end());
      for (size_t k = 0; k < a.size(); ++k) EXPECT_NEAR(a[k], b[k], 1e-12);
    }
    if (method == SUR_PERMBLK) {
      // Block counts of the surrogate before jitter: rerun with sigma 0.
      RngPtr r0(rng_createx(5, RNG_NORMAL, 0.0));
      SurPtr d0(run(method, src.get(), r0.get(), nullptr, beg, end, delta));
      SurTimes g0 = times_of(d0.get());
      for (auto &t : g0) std::sort(t.begin(), t.end());
      EXPECT_EQ(blocks(g0), blocks(data));
      EXPECT_NE(g0, data) << "nothing was redistributed";
    }
  }
}

// Window edge cases with sigma 0: dithering and shifting leave times inside the window in
// place and wrap a time at the end to the beginning; end <= beg gives length 1.
TEST(Surrogate, ZeroJitterAndWindowEdges) {
  struct Case { double beg, end; std::vector<double> in, want; } cases[] = {
      {0, 10, {0, 2.5, 9.75, 10}, {0, 2.5, 9.75, 0}},
      {4, 4, {4.25, 4.5, 5.0}, {4.25, 4.5, 4.0}},     // length 1: [4, 5)
      {2, 1, {2.5, 3.25}, {2.5, 2.25}},             // length 1, end <= beg
  };
  for (int method : {SUR_DITHER, SUR_SHIFT})
    for (const Case &c : cases) {
      SCOPED_TRACE(testing::Message() << method << " " << c.beg << ".." << c.end);
      SetPtr src(make_trains({c.in}));
      RngPtr rng(rng_createx(1, RNG_RECT, 0.0));
      SurPtr dst(run(method, src.get(), rng.get(), nullptr, c.beg, c.end, 1.0));
      ASSERT_TRUE(dst);
      EXPECT_EQ(times_of(dst.get())[0], c.want);
    }
}

// Edge cases of single methods: identity hands back a given destination untouched; an empty
// train draws a shift too; a block longer than the window is one block (the sorted pool
// shuffled); the block permutation and kernel sampling of data without events change nothing
// and draw nothing.
TEST(Surrogate, MethodEdgeCases) {
  RngPtr rng(rng_createx(9, RNG_RECT, 1.0));
  {
    SetPtr src(make_trains({{1, 2}, {3}})), other(make_trains({{7, 8}, {9}}));
    EXPECT_EQ(tns_ident(src.get(), rng.get(), other.get(), 0, 10, 1), other.get());
    EXPECT_EQ(times_of(other.get()), (SurTimes{{7, 8}, {9}}));
  }
  {
    // Shift with an empty first train: the second train's shift is the second draw.
    SetPtr a(make_trains({{}, {5}})), b(make_trains({{5}}));
    RngPtr ra(rng_createx(4, RNG_RECT, 1.0)), rb(rng_createx(4, RNG_RECT, 1.0));
    SurPtr da(tns_shift(a.get(), ra.get(), nullptr, 0, 10, 1));
    SurPtr db(tns_shift(b.get(), rb.get(), nullptr, 0, 10, 1));
    double second = (rng_dbl(rb.get()) - 0.5) * 2.0;  // what rb would draw next
    EXPECT_DOUBLE_EQ(times_of(da.get())[1][0], 5 + second);
    EXPECT_NE(times_of(da.get())[1][0], times_of(db.get())[0][0]);
  }
  {
    SurTimes d = {{1, 4, 6}, {2, 3}, {5}};
    SetPtr s6(make_trains(d));
    RngPtr r5(rng_createx(6, RNG_RECT, 0.0)), r6(rng_createx(6, RNG_RECT, 0.0));
    // The block permutation shuffles the sorted pool; the permutation the pool in train order.
    SurPtr p6(tns_permblk(s6.get(), r6.get(), nullptr, 0, 10, 100.0));
    SurTimes sorted = {{1, 2, 3}, {4, 5}, {6}};
    SetPtr s5s(make_trains(sorted));
    SurPtr p5(tns_permute(s5s.get(), r5.get(), nullptr, 0, 10, 0));
    EXPECT_EQ(times_of(p6.get()), times_of(p5.get()));
  }
  for (int method : {SUR_KERNEST, SUR_PERMBLK}) {
    SetPtr src(make_trains({{}, {}, {}}));
    uint32_t before[5];
    std::copy(rng->state, rng->state + 5, before);
    SurPtr dst(run(method, src.get(), rng.get(), nullptr, 0, 10, 1.0));
    ASSERT_TRUE(dst);
    EXPECT_EQ(times_of(dst.get()), (SurTimes{{}, {}, {}}));
    EXPECT_TRUE(std::equal(before, before + 5, rng->state)) << method;
  }
}

// The block walk must end for every positive block length: one far below the resolution of
// the times, and one that leaves about 10^15 empty blocks between two events.
TEST(Surrogate, BlockWalkEndsForTinyBlocks) {
  struct Case { double delta; SurTimes data; } cases[] = {
      {1e-300, {{1000, 1000, 2000}, {1000, 3000}}},
      {1e-9, {{0.5, 1e6}, {1e6 + 0.25}}},
      {1e-12, {{1e3, 1e3 + 1e-3}, {5e2}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.delta);
    SetPtr src(make_trains(c.data));
    RngPtr rng(rng_createx(2, RNG_RECT, 0.0));
    SurPtr dst(tns_permblk(src.get(), rng.get(), nullptr, 0, 1e7, c.delta));
    ASSERT_TRUE(dst);
    SurTimes got = times_of(dst.get());
    // With blocks this small every block holds one distinct time: nothing moves.
    EXPECT_EQ(got, c.data);
  }
}

// A surrogate's cached time range and window count must describe its new times, not those of
// the source it was copied from.
TEST(Surrogate, CachesDescribeTheNewTimes) {
  for (int method = 1; method < SUR_ALL; ++method) {
    SCOPED_TRACE(method);
    SetPtr src(make_trains({{1, 2, 3}, {2.5, 8}}));
    tns_min(src.get(), 0);
    tns_max(src.get(), 0);
    RngPtr rng(rng_createx(3, RNG_NORMAL, 2.0));
    SurPtr dst(run(method, src.get(), rng.get(), nullptr, 0, 10, 2.0));
    SurTimes got = times_of(dst.get());
    double lo = INFINITY, hi = -INFINITY;
    for (const auto &t : got)
      for (double x : t) lo = std::min(lo, x), hi = std::max(hi, x);
    EXPECT_EQ(tns_min(dst.get(), 0), lo);
    EXPECT_EQ(tns_max(dst.get(), 0), hi);
  }
}

// With a destination passed in, methods 0 to 3 allocate nothing, and method 4 nothing once
// the source's point list exists: armed to fail the next allocation, they must succeed.
TEST(Surrogate, InPlaceRewritingAllocatesNothing) {
  SetPtr src(make_trains(sorted_data(21, 5, 10)));
  RngPtr rng(rng_createx(8, RNG_TRIANG, 0.5));
  ASSERT_NE(tns_points(src.get()), nullptr);
  SurPtr dst(tns_clone(src.get()));
  for (int method : {0, 1, 2, 3, 4, SUR_DEADTIME}) {
    mem_fail(1);
    TrainSet *r = sur_tab[method](src.get(), rng.get(), dst.get(), 0, 20, 1);
    bool hit = mem_injected();
    mem_fail(0);
    EXPECT_EQ(r, dst.get()) << method;
    EXPECT_FALSE(hit) << method;
  }
}

// Under exhausted memory every method returns null and leaks nothing, creating its destination
// or writing into a given one (which stays deletable).
TEST(Surrogate, ExhaustedMemory) {
  SurTimes data = sorted_data(13, 4, 6);
  for (int method = 0; method < SUR_ALL; ++method)
    for (bool given : {false, true}) {
      SCOPED_TRACE(testing::Message() << method << (given ? " given" : " new"));
      SetPtr src(make_trains(data));
      SurPtr dst(given ? tns_clone(src.get()) : nullptr);
      RngPtr rng(rng_createx(1, RNG_RECT, 0.5));
      alloc_sweep([&] {
        TrainSet *r = sur_tab[method](src.get(), rng.get(), dst.get(), 0, 20, 2.0);
        EXPECT_EQ(r == nullptr, mem_injected());
        if (r && !given) tns_delete(r, 0);
        // Caches the methods keep (the source's list, the destination's cursors) would count
        // as leaks of the run that built them.
        mem_free(src->pts);
        src->pts = nullptr;
        if (dst) {
          EXPECT_EQ(dst->pts, nullptr);
          mem_free(dst->buf);
          dst->buf = nullptr;
        }
      });
    }
}

// The dead-time dither on trains with a refractory period, a burst, equal times and an empty
// train, for given and per-train dead times and several jitters and windows: counts and order
// are kept, every new interval is at least min(dead time, original interval), every event stays
// within the jitter of its time and inside the window, one draw per event, and a seed gives the
// same surrogate twice. A dead time not kept, an event moved past a neighbour or a window
// bound, or a draw missed would show here.
TEST(Surrogate, DeadTimeDitherKeepsRefractoriness) {
  SurTimes data = {{0.5, 0.502, 0.51, 0.8, 1.9}, {}, {0.1, 0.1, 0.4}, {1.2}, {0.05, 0.3, 0.35, 1.95}};
  struct Case { double dead, jitter, beg, end; } cases[] = {
      {0.0, 0.05, 0, 2}, {0.004, 0.05, 0, 2}, {0.004, 10.0, 0, 2}, {NAN, 1.0, -1, 3},
      {0.1, 0.02, 0, 2}, {0.004, 0.0, 0, 2}, {0.004, 0.3, NAN, NAN},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "dead " << c.dead << " jitter " << c.jitter << " window "
                                    << c.beg << ".." << c.end);
    SetPtr src(make_trains(data));
    RngPtr rng(rng_createx(31, RNG_NORMAL, c.jitter)), twin(rng_createx(31, RNG_NORMAL, c.jitter));
    SurPtr dst(run(SUR_DEADTIME, src.get(), rng.get(), nullptr, c.beg, c.end, c.dead));
    SurPtr again(run(SUR_DEADTIME, src.get(), twin.get(), nullptr, c.beg, c.end, c.dead));
    ASSERT_TRUE(dst && again);
    SurTimes got = times_of(dst.get());
    EXPECT_EQ(got, times_of(again.get()));
    RngPtr count(rng_createx(31, RNG_NORMAL, c.jitter));
    for (const auto &t : data)
      for (size_t k = 0; k < t.size(); ++k) rng_dbl(count.get());
    EXPECT_TRUE(std::equal(rng->state, rng->state + 5, count->state)) << "one draw per event";
    bool moved = false;
    for (size_t i = 0; i < data.size(); ++i) {
      const auto &t = data[i], &g = got[i];
      ASSERT_EQ(g.size(), t.size());
      double dead = c.dead;
      if (!(dead > 0)) {
        dead = INFINITY;
        for (size_t k = 1; k < t.size(); ++k) dead = std::min(dead, t[k] - t[k - 1]);
      }
      for (size_t k = 0; k < t.size(); ++k) {
        EXPECT_LE(std::fabs(g[k] - t[k]), c.jitter) << i << ":" << k;
        if (!std::isnan(c.beg)) {
          EXPECT_GE(g[k], c.beg);
          EXPECT_LE(g[k], c.end);
        }
        if (k > 0) {
          EXPECT_GE(g[k] - g[k - 1], std::min(dead, t[k] - t[k - 1]) * (1 - 1e-12)) << i << ":" << k;
        }
        moved |= g[k] != t[k];
      }
    }
    EXPECT_EQ(moved, c.jitter > 0);
  }
}

// The dead-time dither destroys fine synchrony: two trains of identical times (an exact
// pattern at every event) keep few of their coincidences within a small width.
TEST(Surrogate, DeadTimeDitherDestroysSynchrony) {
  std::vector<double> t;
  for (int k = 0; k < 200; ++k) t.push_back(0.05 * k + 0.01 * (k % 3));
  SetPtr src(make_trains({t, t}));
  RngPtr rng(rng_createx(5, RNG_RECT, 0.02));
  SurPtr dst(run(SUR_DEADTIME, src.get(), rng.get(), nullptr, 0, 11, 0.002));
  ASSERT_TRUE(dst);
  SurTimes got = times_of(dst.get());
  int close = 0;
  for (size_t k = 0; k < t.size(); ++k) close += std::fabs(got[0][k] - got[1][k]) <= 0.001;
  EXPECT_LT(close, 40) << "synchrony survived";
}

}  // namespace

// Extreme but finite input: times near the ends of the doubles, jitters up to the largest
// double (and beyond, an infinite width), windows longer than the largest double, of one point
// or narrower than the smallest normal double, blocks far finer or coarser than the times.
// Plain arithmetic overflows there (a window length or an offset of infinity, whose remainder
// is NaN); every method must still give finite times, inside the window when it is proper,
// with every train keeping its count.
TEST(Surrogate, ExtremeInputStaysFiniteAndInTheWindow) {
  const double BIG = 1e308, MAX = DBL_MAX;
  const SurTimes wide = {{-BIG, 0, 0.5, BIG}, {-MAX, -1, 2}, {}, {1e-300, MAX}};
  const SurTimes plain = {{0, 1, 2.5, 3}, {0.25, 4, 9.75}, {5}};
  struct Case {
    const char *name;
    const SurTimes *data;
    double beg, end, sigma, delta;
  };
  const Case cases[] = {
      {"times near +-1e308, small jitter", &wide, -BIG, BIG, 0.01, 0.5},
      {"window of the whole doubles", &wide, -MAX, MAX, 0.01, 1e300},
      {"whole doubles, largest jitter", &wide, -MAX, MAX, MAX, MAX},
      {"whole doubles, infinite width", &wide, -MAX, MAX, INFINITY, 3.0},
      {"window from infinite bounds", &wide, -INFINITY, INFINITY, 1.0, 1.0},
      {"ordinary data, jitter 1e308", &plain, 0, 10, 1e308, 1.5},
      {"ordinary data, jitter 1.7e308", &plain, 0, 10, 1.7e308, 1.5},
      {"ordinary data, largest jitter, tiny blocks", &plain, 0, 10, MAX, 1e-300},
      {"times far outside a small window", &wide, 0, 10, 1.0, 2.0},
      {"window of one point", &plain, 5, 5, 1e308, 0.5},
      {"window below the normal doubles", &plain, 0, 1e-310, MAX, 1e-311},
      {"blocks below the resolution of the times", &wide, -BIG, BIG, 0.0, 1e-300},
  };
  for (const Case &c : cases)
    for (int method = 0; method < SUR_CNT; ++method)
      for (int dens = 0; dens < RNG_DENSCNT; ++dens) {
        SCOPED_TRACE(testing::Message() << c.name << ", method " << method << " dens " << dens);
        SurTimes data = *c.data;
        for (auto &t : data) std::sort(t.begin(), t.end());
        SetPtr src(make_trains(data));
        RngPtr rng(rng_createx(5, dens, c.sigma));
        ASSERT_TRUE(src && rng);
        if (method == SUR_KERNEST) {
          ASSERT_NE(tns_points(src.get()), nullptr);
        }
        TrainSet *dst = nullptr;
        for (int round = 0; round < 3; ++round) {
          dst = run(method, src.get(), rng.get(), dst, c.beg, c.end, c.delta);
          ASSERT_NE(dst, nullptr);
          SurTimes got = times_of(dst);
          ASSERT_EQ(got.size(), data.size());
          const bool proper = c.end > c.beg;
          for (size_t i = 0; i < got.size(); ++i) {
            ASSERT_EQ(got[i].size(), data[i].size()) << "train " << i;
            for (double t : got[i]) {
              ASSERT_TRUE(std::isfinite(t)) << "train " << i << ": " << t;
              if (proper && method != SUR_IDENT) {
                EXPECT_GE(t, std::max(c.beg, -MAX)) << "train " << i;
                EXPECT_LE(t, std::min(c.end, MAX)) << "train " << i;
              }
            }
          }
        }
        tns_sort(dst, 1);  // what a miner does next; NaN would defeat it
        tns_delete(dst, 0);
      }
}
