// Item base: names to dense item ids with a record per item, renumbering by frequency, and the
// transaction buffer of a transaction reader.
#include "data/tract.h"

#include <cassert>
#include <cstring>

#include "util/mem.h"

namespace {
bool fixed_names(const ItemBase *base) { return (base->mode & IB_FIXNAMES) != 0; }
bool weighted(const ItemBase *base) { return (base->mode & IB_WEIGHTS) != 0; }

// One slot more than cap is reserved because the sentinel is stored behind a full transaction too.
// With cap 1024 and 4-byte ints an unweighted buffer takes 12 + 1025 * 4 = 4112 bytes, a weighted
// one 12 + 1025 * 8 = 8212.
size_t txbytes(int mode, int cap) {
  size_t n = static_cast<size_t>(cap) + 1;  // room for the sentinel
  return (mode & IB_WEIGHTS) ? sizeof(WTract) + n * sizeof(WItem) : sizeof(Tract) + n * sizeof(int);
}

// Makes the transaction buffer empty.
void tx_empty(ItemBase *base) {
  if (weighted(base)) {
    auto *t = static_cast<WTract *>(base->txbuf);
    t->wgt = 0;
    t->size = 0;
    t->mark = 0;
    wta_items(t)[0] = {WTA_END, 0.0f};
  } else {
    auto *t = static_cast<Tract *>(base->txbuf);
    t->wgt = 0;
    t->size = 0;
    t->mark = 0;
    ta_items(t)[0] = TA_END;
  }
}

// Rewrites the items of the transaction buffer through map (old id -> new id, -1 drops it).
// A null map keeps the items with ids below n.
void tx_recode(ItemBase *base, const int *map, int n) {
  // Compaction runs in place: d never overtakes i, so no item is overwritten before it is read,
  // and the order of the survivors is kept. With a null map and n = 3, the items 4, 1, 2 become 1,
  // 2 and the size drops to 2.
  auto keep = [&](int item) { return map ? map[item] : (item < n ? item : -1); };
  if (weighted(base)) {
    auto *t = static_cast<WTract *>(base->txbuf);
    WItem *it = wta_items(t);
    int d = 0;
    for (int i = 0; i < t->size; ++i) {
      int k = keep(it[i].item);
      if (k >= 0) it[d++] = {k, it[i].wgt};
    }
    t->size = d;
    it[d] = {WTA_END, 0.0f};
  } else {
    auto *t = static_cast<Tract *>(base->txbuf);
    int *it = ta_items(t);
    int d = 0;
    for (int i = 0; i < t->size; ++i) {
      int k = keep(it[i]);
      if (k >= 0) it[d++] = k;
    }
    t->size = d;
    it[d] = TA_END;
  }
}

// Items with appear 0 go behind all others; then the key decides.
template <class Key> int item_cmp(const void *p1, const void *p2, Key key, int dir = 1) {
  auto *a = static_cast<const ItemData *>(p1);
  auto *b = static_cast<const ItemData *>(p2);
  // These tests return before dir is applied, so ignored items land at the end in descending sorts
  // as well. ib_recode depends on this to find the kept items as a prefix.
  if (a->appear == 0) return b->appear == 0 ? 0 : 1;
  if (b->appear == 0) return -1;
  int x = key(a), y = key(b);
  // Comparing instead of subtracting gives the sign without integer overflow.
  return dir * ((x > y) - (x < y));
}
int by_id(const ItemData *d) { return d->id; }
int by_freq(const ItemData *d) { return d->freq; }
int by_xfreq(const ItemData *d) { return d->xfreq; }
}  // namespace

int nocmp(const void *p1, const void *p2, void *) { return item_cmp(p1, p2, by_id); }
int asccmp(const void *p1, const void *p2, void *) { return item_cmp(p1, p2, by_freq); }
int descmp(const void *p1, const void *p2, void *) { return item_cmp(p1, p2, by_freq, -1); }
int asccmpx(const void *p1, const void *p2, void *) { return item_cmp(p1, p2, by_xfreq); }
int descmpx(const void *p1, const void *p2, void *) { return item_cmp(p1, p2, by_xfreq, -1); }

