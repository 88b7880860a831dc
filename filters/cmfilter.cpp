// Sorted closed/maximal filter: pattern records appended into a chain of blocks, and the final
// passes that sort pointers to them and keep the patterns no other pattern contains.
#include "filters/cmfilter.h"

#include <cassert>
#include <climits>
#include <cstdint>
#include <cstring>

#include "util/arrays.h"
#include "util/mem.h"
#include "util/sigint.h"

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

// The selection visits the records of a group (closed: one support; maximal: all) by number of
// items descending and keeps each one that no earlier kept record contains. A record of n items
// can only be contained in a longer kept record or in an earlier record of the same length with
// the same items (a dropped one is itself contained in a kept record). So the records of one
// length (a level) are decided together before any of them is reported: repeats are found
// through a hash table of the level's item lists, and each longer kept record either has all its
// n-item subsequences looked up in that table (when there are at most ENUM_MAX of them) or goes
// into an index item -> kept records, which the level's undecided records intersect from their
// rarest item before the containment test. All memory is sized before the first report.

// Longest enumeration of the subsequences of one kept record for one level (C(12, 6) exceeds it,
// C(11, 5) does not: only records of 12 or more items can need the item index).
constexpr uint64_t ENUM_MAX = 512;

// C(m, k), or cap + 1 when it exceeds cap.
uint64_t choose_capped(int m, int k, uint64_t cap) {
  if (k > m - k) k = m - k;
  uint64_t c = 1;
  for (int i = 1; i <= k; ++i) {
    c = c * static_cast<uint64_t>(m - k + i) / static_cast<uint64_t>(i);  // C(m-k+i, i)
    if (c > cap) return cap + 1;
  }
  return c;
}

// Hash of an item list, built item by item so that an enumeration can extend a prefix's hash;
// equal hashes are always confirmed on the items.
constexpr uint64_t HSEED = 0x243F6A8885A308D3ull;
inline uint64_t hstep(uint64_t h, int x) {
  return (h ^ (static_cast<uint64_t>(static_cast<uint32_t>(x)) + 0x9E3779B97F4A7C15ull)) *
         0xBF58476D1CE4E5B9ull;
}
inline uint64_t hfinal(uint64_t h) {
  h ^= h >> 31;
  h *= 0x94D049BB133111EBull;
  return h ^ (h >> 29);
}
uint64_t hash_items(const int *items, int n) {
  uint64_t h = HSEED;
  for (int i = 0; i < n; ++i) h = hstep(h, items[i]);
  return hfinal(h);
}

// Working memory of a pass, allocated before its first report.
struct Work {
  // hash table of one level: slot = (hash tag << pbits) | (position in the level + 1), 0 empty
  uint64_t *slots;
  unsigned char *drop;  // per record of the level: contained in a kept record or a repeat
  int *idx;             // enumeration: positions of the chosen items (longest record)
  uint64_t *ph;         // enumeration: hash of the first k chosen items
  int pbits;            // bits of a slot for the position
  uint64_t tagmask;     // hash bits kept as the tag
  // item index over the kept records with too many subsequences (none if heads is null)
  int m0;                  // records shorter than this are always enumerated
  int minitem, maxitem;    // item range of the records of at least m0 items
  size_t *heads;  // per item - minitem: end of its list in ents (start: the previous one's end)
  size_t *stamp;  // per item: tick of the last record counted
  size_t *ents;   // kept positions, grouped by item
  size_t tick;    // stamp of the record being entered
  // current level
  CmfRecord **lv;
  size_t lvlen, cap, undecided;
  int n;
};

// First slot of hash h in a table of cap slots (its high bits; the tag uses the low ones).
inline size_t home(uint64_t h, size_t cap) {
  return static_cast<size_t>((static_cast<unsigned __int128>(h) * cap) >> 64);
}

