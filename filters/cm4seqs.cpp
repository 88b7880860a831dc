// Closed/maximal repositories for ordered patterns: the prefix tree of recorded patterns with its
// containment search, pruning and final report, and the stack of trees projected on the items of
// the current search prefix.
#include "filters/cm4seqs.h"

#include <cassert>
#include <climits>

#include "util/mem.h"
#include "util/memsys.h"

namespace {

// Whether item x comes before item y in sibling order dir (-1 descending, +1 ascending).
inline bool precedes(int x, int y, int dir) { return (dir < 0) ? x > y : x < y; }

SeqNode *new_node(SeqTree *tree, int item, int supp, int height) {
  auto *node = static_cast<SeqNode *>(ms_alloc(tree->pool));
  if (!node) return nullptr;
  node->supp = supp;
  node->item = item;
  node->height = height;
  node->sibling = nullptr;
  node->children = nullptr;
  return node;
}

// Returns a subtree (the node, its descendants, not its siblings) to the pool.
void delete_(MemSystem *pool, SeqNode *node) {
  SeqNode *c = node->children;
  while (c) {
    SeqNode *next = c->sibling;
    delete_(pool, c);
    c = next;
  }
  ms_free(pool, node);
}

// Containment search: is p[0..a-1] contained, with support >= b, in a path starting in list?
bool super(const SeqNode *list, const int *p, int a, int b) {
  for (const SeqNode *c = list; c; c = c->sibling) {
    if (c->supp < b) continue;
    if (c->item == p[0]) {
      // A matching node is only ever used as the match: the earliest match loses nothing.
      if (a <= 1) return true;
      if (c->height >= a && super(c->children, p + 1, a - 1, b)) return true;
    } else if (a < c->height && super(c->children, p, a, b)) {
      return true;
    }
  }
  return false;
}

// Unlinks *link (which has no children left) and returns it to the pool.
inline void remove_at(SeqTree *tree, SeqNode **link) {
  SeqNode *c = *link;
  assert(!c->children && "only childless nodes are removed");
  *link = c->sibling;
  if (tree->top[c->item] == c) tree->top[c->item] = nullptr;
  ms_free(tree->pool, c);
}

// First position of item in seq[0..n-1], or -1.
inline int find(const int *seq, int n, int item) {
  for (int k = 0; k < n; ++k)
    if (seq[k] == item) return k;
  return -1;
}

// Prunes the children of node. match(c, r) tells whether child c's item matches the pattern and,
// if so, prunes c's own children and sets r to the largest support left below c (-1 if none).
// A matched child whose support is at most supp is removed when nothing is left below it, else
// it takes support r. Returns the largest support among the remaining children, or -1.
template <class Match> int prune_children(SeqTree *tree, SeqNode *node, int supp, Match match) {
  int best = -1;
  SeqNode **link = &node->children;
  while (SeqNode *c = *link) {
    int r = -1;
    if (match(c, r) && supp >= c->supp) {
      if (r < 0) { remove_at(tree, link); continue; }
      c->supp = r;
    }
    if (c->supp > best) best = c->supp;
    link = &c->sibling;
  }
  return best;
}

// Prunes the top-level node of item with match as prune_children does for one child: takes
// support r, or leaves the tree when nothing is left below it (its list is walked only then).
template <class Match> void prune_top(SeqTree *tree, int item, int supp, Match match) {
  SeqNode *c = tree->top[item];
  if (!c) return;
  int r = -1;
  if (!match(c, r) || supp < c->supp) return;
  if (r >= 0) { c->supp = r; return; }
  SeqNode **link = &tree->root.children;
  while (*link != c) link = &(*link)->sibling;
  remove_at(tree, link);
}

// Sequence pruning below node: removes the recorded paths contained in seq[0..n-1] whose support
// is at most supp (the maximal target passes INT_MAX: every contained path goes).
int clo_seq(SeqTree *tree, SeqNode *node, const int *seq, int n, int supp) {
  return prune_children(tree, node, supp, [&](SeqNode *c, int &r) {
    int k = (n > 0 && tree->pos[c->item] >= 0) ? find(seq, n, c->item) : -1;
    if (k < 0) return false;
    r = clo_seq(tree, c, seq + k + 1, n - k - 1, supp);
    return true;
  });
}

// Permutation pruning below node, whose item sits at position a of the pattern: as clo_seq, with
// the position map in place of the scan (a child matches when its item comes after a).
int clo_perm(SeqTree *tree, SeqNode *node, int a, int supp) {
  return prune_children(tree, node, supp, [&](SeqNode *c, int &r) {
    int b = tree->pos[c->item];
    if (b <= a) return false;
    r = c->children ? clo_perm(tree, c, b, supp) : -1;
    return true;
  });
}

struct RepCtx {
  const CmsRepOps *ops;
  void *rep;
};

inline int report_(const RepCtx &x) { return (x.ops->report(x.rep) < 0) ? -1 : 0; }

// Reports the maximal patterns below the current path (the reporter's stack).
int maximal(const RepCtx &x, const SeqNode *list) {
  if (x.ops->count(x.rep) >= x.ops->zlimit(x.rep)) return list ? 0 : report_(x);
  if (!list) return report_(x);
  for (const SeqNode *c = list; c; c = c->sibling) {
    if (x.ops->push(x.rep, c->item, c->supp) < 0) return -1;
    int r = maximal(x, c->children);
    x.ops->pop(x.rep, 1);
    if (r < 0) return -1;
  }
  return 0;
}

// Reports the closed patterns below the current path: a path is closed when every recorded
// extension has a smaller support.
int closed(const RepCtx &x, const SeqNode *list) {
  int s = x.ops->supp(x.rep);
  bool covered = false;
  if (x.ops->count(x.rep) >= x.ops->zlimit(x.rep)) {
    for (const SeqNode *c = list; c; c = c->sibling)
      if (c->supp >= s) return 0;
    return report_(x);
  }
  for (const SeqNode *c = list; c; c = c->sibling) {
    if (c->supp >= s) covered = true;
    if (x.ops->push(x.rep, c->item, c->supp) < 0) return -1;
    int r = closed(x, c->children);
    x.ops->pop(x.rep, 1);
    if (r < 0) return -1;
  }
  return covered ? 0 : report_(x);
}

// Deep copy of node and its descendants (not its siblings) from tree's pool; null when the pool
// runs out (nothing copied is left allocated).
SeqNode *clone(SeqTree *tree, const SeqNode *s) {
  SeqNode *t = new_node(tree, s->item, s->supp, s->height);
  if (!t) return nullptr;
  SeqNode **tail = &t->children;
  for (const SeqNode *c = s->children; c; c = c->sibling) {
    SeqNode *k = clone(tree, c);
    if (!k) { delete_(tree->pool, t); return nullptr; }
    *tail = k;
    tail = &k->sibling;
  }
  return t;
}

// Merges node s of another tree into node t of the tree being built; both child lists are
// sorted in order Dir. 0, or -1 when the pool runs out (the tree stays valid).
template <int Dir> int merge(SeqTree *tree, SeqNode *t, const SeqNode *s) {
  // Maxima first, so that t bounds whatever part of s got in before a failure.
  if (s->height > t->height) t->height = s->height;
  if (s->supp > t->supp) t->supp = s->supp;
  SeqNode **link = &t->children;
  const SeqNode *c = s->children;
  while (c) {
    SeqNode *d = *link;
    if (d && precedes(d->item, c->item, Dir)) { link = &d->sibling; continue; }
    if (d && d->item == c->item) {
      if (merge<Dir>(tree, d, c) < 0) return -1;
      link = &d->sibling;
    } else {  // c comes first or t's list has ended: insert a copy before d
      SeqNode *k = clone(tree, c);
      if (!k) return -1;
      k->sibling = d;
      *link = k;
      if (t == &tree->root) tree->top[k->item] = k;
      link = &k->sibling;
    }
    c = c->sibling;
  }
  return 0;
}

int merge_neg(SeqTree *tree, SeqNode *t, const SeqNode *s) { return merge<-1>(tree, t, s); }
int merge_pos(SeqTree *tree, SeqNode *t, const SeqNode *s) { return merge<+1>(tree, t, s); }

// Merges into dst's root the subtree below the first node with dst's item on every path that
// starts in list.
int project(SeqTree *dst, const SeqNode *list) {
  for (const SeqNode *c = list; c; c = c->sibling) {
    if (c->item == dst->item) {
      int r = (dst->order < 0) ? merge_neg(dst, &dst->root, c) : merge_pos(dst, &dst->root, c);
      if (r < 0) return r;
    } else if (c->children) {
      if (project(dst, c->children) < 0) return -1;
    }
  }
  return 0;
}

bool check_list(const SeqTree *tree, const SeqNode *parent) {
  const SeqNode *prev = nullptr;
  for (const SeqNode *c = parent->children; c; c = c->sibling) {
    if (c->item < 0 || c->item >= tree->itemcnt) return false;
    if (prev && !precedes(prev->item, c->item, tree->order)) return false;
    if (c->supp > parent->supp || c->height >= parent->height || c->height < 1) return false;
    if (!check_list(tree, c)) return false;
    prev = c;
  }
  return true;
}

}  // namespace

