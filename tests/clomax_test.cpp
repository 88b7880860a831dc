// Tests of the closed/maximal prefix trees and the filter built on them: tree operations
// against a map of path prefixes, the filter against a brute-force list of recorded sets, and
// exhausted memory in recording and projection.
#include <gtest/gtest.h>

#include <random>

#include "filters/clomax.h"
#include "tests/support/alloc.h"
#include "tests/support/clomax_model.h"
#include "util/mem.h"

namespace {

using Seqs = std::vector<std::pair<ItemSeq, int>>;

// The hand example: a filter that forgets a recorded set when backing out, or keeps a pruned
// branch visible, answers one of these queries wrongly.
TEST(ClosedMax, WalkThroughPushRecordPop) {
  ClosedMaxFilter *f = cm_create(-1, 6);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(cm_supp(f), 0);  // the recorded empty set
  const int set[] = {5, 3};
  struct Step { char op; int arg; int depth, supp; };
  const Step steps[] = {{'+', 5, 1, -1}, {'+', 3, 2, -1}, {'r', 4, 2, 4}, {'-', 1, 1, 4},
                        {'-', 1, 0, 4},  {'+', 3, 1, 4},  {'-', 1, 0, 4}, {'+', 2, 1, -1}};
  for (const Step &st : steps) {
    int r = st.op == '+' ? cm_addnc(f, st.arg) : st.op == '-' ? cm_remove(f, st.arg) : cm_update(f, set, 2, st.arg);
    EXPECT_EQ(r, st.op == '+' ? 1 : st.op == '-' ? st.depth : 0);
    EXPECT_EQ(f->depth, st.depth);
    EXPECT_EQ(cm_supp(f), st.supp) << st.op << st.arg;
    cm_check(f);
  }
  cm_delete(f);
}

// cm_add must refuse (and not push) exactly when a recorded superset reaches the support, and
// popping more than the depth must stop at 0, clearing every tree above but never trees[0].
TEST(ClosedMax, AddRefusesAndRemoveClears) {
  ClosedMaxFilter *f = cm_create(+1, 8);
  const int set[] = {1, 2, 4, 6};
  for (int i : set) EXPECT_EQ(cm_addnc(f, i), 1);
  EXPECT_EQ(cm_update(f, set, 4, 5), 0);
  EXPECT_EQ(cm_remove(f, 1), 3);
  EXPECT_EQ(cm_add(f, 7, 5), 1);  // no recorded set contains 7
  EXPECT_EQ(cm_remove(f, 2), 2);
  EXPECT_EQ(cm_add(f, 6, 5), 0);  // {1, 2, 6} lies in {1, 2, 4, 6} with support 5
  EXPECT_EQ(f->depth, 2);
  EXPECT_EQ(cm_supp(f), 5);
  EXPECT_EQ(cm_add(f, 6, 6), 1);  // support 6 beats the recorded 5
  EXPECT_EQ(cm_addnc(f, 7), 1);
  EXPECT_EQ(f->depth, 4);
  EXPECT_EQ(cm_remove(f, 10), 0);
  for (int d = 1; d <= 3; ++d) EXPECT_EQ(f->trees[d]->item, CMT_STALE) << d;
  EXPECT_EQ(f->trees[4], nullptr);  // built only by a push at depth 4
  EXPECT_GE(f->trees[0]->item, 0);
  EXPECT_EQ(cm_supp(f), 5);
  EXPECT_EQ(cm_remove(f, 1), 0);
  cm_check(f);
  cm_delete(f);
}

// Two sets sharing a prefix must share its nodes, which carry the larger support; a wrong
// insertion position would break the sorted sibling lists.
TEST(ClosedMax, SharedPrefixIsOnePath) {
  for (int order : {-1, +1}) {
    ClosedMaxTree *t = cmt_create(nullptr, order, 10);
    ASSERT_NE(t, nullptr);
    Seqs seqs = {{{5, 3, 1}, 2}, {{5, 3, 0}, 4}, {{5, 3}, 1}, {{7}, 3}, {{6, 2}, 1}, {{2}, 5}};
    for (auto &[s, supp] : seqs) {
      cm_sort(order, s);
      ASSERT_EQ(cmt_add(t, s.data(), static_cast<int>(s.size()), supp), 0);
    }
    EXPECT_EQ(cm_paths(t), cm_prefixes(seqs));
    size_t nodes = order < 0 ? 8 : 11;  // descending: 5-3-{1,0}, 7, 6-2, 2
    EXPECT_EQ(static_cast<size_t>(cmt_check(t)), nodes);
    EXPECT_EQ(t->pool->used, nodes);
    EXPECT_EQ(t->root.supp, 5);
    EXPECT_EQ(t->cursupp, 5);
    cmt_delete(t, CMT_DELPOOL);
  }
}

// Prune, project, merge and copy on random trees against the map of prefixes: pruning must
// drop exactly the preceding items and fuse paths with maximal supports, projection must
// copy exactly the sets through the item and fold the item out of the source, and cleared
// trees must be reusable as projection targets. Node counts must match the pools.
TEST(ClosedMax, TreeOperationsMatchThePrefixModel) {
  std::mt19937 rng(11);
  for (int round = 0; round < 400; ++round) {
    int order = round % 2 ? -1 : +1, n = 4 + static_cast<int>(rng() % 6);
    ItemSeq seq;
    for (int i = 0; i < n; ++i) seq.push_back(i);
    cm_sort(order, seq);
    ClosedMaxTree *src = cmt_create(nullptr, order, n), *dst = nullptr;
    Seqs model;
    auto add_random = [&](int count) {
      for (int k = 0; k < count; ++k) {
        ItemSeq s;
        for (int i = 0; i < n; ++i)
          if (rng() % 3 == 0) s.push_back(i);
        cm_sort(order, s);
        int supp = static_cast<int>(rng() % 9);
        ASSERT_EQ(cmt_add(src, s.data(), static_cast<int>(s.size()), supp), 0);
        model.push_back({s, supp});
      }
    };
    add_random(1 + static_cast<int>(rng() % 25));
    EXPECT_EQ(cm_paths(src), cm_prefixes(model));
    // Remove the items before a from every sequence (or a itself too).
    auto cut = [&](Seqs m, int a, bool with) {
      for (auto &[s, supp] : m)
        s.erase(std::remove_if(s.begin(), s.end(),
                               [&](int i) { return cm_before(order, i, a) || (with && i == a); }),
                s.end());
      return m;
    };
    for (int p = 0; p < n; ++p) {
      if (rng() % 3 == 0) continue;
      int a = seq[p];
      model = cut(model, a, false);
      int want = -1;
      Seqs proj;
      for (auto &[s, supp] : model)
        if (!s.empty() && s[0] == a) {
          want = std::max(want, supp);
          proj.push_back({ItemSeq(s.begin() + 1, s.end()), supp});
        }
      if (rng() % 2) {
        cmt_prune(src, a);
        EXPECT_EQ(src->item, a);
      } else {
        if (dst && rng() % 2) {
          cmt_clear(dst);
          EXPECT_EQ(dst->pool->used, 0u);
        } else {
          cmt_delete(dst, CMT_DELPOOL);
          dst = nullptr;
        }
        dst = cmt_project(dst, src, a);
        ASSERT_NE(dst, nullptr);
        EXPECT_EQ(dst->item, CMT_FRESH);
        EXPECT_EQ(dst->root.supp, std::max(want, 0));
        EXPECT_EQ(cm_paths(dst), cm_prefixes(proj));
        EXPECT_EQ(static_cast<size_t>(cmt_check(dst)), dst->pool->used);
        model = cut(model, a, true);
      }
      EXPECT_EQ(src->cursupp, want) << "item " << a;
      EXPECT_EQ(cm_paths(src), cm_prefixes(model)) << "item " << a;
      EXPECT_EQ(static_cast<size_t>(cmt_check(src)), src->pool->used);
      if (rng() % 4 == 0) add_random(3);
    }
    cmt_delete(dst, CMT_DELPOOL);
    cmt_delete(src, CMT_DELPOOL);
  }
}

// Random depth-first push/record/pop walks, both orders, against the brute-force list: any
// lost, misplaced or stale recorded set shows up as a wrong cm_supp or cm_add result.
TEST(ClosedMax, FilterMatchesBruteForce) {
  long queries = 0;
  for (unsigned seed = 1; seed <= 300; ++seed)
    for (int order : {-1, +1}) {
      CmDriver drv(order, 5 + static_cast<int>(seed % 5), seed);
      ASSERT_TRUE(drv.run());
      queries += drv.queries;
      if (::testing::Test::HasFailure()) FAIL() << "seed " << seed << " order " << order;
    }
  EXPECT_GT(queries, 10000);
}

// Exhausted memory while recording (cmt_add) must return -1 and keep the part already
// inserted: the tree then holds the other sets plus some prefix of the failed one.
TEST(ClosedMax, AddFailureKeepsAPrefix) {
  alloc_sweep([] {
    ClosedMaxTree *t = cmt_create(nullptr, -1, 16);
    if (!t) {
      EXPECT_TRUE(mem_injected());
      return;
    }
    std::mt19937 rng(5);
    Seqs model;
    for (int k = 0; k < 900; ++k) {  // enough nodes for a second block
      ItemSeq s;
      for (int i = 0; i < 16; ++i)
        if (rng() % 2) s.push_back(i);
      cm_sort(-1, s);
      int supp = static_cast<int>(rng() % 50);
      if (cmt_add(t, s.data(), static_cast<int>(s.size()), supp) == 0) {
        model.push_back({s, supp});
        continue;
      }
      EXPECT_TRUE(mem_injected());
      auto got = cm_paths(t);
      bool found = false;
      for (size_t len = 0; len <= s.size() && !found; ++len) {
        Seqs with = model;
        with.push_back({ItemSeq(s.begin(), s.begin() + len), supp});
        found = got == cm_prefixes(with);
      }
      EXPECT_TRUE(found) << "tree is not the old sets plus a prefix of the failed one";
      model.push_back({ItemSeq(), 0});
      model.back().first = s;  // a retry must complete the path
      ASSERT_EQ(cmt_add(t, s.data(), static_cast<int>(s.size()), supp), 0);
      model.back().second = supp;
    }
    EXPECT_EQ(cm_paths(t), cm_prefixes(model));
    EXPECT_EQ(static_cast<size_t>(cmt_check(t)), t->pool->used);
    cmt_delete(t, CMT_DELPOOL);
  });
}

// The miner backs out of one branch after another, and each time the tree of the next depth is
// cleared and rebuilt by projection. With projections larger than one pool block, the pool must
// reuse its kept blocks: a pool that resumes only in its newest block would take one more block
// per branch, so the filter's memory would grow with the length of the search.
TEST(ClosedMax, RebuiltProjectionsReuseTheirBlocks) {
  constexpr int kTops = 8, kLeaves = CMT_BLKNODES + 500;  // each projection needs two blocks
  constexpr int kFirst = kLeaves + kTops;                 // pushed while the sets are recorded
  ClosedMaxFilter *f = cm_create(CM_DESCENDING, kFirst + 1);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(cm_addnc(f, kFirst), 1);
  for (int a = 0; a < kTops; ++a)
    for (int i = kLeaves - 1; i >= 0; --i) {
      int set[3] = {kFirst, kLeaves + a, i};
      ASSERT_EQ(cm_update(f, set, 3, 1 + a), 0);
    }
  EXPECT_EQ(cm_remove(f, 1), 0);
  long live = 0;
  for (int a = kTops - 1; a >= 0; --a) {  // the branches of the top items, in search order
    ASSERT_EQ(cm_addnc(f, kLeaves + a), 1);
    ASSERT_EQ(cm_addnc(f, 0), 1);  // projects the top's sets: two blocks of nodes
    EXPECT_EQ(cm_supp(f), 1 + a);
    EXPECT_EQ(cm_remove(f, 2), 0);
    if (a == kTops - 1) live = mem_live();
    EXPECT_EQ(mem_live(), live) << "branch " << a;
  }
  cm_check(f);
  cm_delete(f);
}

// Exhausted memory in filter creation, in projections (new trees, pools, blocks) and in
// recording, over whole walks in both orders: every failure is -1, nothing leaks, and the
// filter keeps answering correctly afterwards.
TEST(ClosedMax, FilterFailureSweep) {
  for (int order : {-1, +1})
    for (unsigned seed : {3u, 8u}) {
      long runs = alloc_sweep([&] {
        CmDriver drv(order, 7, seed, true);
        if (!drv.run()) {
          EXPECT_TRUE(mem_injected());
        }
      });
      EXPECT_GT(runs, 5);
    }
}

}  // namespace
