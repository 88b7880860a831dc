// Closed/maximal filter: prefix trees of recorded item sets that answer, for the set a
// depth-first miner currently holds, the largest support of a recorded superset. One tree
// per depth holds the recorded sets projected on the pushed prefix; projections are lazy.
#pragma once
#include "util/memsys.h"

// Item orders: descending or ascending item ids.
constexpr int CM_DESCENDING = -1;
constexpr int CM_ASCENDING = +1;
// Tree item states: fresh (never pruned or projected) and stale (cleared, rebuild before use).
constexpr int CMT_FRESH = -1;
constexpr int CMT_STALE = -2;
// Nodes per block of a tree's pool.
constexpr int CMT_BLKNODES = 4095;
// Pool modes of cmt_delete: delete the pool, clear it keeping one block, leave it alone.
constexpr int CMT_DELPOOL = 1;
constexpr int CMT_CLRPOOL = 0;
constexpr int CMT_KEEPPOOL = -1;

struct PrefixNode {
  int item;              // item of this node
  int supp;              // largest support of the recorded sets through this node
  PrefixNode *sibling;   // next node of the sibling list (sorted in the tree's order)
  PrefixNode *children;  // first node of the child list
};

constexpr int CMT_HINTS = 4;  // levels of the last added path that cmt_add remembers

struct ClosedMaxTree {
  MemSystem *pool;  // node pool; own pool unless one was given at creation
  int itemcnt;      // number of items the tree may hold
  int order;        // CM_DESCENDING or CM_ASCENDING
  int item;         // item last pruned/projected at; CMT_FRESH or CMT_STALE otherwise
  int cursupp;      // largest support of a recorded set containing item, -1 if none
  PrefixNode root;  // item -1, supp = largest support of all sets, children = top level
  int *itemflags;   // itemcnt zeroed flags (stored behind the record)
  // The nodes of the path cmt_add went last, from the top level down (hintlen of them): a miner
  // records many sets with a common beginning in a row, which then need no list search. Any
  // change that may release nodes (prune, projection, clear) empties it.
  PrefixNode *hint[CMT_HINTS];
  int hintlen;
};

struct ClosedMaxFilter {
  int order;              // CM_DESCENDING or CM_ASCENDING
  int itemcnt;            // number of items
  int depth;              // number of items pushed
  ClosedMaxTree **trees;  // itemcnt + 1 trees, one per depth; null where not yet built
};

// Returns an empty tree (item and cursupp CMT_STALE), or null when memory is exhausted (a pool
// created here is released). With pool null the tree makes its own pool.
ClosedMaxTree *cmt_create(MemSystem *pool, int order, int itemcnt);
// Frees the tree; mode > 0 deletes the pool, 0 clears it keeping one block, < 0 leaves it.
void cmt_delete(ClosedMaxTree *tree, int mode);
// Releases all nodes (the pool keeps its blocks); the tree becomes stale.
void cmt_clear(ClosedMaxTree *tree);
// Records items[0..n-1] (sorted in the tree's order) with supp. Returns 0, or -1 when the pool
// runs out (the part of the path already inserted stays, with its supports).
int cmt_add(ClosedMaxTree *tree, const int *items, int n, int supp);
// Removes every item that precedes item from all paths (fusing them) and sets cursupp to the
// largest support of a set containing item (-1 if none). Allocates nothing.
void cmt_prune(ClosedMaxTree *tree, int item);
// Builds in dst (empty; null: created with its own pool) the sets of src that contain item,
// without it, and folds item out of src. Returns dst, or null when memory is exhausted (then
// a dst passed in is cleared, one created here deleted; src stays pruned at item).
ClosedMaxTree *cmt_project(ClosedMaxTree *dst, ClosedMaxTree *src, int item);
// Test aid: asserts the tree's invariants (sorted unique sibling lists, supports not above
// the parent's) and returns its number of nodes.
long cmt_check(const ClosedMaxTree *tree);

// Returns an empty filter holding the empty set with support 0, or null when memory is
// exhausted.
ClosedMaxFilter *cm_create(int order, int itemcnt);
// Releases the filter with all its trees and pools; null is ignored.
void cm_delete(ClosedMaxFilter *filter);
// Pushes item without a test. Returns 1, or -1 when memory is exhausted (nothing pushed).
int cm_addnc(ClosedMaxFilter *filter, int item);
// Pushes item unless a recorded superset of the enlarged set has support >= supp. Returns 1
// after pushing, 0 when refused, -1 when memory is exhausted (nothing pushed).
int cm_add(ClosedMaxFilter *filter, int item, int supp);
// Pops n items (at most depth); returns the new depth.
int cm_remove(ClosedMaxFilter *filter, int n);
// Returns the largest support of a recorded set containing all pushed items, -1 if none.
inline int cm_supp(const ClosedMaxFilter *filter) {
  return filter->depth > 0 ? filter->trees[filter->depth - 1]->cursupp : filter->trees[0]->root.supp;
}
// Records set[0..n-1] (sorted in the filter's order, containing every pushed item) with supp.
// Returns 0, or -1 when memory is exhausted (the set may then be recorded in part).
int cm_update(ClosedMaxFilter *filter, const int *set, int n, int supp);
// Test aid: checks every built tree (cmt_check) and the depth bookkeeping; returns the total
// number of nodes.
long cm_check(const ClosedMaxFilter *filter);