SeqTree *cms_createx(MemSystem *pool, int itemcnt, int mode, int order) {
  assert(itemcnt >= 0 && "item count");
  auto *tree = static_cast<SeqTree *>(mem_malloc(
      sizeof(SeqTree) + static_cast<size_t>(itemcnt) * (sizeof(SeqNode *) + sizeof(int))));
  if (!tree) return nullptr;
  tree->pool = pool;
  if (!pool) {
    tree->pool = ms_create(sizeof(SeqNode), CMS_BLKSIZE);
    if (!tree->pool) { mem_free(tree); return nullptr; }
  }
  tree->mode = mode;
  tree->order = (order < 0) ? -1 : +1;
  tree->itemcnt = itemcnt;
  tree->item = -1;
  tree->report = nullptr;
  tree->root = SeqNode{0, -1, 0, nullptr, nullptr};
  tree->top = reinterpret_cast<SeqNode **>(tree + 1);
  tree->pos = reinterpret_cast<int *>(tree->top + itemcnt);
  for (int i = 0; i < itemcnt; ++i) {
    tree->pos[i] = -1;
    tree->top[i] = nullptr;
  }
  return tree;
}

void cms_clear(SeqTree *tree) {
  SeqNode *c = tree->root.children;
  while (c) {
    SeqNode *next = c->sibling;
    tree->top[c->item] = nullptr;
    delete_(tree->pool, c);
    c = next;
  }
  tree->item = -1;
  tree->root = SeqNode{0, -1, 0, nullptr, nullptr};
}

