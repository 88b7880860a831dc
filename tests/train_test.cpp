// Tests of the train record: creation, resizing, cloning, appending, comparison and filtering,
// with the sentinel after the last time in every state, and allocation failures.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "data/train.h"
#include "tests/support/alloc.h"
#include "tests/support/trains.h"

namespace {

void expect_train(const Train *t, int item, int size, const Times &ts) {
  EXPECT_EQ(t->item, item);
  EXPECT_EQ(t->size, size);
  EXPECT_EQ(t->cnt, static_cast<int>(ts.size()));
  EXPECT_EQ(train_times(t), ts);
  EXPECT_TRUE(std::isinf(t->times[t->cnt]) && t->times[t->cnt] > 0) << "sentinel missing";
}

// Catch a missing sentinel on creation and cnt set from n without a source.
TEST(Train, Create) {
  Times ts{3, 1, 2};
  TrainPtr a(trn_create(4, ts.data(), 3));
  expect_train(a.get(), 4, 3, ts);
  TrainPtr e(trn_create(7, nullptr, 5));
  expect_train(e.get(), 7, 5, {});
  EXPECT_TRUE(trn_isend(e->times[0]));
  TrainPtr z(trn_create(0, nullptr, 0));
  expect_train(z.get(), 0, 0, {});
}

// Catch a lost sentinel on truncation, lost times on growth and a reallocation when the size
// does not change.
TEST(Train, ResizeCloneCopy) {
  struct Row { int size; Times want; };
  const Row rows[] = {{8, {1, 2, 3, 4}}, {4, {1, 2, 3, 4}}, {2, {1, 2}}, {0, {}}};
  for (const auto &r : rows) {
    TrainPtr t = make_train(2, {1, 2, 3, 4});
    Train *old = t.get();
    Train *n = trn_resize(t.release(), r.size);
    ASSERT_NE(n, nullptr);
    t.reset(n);
    if (r.size == 4) {
      EXPECT_EQ(n, old);
    }
    expect_train(n, 2, r.size, r.want);
    if (r.size == 8) {  // room gained is usable
      for (double x : {5.0, 6.0, 7.0, 8.0}) EXPECT_EQ(trn_add(n, x), 0);
      EXPECT_EQ(trn_add(n, 9.0), -1);
      expect_train(n, 2, 8, {1, 2, 3, 4, 5, 6, 7, 8});
    }
  }
  TrainPtr s(trn_create(5, nullptr, 10));
  trn_add(s.get(), 1.5);
  trn_add(s.get(), 2.5);
  TrainPtr c(trn_clone(s.get()));
  expect_train(c.get(), 5, 2, {1.5, 2.5});
  TrainPtr d = make_train(9, {7, 7, 7});
  trn_copy(d.get(), c.get());
  expect_train(d.get(), 5, 3, {1.5, 2.5});
}

// Catch a full train that still accepts a time or is changed by the refused append.
TEST(Train, AddUntilFull) {
  TrainPtr t(trn_create(0, nullptr, 2));
  EXPECT_EQ(trn_add(t.get(), 1.0), 0);
  EXPECT_EQ(trn_add(t.get(), 1.0), 0);  // equal times are kept
  EXPECT_EQ(trn_add(t.get(), 2.0), -1);
  expect_train(t.get(), 0, 2, {1, 1});
}

// Catch wrong null ranks: null sorts after every item, and below an empty train by size.
TEST(Train, Compare) {
  TrainPtr a = make_train(1, {1, 2});
  TrainPtr b = make_train(2, {});
  TrainPtr c = make_train(INT_MAX, {5});
  struct Row { const Train *x, *y; int item, size; };
  const Row rows[] = {
      {a.get(), b.get(), -1, 1}, {b.get(), a.get(), 1, -1}, {a.get(), a.get(), 0, 0},
      {a.get(), nullptr, -1, 1}, {nullptr, a.get(), 1, -1}, {nullptr, nullptr, 0, 0},
      {b.get(), nullptr, -1, 1}, {c.get(), nullptr, 0, 1},
  };
  for (const auto &r : rows) {
    EXPECT_EQ(trn_cmp(r.x, r.y), r.item);
    EXPECT_EQ(trn_cmpsz(r.x, r.y), r.size);
  }
}

// Catch open instead of closed bounds, reordering, and a sentinel not moved.
TEST(Train, Filter) {
  struct Row { double lo, hi; Times want; };
  const Row rows[] = {
      {2, 4, {2, 3, 3, 4}}, {-INFINITY, INFINITY, {1, 2, 3, 3, 4, 5}},
      {4, 2, {}}, {3, 3, {3, 3}}, {6, 9, {}},
  };
  for (const auto &r : rows) {
    TrainPtr t = make_train(1, {1, 2, 3, 3, 4, 5});
    EXPECT_EQ(trn_filter(t.get(), r.lo, r.hi), static_cast<int>(r.want.size()));
    expect_train(t.get(), 1, 6, r.want);
  }
}

// Every creating operation under exhausted memory: null, nothing leaked, and a failed resize
// leaves the old train intact.
TEST(Train, AllocationFailures) {
  Times ts{1, 2, 3};
  long runs = alloc_sweep([&] {
    Train *t = trn_create(1, ts.data(), 3);
    if (!t) { EXPECT_TRUE(mem_injected()); return; }
    Train *r = trn_resize(t, 50);
    if (!r) {
      EXPECT_TRUE(mem_injected());
      expect_train(t, 1, 3, ts);
      trn_delete(t);
      return;
    }
    Train *c = trn_clone(r);
    if (!c) EXPECT_TRUE(mem_injected());
    else expect_train(c, 1, 3, ts);
    trn_delete(c);
    trn_delete(r);
  });
  EXPECT_EQ(runs, 4) << "create, resize and clone each allocate once";
}

}  // namespace
