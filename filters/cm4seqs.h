// Closed/maximal repositories for ordered patterns (permutations and sequences): a prefix tree of
// the patterns found closed or maximal so far, which answers whether a recorded pattern contains a
// new one and drops the recorded patterns a new one makes obsolete, and a stack of trees projected
// on the items of the current search prefix, so that new patterns are checked against small trees.
#pragma once
#include <cstddef>

struct MemSystem;

// Mode bits of a SeqTree (fixed at creation).
constexpr int CMS_CLOSED = 0x001;  // dominated by a containing pattern with at least its support
constexpr int CMS_MAXIMAL = 0x002; // dominated by any containing pattern
constexpr int CMS_PERM = 0x100;    // permutation patterns: every item at most once
constexpr int CMS_SEQ = 0x200;     // sequence patterns: items may repeat

// Nodes per block of a tree's node pool.
constexpr size_t CMS_BLKSIZE = 4095;

// One position of a recorded pattern path.
struct SeqNode {
  int supp;          // largest support of the recorded patterns whose path passes through here
  int item;          // item id at this position
  int height;        // nodes on the longest downward path from here, this node included
  SeqNode *sibling;  // next node of the sibling list
  SeqNode *children; // first node of the child list
};

// Prefix tree of recorded ordered patterns.
struct SeqTree {
  MemSystem *pool; // node pool (own or shared)
  int mode;        // CMS_* bits
  int order;       // -1: sibling lists by descending item id, +1: ascending
  int itemcnt;     // number of items (size of pos)
  int item;        // item a projected tree was projected on; -1 otherwise
  void *report;    // reporter of the last cms_report
  SeqNode root;    // embedded root: item -1, supp/height maxima over all, children = top level
  int *pos;        // itemcnt cells behind the record: per item its position in the pattern
                   // being pruned against; -1 between uses
  SeqNode **top;   // itemcnt cells behind the record: per item its node in the top-level list,
                   // or null, so that pruning visits only the top-level nodes of its items
};

// The reporter operations that reporting a tree needs; the reporter itself is passed as rep.
struct CmsRepOps {
  // Pushes item with the support of the enlarged set; positive after pushing, negative on
  // failure (nothing pushed then).
  int (*push)(void *rep, int item, int supp);
  // Pops the n topmost items.
  void (*pop)(void *rep, int n);
  // Reports the current set; negative on failure.
  int (*report)(void *rep);
  // Number of items of the current set.
  int (*count)(void *rep);
  // Largest set size the search builds (the reporter's zlimit).
  int (*zlimit)(void *rep);
  // Support of the current set (the reporter's supports[count]).
  int (*supp)(void *rep);
};

// Returns a new empty tree over itemcnt items, or null when memory is exhausted (nothing is left
// allocated). A null pool makes the tree its own pool; order < 0 sorts siblings descending.
SeqTree *cms_createx(MemSystem *pool, int itemcnt, int mode, int order);
// Returns every node to the pool (which keeps its blocks) and empties the tree.
void cms_clear(SeqTree *tree);
// Releases the tree; delpool > 0 also deletes the pool, 0 first returns the nodes to it,
// < 0 leaves a shared pool untouched.
void cms_delete(SeqTree *tree, int delpool);
// Records seq[0..n-1] with support supp; 0, or -1 when the pool runs out (the nodes made so far
// stay linked, the tree stays valid).
int cms_add(SeqTree *tree, const int *seq, int n, int supp);
// Returns -1 if a recorded pattern with support >= supp contains seq[0..n-1] as an
// order-preserving subsequence, else 0 (n <= 0: tests the root's support).
int cms_super(const SeqTree *tree, const int *seq, int n, int supp);
// Removes the recorded patterns that seq[0..n-1] with support supp dominates.
void cms_prune(SeqTree *tree, const int *seq, int n, int supp);
// Returns 1 if seq[0..n-1] with support supp is dominated (nothing changes), 0 after pruning
// what it dominates and recording it, -1 when memory is exhausted.
int cms_update(SeqTree *tree, const int *seq, int n, int supp);
// Reports the recorded closed or maximal patterns through the reporter's item stack; 0, or -1
// as soon as a reporter operation fails (the items pushed by this call are popped again).
int cms_report(SeqTree *tree, const CmsRepOps *ops, void *rep);
// Returns the support stored at the end of the path seq[0..n-1], or -1 if there is no such path.
int cms_get(const SeqTree *tree, const int *seq, int n);
// Fills dst (empty; null: a new tree with its own pool and src's settings) with the projection
// of src on item; returns dst, or null when memory is exhausted (a tree created here is deleted,
// a dst passed in stays a valid tree and is not released).
SeqTree *cms_project(SeqTree *dst, const SeqTree *src, int item);
// Returns 0 if the tree's invariants hold (sorted unique siblings, supports and heights bounding
// the subtrees, pos all -1, top naming exactly the top-level nodes), else -1. For tests.
int cms_check(const SeqTree *tree);

// Stack of trees: trees[0] holds all recorded patterns, trees[d] its projection on the first d
// items of the current prefix.
struct SeqRepository {
  int mode;        // CMS_* mode of all its trees
  int order;       // sibling order argument of its trees
  int itemcnt;     // number of items
  int ntrees;      // trees in use: 1 + number of pushed prefix items
  SeqTree **trees; // len + 1 slots; at and above ntrees null or empty trees kept for reuse
  int size;        // number of slots (len + 1)
};

// Returns a new repository for patterns of at most len items with only the base tree in use, or
// null when memory is exhausted (nothing is left allocated).
SeqRepository *cmx_create(int itemcnt, int len, int mode, int order);
// Deletes every tree ever created, each with its pool, then the repository.
void cmx_delete(SeqRepository *repo);
// Pushes a prefix item (projects the deepest tree on it); 0, or -1 when memory is exhausted
// (ntrees unchanged, the slot left empty).
int cmx_add(SeqRepository *repo, int item);
// Pops n prefix items (never the base tree), clearing the trees that go out of use.
void cmx_remove(SeqRepository *repo, int n);
// Returns 1 if items[0..n-1] (starting with the prefix or no longer than it) with support supp
// is dominated, 0 after recording it at every depth it reaches, -1 when memory is exhausted.
int cmx_update(SeqRepository *repo, const int *items, int n, int supp);
// Returns the root support of the deepest tree in use.
int cmx_supp(const SeqRepository *repo);