void cms_delete(SeqTree *tree, int delpool) {
  if (!tree) return;
  if (delpool > 0) ms_delete(tree->pool);
  else if (delpool == 0) cms_clear(tree);
  mem_free(tree);
}

int cms_add(SeqTree *tree, const int *seq, int n, int supp) {
  SeqNode *node = &tree->root;
  int a = n + 1;
  for (;;) {
    if (supp > node->supp) node->supp = supp;
    if (a > node->height) node->height = a;
    if (a <= 1) return 0;
    int e = *seq++;
    assert(e >= 0 && e < tree->itemcnt && "item id");
    SeqNode **link = &node->children;
    while (*link && precedes((*link)->item, e, tree->order)) link = &(*link)->sibling;
    if (*link && (*link)->item == e) { node = *link; --a; continue; }
    // Insert the rest of the pattern as a chain; each node is linked as soon as it exists, so
    // an exhausted pool leaves a consistent tree.
    SeqNode *c = new_node(tree, e, supp, a - 1);
    if (!c) return -1;
    c->sibling = *link;
    *link = c;
    if (node == &tree->root) tree->top[e] = c;
    for (int h = a - 2; h >= 1; --h) {
      SeqNode *k = new_node(tree, *seq++, supp, h);
      if (!k) return -1;
      c->children = k;
      c = k;
    }
    return 0;
  }
}

int cms_super(const SeqTree *tree, const int *seq, int n, int supp) {
  if (n <= 0) return (tree->root.supp >= supp) ? -1 : 0;
  return super(tree->root.children, seq, n, supp) ? -1 : 0;
}

void cms_prune(SeqTree *tree, const int *seq, int n, int supp) {
  for (int k = 0; k < n; ++k) {
    assert(seq[k] >= 0 && seq[k] < tree->itemcnt && "item id");
    tree->pos[seq[k]] = k;
  }
  // The maximal target drops every contained path, whatever its support.
  int thr = (tree->mode & CMS_MAXIMAL) ? INT_MAX : supp;
  // A top-level node matches when its item occurs in the pattern (first occurrence for a
  // sequence); the top-level nodes of other items stay as they are, so only those of the
  // pattern's items are visited, each on its own.
  if (tree->mode & CMS_PERM) {
    for (int k = 0; k < n; ++k)
      prune_top(tree, seq[k], thr, [&](SeqNode *c, int &r) {
        r = c->children ? clo_perm(tree, c, k, thr) : -1;
        return true;
      });
  } else {
    for (int k = 0; k < n; ++k) {
      if (find(seq, k, seq[k]) >= 0) continue;  // visited at its first occurrence
      prune_top(tree, seq[k], thr, [&](SeqNode *c, int &r) {
        r = clo_seq(tree, c, seq + k + 1, n - k - 1, thr);
        return true;
      });
    }
  }
  for (int k = 0; k < n; ++k) tree->pos[seq[k]] = -1;
}

int cms_update(SeqTree *tree, const int *seq, int n, int supp) {
  int thr = (tree->mode & CMS_MAXIMAL) ? 1 : supp;
  if (cms_super(tree, seq, n, thr) < 0) return 1;
  cms_prune(tree, seq, n, supp);
  return cms_add(tree, seq, n, supp);
}

