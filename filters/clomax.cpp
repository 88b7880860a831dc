// Closed/maximal filter over prefix trees. Recorded sets are paths in one fixed item order;
// the tree of each depth is pruned at the item pushed there, which folds away the items that
// precede it, so its current support answers the superset query for the pushed prefix.
#include "filters/clomax.h"

#include <cassert>

#include "util/mem.h"

namespace {

// Whether item a comes before item b in the order (-1: descending ids, +1: ascending).
template <int O> inline bool precedes(int a, int b) { return O < 0 ? a > b : a < b; }
inline bool precedes(int order, int a, int b) { return order < 0 ? a > b : a < b; }

// Merges two sorted sibling lists; nodes with the same item are fused (the first stays, with
// the larger support and the merged children; the second is released).
template <int O> PrefixNode *merge(PrefixNode *s1, PrefixNode *s2, MemSystem *pool) {
  if (!s1) return s2;
  if (!s2) return s1;
  PrefixNode *head = nullptr, **end = &head;
  while (s1 && s2) {
    if (precedes<O>(s1->item, s2->item)) {
      *end = s1; end = &s1->sibling; s1 = s1->sibling;
    } else if (precedes<O>(s2->item, s1->item)) {
      *end = s2; end = &s2->sibling; s2 = s2->sibling;
    } else {
      s1->children = merge<O>(s1->children, s2->children, pool);
      if (s2->supp > s1->supp) s1->supp = s2->supp;
      PrefixNode *gone = s2;
      s2 = s2->sibling;
      ms_free(pool, gone);
      *end = s1; end = &s1->sibling; s1 = s1->sibling;
    }
  }
  *end = s1 ? s1 : s2;
  return head;
}

PrefixNode *merge_neg(PrefixNode *s1, PrefixNode *s2, MemSystem *pool) { return merge<-1>(s1, s2, pool); }
PrefixNode *merge_pos(PrefixNode *s1, PrefixNode *s2, MemSystem *pool) { return merge<+1>(s1, s2, pool); }

// Removes every item that precedes a from the paths of a sibling list, fusing the paths
// where they meet; supports are kept as maxima. Only releases nodes.
template <int O> PrefixNode *prune(PrefixNode *list, int a, MemSystem *pool) {
  constexpr auto merge_list = O < 0 ? merge_neg : merge_pos;
  PrefixNode *acc = nullptr;
  while (list && precedes<O>(list->item, a)) {
    PrefixNode *node = list;
    list = list->sibling;
    acc = merge_list(acc, prune<O>(node->children, a, pool), pool);
    ms_free(pool, node);
  }
  if (!list) return acc;
  return acc ? merge_list(acc, list, pool) : list;
}

PrefixNode *prune_neg(PrefixNode *list, int a, MemSystem *pool) { return prune<-1>(list, a, pool); }
PrefixNode *prune_pos(PrefixNode *list, int a, MemSystem *pool) { return prune<+1>(list, a, pool); }

PrefixNode *prune_list(int order, PrefixNode *list, int a, MemSystem *pool) {
  return order < 0 ? prune_neg(list, a, pool) : prune_pos(list, a, pool);
}

// Deep copy of a sibling list from pool; null when the pool runs out (the nodes already
// taken stay in the pool for its owner to clear).
PrefixNode *copy(const PrefixNode *list, MemSystem *pool) {
  PrefixNode *head = nullptr, **end = &head;
  for (; list; list = list->sibling) {
    auto *node = static_cast<PrefixNode *>(ms_alloc(pool));
    if (!node) return nullptr;
    node->item = list->item;
    node->supp = list->supp;
    node->sibling = node->children = nullptr;
    *end = node;
    end = &node->sibling;
    if (list->children && !(node->children = copy(list->children, pool))) return nullptr;
  }
  return head;
}

PrefixNode *new_node(MemSystem *pool, int item, int supp, PrefixNode *sibling) {
  auto *node = static_cast<PrefixNode *>(ms_alloc(pool));
  if (!node) return nullptr;
  node->item = item;
  node->supp = supp;
  node->sibling = sibling;
  node->children = nullptr;
  return node;
}

long check_list(const PrefixNode *list, [[maybe_unused]] int order, [[maybe_unused]] int supp) {
  long n = 0;
  for (const PrefixNode *p = list; p; p = p->sibling) {
    assert((!p->sibling || precedes(order, p->item, p->sibling->item)) && "siblings sorted, unique");
    assert(p->supp <= supp && "a node's support does not exceed its parent's");
    n += 1 + check_list(p->children, order, p->supp);
  }
  return n;
}

// Pushes a, with the superset test when test is set.
int push(ClosedMaxFilter *f, int a, int supp, bool test) {
  assert(f->depth < f->itemcnt && "each item is pushed at most once");
  ClosedMaxTree *t = f->trees[f->depth];
  if (!t || t->item < CMT_FRESH) {
    ClosedMaxTree *src = f->trees[f->depth - 1];
    ClosedMaxTree *r = cmt_project(t, src, src->item);
    // On failure a tree passed in is cleared and stays in its slot; never drop it.
    if (!r) return -1;
    f->trees[f->depth] = t = r;
  }
  cmt_prune(t, a);
  if (test && t->cursupp >= supp) return 0;
  f->depth++;
  return 1;
}

}  // namespace

