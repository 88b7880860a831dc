// Occurrence lists of ordered patterns and the reduction of trains to them, checked on hand
// cases and against plain definitions on random trains.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "data/seqred.h"
#include "util/mem.h"

namespace {

const double INF = INFINITY;

// Owns a train built from a list of times.
struct T {
  mem_ptr<Train> p;
  T(int item, std::vector<double> v) : p(trn_create(item, v.data(), (int)v.size())) {}
  Train *get() const { return p.get(); }
};

std::vector<double> times(const Train *t) { return {t->times, t->times + t->cnt}; }

std::vector<double> universal() { return {-INF, INF, INF, INF}; }

// Pairs of an occurrence list up to its terminator.
std::vector<std::pair<double, double>> pairs(const double *occ) {
  std::vector<std::pair<double, double>> r;
  for (; !std::isinf(occ[0]) || occ[0] < 0; occ += 2) r.push_back({occ[0], occ[1]});
  return r;
}

std::vector<double> occlist(std::vector<std::pair<double, double>> v) {
  std::vector<double> r;
  for (auto [a, e] : v) { r.push_back(a); r.push_back(e); }
  r.push_back(INF); r.push_back(INF);
  return r;
}

// Catches a wrong treatment of the universal list, of equal times (an event equal to the end is
// not later than it) and of starts whose completion leaves the window.
TEST(SeqIsect, HandCases) {
  struct Case {
    std::vector<double> src;
    std::vector<double> trn;
    double width;
    std::vector<std::pair<double, double>> want;
  } cases[] = {
      {universal(), {1, 2, 5}, 1, {{1, 1}, {2, 2}, {5, 5}}},
      {occlist({{1, 1}, {2, 2}, {5, 5}}), {1.5, 2.5, 7}, 1, {{1, 1.5}, {2, 2.5}}},
      {occlist({{1, 2}}), {1.5, 2}, 1, {}},
      {occlist({}), {1, 2}, 1, {}},
      {universal(), {}, 1, {}},
      {occlist({{1, 1}, {2, 2}}), {}, 1, {}},
      {occlist({{1, 1}, {1.2, 1.4}}), {1.5}, 1, {{1, 1.5}, {1.2, 1.5}}},  // prefixes share an end
      {occlist({{1, 1}}), {1.5}, 0, {}},                       // width 0: nothing ordered fits
  };
  for (auto &c : cases) {
    T trn(0, c.trn);
    std::vector<double> dst(2 * (c.trn.size() + c.src.size()) + 2, -7);
    int n = trn_seqisect(dst.data(), c.src.data(), trn.get(), c.width);
    EXPECT_EQ(n, (int)c.want.size());
    EXPECT_EQ(pairs(dst.data()), c.want);
    EXPECT_TRUE(std::isinf(dst[2 * n]) && std::isinf(dst[2 * n + 1]));
  }
}

// Random trains with few distinct times, so that equal times and repeated items are common.
std::vector<double> rtimes(std::mt19937 &g, int maxn) {
  std::uniform_int_distribution<int> nd(0, maxn), td(0, 40);
  std::vector<double> v(nd(g));
  for (auto &t : v) t = td(g) * 0.25;
  std::sort(v.begin(), v.end());
  return v;
}

// Greedy occurrence prefixes of a pattern by their definition: from every event of the first
// train, each next position takes the earliest event strictly after the previous one.
std::vector<std::pair<double, double>> greedy(const std::vector<std::vector<double>> &pat,
                                              double w) {
  std::vector<std::pair<double, double>> r;
  for (double a : pat[0]) {
    double f = a;
    bool ok = true;
    for (size_t k = 1; k < pat.size() && ok; ++k) {
      auto it = std::upper_bound(pat[k].begin(), pat[k].end(), f);
      if (it == pat[k].end()) ok = false;
      else f = *it;
    }
    if (ok && f - a <= w) r.push_back({a, f});
  }
  return r;
}

// Catches a pointer that moves back or forth wrongly, a dropped or doubled start, and any
// mistake in extending a list step by step (patterns with repeated trains included).
TEST(SeqIsect, MatchesGreedyDefinition) {
  std::mt19937 g(11);
  for (int round = 0; round < 3000; ++round) {
    int len = 1 + round % 4;
    double w = (round % 5) * 0.5;
    std::vector<std::vector<double>> pool = {rtimes(g, 12), rtimes(g, 12), rtimes(g, 12)};
    std::vector<std::vector<double>> pat;
    std::vector<double> occ = universal();
    for (int k = 0; k < len; ++k) {
      pat.push_back(pool[g() % 3]);  // the same train may stand at several positions
      T trn(k, pat.back());
      std::vector<double> dst(2 * std::max(pat.back().size(), occ.size()) + 2);
      int n = trn_seqisect(dst.data(), occ.data(), trn.get(), w);
      auto want = greedy(pat, w);
      ASSERT_EQ(pairs(dst.data()), want) << "round " << round << " position " << k;
      ASSERT_EQ(n, (int)want.size());
      occ.assign(dst.begin(), dst.begin() + 2 * n + 2);
    }
  }
}

// Catches a wrong window test (events at the start and at start + width belong in) and a wrong
// keep rule (an event before the start is kept when it fits in front of the occurrence).
TEST(SeqFiltx, HandCases) {
  struct Case {
    std::vector<std::pair<double, double>> occ;
    std::vector<double> trn;
    int keep;
    double width;
    std::vector<double> want;
  } cases[] = {
      {{{1, 1.5}, {2, 2.5}}, {0.8, 1.2, 2.9, 3.5}, 0, 1, {1.2, 2.9}},
      {{{1, 1.5}, {2, 2.5}}, {0.8, 1.2, 2.9, 3.5}, 1, 1, {0.8, 1.2, 2.9}},
      {{{1, 1.5}, {2, 2.5}}, {0.8, 1.2, 2.9, 3.5}, -1, 1, {0.8, 1.2, 2.9}},
      {{{1, 1.5}}, {0.4, 1, 2, 2.1}, 0, 1, {1, 2}},
      {{{1, 1.5}}, {0.4, 0.5, 1, 2, 2.1}, 1, 1, {0.5, 1, 2}},
      {{}, {1, 2, 3}, 1, 1, {}},
      {{{1, 1.5}}, {}, 1, 1, {}},
  };
  for (auto &c : cases) {
    T src(4, c.trn);
    mem_ptr<Train> dst(trn_create(0, nullptr, (int)c.trn.size()));
    auto occ = occlist(c.occ);
    int n = trn_seqfiltx(dst.get(), src.get(), occ.data(), c.keep, c.width);
    EXPECT_EQ(n, (int)c.want.size());
    EXPECT_EQ(dst->item, 4);
    EXPECT_EQ(times(dst.get()), c.want);
    EXPECT_TRUE(std::isinf(dst->times[n]));
  }
}

// Catches events lost or kept wrongly on random data: without keep exactly the events in some
// [a, a + width]; with keep those plus at least every event that fits in front of an occurrence.
TEST(SeqFiltx, MatchesWindowDefinition) {
  std::mt19937 g(5);
  for (int round = 0; round < 3000; ++round) {
    double w = (round % 4) * 0.5;
    auto occp = greedy({rtimes(g, 10), rtimes(g, 10)}, w);
    auto occ = occlist(occp);
    auto v = rtimes(g, 15);
    T src(1, v);
    mem_ptr<Train> d0(trn_create(0, nullptr, (int)v.size()));
    mem_ptr<Train> d1(trn_create(0, nullptr, (int)v.size()));
    trn_seqfiltx(d0.get(), src.get(), occ.data(), 0, w);
    trn_seqfiltx(d1.get(), src.get(), occ.data(), 1, w);
    std::vector<double> want0, front;
    for (double t : v) {
      bool in = false, fits = false;
      for (auto [a, e] : occp) {
        in |= a <= t && t <= a + w;
        fits |= t < a && e - t <= w;
      }
      if (in) want0.push_back(t);
      if (in || fits) front.push_back(t);
    }
    ASSERT_EQ(times(d0.get()), want0) << "round " << round;
    auto k1 = times(d1.get());
    ASSERT_TRUE(std::includes(k1.begin(), k1.end(), front.begin(), front.end()))
        << "round " << round;
    ASSERT_TRUE(std::includes(v.begin(), v.end(), k1.begin(), k1.end()));
  }
}

// Caller memory for packed trains.
struct Arena {
  std::vector<double> buf = std::vector<double>(4096);
  char *start() { return reinterpret_cast<char *>(buf.data()); }
};

// Catches a failure that moves the write position, null entries not skipped, packed trains
// that overlap, and a candidate list that keeps an infrequent train or loses its order.
TEST(SeqReduce, FiltAndRed) {
  T a(0, {1, 2, 3, 9}), b(1, {1.5, 2.5, 8}), c(2, {0.5, 7});
  auto occ = occlist({{1, 1.5}, {2, 2.5}});
  Arena ar;
  Train *dst[4];
  Train *src[] = {a.get(), nullptr, b.get(), c.get()};

  char *p = ar.start();
  EXPECT_EQ(tna_seqfilt(dst, src, 4, occ.data(), 1, &p, 1.0), -1);  // c keeps nothing
  EXPECT_EQ(p, ar.start());
  EXPECT_EQ(tna_seqfilt(dst, src, 3, occ.data(), 2, &p, 1.0), 2);
  EXPECT_EQ(times(dst[0]), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(times(dst[1]), (std::vector<double>{1.5, 2.5}));
  EXPECT_EQ(dst[0], (Train *)ar.start());
  EXPECT_EQ(dst[1], trn_packnext(dst[0]));
  EXPECT_EQ(p, (char *)trn_packnext(dst[1]));

  p = ar.start();
  EXPECT_EQ(tna_seqred(dst, src, 4, occ.data(), 3, 0, 1.0, &p), 1);
  EXPECT_EQ(dst[0]->item, 0);
  EXPECT_EQ(p, (char *)trn_packnext(dst[0]));
  p = ar.start();
  EXPECT_EQ(tna_seqred(dst, src, 4, occ.data(), 1, 1, 1.0, &p), 3);  // keep: c retains 0.5
  EXPECT_EQ(dst[2]->item, 2);
  EXPECT_EQ(times(dst[2]), (std::vector<double>{0.5}));
  p = ar.start();
  EXPECT_EQ(tna_seqred(dst, src, 4, occ.data(), 5, 0, 1.0, &p), 0);
  EXPECT_EQ(p, ar.start());
  EXPECT_EQ(tna_seqred(dst, src, 0, occ.data(), 1, 0, 1.0, &p), 0);
  EXPECT_EQ(tna_seqfilt(dst, src, 0, occ.data(), 1, &p, 1.0), 0);
  EXPECT_EQ(p, ar.start());

  auto empty = occlist({});
  EXPECT_EQ(tna_seqfilt(dst, src, 1, empty.data(), 1, &p, 1.0), -1);
  EXPECT_EQ(tna_seqred(dst, src, 4, empty.data(), 0, 0, 1.0, &p), 3);  // smin 0 keeps empties
  EXPECT_EQ(dst[1]->cnt, 0);
}

// Catches a repeated item reduced twice (wasting room) or reused from the wrong position, and a
// pattern item among the candidates that is not shared with the pattern's reduced train.
TEST(SeqReduce, ReuseThroughFirstPosition) {
  T a(0, {1, 2, 3, 9}), b(1, {1.5, 2.5, 8}), c(2, {1.8, 2.2});
  auto occ = occlist({{1, 1.5}, {2, 2.5}});
  Arena ar;
  int first[3] = {0, 1, -1};
  Train *pat[] = {a.get(), b.get(), a.get()};
  Train *set[3];
  char *p = ar.start();
  ASSERT_EQ(tna_seqfiltx(set, pat, 3, occ.data(), 1, first, 1.0, &p), 3);
  EXPECT_EQ(set[2], set[0]);
  EXPECT_EQ(p, (char *)trn_packnext(set[1]));
  // Without the map every position is reduced on its own.
  char *q = ar.start();
  ASSERT_EQ(tna_seqfiltx(set, pat, 3, occ.data(), 1, nullptr, 1.0, &q), 3);
  EXPECT_NE(set[2], set[0]);
  EXPECT_EQ(times(set[2]), times(set[0]));

  p = ar.start();
  ASSERT_EQ(tna_seqfiltx(set, pat, 3, occ.data(), 1, first, 1.0, &p), 3);
  Train *cands[] = {c.get(), nullptr, a.get(), b.get()};
  Train *red[4];
  char *r = p;
  ASSERT_EQ(tna_seqredx(red, cands, 4, occ.data(), 1, first, 1.0, set, &r), 3);
  EXPECT_EQ(times(red[0]), (std::vector<double>{1.8, 2.2}));
  EXPECT_EQ(red[1], set[0]);
  EXPECT_EQ(red[2], set[1]);
  EXPECT_EQ(r, (char *)trn_packnext(red[0]));
  // A pattern train is taken even when below smin: it passed the test when the pattern grew.
  r = p;
  EXPECT_EQ(tna_seqredx(red, cands, 4, occ.data(), 9, first, 1.0, set, &r), 2);
  EXPECT_EQ(r, p);
}

}  // namespace
