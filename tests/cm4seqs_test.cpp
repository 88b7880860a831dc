// Tests of the ordered-pattern repositories: the recorded-pattern tree against a plain list of
// patterns, projection against remainders computed by hand, the projected stack driven like the
// repository search, and exhausted memory at every allocation and at every node.
#include "filters/cm4seqs.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <tuple>

#include "tests/support/alloc.h"
#include "tests/support/cm4seqs_ref.h"
#include "util/memsys.h"

namespace {

using NodeMap = std::map<Pat, std::pair<int, int>>;  // node path -> (supp, height)

void dump(const SeqNode *list, Pat &path, NodeMap &out) {
  for (const SeqNode *c = list; c; c = c->sibling) {
    path.push_back(c->item);
    out[path] = {c->supp, c->height};
    dump(c->children, path, out);
    path.pop_back();
  }
}

// Every node path of a tree with its support and height, the root under the empty path.
NodeMap nodes(const SeqTree *t) {
  NodeMap out;
  Pat path;
  out[path] = {t->root.supp, t->root.height};
  dump(t->root.children, path, out);
  return out;
}

// Node paths a tree holding exactly the given patterns (added, never pruned) must have.
NodeMap ref_nodes(const std::vector<PatSupp> &pats) {
  NodeMap out;
  out[Pat{}] = {0, 0};
  for (auto &[p, s] : pats) {
    for (size_t k = 0; k <= p.size(); ++k) {
      Pat pre(p.begin(), p.begin() + k);
      auto &[ms, mh] = out[pre];
      ms = std::max(ms, s);
      mh = std::max(mh, static_cast<int>(p.size() - k) + 1);
    }
  }
  return out;
}

// The remainders after the first occurrence of a, of the patterns that contain a.
std::vector<PatSupp> ref_project(const std::vector<PatSupp> &pats, int a) {
  std::vector<PatSupp> out;
  for (auto &[p, s] : pats) {
    auto it = std::find(p.begin(), p.end(), a);
    if (it != p.end()) out.emplace_back(Pat(it + 1, p.end()), s);
  }
  return out;
}

SeqTree *make_tree(int mode, int order, int nitems = 8) {
  return cms_createx(nullptr, nitems, mode, order);
}

// Leaves k objects in pool's current block: the next k allocations come from it, the one after
// needs a new block. The pool must have CMS_BLKSIZE objects per block.
void leave_free(MemSystem *pool, size_t k) {
  long live = mem_live();
  while (mem_live() == live) ASSERT_NE(ms_alloc(pool), nullptr);
  size_t per = CMS_BLKSIZE;  // every pool here is made with this many objects per block
  ASSERT_LT(k, per);
  for (size_t i = 0; i + 1 + k < per; ++i) ASSERT_NE(ms_alloc(pool), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Update steps with their expected results, and the expected report.
struct Step {
  Pat pat;
  int supp;
  int expect;  // cms_update result
};
struct SmallCase {
  const char *name;
  int mode;
  std::vector<Step> steps;
  std::vector<PatSupp> report;  // what the tree reports afterwards
};

const SmallCase small_cases[] = {
    {"closed_subseq_equal_supp",
     CMS_CLOSED | CMS_PERM,
     {{{1, 2, 3}, 4, 0}, {{1, 3}, 4, 1}, {{1, 3}, 5, 0}, {{3, 1}, 4, 0}},
     {{{1, 2, 3}, 4}, {{1, 3}, 5}, {{3, 1}, 4}}},
    {"maximal_extension_prunes",
     CMS_MAXIMAL | CMS_PERM,
     {{{1, 2}, 3, 0}, {{1, 2, 3}, 2, 0}},
     {{{1, 2, 3}, 2}}},
    {"sequence_repeated_item",
     CMS_CLOSED | CMS_SEQ,
     {{{1, 1}, 2, 0}, {{1}, 2, 1}, {{1}, 3, 0}},
     {{{1}, 3}, {{1, 1}, 2}}},
    {"closed_prefix_with_higher_supp",
     CMS_CLOSED | CMS_PERM,
     {{{1, 2}, 3, 0}, {{1}, 5, 0}},
     {{{1}, 5}, {{1, 2}, 3}}},
    {"empty_pattern_dominated",
     CMS_CLOSED | CMS_SEQ,
     {{{2}, 3, 0}, {{}, 3, 1}, {{}, 4, 0}},
     {{{2}, 3}}},
    {"maximal_empty_pattern",
     CMS_MAXIMAL | CMS_SEQ,
     {{{2}, 1, 0}, {{}, 7, 1}},
     {{{2}, 1}}},
};

// Small hand-checked cases, in both sibling orders: catches order-blind containment ((3, 1)
// against (1, 2, 3)), a support threshold off by one, a lost prune in the maximal tree, a
// repeated item matched twice in one position, and the empty pattern's root test.
TEST(SeqTree, HandCases) {
  for (int order : {-1, +1}) {
    for (const SmallCase &c : small_cases) {
      SCOPED_TRACE(testing::Message() << c.name << " order " << order);
      SeqTree *t = make_tree(c.mode, order);
      ASSERT_NE(t, nullptr);
      for (const Step &s : c.steps)
        EXPECT_EQ(cms_update(t, s.pat.data(), static_cast<int>(s.pat.size()), s.supp), s.expect)
            << "pattern of " << s.pat.size() << " items, supp " << s.supp;
      EXPECT_EQ(cms_check(t), 0);
      auto want = c.report;
      std::sort(want.begin(), want.end());
      EXPECT_EQ(tree_report(t), want);
      cms_delete(t, 1);
    }
  }
}

// Pruning in the maximal tree must remove the whole obsolete path, not only lower its support:
// catches a prune that leaves (1, 2) behind as a dead branch next to (1, 3).
TEST(SeqTree, MaximalPruneRemovesPath) {
  for (int mode : {CMS_MAXIMAL | CMS_PERM, CMS_MAXIMAL | CMS_SEQ}) {
    SeqTree *t = make_tree(mode, -1);
    int a[] = {1, 2}, b[] = {1, 3}, c[] = {1, 2, 3};
    ASSERT_EQ(cms_update(t, a, 2, 3), 0);
    ASSERT_EQ(cms_update(t, b, 2, 3), 0);
    ASSERT_EQ(cms_update(t, c, 3, 2), 0);
    EXPECT_EQ(nodes(t).size(), 4u) << "root, (1), (1,2), (1,2,3) only";
    EXPECT_EQ(cms_get(t, b, 2), -1);
    EXPECT_EQ(cms_get(t, c, 3), 2);
    EXPECT_EQ(cms_check(t), 0);
    cms_delete(t, 1);
  }
}

// ---------------------------------------------------------------------------------------------
// Random updates against the plain list: every update result, every containment query, every
// stored support and the final report. Catches wrong greedy matching, a prune that drops an
// undominated pattern or keeps a dominated one, supports or heights that stop bounding their
// subtree (super then misses a pattern), and the size limit of the report.
class SeqTreeRandom : public testing::TestWithParam<std::tuple<int, int, int, int>> {};

TEST_P(SeqTreeRandom, MatchesPlainList) {
  auto [kind, type, order, zlimit] = GetParam();
  bool perm = type == CMS_PERM, maxi = kind == CMS_MAXIMAL;
  const int nitems = 5, maxlen = 6;
  for (unsigned seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    SeqTree *t = make_tree(kind | type, order, nitems);
    ASSERT_NE(t, nullptr);
    RefRepo ref{maxi, {}};
    int nupd = std::uniform_int_distribution<int>(1, 40)(rng);
    for (int i = 0; i < nupd; ++i) {
      Pat p = rand_pat(rng, nitems, maxlen, perm);
      int s = std::uniform_int_distribution<int>(1, 6)(rng);
      int want = ref.update(p, s);
      ASSERT_EQ(cms_update(t, p.data(), static_cast<int>(p.size()), s), want) << "update " << i;
      ASSERT_EQ(cms_check(t), 0);
    }
    auto kept = ref.result();
    for (auto &[p, s] : kept)
      EXPECT_EQ(cms_get(t, p.data(), static_cast<int>(p.size())), s);
    for (int q = 0; q < 40; ++q) {
      Pat p = rand_pat(rng, nitems, 4, perm);
      int b = std::uniform_int_distribution<int>(1, 7)(rng);
      bool want = false;
      for (auto &[k, s] : kept) want = want || (s >= b && ref_contains(k, p));
      EXPECT_EQ(cms_super(t, p.data(), static_cast<int>(p.size()), b), want ? -1 : 0);
    }
    EXPECT_EQ(tree_report(t, zlimit), ref.result(zlimit));
    cms_delete(t, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, SeqTreeRandom,
                         testing::Combine(testing::Values(CMS_CLOSED, CMS_MAXIMAL),
                                          testing::Values(CMS_PERM, CMS_SEQ),
                                          testing::Values(-1, +1), testing::Values(INT_MAX, 2)));

// cms_add alone builds exactly the prefix tree of the patterns, with supports and heights as
// maxima over the paths: catches a wrong insertion position in a sorted list (a duplicate
// sibling), a chain with wrong heights, and maxima not raised along an existing path.
TEST(SeqTree, AddBuildsPrefixTree) {
  for (int order : {-1, +1}) {
    std::mt19937 rng(7 + order);
    SeqTree *t = make_tree(CMS_CLOSED | CMS_SEQ, order, 6);
    std::vector<PatSupp> pats;
    for (int i = 0; i < 200; ++i) {
      Pat p = rand_pat(rng, 6, 7, false);
      int s = std::uniform_int_distribution<int>(1, 9)(rng);
      ASSERT_EQ(cms_add(t, p.data(), static_cast<int>(p.size()), s), 0);
      pats.emplace_back(p, s);
    }
    EXPECT_EQ(cms_check(t), 0);
    EXPECT_EQ(nodes(t), ref_nodes(pats));
    int missing[] = {5, 5, 5, 5, 5, 5, 5, 5};
    EXPECT_EQ(cms_get(t, missing, 8), -1);
    cms_delete(t, 1);
  }
}

// A failing reporter ends the report at once with -1 and leaves the reporter's stack as it was:
// catches a failure that is swallowed, reports that continue after it, and pushes left behind.
TEST(SeqTree, ReporterFailureStopsReport) {
  for (int mode : {CMS_CLOSED | CMS_SEQ, CMS_MAXIMAL | CMS_SEQ}) {
    std::mt19937 rng(11);
    SeqTree *t = make_tree(mode, -1, 5);
    for (int i = 0; i < 25; ++i) {
      Pat p = rand_pat(rng, 5, 4, false);
      ASSERT_GE(cms_update(t, p.data(), static_cast<int>(p.size()), 1 + i % 4), 0);
    }
    RecRep full;
    ASSERT_EQ(cms_report(t, &RecRep::ops, &full), 0);
    for (int which = 0; which < 2; ++which) {
      long calls = which ? full.reports : full.pushes;
      for (long k = 0; k < calls; ++k) {
        RecRep rep;
        (which ? rep.repfail : rep.pushfail) = k;
        EXPECT_EQ(cms_report(t, &RecRep::ops, &rep), -1);
        EXPECT_TRUE(rep.items.empty()) << "stack left with " << rep.items.size() << " items";
        ASSERT_LE(rep.got.size(), full.got.size());
        EXPECT_TRUE(std::equal(rep.got.begin(), rep.got.end(), full.got.begin()));
        EXPECT_EQ(rep.reports, which ? k + 1 : static_cast<long>(rep.got.size()));
      }
    }
    cms_delete(t, 1);
  }
}

// Clearing returns every node to the pool and keeps a shared pool usable for the other tree;
// deleting with a negative flag leaves the shared pool alone: catches a clear that resets a
// shared pool under another tree's nodes, and leaks on the three deletion flags.
TEST(SeqTree, SharedPoolClearAndDelete) {
  long live = mem_live();
  MemSystem *pool = ms_create(sizeof(SeqNode), CMS_BLKSIZE);
  ASSERT_NE(pool, nullptr);
  SeqTree *a = cms_createx(pool, 6, CMS_CLOSED | CMS_SEQ, -1);
  SeqTree *b = cms_createx(pool, 6, CMS_CLOSED | CMS_SEQ, -1);
  ASSERT_TRUE(a && b);
  int p[] = {4, 2, 2, 5}, q[] = {3, 1};
  ASSERT_EQ(cms_add(a, p, 4, 3), 0);
  ASSERT_EQ(cms_add(b, q, 2, 2), 0);
  ASSERT_EQ(cms_add(b, p, 4, 1), 0);
  size_t used_b = pool->used - 4;
  cms_clear(a);
  EXPECT_EQ(pool->used, used_b);
  EXPECT_EQ(a->root.children, nullptr);
  EXPECT_EQ(a->root.supp, 0);
  EXPECT_EQ(a->root.height, 0);
  EXPECT_EQ(cms_get(b, p, 4), 1);
  EXPECT_EQ(cms_get(b, q, 2), 2);
  cms_delete(b, 0);
  EXPECT_EQ(pool->used, 0u);
  cms_delete(a, -1);
  ms_delete(pool);
  EXPECT_EQ(mem_live(), live);
}

// ---------------------------------------------------------------------------------------------
// Projection: hand-checked cases and random trees against the remainders after the first
// occurrence. Catches projection on a later occurrence (shorter remainder), searching below a
// located node, lost maxima when remainders merge, and a wrong root support.
TEST(SeqTreeProject, HandCases) {
  SeqTree *t = make_tree(CMS_CLOSED | CMS_SEQ, -1);
  int p[] = {1, 2, 3}, q[] = {2, 3};
  ASSERT_EQ(cms_add(t, p, 3, 4), 0);
  ASSERT_EQ(cms_add(t, q, 2, 6), 0);
  SeqTree *d = cms_project(nullptr, t, 2);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->item, 2);
  EXPECT_EQ(nodes(d), (NodeMap{{{}, {6, 2}}, {{3}, {6, 1}}}));
  cms_delete(d, 1);
  d = cms_project(nullptr, t, 4);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(nodes(d), (NodeMap{{{}, {0, 0}}}));
  cms_delete(d, 1);
  cms_delete(t, 1);

  t = make_tree(CMS_CLOSED | CMS_SEQ, -1);
  int r[] = {1, 2, 1, 3};
  ASSERT_EQ(cms_add(t, r, 4, 2), 0);
  d = cms_project(nullptr, t, 1);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(nodes(d), ref_nodes({{{2, 1, 3}, 2}}));
  cms_delete(d, 1);
  cms_delete(t, 1);
}

// Projections of random trees on every item, compared node by node with the remainders.
TEST(SeqTreeProject, RandomTreesMatchRemainders) {
  for (int order : {-1, +1}) {
    for (unsigned seed = 1; seed <= 40; ++seed) {
      std::mt19937 rng(seed);
      SeqTree *t = make_tree(CMS_MAXIMAL | CMS_SEQ, order, 5);
      std::vector<PatSupp> pats;
      int n = std::uniform_int_distribution<int>(0, 30)(rng);
      for (int i = 0; i < n; ++i) {
        Pat p = rand_pat(rng, 5, 6, false);
        int s = std::uniform_int_distribution<int>(1, 9)(rng);
        ASSERT_EQ(cms_add(t, p.data(), static_cast<int>(p.size()), s), 0);
        pats.emplace_back(p, s);
      }
      SeqTree *d = make_tree(CMS_MAXIMAL | CMS_SEQ, order, 5);
      for (int a = 0; a < 5; ++a) {
        SCOPED_TRACE(testing::Message() << "seed " << seed << " item " << a);
        ASSERT_EQ(cms_project(d, t, a), d);
        EXPECT_EQ(cms_check(d), 0);
        NodeMap want = ref_nodes(ref_project(pats, a));
        EXPECT_EQ(nodes(d), want);
        cms_clear(d);
      }
      cms_delete(d, 1);
      cms_delete(t, 1);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Drives the projected stack like the repository search: extensions first, a pattern after all
// of them, the prefix pushed and popped around each extension.
struct Sim {
  SeqRepository *x;
  RefRepo ref;
  Pat path;
  int updates = 0;
};

int run_search(Sim &sim, const std::vector<SearchNode> &kids, int supp, bool check) {
  for (const SearchNode &k : kids) {
    int before = sim.x->ntrees;
    if (cmx_add(sim.x, k.item) < 0) {
      EXPECT_EQ(sim.x->ntrees, before) << "failed push changed the depth";
      EXPECT_EQ(sim.x->trees[before] ? sim.x->trees[before]->root.children : nullptr, nullptr)
          << "failed push left a filled slot";
      return -1;
    }
    sim.path.push_back(k.item);
    int r = run_search(sim, k.kids, k.supp, check);
    sim.path.pop_back();
    cmx_remove(sim.x, 1);
    if (r < 0) return r;
  }
  if (sim.path.empty()) return 0;
  if (check) { EXPECT_EQ(sim.x->ntrees, static_cast<int>(sim.path.size()) + 1); }
  int n = static_cast<int>(sim.path.size());
  int got = cmx_update(sim.x, sim.path.data(), n, supp);
  if (got < 0) return -1;
  ++sim.updates;
  if (check) {
    EXPECT_EQ(got, sim.ref.update(sim.path, supp)) << "pattern of " << n << " items";
  }
  return 0;
}

class SeqRepoSearch : public testing::TestWithParam<std::tuple<int, int, int>> {};

// The projected stack driven exactly like the repository search (extensions first, a pattern
// after all of them, prefix pushed and popped around each extension): every cmx_update result
// and the final report of the base tree against the plain list. Catches projected trees that
// miss a dominating pattern (a dominated pattern gets recorded), a wrong suffix offset per
// depth, and trees not cleared for reuse (stale patterns dominate new ones).
TEST_P(SeqRepoSearch, MatchesPlainList) {
  auto [kind, type, order] = GetParam();
  bool perm = type == CMS_PERM;
  const int nitems = 5, depth = 5;
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    Pat path;
    auto root = rand_search(rng, nitems, depth, perm, 8, path);
    Sim sim{cmx_create(nitems, depth, kind | type, order), {kind == CMS_MAXIMAL, {}}, {}};
    ASSERT_NE(sim.x, nullptr);
    ASSERT_EQ(run_search(sim, root, 0, true), 0);
    EXPECT_EQ(sim.x->ntrees, 1);
    for (int d = 0; d < sim.x->size; ++d)
      if (sim.x->trees[d]) { EXPECT_EQ(cms_check(sim.x->trees[d]), 0); }
    EXPECT_EQ(tree_report(sim.x->trees[0]), sim.ref.result());
    cmx_delete(sim.x);
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, SeqRepoSearch,
                         testing::Combine(testing::Values(CMS_CLOSED, CMS_MAXIMAL),
                                          testing::Values(CMS_PERM, CMS_SEQ),
                                          testing::Values(-1, +1)));

// Popping more items than pushed stops at the base tree and empties every slot given up; an
// update shorter than the prefix touches only the trees up to its length. Catches popping the
// base tree, slots left filled, and an update reading a suffix beyond its pattern.
TEST(SeqRepo, RemoveAndShortUpdate) {
  SeqRepository *x = cmx_create(6, 4, CMS_CLOSED | CMS_SEQ, -1);
  ASSERT_NE(x, nullptr);
  int p[] = {5, 3, 1};
  ASSERT_EQ(cmx_update(x, p, 3, 4), 0);
  ASSERT_EQ(cmx_add(x, 5), 0);
  ASSERT_EQ(cmx_add(x, 3), 0);
  EXPECT_EQ(x->ntrees, 3);
  EXPECT_EQ(cmx_supp(x), 4);
  int q[] = {5};
  EXPECT_EQ(cmx_update(x, q, 1, 7), 0);
  EXPECT_EQ(x->trees[2]->root.supp, 4) << "tree beyond the pattern's length was touched";
  EXPECT_EQ(x->trees[1]->root.supp, 7);
  EXPECT_EQ(cms_get(x->trees[0], q, 1), 7);
  EXPECT_EQ(cmx_update(x, q, 1, 7), 1);
  cmx_remove(x, 5);
  EXPECT_EQ(x->ntrees, 1);
  for (int d = 1; d <= 2; ++d) {
    EXPECT_EQ(x->trees[d]->root.children, nullptr);
    EXPECT_EQ(x->trees[d]->root.supp, 0);
  }
  EXPECT_EQ(cmx_supp(x), 7);
  cmx_delete(x);
}

// ---------------------------------------------------------------------------------------------
// Exhausted memory. Creation: null and nothing left allocated, with and without a shared pool.
TEST(SeqAlloc, CreationSweeps) {
  alloc_sweep([] {
    SeqTree *t = cms_createx(nullptr, 10, CMS_CLOSED | CMS_SEQ, -1);
    EXPECT_EQ(t == nullptr, mem_injected());
    cms_delete(t, 1);
  });
  MemSystem *pool = ms_create(sizeof(SeqNode), CMS_BLKSIZE);
  ASSERT_NE(pool, nullptr);
  alloc_sweep([pool] {
    SeqTree *t = cms_createx(pool, 10, CMS_MAXIMAL | CMS_PERM, 1);
    EXPECT_EQ(t == nullptr, mem_injected());
    if (t) { EXPECT_EQ(t->pool, pool); }
    cms_delete(t, -1);
  });
  ms_delete(pool);
  alloc_sweep([] {
    SeqRepository *x = cmx_create(10, 6, CMS_CLOSED | CMS_SEQ, -1);
    EXPECT_EQ(x == nullptr, mem_injected());
    cmx_delete(x);
  });
}

// Recording with the pool running out at every node of the new path: -1, a valid tree, and the
// same update succeeding once memory is back, with the tree then as the plain list says.
// Catches a chain linked before it is complete, an insertion that loses the old sibling list,
// and a partial path that later dominates what it never recorded.
TEST(SeqAlloc, UpdateFailsAtEveryNode) {
  for (int mode : {CMS_CLOSED | CMS_SEQ, CMS_MAXIMAL | CMS_SEQ, CMS_CLOSED | CMS_PERM}) {
    bool perm = (mode & CMS_PERM) != 0;
    std::vector<PatSupp> base = {{{4, 1}, 3}, {{4, 2, 0}, 2}, {{3, 1}, 5}};
    Pat news = perm ? Pat{4, 2, 3, 1, 0} : Pat{4, 2, 2, 3, 1, 0, 0};
    for (size_t k = 0; k <= news.size(); ++k) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << ", " << k << " nodes left");
      long live = mem_live();
      MemSystem *pool = ms_create(sizeof(SeqNode), CMS_BLKSIZE);
      SeqTree *t = cms_createx(pool, 6, mode, -1);
      ASSERT_TRUE(pool && t);
      RefRepo ref{(mode & CMS_MAXIMAL) != 0, {}};
      for (auto &[p, s] : base) {
        ASSERT_EQ(cms_update(t, p.data(), static_cast<int>(p.size()), s), ref.update(p, s));
      }
      leave_free(pool, k);
      mem_fail(1);
      int r = cms_update(t, news.data(), static_cast<int>(news.size()), 1);
      bool hit = mem_injected();
      mem_fail(0);
      EXPECT_EQ(r, hit ? -1 : 0);
      EXPECT_EQ(cms_check(t), 0);
      if (hit) { EXPECT_EQ(cms_update(t, news.data(), static_cast<int>(news.size()), 1), 0); }
      ref.update(news, 1);
      EXPECT_EQ(tree_report(t), ref.result());
      cms_delete(t, -1);
      ms_delete(pool);
      EXPECT_EQ(mem_live(), live);
    }
  }
}

// Projection into a passed-in tree with the pool running out at every copied node: null, the
// target still a valid tree, and after clearing it a retry gives the full projection. Also the
// sweep over a projection that creates its target. Catches a half-linked copy, copies leaked on
// the failure path, and a created target not released.
TEST(SeqAlloc, ProjectFailsAtEveryNode) {
  std::mt19937 rng(3);
  SeqTree *src = make_tree(CMS_CLOSED | CMS_SEQ, -1, 5);
  std::vector<PatSupp> pats;
  for (int i = 0; i < 25; ++i) {
    Pat p = rand_pat(rng, 5, 6, false);
    int s = std::uniform_int_distribution<int>(1, 9)(rng);
    ASSERT_EQ(cms_add(src, p.data(), static_cast<int>(p.size()), s), 0);
    pats.emplace_back(p, s);
  }
  const int a = 2;
  NodeMap want = ref_nodes(ref_project(pats, a));
  size_t total = want.size() - 1;  // nodes to copy (the root is embedded)
  for (size_t k = 0; k <= total; ++k) {
    SCOPED_TRACE(testing::Message() << k << " nodes left");
    long live = mem_live();
    MemSystem *pool = ms_create(sizeof(SeqNode), CMS_BLKSIZE);
    SeqTree *d = cms_createx(pool, 5, CMS_CLOSED | CMS_SEQ, -1);
    ASSERT_TRUE(pool && d);
    leave_free(pool, k);
    size_t dummies = pool->used;
    mem_fail(1);
    SeqTree *r = cms_project(d, src, a);
    bool hit = mem_injected();
    mem_fail(0);
    EXPECT_EQ(hit, k < total);
    EXPECT_EQ(r, hit ? nullptr : d);
    EXPECT_EQ(cms_check(d), 0);
    cms_clear(d);
    EXPECT_EQ(pool->used, dummies) << "copied nodes lost on the failure path";
    ASSERT_EQ(cms_project(d, src, a), d);
    EXPECT_EQ(nodes(d), want);
    cms_delete(d, -1);
    ms_delete(pool);
    EXPECT_EQ(mem_live(), live);
  }
  alloc_sweep([&] {
    SeqTree *d = cms_project(nullptr, src, a);
    EXPECT_EQ(d == nullptr, mem_injected());
    if (d) { EXPECT_EQ(nodes(d), want); }
    cms_delete(d, 1);
  });
  cms_delete(src, 1);
}

// A push whose projection runs out of memory in a reused slot: -1, the depth unchanged, the slot
// left empty, and the next push at that depth gives the full projection. Catches a half-filled
// tree left in a slot that the next push then projects into.
TEST(SeqAlloc, FailedPushLeavesEmptySlot) {
  std::mt19937 rng(9);
  std::vector<PatSupp> pats;
  SeqRepository *x = cmx_create(5, 6, CMS_CLOSED | CMS_SEQ, -1);
  ASSERT_NE(x, nullptr);
  for (int i = 0; i < 20; ++i) {
    Pat p = rand_pat(rng, 5, 6, false);
    ASSERT_EQ(cms_add(x->trees[0], p.data(), static_cast<int>(p.size()), 1 + i % 5), 0);
    pats.emplace_back(p, 1 + i % 5);
  }
  const int a = 3;
  NodeMap want = ref_nodes(ref_project(pats, a));
  ASSERT_GT(want.size(), 3u);
  ASSERT_EQ(cmx_add(x, a), 0);
  cmx_remove(x, 1);
  for (size_t k = 0; k + 1 < want.size(); ++k) {
    SCOPED_TRACE(testing::Message() << k << " nodes left");
    leave_free(x->trees[1]->pool, k);
    mem_fail(1);
    EXPECT_EQ(cmx_add(x, a), -1);
    EXPECT_TRUE(mem_injected());
    mem_fail(0);
    EXPECT_EQ(x->ntrees, 1);
    EXPECT_EQ(x->trees[1]->root.children, nullptr);
    EXPECT_EQ(x->trees[1]->root.supp, 0);
    ASSERT_EQ(cmx_add(x, a), 0);
    EXPECT_EQ(nodes(x->trees[1]), want);
    cmx_remove(x, 1);
  }
  cmx_delete(x);
}

// The search scenario under exhausted memory at every allocation: the failing call returns -1,
// a failed push leaves the depth and an empty slot, every tree stays valid, and deleting the
// repository releases everything.
TEST(SeqAlloc, SearchSweep) {
  for (int mode : {CMS_CLOSED | CMS_SEQ, CMS_MAXIMAL | CMS_PERM}) {
    std::mt19937 rng(5);
    Pat path;
    auto root = rand_search(rng, 5, 5, (mode & CMS_PERM) != 0, 8, path);
    long runs = alloc_sweep([&] {
      SeqRepository *x = cmx_create(5, 5, mode, -1);
      if (!x) { EXPECT_TRUE(mem_injected()); return; }
      Sim sim{x, {(mode & CMS_MAXIMAL) != 0, {}}, {}};
      int r = run_search(sim, root, 0, false);
      EXPECT_EQ(r < 0, mem_injected());
      for (int d = 0; d < x->size; ++d)
        if (x->trees[d]) { EXPECT_EQ(cms_check(x->trees[d]), 0); }
      cmx_delete(x);
    });
    EXPECT_GT(runs, 5);
  }
}

}  // namespace