ClosedMaxTree *cmt_create(MemSystem *pool, int order, int itemcnt) {
  MemSystem *own = nullptr;
  if (!pool && !(pool = own = ms_create(sizeof(PrefixNode), CMT_BLKNODES))) return nullptr;
  if (itemcnt < 0) itemcnt = 0;
  auto *tree = static_cast<ClosedMaxTree *>(
      mem_calloc(1, sizeof(ClosedMaxTree) + static_cast<size_t>(itemcnt) * sizeof(int)));
  if (!tree) {
    ms_delete(own);
    return nullptr;
  }
  tree->pool = pool;
  tree->itemcnt = itemcnt;
  tree->order = order < 0 ? CM_DESCENDING : CM_ASCENDING;
  tree->item = tree->cursupp = CMT_STALE;
  tree->root = {-1, 0, nullptr, nullptr};
  tree->itemflags = reinterpret_cast<int *>(tree + 1);
  return tree;
}

void cmt_delete(ClosedMaxTree *tree, int mode) {
  if (!tree) return;
  if (mode > 0)
    ms_delete(tree->pool);
  else if (mode == 0)
    ms_clear(tree->pool, 1);
  mem_free(tree);
}

void cmt_clear(ClosedMaxTree *tree) {
  ms_clear(tree->pool, 0);
  tree->root.supp = 0;
  tree->root.children = nullptr;
  tree->hintlen = 0;
  tree->item = tree->cursupp = CMT_STALE;
}

namespace {

// Records items[0..n-1] with supp (cmt_add for the order O).
template <int O> int add_path(ClosedMaxTree *tree, const int *items, int n, int supp) {
  if (supp > tree->cursupp) tree->cursupp = supp;
  if (supp > tree->root.supp) tree->root.supp = supp;
  PrefixNode *node = &tree->root;
  int i = 0;
  // Follow the remembered path as far as the set agrees with it.
  const int h = tree->hintlen;
  for (; i < n && i < h && tree->hint[i]->item == items[i]; ++i) {
    node = tree->hint[i];
    if (supp > node->supp) node->supp = supp;
  }
  // Where the set leaves the path, the remembered node of that level is in the list searched
  // next; a miner records siblings in list order, so the search starts behind it when it comes
  // before the wanted item.
  PrefixNode *from = i < n && i < h && precedes<O>(tree->hint[i]->item, items[i])
                         ? tree->hint[i] : nullptr;
  tree->hintlen = i;
  for (; i < n; ++i) {
    PrefixNode **p = from ? &from->sibling : &node->children;
    from = nullptr;
    while (*p && precedes<O>((*p)->item, items[i])) p = &(*p)->sibling;
    if (*p && (*p)->item == items[i]) {
      node = *p;
      if (supp > node->supp) node->supp = supp;
      if (i < CMT_HINTS) tree->hint[tree->hintlen++] = node;
      continue;
    }
    // The rest of the set is new: one node in the list, then a chain below it.
    if (!(node = new_node(tree->pool, items[i], supp, *p))) return -1;
    *p = node;
    if (i < CMT_HINTS) tree->hint[tree->hintlen++] = node;
    for (++i; i < n; ++i) {
      if (!(node->children = new_node(tree->pool, items[i], supp, nullptr))) return -1;
      node = node->children;
      if (i < CMT_HINTS) tree->hint[tree->hintlen++] = node;
    }
    return 0;
  }
  return 0;
}

}  // namespace

int cmt_add(ClosedMaxTree *tree, const int *items, int n, int supp) {
  return tree->order < 0 ? add_path<-1>(tree, items, n, supp) : add_path<+1>(tree, items, n, supp);
}

void cmt_prune(ClosedMaxTree *tree, int item) {
  tree->item = item;
  tree->hintlen = 0;
  PrefixNode *list = prune_list(tree->order, tree->root.children, item, tree->pool);
  tree->root.children = list;
  tree->cursupp = list && list->item == item ? list->supp : -1;
}

