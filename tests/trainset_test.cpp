// Tests of train sets: slot management and growth, cached time range, point list and largest
// window count, renumbering by frequency, copying and cloning, and every allocation failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "data/tract.h"
#include "data/train.h"
#include "tests/support/alloc.h"
#include "tests/support/trains.h"

namespace {

constexpr double INF = INFINITY;

// A set over its own item base (string names "0", "1", ...) with one train per list; null when
// any allocation failed (everything released).
TrainSet *make_set(const std::vector<Times> &ts) {
  TrainSet *s = tns_create(nullptr);
  if (!s) return nullptr;
  for (size_t i = 0; i < ts.size(); ++i) {
    std::string name = std::to_string(i);
    Train *t = trn_create(static_cast<int>(i), ts[i].data(), static_cast<int>(ts[i].size()));
    if (ib_add(s->base, name.c_str()) < 0 || !t || tns_add(s, t) != 0) {
      trn_delete(t);
      tns_delete(s, 1);
      return nullptr;
    }
  }
  return s;
}

struct SetDelete {
  void operator()(TrainSet *s) const { tns_delete(s, 1); }
};
using SetPtr = std::unique_ptr<TrainSet, SetDelete>;

// A list of doubles read up to its sentinel.
Times read_list(const double *p) {
  Times v;
  for (; !trn_isend(*p); ++p) v.push_back(*p);
  return v;
}

std::vector<Times> all_times(const TrainSet *s) {
  std::vector<Times> v;
  for (int i = 0; i < s->cnt; ++i) v.push_back(s->trns[i] ? train_times(s->trns[i]) : Times{-1});
  return v;
}

// Largest number of events in [t, t + w] over all event times t, counted plainly.
int ref_maxseq(const std::vector<Times> &ts, double w) {
  int best = 0;
  for (auto &a : ts)
    for (double t : a) {
      int k = 0;
      for (auto &b : ts)
        for (double u : b) k += (u >= t && u - t <= w);
      best = std::max(best, k);
    }
  return best;
}

// Catch skipped slots left uninitialised, a wrong growth step, an occupied slot overwritten
// (or the refused train taken over), and counts or caches not updated on adding.
TEST(TrainSet, AddAndGrow) {
  SetPtr s(tns_create(nullptr));
  ASSERT_TRUE(s);
  EXPECT_EQ(tns_add(s.get(), trn_create(5, nullptr, 0)), 0);
  EXPECT_EQ(s->cnt, 6);
  EXPECT_EQ(s->size, 256);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(s->trns[i], nullptr);
  EXPECT_EQ(tns_min(s.get(), 0), INF);
  TrainPtr dup = make_train(5, {1.0});
  EXPECT_EQ(tns_add(s.get(), dup.get()), -2);
  EXPECT_EQ(s->trns[5]->cnt, 0);
  EXPECT_EQ(tns_add(s.get(), make_train(2, {4, 9, 1}).release()), 0);
  EXPECT_EQ(s->cnt, 6);
  EXPECT_EQ(s->maxcnt, 3);
  EXPECT_EQ(s->total, 3);
  EXPECT_EQ(tns_min(s.get(), 0), 1.0);
  EXPECT_EQ(tns_add(s.get(), make_train(0, {0.5}).release()), 0);
  EXPECT_EQ(tns_min(s.get(), 0), 0.5) << "cached minimum not reset by tns_add";
  struct Row { int item, size; };
  const Row rows[] = {{255, 256}, {256, 512}, {600, 768}, {769, 1152}, {5000, 5001}};
  for (auto r : rows) {
    EXPECT_EQ(tns_add(s.get(), trn_create(r.item, nullptr, 0)), 0);
    EXPECT_EQ(s->size, r.size) << "adding item " << r.item;
    EXPECT_EQ(s->cnt, r.item + 1);
  }
  for (int i = 601; i < 769; ++i) EXPECT_EQ(s->trns[i], nullptr);
}

// Catch a sort that skips trains or ignores the direction, and filtering that leaves total or
// the cached range stale.
TEST(TrainSet, SortFilterRange) {
  SetPtr s(make_set({{3, 1, 2}, {}, {9, -4, 5, 5}}));
  ASSERT_TRUE(s);
  EXPECT_EQ(tns_sort(s.get(), 1), 3);
  EXPECT_EQ(all_times(s.get()), (std::vector<Times>{{1, 2, 3}, {}, {-4, 5, 5, 9}}));
  EXPECT_EQ(tns_min(s.get(), 0), -4);
  EXPECT_EQ(tns_max(s.get(), 0), 9);
  tns_sort(s.get(), -1);
  EXPECT_EQ(all_times(s.get()), (std::vector<Times>{{3, 2, 1}, {}, {9, 5, 5, -4}}));
  tns_sort(s.get(), 1);
  tns_filter(s.get(), 2, 5);
  EXPECT_EQ(all_times(s.get()), (std::vector<Times>{{2, 3}, {}, {5, 5}}));
  EXPECT_EQ(s->total, 4);
  EXPECT_EQ(s->maxcnt, 4) << "maxcnt is not lowered by filtering";
  EXPECT_EQ(tns_min(s.get(), 0), 2);
  EXPECT_EQ(tns_max(s.get(), 0), 5);
  // a changed train is seen only when forced
  s->trns[0]->times[0] = 1.5;
  EXPECT_EQ(tns_min(s.get(), 0), 2);
  EXPECT_EQ(tns_min(s.get(), 1), 1.5);
  tns_filter(s.get(), 10, 20);
  EXPECT_EQ(tns_min(s.get(), 0), INF);
  EXPECT_EQ(tns_max(s.get(), 0), -INF);
  EXPECT_EQ(s->total, 0);
}

// The worked cases and random sets against a plain count: catch a window that is open at its
// end, events at equal times not all counted, a negative width answered from the cache, and a
// width-0 call spoiling the cache of another width.
// The ascending sort takes several ways depending on how far the times are from their order:
// each shape must come out as a full sort gives it (NaN behind everything), also where the
// first way gives up half-way and leaves the train partly moved.
TEST(TrainSet, SortAscendingWhateverTheShape) {
  std::mt19937 g(3);
  std::uniform_real_distribution<double> u(0, 10), jit(-0.03, 0.03);
  auto ramp = [](int n, double step) {
    Times t;
    for (int i = 0; i < n; ++i) t.push_back(i * step);
    return t;
  };
  Times jittered = ramp(400, 0.05);
  for (double &x : jittered) x += jit(g);
  Times wrapped = ramp(300, 0.03);
  wrapped.push_back(0.001);  // a time wrapped from the end of the window to its start
  wrapped.insert(wrapped.begin(), 9.5);
  Times reversed = ramp(500, 1);
  std::reverse(reversed.begin(), reversed.end());
  Times shuffled;
  for (int i = 0; i < 700; ++i) shuffled.push_back(u(g));
  Times halfway = ramp(200, 1);  // sorted start, then a reversed run that exhausts the moves
  for (int i = 0; i < 300; ++i) halfway.push_back(-i);
  Times near_back = ramp(20, 1), far_back = ramp(20, 1);
  near_back.push_back(12.5);  // belongs 7 places back
  far_back.push_back(11.5);   // belongs 8 places back, the nearest that is searched for
  const double nan = NAN;
  struct Case { const char *name; Times t; } cases[] = {
      {"empty", {}},
      {"one", {4}},
      {"sorted with ties", {1, 2, 2, 2, 3, 5}},
      {"jittered", jittered},
      {"wrapped", wrapped},
      {"one time 7 back", near_back},
      {"one time 8 back", far_back},
      {"reversed", reversed},
      {"shuffled", shuffled},
      {"half sorted", halfway},
      {"nan first", {nan, 3, 1, 2}},
      {"nan inside", {1, 2, nan, 0.5, 4, nan, 3}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SetPtr s(make_set({c.t}));
    ASSERT_TRUE(s);
    tns_sort(s.get(), 1);
    Times want = c.t;
    std::sort(want.begin(), want.end(), [](double a, double b) {
      return std::isnan(b) ? !std::isnan(a) : a < b;
    });
    Times got = all_times(s.get())[0];
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      if (std::isnan(want[i])) EXPECT_TRUE(std::isnan(got[i])) << "at " << i;
      else EXPECT_EQ(got[i], want[i]) << "at " << i;
    }
  }
}

TEST(TrainSet, MaxSeq) {
  SetPtr s(make_set({{1, 2, 3}, {2.5}}));
  ASSERT_TRUE(s);
  EXPECT_EQ(tns_maxseq(s.get(), 1.0), 3);
  EXPECT_EQ(tns_maxseq(s.get(), 0.0), 2);
  EXPECT_EQ(tns_maxseq(s.get(), 1.0), 3) << "width 0 must not leave its count in the cache";
  EXPECT_EQ(tns_maxseq(s.get(), 2.0), 4);
  s->trns[1]->times[0] = 9.0;  // changed behind the cache's back
  EXPECT_EQ(tns_maxseq(s.get(), 2.0), 4) << "positive width answers from the cache";
  EXPECT_EQ(tns_maxseq(s.get(), -2.0), 3) << "negative width is computed";
  for (uint32_t seed = 1; seed <= 30; ++seed) {
    TrainGen g;
    g.trains = 1 + static_cast<int>(seed % 6);
    g.maxev = 10;
    g.span = 20;
    g.grid = seed % 2 ? 0.5 : 0.0;
    g.groups = 1;
    g.occ = 3;
    auto ts = random_trains(seed, g);
    SetPtr r(make_set(ts));
    ASSERT_TRUE(r);
    for (double w : {0.5, 1.0, 3.0, -1.5})
      EXPECT_EQ(tns_maxseq(r.get(), w), ref_maxseq(ts, std::fabs(w))) << "seed " << seed << " w " << w;
  }
}

// Catch a point list merged instead of slot by slot, missing its sentinel, or kept after the
// times changed.
TEST(TrainSet, Points) {
  SetPtr s(make_set({{3, 4}, {}, {1, 2}}));
  ASSERT_TRUE(s);
  const double *p = tns_points(s.get());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(read_list(p), (Times{3, 4, 1, 2}));
  EXPECT_EQ(tns_points(s.get()), p) << "list not cached";
  tns_filter(s.get(), 2, 3);
  EXPECT_EQ(read_list(tns_points(s.get())), (Times{3, 2}));
}

// Catch trains left in their old slots, items not renumbered, names not following their
// trains, and the wrong direction.
TEST(TrainSet, Recode) {
  struct Row { int dir; std::vector<int> order; };  // order: old slot of new id 0, 1, 2
  const Row rows[] = {{-1, {1, 2, 0}}, {1, {0, 2, 1}}, {0, {0, 1, 2}}};
  for (const auto &r : rows) {
    std::vector<Times> ts{{1, 2, 3}, {1, 2, 3, 4, 5, 6, 7}, {1, 2, 3, 4, 5}};
    SetPtr s(make_set(ts));
    ASSERT_TRUE(s);
    ASSERT_EQ(tns_recode(s.get(), r.dir), 0);
    ASSERT_EQ(s->cnt, 3);
    for (int j = 0; j < 3; ++j) {
      int old = r.order[static_cast<size_t>(j)];
      EXPECT_EQ(train_times(s->trns[j]), ts[static_cast<size_t>(old)]) << "dir " << r.dir;
      EXPECT_EQ(s->trns[j]->item, j);
      EXPECT_STREQ(static_cast<const char *>(ib_name(s->base, j)), std::to_string(old).c_str());
    }
  }
}

// An item base with more items than the set has slots: ascending renumbering puts the items
// without trains (frequency 0) first, so the trains land beyond the old slot capacity. Catches
// a new slot array sized to the old one (an overrun under ASan) and trains lost on the way.
TEST(TrainSet, RecodeIntoLargerBase) {
  SetPtr s(make_set({{1, 2}, {1}, {1, 2, 3}}));
  ASSERT_TRUE(s);
  for (int i = 3; i < 300; ++i) ASSERT_EQ(ib_add(s->base, std::to_string(i).c_str()), i);
  ASSERT_EQ(tns_recode(s.get(), 1), 0);
  ASSERT_EQ(s->cnt, 300);
  for (int i = 0; i < 297; ++i) EXPECT_EQ(s->trns[i], nullptr);
  EXPECT_EQ(train_times(s->trns[297]), (Times{1}));
  EXPECT_EQ(train_times(s->trns[298]), (Times{1, 2}));
  EXPECT_EQ(train_times(s->trns[299]), (Times{1, 2, 3}));
  EXPECT_EQ(s->trns[299]->item, 299);
  EXPECT_EQ(s->total, 6);
}

// Catch a clone that does not share the base, sizes its trains wrongly, or loses counts and
// range; and a copy that leaves the destination's point list or window cache in place.
TEST(TrainSet, CloneAndCopy) {
  SetPtr s(make_set({{1, 5, 7}, {2}, {}}));
  ASSERT_TRUE(s);
  tns_min(s.get(), 0);
  tns_max(s.get(), 0);
  TrainSet *c = tns_clone(s.get());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->base, s->base);
  EXPECT_EQ(all_times(c), all_times(s.get()));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(c->trns[i]->size, s->trns[i]->cnt);
    EXPECT_EQ(c->trns[i]->item, i);
  }
  EXPECT_EQ(c->maxcnt, 3);
  EXPECT_EQ(c->total, 4);
  EXPECT_EQ(c->tmin, 1);
  EXPECT_EQ(c->tmax, 7);
  EXPECT_EQ(c->pts, nullptr);
  EXPECT_EQ(c->seqwd, 0);
  ASSERT_NE(tns_points(c), nullptr);
  EXPECT_EQ(tns_maxseq(c, 10.0), 4);
  s->trns[0]->times[1] = 6;
  tns_min(s.get(), 1);
  EXPECT_EQ(tns_copy(c, s.get()), c);
  EXPECT_EQ(all_times(c), all_times(s.get()));
  EXPECT_EQ(c->pts, nullptr);
  EXPECT_EQ(c->seqwd, 0);
  tns_delete(c, 0);  // the shared base stays with s
  EXPECT_EQ(ib_cnt(s->base), 3);
}

