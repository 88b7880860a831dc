// Item base: maps item names to dense ids 0..n-1 and keeps a small record per item (frequency,
// appearance indicator, penalty); it can renumber the items by frequency and drop rare ones. It
// also carries the buffer of a transaction reader, which collects the items of one transaction.
#pragma once
#include <climits>
#include <cstddef>

#include "util/arrays.h"
#include "util/symtab.h"

// Creation mode bits.
constexpr int IB_WEIGHTS = 0x20;   // transactions carry item weights ((item, weight) pairs)
constexpr int IB_INTNAMES = 0x40;  // names are 8-byte keys, hashed/compared by given functions
constexpr int IB_OBJNAMES = 0x80;  // likewise
constexpr int IB_FIXNAMES = IB_INTNAMES | IB_OBJNAMES;  // either bit: fixed-size names
constexpr size_t IB_KEYSIZE = 8;   // bytes of a fixed-size name
constexpr int IB_TXDEFCAP = 1024;  // transaction buffer capacity when size < 1 is given
constexpr int IB_INITBUCKETS = 8191;  // initial buckets of the names' table
constexpr int TA_END = INT_MIN;    // sentinel behind the items of a transaction
constexpr int WTA_END = -1;        // item sentinel of a weighted transaction

// Record kept per item (the data area of its identifier-map entry; the name is the entry's key).
struct ItemData {
  int id;          // item id, equals the entry's position in the id array
  int appear;      // appearance indicator; 0 marks the item as ignored
  double penalty;  // penalty
  int freq;        // frequency (support)
  int xfreq;       // extended frequency (sum of weight x transaction size)
  int txmark;      // index of the last transaction the item was added to
};

// Transaction buffer header; txcap item ids and the sentinel TA_END follow it.
struct Tract {
  int wgt;   // weight
  int size;  // number of items
  int mark;  // reserved
};
// Item of a weighted transaction.
struct WItem {
  int item;   // item id, WTA_END after the last
  float wgt;  // item weight
};
// Weighted transaction buffer header; txcap WItems and a WTA_END item follow it.
struct WTract {
  int wgt;
  int size;
  int mark;
};
inline int *ta_items(Tract *t) { return reinterpret_cast<int *>(t + 1); }
inline WItem *wta_items(WTract *t) { return reinterpret_cast<WItem *>(t + 1); }

struct ItemBase {
  IdMap *idmap;       // names -> ItemData; entry i of the id array is item i
  int total;          // total weight of the transactions read; 0 for train data
  int maxfreq;        // largest item frequency seen by the transaction reader
  int mode;           // creation mode bits
  int defappear;      // appearance indicator of new items (3)
  double defpenalty;  // penalty of new items (0.0)
  int txindex;        // index of the current transaction, starts at 1
  int txcap;          // capacity of the transaction buffer in items
  void *txbuf;        // transaction buffer (Tract, or WTract with IB_WEIGHTS), owned
};

// Creates an item base with string names (mode must not have IB_FIXNAMES bits); size is the
// transaction buffer capacity (< 1: 1024). Returns null when memory is exhausted; nothing is
// left allocated.
ItemBase *ib_create(int mode, int size);
// Creates an item base; with IB_FIXNAMES bits in mode the names are 8-byte keys using hash, cmp,
// cmpdata and delfn (applied to the names' table entries), otherwise the four are ignored and
// names are strings. Returns null when memory is exhausted; nothing is left allocated.
ItemBase *ib_create(int mode, int size, HASHFN *hash, CMPFN *cmp, void *cmpdata, OBJFN *delfn);
// Releases the transaction buffer, the names' table with all item records, and the base.
void ib_delete(ItemBase *base);
// Adds an item; name is a zero-terminated string, or (fixed-size names) points to 8 readable
// bytes, e.g. an int name in the first 4 bytes of an 8-byte buffer. Returns the new id, -1 when
// memory is exhausted, -2 when the name exists (the base is then unchanged).
int ib_add(ItemBase *base, const void *name);
// Returns the id of a name, or -1.
inline int ib_getid(ItemBase *base, const void *name) { return idm_getid(base->idmap, name); }
// Drops items with freq outside [fmin, fmax] (fmax < 0: no bound) or appear 0, sorts the rest
// by dir (>= 2 xfreq asc, 1 freq asc, 0 id, -1 freq desc, <= -2 xfreq desc), keeps the first
// limit (< 0: all) and renumbers them 0..k-1. With a map (one int per item before the call):
// map[old id] = new id or -1, and the transaction buffer is recoded. Returns k.
int ib_recode(ItemBase *base, int fmin, int fmax, int limit, int dir, int *map);

// Number of items.
inline int ib_cnt(const ItemBase *base) { return static_cast<int>(base->idmap->count); }
// Record of item i (0 <= i < ib_cnt).
inline ItemData *ib_data(const ItemBase *base, int i) {
  return static_cast<ItemData *>(idm_byid(base->idmap, static_cast<size_t>(i)));
}
// Name of item i as its key: a string, or 8 bytes (an int name is the first 4 of them).
inline const void *ib_name(const ItemBase *base, int i) { return st_key(ib_data(base, i)); }
// Total weight of the transactions read.
inline int ib_total(const ItemBase *base) { return base->total; }

// Item comparators for sorting ItemData pointers: items with appear 0 go behind all others
// (equal among themselves), then by the key; -1, 0 or +1.
int nocmp(const void *p1, const void *p2, void *data);    // by id, ascending
int asccmp(const void *p1, const void *p2, void *data);   // by freq, ascending
int descmp(const void *p1, const void *p2, void *data);   // by freq, descending
int asccmpx(const void *p1, const void *p2, void *data);  // by xfreq, ascending
int descmpx(const void *p1, const void *p2, void *data);  // by xfreq, descending

// --- transaction reader ---
// Adds the item of this name to the current (unweighted) transaction, at most once per
// transaction, creating the item if needed. Returns the item id, or -1 when memory is exhausted
// (the base and the transaction are then unchanged).
int ib_add2ta(ItemBase *base, const void *name);
// Closes the current transaction with a weight: total += wgt, every item's freq += wgt and
// xfreq += wgt * size, maxfreq updated.
void ib_finta(ItemBase *base, int wgt);
// Empties the transaction buffer and advances to the next transaction index.
void ib_clear(ItemBase *base);
// Appearance indicator of an item, or the default for new items when item < 0.
int ib_getapp(ItemBase *base, int item);
// Sets the appearance indicator of an item, or the default for new items when item < 0.
void ib_setapp(ItemBase *base, int item, int app);
// Number of items with freq >= smin.
int ib_frqcnt(ItemBase *base, int smin);
// Removes the items with ids n and above, also from the transaction buffer.
void ib_trunc(ItemBase *base, int n);
// Name of an item as text: the string for string names, null for fixed-size names.
const char *ib_xname(ItemBase *base, int item);
// The current transaction (unweighted mode).
inline Tract *ib_tract(const ItemBase *base) { return static_cast<Tract *>(base->txbuf); }