ClosedMaxTree *cmt_project(ClosedMaxTree *dst, ClosedMaxTree *src, int item) {
  bool created = !dst;
  if (created && !(dst = cmt_create(nullptr, src->order, src->itemcnt - 1))) return nullptr;
  src->item = item;
  src->hintlen = dst->hintlen = 0;
  dst->item = CMT_FRESH;
  src->cursupp = dst->cursupp = -1;
  dst->root.supp = 0;
  if (!src->root.children) return dst;
  src->root.children = prune_list(src->order, src->root.children, item, src->pool);
  PrefixNode *first = src->root.children;
  if (first && first->item == item) {
    src->cursupp = dst->root.supp = first->supp;
    if (first->children && !(dst->root.children = copy(first->children, dst->pool))) {
      dst->root.children = nullptr;
      if (created)
        cmt_delete(dst, CMT_DELPOOL);
      else
        cmt_clear(dst);
      return nullptr;
    }
    // Dissolve the item's node so that its subtree merges into the rest of the tree.
    int after = src->order < 0 ? item - 1 : item + 1;
    src->root.children = prune_list(src->order, src->root.children, after, src->pool);
  }
  return dst;
}

long cmt_check(const ClosedMaxTree *tree) {
  assert(tree->root.item == -1 && !tree->root.sibling && "root is a plain anchor");
  if (tree->item >= 0)
    for (const PrefixNode *p = tree->root.children; p; p = p->sibling)
      assert(!precedes(tree->order, p->item, tree->item) && "nothing before the pruned item");
  return check_list(tree->root.children, tree->order, tree->root.supp);
}

ClosedMaxFilter *cm_create(int order, int itemcnt) {
  if (itemcnt < 0) itemcnt = 0;
  auto *f = static_cast<ClosedMaxFilter *>(mem_calloc(
      1, sizeof(ClosedMaxFilter) + (static_cast<size_t>(itemcnt) + 1) * sizeof(ClosedMaxTree *)));
  if (!f) return nullptr;
  f->order = order < 0 ? CM_DESCENDING : CM_ASCENDING;
  f->itemcnt = itemcnt;
  f->depth = 0;
  f->trees = reinterpret_cast<ClosedMaxTree **>(f + 1);
  if (!(f->trees[0] = cmt_create(nullptr, order, itemcnt))) {
    mem_free(f);
    return nullptr;
  }
  cmt_add(f->trees[0], nullptr, 0, 0);  // the empty set, support 0; allocates nothing
  f->trees[0]->item = CMT_FRESH;
  return f;
}

void cm_delete(ClosedMaxFilter *filter) {
  if (!filter) return;
  for (int d = 0; d <= filter->itemcnt && filter->trees[d]; ++d) cmt_delete(filter->trees[d], CMT_DELPOOL);
  mem_free(filter);
}

int cm_addnc(ClosedMaxFilter *filter, int item) { return push(filter, item, 0, false); }

int cm_add(ClosedMaxFilter *filter, int item, int supp) { return push(filter, item, supp, true); }

int cm_remove(ClosedMaxFilter *filter, int n) {
  int k = filter->depth - (n > 0 ? n : 0);
  if (k < 0) k = 0;
  // A stale tree is empty already (most of those above the depth are).
  for (int d = filter->depth; d > k; --d)
    if (filter->trees[d] && filter->trees[d]->item != CMT_STALE) cmt_clear(filter->trees[d]);
  return filter->depth = k;
}

namespace {

template <int O> int update(ClosedMaxFilter *filter, const int *set, int n, int supp) {
  int i = 0;
  for (int d = 0; d < filter->depth; ++d) {
    // Each tree takes the part of the set that follows the item pushed at its depth.
    ClosedMaxTree *t = filter->trees[d];
    int x = t->item;
    while (i < n && set[i] != x) ++i;
    assert(i < n && "a recorded set contains every pushed item");
    if (i < n) ++i;
    if (i == n) {
      // Nothing follows (the deepest tree, mostly): only the supports change.
      if (supp > t->cursupp) t->cursupp = supp;
      if (supp > t->root.supp) t->root.supp = supp;
    } else if (add_path<O>(t, set + i, n - i, supp) < 0) {
      return -1;
    }
  }
  return 0;
}

}  // namespace

int cm_update(ClosedMaxFilter *filter, const int *set, int n, int supp) {
  return filter->order < 0 ? update<-1>(filter, set, n, supp) : update<+1>(filter, set, n, supp);
}

long cm_check(const ClosedMaxFilter *filter) {
  assert(filter->depth >= 0 && filter->depth <= filter->itemcnt && "depth within the item count");
  long total = 0;
  for (int d = 0; d <= filter->itemcnt && filter->trees[d]; ++d) {
    const ClosedMaxTree *t = filter->trees[d];
    long n = cmt_check(t);
    assert(static_cast<size_t>(n) == t->pool->used && "every node of a tree's pool is in the tree");
    assert((d >= filter->depth || t->item >= 0) && "trees below the depth are pruned at their item");
    assert((d <= filter->depth || t->item == CMT_STALE) && "trees above the depth are cleared");
    total += n;
  }
  for (int d = 0; d < filter->depth; ++d) assert(filter->trees[d] && "trees below the depth exist");
  return total;
}
