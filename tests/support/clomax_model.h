// Reference models for the closed/maximal prefix trees: a plain list of recorded sets that
// answers the superset query by brute force, a map of all path prefixes for one tree, and a
// random depth-first driver that pushes, records and pops like a set miner.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "filters/clomax.h"
#include "util/mem.h"

using ItemSeq = std::vector<int>;

// Whether a comes before b in the order (-1: descending ids, +1: ascending).
inline bool cm_before(int order, int a, int b) { return order < 0 ? a > b : a < b; }

inline void cm_sort(int order, ItemSeq &s) {
  std::sort(s.begin(), s.end(), [order](int a, int b) { return cm_before(order, a, b); });
}

// Every path of a tree (root excluded) with its node's support.
inline void cm_paths(const PrefixNode *list, ItemSeq &path, std::map<ItemSeq, int> &out) {
  for (; list; list = list->sibling) {
    path.push_back(list->item);
    out[path] = list->supp;
    cm_paths(list->children, path, out);
    path.pop_back();
  }
}
inline std::map<ItemSeq, int> cm_paths(const ClosedMaxTree *tree) {
  std::map<ItemSeq, int> out;
  ItemSeq path;
  cm_paths(tree->root.children, path, out);
  return out;
}

// What a tree holding these sequences must look like: every nonempty prefix once, with the
// largest support of the sequences that start with it.
inline std::map<ItemSeq, int> cm_prefixes(const std::vector<std::pair<ItemSeq, int>> &seqs) {
  std::map<ItemSeq, int> out;
  for (auto &[s, supp] : seqs)
    for (size_t n = 1; n <= s.size(); ++n) {
      ItemSeq p(s.begin(), s.begin() + n);
      auto it = out.find(p);
      if (it == out.end() || it->second < supp) out[p] = supp;
    }
  return out;
}

// Largest support of a recorded set containing all of items, -1 if none.
inline int cm_bruteforce(const std::vector<std::pair<ItemSeq, int>> &sets, const ItemSeq &items) {
  int best = -1;
  for (auto &[s, supp] : sets)
    if (std::all_of(items.begin(), items.end(),
                    [&](int i) { return std::find(s.begin(), s.end(), i) != s.end(); }))
      best = std::max(best, supp);
  return best;
}

// Drives a filter through a random depth-first walk in its item order, as a set miner does:
// children are pushed in order below the last pushed item (with or without the superset
// test), a level records sets containing its items after its children, and pops one or
// several levels. Every answer is compared with the brute-force list. With failures allowed,
// a push that fails is treated as not made and a failed record as possibly recorded in part.
struct CmDriver {
  int order, itemcnt, maxsupp;
  bool failures_ok;
  std::mt19937 rng;
  ClosedMaxFilter *f = nullptr;
  std::vector<std::pair<ItemSeq, int>> sets{{ItemSeq{}, 0}};
  std::optional<std::pair<ItemSeq, int>> partial;  // a record that failed
  ItemSeq seq, stack;
  long queries = 0;

  CmDriver(int order, int itemcnt, unsigned seed, bool failures_ok = false)
      : order(order), itemcnt(itemcnt), maxsupp(6), failures_ok(failures_ok), rng(seed) {
    for (int i = 0; i < itemcnt; ++i) seq.push_back(i);
    cm_sort(order, seq);
  }

  // The answer must lie between the list without and with a partly recorded set.
  std::pair<int, int> bounds(const ItemSeq &items) const {
    int lo = cm_bruteforce(sets, items), hi = lo;
    if (partial) hi = std::max(hi, cm_bruteforce({*partial}, items));
    return {lo, hi};
  }

  void check() {
    cm_check(f);
    ASSERT_EQ(f->depth, static_cast<int>(stack.size()));
    auto [lo, hi] = bounds(stack);
    int got = cm_supp(f);
    EXPECT_GE(got, lo);
    EXPECT_LE(got, hi);
    ++queries;
  }

  void failed(int r) {
    EXPECT_EQ(r, -1);
    EXPECT_TRUE(failures_ok && mem_injected()) << "failure without exhausted memory";
  }

  void record() {
    ItemSeq s = stack;
    for (int i = 0; i < itemcnt; ++i)
      if (std::find(stack.begin(), stack.end(), i) == stack.end() && rng() % 5 == 0) s.push_back(i);
    cm_sort(order, s);
    int supp = 1 + static_cast<int>(rng() % maxsupp);
    int r = cm_update(f, s.data(), static_cast<int>(s.size()), supp);
    if (r == 0) {
      sets.push_back({s, supp});
    } else {
      failed(r);
      partial = {s, supp};
    }
  }

  // Explores below the item at position pos of the order (-1: the empty set). Returns how
  // many levels above this one were popped together with it.
  int explore(int pos) {
    int depth = static_cast<int>(stack.size());
    for (int p = pos + 1; p < itemcnt; ++p) {
      if (static_cast<int>(rng() % 100) >= 70 - 15 * depth) continue;
      int a = seq[p];
      ItemSeq next = stack;
      next.push_back(a);
      auto [lo, hi] = bounds(next);
      int r;
      if (rng() % 2) {
        int s = 1 + static_cast<int>(rng() % maxsupp);
        r = cm_add(f, a, s);
        if (r >= 0 && (lo >= s || hi < s)) {
          EXPECT_EQ(r, lo >= s ? 0 : 1) << "cm_add(" << a << ", " << s << ")";
        }
      } else {
        r = cm_addnc(f, a);
        if (r >= 0) {
          EXPECT_EQ(r, 1);
        }
      }
      if (r < 0) failed(r);
      if (r <= 0) {
        check();
        continue;
      }
      stack.push_back(a);
      check();
      int up = explore(p);
      if (up > 0) return up - 1;
    }
    if (depth == 0) return 0;
    for (int k = static_cast<int>(rng() % 3); k > 0; --k) record();
    int n = rng() % 8 ? 1 : 1 + static_cast<int>(rng() % depth);
    EXPECT_EQ(cm_remove(f, n), depth - n);
    stack.resize(depth - n);
    check();
    return n - 1;
  }

  // Runs one walk on a new filter; false when the filter could not be created.
  bool run() {
    f = cm_create(order, itemcnt);
    if (!f) return false;
    check();
    explore(-1);
    cm_delete(f);
    f = nullptr;
    return true;
  }
};
