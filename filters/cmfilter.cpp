// Sorted closed/maximal filter: pattern records appended into a chain of blocks, and the final
// passes that sort pointers to them and keep the patterns no other pattern contains.
#include "filters/cmfilter.h"

#include <cassert>
#include <cstring>

#include "util/arrays.h"
#include "util/mem.h"

namespace {

static_assert(sizeof(CmfBlock) == 16, "block header of two pointers");
static_assert(sizeof(CmfRecord) == 8, "record header of two ints");

inline size_t reclen(size_t n) { return (8 + 4 * n + 7) & ~static_cast<size_t>(7); }

inline char *first_rec(CmfBlock *b) { return reinterpret_cast<char *>(b + 1); }

// Whether r is contained in s as an order-preserving subsequence (gaps allowed).
bool contained(const CmfRecord *r, const CmfRecord *s) {
  if (r->n > s->n) return false;
  const int *ri = cmf_items(r), *si = cmf_items(s);
  int i = r->n - 1, k = s->n - 1;
  while (i >= 0) {
    if (k < i) return false;  // fewer items left in s than in r
    if (ri[i] == si[k]) --i;
    --k;
  }
  return true;
}

// Pointer array to all records, walking the chain from the current block; null when memory is
// exhausted.
CmfRecord **collect(SortedFilter *cmf) {
  auto **arr = static_cast<CmfRecord **>(mem_malloc(cmf->count * sizeof(CmfRecord *)));
  if (!arr) return nullptr;
  size_t k = 0;
  for (CmfBlock *b = cmf->cur; b; b = b->next)
    for (char *p = first_rec(b); p < b->fill; p += reclen(reinterpret_cast<CmfRecord *>(p)->n))
      arr[k++] = reinterpret_cast<CmfRecord *>(p);
  assert(k == cmf->count && "every stored record lies in the chain");
  return arr;
}

// Reports the records of arr[0..n-1] (sorted so that a container never follows what it
// contains) that no earlier kept record contains; kept records are moved to the front.
int keep_uncontained(CmfRecord **arr, size_t n, CmfRepFn rep, void *data) {
  size_t kept = 0;
  for (size_t j = 0; j < n; ++j) {
    CmfRecord *r = arr[j];
    bool drop = false;
    for (size_t i = 0; i < kept && !drop; ++i) drop = contained(r, arr[i]);
    if (drop) continue;
    arr[kept++] = r;
    int x = rep(data, cmf_items(r), r->n, r->supp);
    if (x < 0) return x;
  }
  return 0;
}

}  // namespace

SortedFilter *cmf_create(size_t size) {
  size_t bs = (size >= CMF_MINBLOCK) ? size : CMF_DEFBLOCK;
  auto *cmf = static_cast<SortedFilter *>(mem_malloc(sizeof(SortedFilter)));
  if (!cmf) return nullptr;
  auto *b = static_cast<CmfBlock *>(mem_malloc(bs));
  if (!b) { mem_free(cmf); return nullptr; }
  b->next = nullptr;
  b->fill = first_rec(b);
  cmf->count = 0;
  cmf->blocks = 1;
  cmf->blocksize = bs;
  cmf->cur = b;
  cmf->end = reinterpret_cast<char *>(b) + bs;
  return cmf;
}

void cmf_delete(SortedFilter *cmf) {
  if (!cmf) return;
  CmfBlock *b = cmf->cur;
  while (b) {
    CmfBlock *next = b->next;
    mem_free(b);
    b = next;
  }
  mem_free(cmf);
}

int cmf_add(SortedFilter *cmf, const int *items, int n, int supp) {
  assert(n >= 0 && "item count");
  size_t len = reclen(static_cast<size_t>(n));
  CmfBlock *b = cmf->cur;
  if (len > static_cast<size_t>(cmf->end - b->fill)) {
    if (len < cmf->blocksize / 8) {  // a fresh standard block becomes current
      b = static_cast<CmfBlock *>(mem_malloc(cmf->blocksize));
      if (!b) return -1;
      b->next = cmf->cur;
      b->fill = first_rec(b);
      cmf->cur = b;
      cmf->end = reinterpret_cast<char *>(b) + cmf->blocksize;
    } else {  // a large record gets a block of its own behind the current one
      b = static_cast<CmfBlock *>(mem_malloc(sizeof(CmfBlock) + len));
      if (!b) return -1;
      b->next = cmf->cur->next;
      b->fill = first_rec(b);
      cmf->cur->next = b;
    }
    cmf->blocks += 1;
  }
  auto *r = reinterpret_cast<CmfRecord *>(b->fill);
  r->supp = supp;
  r->n = n;
  if (n > 0) std::memcpy(r + 1, items, static_cast<size_t>(n) * sizeof(int));
  b->fill += len;
  cmf->count += 1;
  return 0;
}

int cmf_closed(SortedFilter *cmf, CmfRepFn rep, void *data) {
  if (cmf->count == 0) return 0;
  CmfRecord **arr = collect(cmf);
  if (!arr) return -1;
  Defer release([arr] { mem_free(arr); });
  void **parr = reinterpret_cast<void **>(arr);
  size_t n = cmf->count;
  ptr_qsort(parr, n, +1, cmpsupp, nullptr);
  for (size_t i = 0; i < n;) {
    size_t j = i + 1;
    while (j < n && arr[j]->supp == arr[i]->supp) ++j;
    ptr_qsort(parr + i, j - i, -1, cmpsize, nullptr);
    int x = keep_uncontained(arr + i, j - i, rep, data);
    if (x < 0) return x;
    i = j;
  }
  return 0;
}

int cmf_maximal(SortedFilter *cmf, CmfRepFn rep, void *data) {
  if (cmf->count == 0) return 0;
  CmfRecord **arr = collect(cmf);
  if (!arr) return -1;
  Defer release([arr] { mem_free(arr); });
  ptr_qsort(reinterpret_cast<void **>(arr), cmf->count, -1, cmpsize, nullptr);
  return keep_uncontained(arr, cmf->count, rep, data);
}

int cmf_report(SortedFilter *cmf, CmfRepFn rep, void *data) {
  for (CmfBlock *b = cmf->cur; b; b = b->next)
    for (char *p = first_rec(b); p < b->fill; p += reclen(reinterpret_cast<CmfRecord *>(p)->n)) {
      auto *r = reinterpret_cast<CmfRecord *>(p);
      int x = rep(data, cmf_items(r), r->n, r->supp);
      if (x < 0) return x;
    }
  return 0;
}

int cmpsize(const void *a, const void *b, void *) {
  int x = static_cast<const CmfRecord *>(a)->n, y = static_cast<const CmfRecord *>(b)->n;
  return (x < y) ? -1 : (x > y) ? 1 : 0;
}

int cmpsupp(const void *a, const void *b, void *) {
  int x = static_cast<const CmfRecord *>(a)->supp, y = static_cast<const CmfRecord *>(b)->supp;
  return (x < y) ? -1 : (x > y) ? 1 : 0;
}