// Enters record j of the level into the table; true when an earlier record has the same items.
bool level_insert(Work &w, size_t j) {
  const CmfRecord *q = w.lv[j];
  uint64_t h = hash_items(cmf_items(q), q->n), tag = h & w.tagmask;
  size_t bytes = static_cast<size_t>(q->n) * sizeof(int);
  uint64_t pmask = (uint64_t{1} << w.pbits) - 1;
  for (size_t i = home(h, w.cap);; i = (i + 1 == w.cap) ? 0 : i + 1) {
    uint64_t s = w.slots[i];
    if (!s) {
      w.slots[i] = (tag << w.pbits) | (j + 1);
      return false;
    }
    if ((s >> w.pbits) == tag &&
        std::memcmp(cmf_items(w.lv[(s & pmask) - 1]), cmf_items(q), bytes) == 0)
      return true;
  }
}

// Drops the level's record with the items si[idx[0..n-1]] (hash h), if there is one undecided.
void level_probe(Work &w, uint64_t h, const int *si) {
  uint64_t tag = h & w.tagmask, pmask = (uint64_t{1} << w.pbits) - 1;
  for (size_t i = home(h, w.cap);; i = (i + 1 == w.cap) ? 0 : i + 1) {
    uint64_t s = w.slots[i];
    if (!s) return;
    if ((s >> w.pbits) != tag) continue;
    size_t p = (s & pmask) - 1;
    if (w.drop[p]) continue;  // decided already: no need to read its items
    const int *qi = cmf_items(w.lv[p]);
    int k = 0;
    while (k < w.n && qi[k] == si[w.idx[k]]) ++k;
    if (k < w.n) continue;
    w.drop[p] = 1;
    --w.undecided;
    return;
  }
}

// Looks up every n-item subsequence of s (longer than n) in the level's table.
void enum_subseqs(Work &w, const CmfRecord *s) {
  const int *si = cmf_items(s);
  int m = s->n, n = w.n;
  if (n == 0) {
    level_probe(w, hfinal(HSEED), si);
    return;
  }
  int *idx = w.idx;
  uint64_t *ph = w.ph;
  ph[0] = HSEED;
  idx[0] = -1;
  for (int k = 0; k >= 0;) {
    int p = ++idx[k];
    if (p > m - n + k) { --k; continue; }
    ph[k + 1] = hstep(ph[k], si[p]);
    if (k + 1 < n) {
      idx[k + 1] = p;
      ++k;
      continue;
    }
    level_probe(w, hfinal(ph[n]), si);
    if (w.undecided == 0) return;
  }
}

// Whether kept record s is too long to enumerate its subsequences for the current level.
inline bool indexed(const Work &w, const CmfRecord *s) {
  return s->n >= w.m0 && choose_capped(s->n, w.n, ENUM_MAX) > ENUM_MAX;
}

// Builds the item index over the kept records kept[0..nkept) that are too long to enumerate,
// then tests the level's undecided records against the kept records holding all their items.
// Returns false when the abort flag was raised (the level is left undecided).
bool index_pass(Work &w, CmfRecord *const *kept, size_t nkept) {
  assert(w.heads && "records long enough to be indexed were seen when sizing");
  size_t items = static_cast<size_t>(int64_t{w.maxitem} - w.minitem) + 1;
  size_t *heads = w.heads, *stamp = w.stamp;
  auto slot = [&w](int x) { return static_cast<size_t>(int64_t{x} - w.minitem); };
  std::memset(heads, 0, items * sizeof(size_t));
  bool any = false;
  for (size_t g = 0; g < nkept; ++g) {  // list lengths, each record once per distinct item
    if (!indexed(w, kept[g])) continue;
    any = true;
    const int *si = cmf_items(kept[g]);
    size_t t = ++w.tick;
    for (int k = 0; k < kept[g]->n; ++k) {
      size_t x = slot(si[k]);
      if (stamp[x] != t) { stamp[x] = t; ++heads[x]; }
    }
  }
  if (!any) return true;
  for (size_t x = 0, sum = 0; x < items; ++x) {  // starts
    size_t c = heads[x];
    heads[x] = sum;
    sum += c;
  }
  for (size_t g = 0; g < nkept; ++g) {  // fill; heads[x] ends as the end of x's list
    if (!indexed(w, kept[g])) continue;
    const int *si = cmf_items(kept[g]);
    size_t t = ++w.tick;
    for (int k = 0; k < kept[g]->n; ++k) {
      size_t x = slot(si[k]);
      if (stamp[x] != t) { stamp[x] = t; w.ents[heads[x]++] = g; }
    }
  }
  for (size_t j = 0; j < w.lvlen && w.undecided > 0; ++j) {
    if (w.drop[j]) continue;
    if (sig_aborted()) return false;  // each record may be tested against many kept ones
    const CmfRecord *q = w.lv[j];
    const int *qi = cmf_items(q);
    size_t best = SIZE_MAX, from = 0;
    for (int k = 0; k < q->n && best > 0; ++k) {  // the rarest item's list
      if (qi[k] < w.minitem || qi[k] > w.maxitem) { best = 0; break; }
      size_t x = slot(qi[k]);
      size_t lo = x ? heads[x - 1] : 0, l = heads[x] - lo;
      if (l < best) { best = l; from = lo; }
    }
    if (best == SIZE_MAX) continue;  // no items: never indexed at this level
    for (size_t e = from; e < from + best; ++e)
      if (contained(q, kept[w.ents[e]])) {
        w.drop[j] = 1;
        --w.undecided;
        break;
      }
  }
  return true;
}