ItemBase *ib_create(int mode, int size) {
  assert(!(mode & IB_FIXNAMES) && "fixed-size names need a hash and a comparison function");
  return ib_create(mode, size, nullptr, nullptr, nullptr, nullptr);
}

// The base is built in stages, and each failure releases just what exists by then: after a failed
// table only the struct, after a failed buffer the table as well, through ib_delete.
ItemBase *ib_create(int mode, int size, HASHFN *hash, CMPFN *cmp, void *cmpdata, OBJFN *delfn) {
  auto *base = static_cast<ItemBase *>(mem_malloc(sizeof(ItemBase)));
  if (!base) return nullptr;
  if (mode & IB_FIXNAMES) base->idmap = idm_create(IB_INITBUCKETS, 0, hash, cmp, cmpdata, delfn);
  else base->idmap = idm_create(IB_INITBUCKETS, 0, st_strhash, st_strcmp, nullptr, nullptr);
  if (!base->idmap) {
    mem_free(base);
    return nullptr;
  }
  // The mode has to be stored before tx_empty runs, which reads it to choose between the two
  // buffer layouts.
  base->mode = mode;
  base->total = base->maxfreq = 0;
  base->defappear = 3;
  base->defpenalty = 0.0;
  // Starting at 1 keeps new items, whose txmark is 0, from looking as if they were already in the
  // first transaction.
  base->txindex = 1;
  base->txcap = size >= 1 ? size : IB_TXDEFCAP;
  base->txbuf = mem_malloc(txbytes(mode, base->txcap));
  if (!base->txbuf) {
    ib_delete(base);
    return nullptr;
  }
  tx_empty(base);
  return base;
}

void ib_delete(ItemBase *base) {
  mem_free(base->txbuf);
  idm_delete(base->idmap);
  mem_free(base);
}

int ib_add(ItemBase *base, const void *name) {
  // The length of a string name includes its terminating zero; fixed-size names may contain zero
  // bytes, so strlen cannot measure them.
  size_t ksz = fixed_names(base) ? IB_KEYSIZE : strlen(static_cast<const char *>(name)) + 1;
  void *p = st_insert(base->idmap, name, 0, ksz, sizeof(ItemData));
  if (!p) return -1;
  if (p == ST_EXISTS) return -2;
  auto *d = static_cast<ItemData *>(p);
  d->appear = base->defappear;
  d->penalty = base->defpenalty;
  d->freq = d->xfreq = d->txmark = 0;
  return d->id;
}

// Items are first marked, then sorted, cut and remapped. For freq 7, 1, 4, 9 with fmin 3, dir -1
// and limit 2, and no item ignored beforehand, item 1 is marked, the order becomes 9, 7, 4, 1 and
// k is 2: old item 3 gets id 0, old item 0 gets id 1, the others map to -1.
int ib_recode(ItemBase *base, int fmin, int fmax, int limit, int dir, int *map) {
  if (fmax < 0) fmax = INT_MAX;
  if (limit < 0) limit = INT_MAX;
  int n = ib_cnt(base);
  for (int i = 0; i < n; ++i) {
    ItemData *d = ib_data(base, i);
    // Marking with appear 0 sends the item behind the kept ones. The mark does not outlive the
    // call, because every marked item is at or above k and gets truncated.
    if (d->freq < fmin || d->freq > fmax) d->appear = 0;
  }
  CMPFN *cmp = dir >= 2    ? asccmpx
                : dir == 1  ? asccmp
                : dir == 0  ? nocmp
                : dir == -1 ? descmp
                            : descmpx;
  idm_sort(base->idmap, cmp, nullptr, map, +1);
  // The sort left all ignored items at the end, so the first one met ends the kept range.
  int kept = 0;
  while (kept < n && ib_data(base, kept)->appear != 0) ++kept;
  int k = kept < limit ? kept : limit;
  idm_trunc(base->idmap, static_cast<size_t>(k));
  if (map) {
    // The sort gave new ids to all n items; those at k and above no longer exist after the
    // truncation and must become -1 before the buffer is recoded.
    for (int i = 0; i < n; ++i)
      if (map[i] >= k) map[i] = -1;
    tx_recode(base, map, k);
  }
  return k;
}