// Failure sweep over an operation on a fresh fixture: the fixture is built with failures
// disarmed, then allocation k (k = 1, 2, ...) of op fails, until op runs without a failure.
// check(set, result, failed) inspects the outcome; no run may leak.
template <class Op, class Check>
void sweep_op(const std::vector<Times> &ts, Op op, Check check) {
  for (long k = 1;; ++k) {
    long live = mem_live();
    TrainSet *s = make_set(ts);
    ASSERT_NE(s, nullptr);
    mem_fail(k);
    auto r = op(s);
    bool hit = mem_injected();
    mem_fail(0);
    check(s, r, hit);
    tns_delete(s, 1);
    EXPECT_EQ(mem_live(), live) << "leak when allocation " << k << " failed";
    if (!hit) {
      EXPECT_GT(k, 1) << "the operation allocated nothing: the sweep tested no failure";
      break;
    }
    ASSERT_LT(k, 1000);
  }
}

// Every creating or growing operation under exhausted memory: the failure code, nothing
// leaked, and the set as it was.
TEST(TrainSet, AllocationFailures) {
  long runs = alloc_sweep([] {  // own item base, then slot growth
    TrainSet *s = tns_create(nullptr);
    if (!s) { EXPECT_TRUE(mem_injected()); return; }
    Defer del([&] { tns_delete(s, 1); });
    for (int item : {3, 300}) {
      Train *t = trn_create(item, nullptr, 0);
      if (!t) { EXPECT_TRUE(mem_injected()); return; }
      int before = s->cnt, size = s->size;
      Train **slots = s->trns;
      int r = tns_add(s, t);
      if (r != 0) {  // the set as it was, the train still the caller's
        EXPECT_EQ(r, -1);
        EXPECT_EQ(s->cnt, before);
        EXPECT_EQ(s->size, size);
        EXPECT_EQ(s->trns, slots);
        if (before) {
          EXPECT_EQ(s->trns[3]->item, 3);
        }
        trn_delete(t);
        return;
      }
      EXPECT_EQ(s->cnt, item + 1);
    }
  });
  EXPECT_GT(runs, 3);
  const std::vector<Times> ts{{1, 2, 3}, {4, 5, 6, 7, 8}, {0.5, 9}, {}};
  sweep_op(ts, [](TrainSet *s) { return tns_points(s); },
           [](TrainSet *s, const double *p, bool hit) {
             EXPECT_EQ(p == nullptr, hit);
             EXPECT_EQ(s->pts, p);
             if (p) {
               EXPECT_EQ(read_list(p), (Times{1, 2, 3, 4, 5, 6, 7, 8, 0.5, 9}));
             }
           });
  sweep_op(ts, [](TrainSet *s) { int a = tns_maxseq(s, 2.0); return std::pair(a, tns_maxseq(s, 1.0)); },
           [](TrainSet *s, std::pair<int, int> r, bool hit) {
             if (r.first == -1) {  // first call failed: nothing cached by it
               EXPECT_TRUE(hit);
               EXPECT_EQ(r.second, 2);
             } else {
               EXPECT_EQ(r.first, 3);
               EXPECT_EQ(r.second, hit ? -1 : 2);
               if (hit) {  // failed call leaves the width-2 answer in the cache
                 EXPECT_EQ(s->seqwd, 2.0);
                 EXPECT_EQ(s->maxseq, 3);
               }
             }
           });
  sweep_op(ts, [](TrainSet *s) { return tns_recode(s, -1); },
           [&](TrainSet *s, int r, bool hit) {
             EXPECT_EQ(r, hit ? -1 : 0);
             std::vector<Times> want = ts;
             if (!hit) want = {ts[1], ts[0], ts[2], ts[3]};
             EXPECT_EQ(all_times(s), want);
             for (int i = 0; i < s->cnt; ++i) EXPECT_EQ(s->trns[i]->item, i);
           });
  sweep_op(ts, [](TrainSet *s) { tns_min(s, 0); return tns_clone(s); },
           [&](TrainSet *s, TrainSet *c, bool hit) {
             EXPECT_EQ(c == nullptr, hit);
             if (c) {
               EXPECT_EQ(all_times(c), ts);
               EXPECT_EQ(c->tmin, 0.5);
               tns_delete(c, 0);
             }
             EXPECT_EQ(all_times(s), ts);
           });
}

}  // namespace