// Decides the level lv[0..len) (records of n items) against the kept records kept[0..nkept),
// all longer: afterwards drop[j] tells whether lv[j] is contained in a kept record or repeats an
// earlier record of the level. Returns false when the abort flag was raised before the end.
bool mark_level(Work &w, CmfRecord *const *kept, size_t nkept, CmfRecord **lv, size_t len) {
  w.lv = lv;
  w.lvlen = len;
  w.n = lv[0]->n;
  w.cap = len + len / 2 + 1;
  std::memset(w.slots, 0, w.cap * sizeof(uint64_t));
  std::memset(w.drop, 0, len);
  w.undecided = 0;
  for (size_t j = 0; j < len; ++j) {
    if (j + 8 < len) __builtin_prefetch(lv[j + 8]);
    if (level_insert(w, j)) w.drop[j] = 1;
    else ++w.undecided;
  }
  bool index = false;
  for (size_t g = 0; g < nkept && w.undecided > 0; ++g) {
    if ((g & 63) == 0 && sig_aborted()) return false;  // up to ENUM_MAX probes per record
    if (g + 8 < nkept) __builtin_prefetch(kept[g + 8]);
    assert(kept[g]->n > w.n && "kept records of a group are longer than the level's");
    if (indexed(w, kept[g])) index = true;
    else enum_subseqs(w, kept[g]);
  }
  return !(index && w.undecided > 0) || index_pass(w, kept, nkept);
}

// Selects from arr[0..cnt) (one group, sorted by number of items descending) and reports the
// kept records in order; kept records are moved to the front. 0, the reporter's negative
// result, or -1 when the abort flag was raised.
int select_group(Work &w, CmfRecord **arr, size_t cnt, CmfRepFn rep, void *data) {
  size_t kept = 0;
  for (size_t a = 0; a < cnt;) {
    size_t b = a + 1;
    while (b < cnt && arr[b]->n == arr[a]->n) ++b;
    if (sig_aborted() || !mark_level(w, arr, kept, arr + a, b - a)) return -1;
    for (size_t j = 0; j < b - a; ++j) {
      if (w.drop[j]) continue;
      if ((kept & 1023) == 1023 && sig_aborted()) return -1;
      CmfRecord *r = arr[a + j];
      arr[kept++] = r;  // kept <= a + j: only visited positions are overwritten
      int x = rep(data, cmf_items(r), r->n, r->supp);
      if (x < 0) return x;
    }
    a = b;
  }
  return 0;
}

// Sorts the pointer array as the pass visits it: closed by support ascending and each run of
// equal support by number of items descending; maximal by number of items descending.
void sort_records(CmfRecord **arr, size_t n, bool closed) {
  void **parr = reinterpret_cast<void **>(arr);
  if (!closed) {
    ptr_qsort(parr, n, -1, cmpsize, nullptr);
    return;
  }
  ptr_qsort(parr, n, +1, cmpsupp, nullptr);
  for (size_t i = 0; i < n;) {
    size_t j = i + 1;
    while (j < n && arr[j]->supp == arr[i]->supp) ++j;
    ptr_qsort(parr + i, j - i, -1, cmpsize, nullptr);
    i = j;
  }
}