int cms_report(SeqTree *tree, const CmsRepOps *ops, void *rep) {
  tree->report = rep;
  RepCtx x{ops, rep};
  return (tree->mode & CMS_MAXIMAL) ? maximal(x, tree->root.children)
                                    : closed(x, tree->root.children);
}

int cms_get(const SeqTree *tree, const int *seq, int n) {
  const SeqNode *node = &tree->root;
  for (int k = 0; k < n; ++k) {
    const SeqNode *c = node->children;
    while (c && c->item != seq[k]) c = c->sibling;
    if (!c) return -1;
    node = c;
  }
  return node->supp;
}

SeqTree *cms_project(SeqTree *dst, const SeqTree *src, int item) {
  bool made = !dst;
  if (made) {
    dst = cms_createx(nullptr, src->itemcnt, src->mode, src->order);
    if (!dst) return nullptr;
  }
  assert(!dst->root.children && "projection target must be empty");
  dst->item = item;
  dst->root.supp = 0;
  if (project(dst, src->root.children) < 0) {
    if (made) cms_delete(dst, 1);
    return nullptr;
  }
  return dst;
}

int cms_check(const SeqTree *tree) {
  int ntop = 0;
  for (int i = 0; i < tree->itemcnt; ++i) {
    if (tree->pos[i] != -1) return -1;
    if (tree->top[i] && tree->top[i]->item != i) return -1;
    ntop += tree->top[i] != nullptr;
  }
  for (const SeqNode *c = tree->root.children; c; c = c->sibling, --ntop)
    if (tree->top[c->item] != c) return -1;
  if (ntop != 0) return -1;
  if (tree->root.item != -1 || tree->root.sibling) return -1;
  if (!tree->root.children) return 0;
  return check_list(tree, &tree->root) ? 0 : -1;
}

SeqRepository *cmx_create(int itemcnt, int len, int mode, int order) {
  assert(len >= 0 && "length bound");
  int size = len + 1;
  auto *repo = static_cast<SeqRepository *>(
      mem_calloc(1, sizeof(SeqRepository) + static_cast<size_t>(size) * sizeof(SeqTree *)));
  if (!repo) return nullptr;
  repo->mode = mode;
  repo->order = order;
  repo->itemcnt = itemcnt;
  repo->ntrees = 1;
  repo->trees = reinterpret_cast<SeqTree **>(repo + 1);
  repo->size = size;
  repo->trees[0] = cms_createx(nullptr, itemcnt, mode, order);
  if (!repo->trees[0]) { mem_free(repo); return nullptr; }
  return repo;
}

void cmx_delete(SeqRepository *repo) {
  if (!repo) return;
  for (int d = 0; d < repo->size; ++d) cms_delete(repo->trees[d], 1);
  mem_free(repo);
}

int cmx_add(SeqRepository *repo, int item) {
  int d = repo->ntrees;
  assert(d < repo->size && "prefix longer than the length bound");
  if (d >= repo->size) return -1;
  SeqTree *t = cms_project(repo->trees[d], repo->trees[d - 1], item);
  if (!t) {
    // A reused tree may hold part of the projection; slots out of use must stay empty.
    if (repo->trees[d]) cms_clear(repo->trees[d]);
    return -1;
  }
  repo->trees[d] = t;
  repo->ntrees = d + 1;
  return 0;
}

void cmx_remove(SeqRepository *repo, int n) {
  int to = repo->ntrees - n;
  if (to < 1) to = 1;
  while (repo->ntrees > to) cms_clear(repo->trees[--repo->ntrees]);
}

int cmx_update(SeqRepository *repo, const int *items, int n, int supp) {
  int c = (repo->ntrees < n + 1) ? repo->ntrees : n + 1;
  // A recorded pattern contains items with enough support exactly when, in the tree projected
  // on the first d items, a recorded remainder contains items[d..n-1]: the first occurrence of
  // each prefix item is the best match, and every pattern recorded at depth d - 1 since depth d
  // was projected from it went to depth d as well (pruning only drops what a new pattern
  // dominates, which that pattern then answers for). So the deepest, smallest tree answers for
  // all depths, and the tests at the others could only fail.
  int thr = (repo->mode & CMS_MAXIMAL) ? 1 : supp;
  if (cms_super(repo->trees[c - 1], items + c - 1, n - c + 1, thr) < 0) return 1;
  for (int d = c - 1; d >= 0; --d) {
    cms_prune(repo->trees[d], items + d, n - d, supp);
    if (cms_add(repo->trees[d], items + d, n - d, supp) < 0) return -1;
  }
  return 0;
}

int cmx_supp(const SeqRepository *repo) { return repo->trees[repo->ntrees - 1]->root.supp; }
