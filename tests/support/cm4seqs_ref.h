// Test helpers for the ordered-pattern repositories: the brute-force containment test, a plain
// list of recorded patterns as reference, random pattern generators and a recording reporter.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <utility>
#include <vector>

#include "filters/cm4seqs.h"

using Pat = std::vector<int>;
using PatSupp = std::pair<Pat, int>;

// Whether q contains p as an order-preserving subsequence (gaps allowed).
inline bool ref_contains(const Pat &q, const Pat &p) {
  size_t i = 0;
  for (size_t k = 0; k < q.size() && i < p.size(); ++k)
    if (q[k] == p[i]) ++i;
  return i == p.size();
}

// Reference repository: every pattern ever accepted, in a plain list.
struct RefRepo {
  bool maximal;
  std::vector<PatSupp> acc;

  // 1 when an accepted pattern dominates (p, s), else 0 after accepting it.
  int update(const Pat &p, int s) {
    int thr = maximal ? 1 : s;
    for (auto &[q, t] : acc)
      if (t >= thr && ref_contains(q, p)) return 1;
    acc.emplace_back(p, s);
    return 0;
  }
  // The accepted patterns of at most zlimit items that no other accepted pattern dominates,
  // sorted; the empty pattern with support base when nothing was accepted.
  std::vector<PatSupp> result(int zlimit = INT_MAX, int base = 1) const {
    std::vector<PatSupp> out;
    for (size_t i = 0; i < acc.size(); ++i) {
      auto &[p, s] = acc[i];
      if (static_cast<int>(p.size()) > zlimit) continue;
      bool dom = false;
      for (size_t j = 0; j < acc.size() && !dom; ++j)
        dom = j != i && (maximal || acc[j].second >= s) && ref_contains(acc[j].first, p);
      if (!dom) out.emplace_back(p, s);
    }
    if (acc.empty()) out.emplace_back(Pat{}, base);
    std::sort(out.begin(), out.end());
    return out;
  }
};

// Random pattern of 1..maxlen items below nitems; perm: no item twice.
inline Pat rand_pat(std::mt19937 &rng, int nitems, int maxlen, bool perm) {
  int len = std::uniform_int_distribution<int>(1, perm ? std::min(maxlen, nitems) : maxlen)(rng);
  Pat p;
  std::uniform_int_distribution<int> item(0, nitems - 1);
  while (static_cast<int>(p.size()) < len) {
    int x = item(rng);
    if (perm && std::find(p.begin(), p.end(), x) != p.end()) continue;
    p.push_back(x);
  }
  return p;
}

// Reporter stand-in that records what is reported; push or report can be made to fail.
struct RecRep {
  std::vector<int> items;
  std::vector<int> supports{1};  // supports[0]: the empty set, as the miner sets it
  int zlimit = INT_MAX;
  long pushfail = -1, repfail = -1;  // fail the call with this number (0 = next), -1 never
  long pushes = 0, reports = 0;
  std::vector<PatSupp> got;

  static int push(void *r, int item, int supp) {
    auto *x = static_cast<RecRep *>(r);
    if (x->pushes++ == x->pushfail) return -1;
    x->items.push_back(item);
    x->supports.push_back(supp);
    return 1;
  }
  static void pop(void *r, int n) {
    auto *x = static_cast<RecRep *>(r);
    x->items.resize(x->items.size() - n);
    x->supports.resize(x->supports.size() - n);
  }
  static int report(void *r) {
    auto *x = static_cast<RecRep *>(r);
    if (x->reports++ == x->repfail) return -1;
    x->got.emplace_back(x->items, x->supports.back());
    return 0;
  }
  static int count(void *r) { return static_cast<int>(static_cast<RecRep *>(r)->items.size()); }
  static int zlim(void *r) { return static_cast<RecRep *>(r)->zlimit; }
  static int supp(void *r) { return static_cast<RecRep *>(r)->supports.back(); }
  static constexpr CmsRepOps ops{push, pop, report, count, zlim, supp};

  std::vector<PatSupp> sorted() const {
    auto v = got;
    std::sort(v.begin(), v.end());
    return v;
  }
};

// Everything a tree reports, sorted.
inline std::vector<PatSupp> tree_report(SeqTree *t, int zlimit = INT_MAX) {
  RecRep rep;
  rep.zlimit = zlimit;
  EXPECT_EQ(cms_report(t, &RecRep::ops, &rep), 0);
  EXPECT_TRUE(rep.items.empty()) << "report left items on the stack";
  return rep.sorted();
}

// One node of a simulated depth-first search: a pattern and the extensions visited below it.
struct SearchNode {
  int item;
  int supp;
  std::vector<SearchNode> kids;
};

// Random search tree of the given depth: extensions in descending item order (as the search
// pushes them), supports not above the parent's.
inline std::vector<SearchNode> rand_search(std::mt19937 &rng, int nitems, int depth, bool perm,
                                           int parent_supp, Pat &path) {
  std::vector<SearchNode> out;
  if (depth == 0) return out;
  std::bernoulli_distribution take(depth >= 3 ? 0.45 : 0.35);
  for (int a = nitems - 1; a >= 0; --a) {
    if (perm && std::find(path.begin(), path.end(), a) != path.end()) continue;
    if (!take(rng)) continue;
    int s = std::uniform_int_distribution<int>(1, parent_supp)(rng);
    path.push_back(a);
    out.push_back({a, s, rand_search(rng, nitems, depth - 1, perm, s, path)});
    path.pop_back();
  }
  return out;
}