void work_free(Work &w) {
  mem_free(w.slots);
  mem_free(w.drop);
  mem_free(w.idx);
  mem_free(w.ph);
  mem_free(w.heads);
  mem_free(w.stamp);
  mem_free(w.ents);
}

// Sizes and allocates the working memory for the sorted array; false when memory is exhausted
// (nothing left allocated).
bool work_alloc(Work &w, CmfRecord *const *arr, size_t n, bool closed) {
  w = Work{};
  w.m0 = 1;
  while (choose_capped(w.m0, w.m0 / 2, ENUM_MAX) <= ENUM_MAX) ++w.m0;
  w.minitem = INT_MAX;
  w.maxitem = INT_MIN;
  size_t maxlevel = 0, occ = 0;
  int maxn = 0;
  for (size_t a = 0; a < n;) {
    size_t b = a + 1;
    while (b < n && arr[b]->n == arr[a]->n && (!closed || arr[b]->supp == arr[a]->supp)) ++b;
    if (b - a > maxlevel) maxlevel = b - a;
    a = b;
  }
  for (size_t i = 0; i < n; ++i) {
    const CmfRecord *r = arr[i];
    if (r->n > maxn) maxn = r->n;
    if (r->n < w.m0) continue;
    occ += static_cast<size_t>(r->n);
    const int *ri = cmf_items(r);
    for (int k = 0; k < r->n; ++k) {
      if (ri[k] < w.minitem) w.minitem = ri[k];
      if (ri[k] > w.maxitem) w.maxitem = ri[k];
    }
  }
  w.pbits = 1;
  while (w.pbits < 63 && (uint64_t{1} << w.pbits) <= maxlevel) ++w.pbits;
  w.tagmask = ~uint64_t{0} >> w.pbits;
  size_t cap = maxlevel + maxlevel / 2 + 1;
  w.slots = static_cast<uint64_t *>(mem_malloc(cap * sizeof(uint64_t)));
  w.drop = static_cast<unsigned char *>(mem_malloc(maxlevel));
  w.idx = static_cast<int *>(mem_malloc((static_cast<size_t>(maxn) + 1) * sizeof(int)));
  w.ph = static_cast<uint64_t *>(mem_malloc((static_cast<size_t>(maxn) + 1) * sizeof(uint64_t)));
  bool ok = w.slots && w.drop && w.idx && w.ph;
  if (ok && occ > 0) {
    size_t items = static_cast<size_t>(int64_t{w.maxitem} - w.minitem) + 1;
    w.heads = static_cast<size_t *>(mem_malloc(items * sizeof(size_t)));
    w.stamp = static_cast<size_t *>(mem_calloc(items, sizeof(size_t)));
    w.ents = static_cast<size_t *>(mem_malloc(occ * sizeof(size_t)));
    ok = w.heads && w.stamp && w.ents;
  }
  if (!ok) work_free(w);
  return ok;
}

// The closed selection pass when closed is set, else the maximal one.
int select_pass(SortedFilter *cmf, bool closed, CmfRepFn rep, void *data) {
  if (cmf->count == 0) return 0;
  CmfRecord **arr = collect(cmf);
  if (!arr) return -1;
  Defer release([arr] { mem_free(arr); });
  size_t n = cmf->count;
  sort_records(arr, n, closed);
  Work w;
  if (!work_alloc(w, arr, n, closed)) return -1;
  Defer release_work([&w] { work_free(w); });
  for (size_t i = 0; i < n;) {
    size_t j = i + 1;
    if (closed)
      while (j < n && arr[j]->supp == arr[i]->supp) ++j;
    else
      j = n;
    int x = select_group(w, arr + i, j - i, rep, data);
    if (x < 0) return x;
    i = j;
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
  return select_pass(cmf, true, rep, data);
}

int cmf_maximal(SortedFilter *cmf, CmfRepFn rep, void *data) {
  return select_pass(cmf, false, rep, data);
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
