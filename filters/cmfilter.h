// Sorted closed/maximal filter: collects every frequent pattern a repository search finds as an
// item list with its support, packed into large blocks, and at the end selects and reports the
// closed or the maximal ones in one sort-based pass.
#pragma once
#include <cstddef>
#include <cstdint>

// Block size used when the requested one is below CMF_MINBLOCK.
constexpr size_t CMF_DEFBLOCK = 1048576;
constexpr size_t CMF_MINBLOCK = 4096;

// Block header; the pattern records follow it back to back.
struct CmfBlock {
  CmfBlock *next; // next block of the chain, null at the end
  char *fill;     // first free byte
};

// Pattern record: support, number of items n, n item ids; 8 + 4n bytes rounded up to 8.
struct CmfRecord {
  int supp; // support of the pattern
  int n;    // number of items; the item ids follow the record
};
// The item ids of a record.
inline const int *cmf_items(const CmfRecord *r) { return reinterpret_cast<const int *>(r + 1); }

struct SortedFilter {
  uint64_t count;     // number of patterns stored
  uint64_t blocks;    // number of blocks allocated
  uint64_t blocksize; // size in bytes of a standard block
  CmfBlock *cur;      // current block, head of the chain
  char *end;          // first byte behind the current block
};

// How a pass reports a selected pattern (the reporter's isr_iset shape); negative on failure.
using CmfRepFn = int (*)(void *rep, const int *items, int n, int supp);

// Returns a filter with one empty block of size bytes (CMF_DEFBLOCK when size is below
// CMF_MINBLOCK), or null when memory is exhausted (nothing is left allocated).
SortedFilter *cmf_create(size_t size);
// Releases every block and the filter; null is ignored.
void cmf_delete(SortedFilter *cmf);
// Stores items[0..n-1] with support supp; 0, or -1 when memory is exhausted (nothing stored).
int cmf_add(SortedFilter *cmf, const int *items, int n, int supp);
// Reports the patterns that no stored pattern with the same support contains; 0, -1 when memory
// is exhausted (nothing reported) or the abort flag was raised (the pass stops; what it has
// reported stays reported), or the first negative result of rep. All working memory is taken
// before the first report: the pointer array, a hash table for the largest set of records of
// equal support and size, and, when records of 12 or more items are stored, an item index sized
// from the range of item ids among them.
int cmf_closed(SortedFilter *cmf, CmfRepFn rep, void *data);
// Reports the patterns that no other stored pattern contains; results, abort and memory as
// cmf_closed (the hash table for the largest set of records of equal size).
int cmf_maximal(SortedFilter *cmf, CmfRepFn rep, void *data);
// Reports every stored pattern in chain order, unfiltered; 0 or the first negative result of rep.
int cmf_report(SortedFilter *cmf, CmfRepFn rep, void *data);
// ptr_qsort comparisons on record pointers: -1, 0, +1 by number of items / by support.
int cmpsize(const void *a, const void *b, void *data);
int cmpsupp(const void *a, const void *b, void *data);