int ib_add2ta(ItemBase *base, const void *name) {
  assert(!weighted(base) && "items of weighted transactions carry a weight");
  auto *t = static_cast<Tract *>(base->txbuf);
  int id = ib_getid(base, name);
  // Comparing the item's mark with the current index finds duplicates without searching the
  // buffer.
  if (id >= 0 && ib_data(base, id)->txmark >= base->txindex) return id;  // already in it
  if (t->size >= base->txcap) {  // full: double the buffer before anything changes
    int cap = base->txcap * 2;
    void *p = mem_realloc(base->txbuf, txbytes(base->mode, cap));
    if (!p) return -1;
    base->txbuf = p;
    base->txcap = cap;
    // The reallocation may have moved the block, so the old pointer must not be used any more.
    t = static_cast<Tract *>(p);
  }
  // Creating the item comes after the growth, so a failed reallocation leaves no new item behind.
  // If creation itself fails, the transaction still has its old contents, at most in a larger
  // buffer.
  if (id < 0 && (id = ib_add(base, name)) < 0) return -1;
  ib_data(base, id)->txmark = base->txindex;
  int *items = ta_items(t);
  items[t->size++] = id;
  items[t->size] = TA_END;
  return id;
}

// A transaction of 3 items with weight 2 adds 2 to total, and 2 to freq and 6 to xfreq of each
// item; an empty one changes only total. The buffer is not emptied here, so ib_clear has to follow
// before the next transaction is collected, or its items are counted again.
void ib_finta(ItemBase *base, int wgt) {
  int size;
  const int *items = nullptr;
  const WItem *witems = nullptr;
  if (weighted(base)) {
    auto *t = static_cast<WTract *>(base->txbuf);
    t->wgt = wgt;
    size = t->size;
    witems = wta_items(t);
  } else {
    auto *t = static_cast<Tract *>(base->txbuf);
    t->wgt = wgt;
    size = t->size;
    items = ta_items(t);
  }
  base->total += wgt;
  for (int i = 0; i < size; ++i) {
    // A null items pointer tells that the buffer holds weighted pairs.
    ItemData *d = ib_data(base, items ? items[i] : witems[i].item);
    d->freq += wgt;
    d->xfreq += wgt * size;
    if (d->freq > base->maxfreq) base->maxfreq = d->freq;
  }
}

void ib_clear(ItemBase *base) {
  tx_empty(base);
  // Advancing the index outdates the txmark of every item at once, with no pass over the records.
  base->txindex += 1;
}

int ib_getapp(ItemBase *base, int item) {
  return item < 0 ? base->defappear : ib_data(base, item)->appear;
}

void ib_setapp(ItemBase *base, int item, int app) {
  // A new default affects only items created later, since ib_add copies it into the record.
  if (item < 0) base->defappear = app;
  else ib_data(base, item)->appear = app;
}

int ib_frqcnt(ItemBase *base, int smin) {
  int c = 0;
  for (int i = 0; i < ib_cnt(base); ++i)
    if (ib_data(base, i)->freq >= smin) ++c;
  return c;
}

// Surviving items keep their ids, so the buffer needs no map, only the removal of ids from n
// upward. A negative n removes everything.
void ib_trunc(ItemBase *base, int n) {
  if (n < 0) n = 0;
  idm_trunc(base->idmap, static_cast<size_t>(n));
  tx_recode(base, nullptr, n);
}

const char *ib_xname(ItemBase *base, int item) {
  return fixed_names(base) ? nullptr : static_cast<const char *>(ib_name(base, item));
}
