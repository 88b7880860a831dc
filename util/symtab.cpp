// Chained hash table with typed keys and caller-sized data areas, and the identifier map that
// also numbers its entries densely. Every entry is one allocation: header, data area, key copy.
#include "util/symtab.h"

#include <cassert>
#include <cstring>

#include "util/mem.h"

// ---------------------------------------------------------------- hash and compare family
namespace {
template <class T> T load(const void *key) {
  T v;
  memcpy(&v, key, sizeof v);  // keys behind a data area need not be aligned
  return v;
}
// Reports only equal (0) or different (-1), with no order, so the compare functions built on it
// suit lookups but not sorting.
template <class T> int eq0(const void *a, const void *b) {
  return load<T>(a) == load<T>(b) ? 0 : -1;
}
size_t wide_hash(int type, long v) { return static_cast<size_t>(static_cast<long>(type) ^ v); }
}  // namespace

// The type seeds the hash, so one name under two types usually falls into different buckets: "ab"
// gives 24445 for type 0 and 87446 for type 1. Reading bytes as unsigned keeps the result
// independent of the signedness of char.
size_t st_strhash(const void *key, int type) {
  size_t h = static_cast<size_t>(static_cast<long>(type));
  for (auto *s = static_cast<const unsigned char *>(key); *s; ++s) h = h * 251 + *s;
  return h;
}
int st_strcmp(const void *k1, const void *k2, void *) {
  return strcmp(static_cast<const char *>(k1), static_cast<const char *>(k2)) == 0 ? 0 : -1;
}
size_t st_strsize(const void *key) { return strlen(static_cast<const char *>(key)) + 1; }

size_t st_inthash(const void *key, int type) {
  return static_cast<size_t>(static_cast<long>(type ^ load<int>(key)));
}
int st_intcmp(const void *k1, const void *k2, void *) { return eq0<int>(k1, k2); }
size_t st_intsize(const void *) { return sizeof(int); }

size_t st_lnghash(const void *key, int type) { return wide_hash(type, load<long>(key)); }
int st_lngcmp(const void *k1, const void *k2, void *) { return eq0<long>(k1, k2); }
size_t st_lngsize(const void *) { return sizeof(long); }

size_t st_sizhash(const void *key, int type) {
  return wide_hash(type, static_cast<long>(load<size_t>(key)));
}
int st_sizcmp(const void *k1, const void *k2, void *) { return eq0<size_t>(k1, k2); }
size_t st_sizsize(const void *) { return sizeof(size_t); }

size_t st_difhash(const void *key, int type) { return wide_hash(type, load<ptrdiff_t>(key)); }
int st_difcmp(const void *k1, const void *k2, void *) { return eq0<ptrdiff_t>(k1, k2); }
size_t st_difsize(const void *) { return sizeof(ptrdiff_t); }

// The key argument is the address of a pointer variable; the pointer stored there is hashed, not
// what it points to.
size_t st_ptrhash(const void *key, int type) {
  return wide_hash(type, static_cast<long>(reinterpret_cast<uintptr_t>(load<void *>(key))));
}
int st_ptrcmp(const void *k1, const void *k2, void *) { return eq0<void *>(k1, k2); }
size_t st_ptrsize(const void *) { return sizeof(void *); }

// ---------------------------------------------------------------- entries
namespace {
void *data_of(STEntry *e) { return e + 1; }
size_t round4(size_t n) { return (n + 3) & ~size_t(3); }
// The index holds only for the current bucketcnt, so it must be computed after any call of grow.
size_t slot(const SymbolTable *tab, const void *key, int type) {
  return tab->hashfn(key, type) % tab->bucketcnt;
}
// delfn receives the data area, not the header, and runs while the whole block, key copy included,
// still exists.
void free_entry(SymbolTable *tab, STEntry *e) {
  if (tab->delfn) tab->delfn(data_of(e));
  mem_free(e);
}

// Stable merge sort of a chain by descending level; on equal levels the first half goes first.
STEntry *sort_chain(STEntry *list) {
  if (!list || !list->next) return list;
  // Starting fast one entry ahead makes two entries split 1 and 1, and three split 2 and 1. If
  // both started at list, a pair would leave b empty and the recursion would not end.
  STEntry *slow = list, *fast = list->next;
  while (fast && fast->next) {
    slow = slow->next;
    fast = fast->next->next;
  }
  STEntry *b = slow->next;
  slow->next = nullptr;
  STEntry *a = sort_chain(list);
  b = sort_chain(b);
  STEntry *head = nullptr, **tail = &head;
  while (a && b) {
    STEntry **take = (b->level > a->level) ? &b : &a;
    *tail = *take;
    tail = &(*take)->next;
    *take = (*take)->next;
  }
  *tail = a ? a : b;
  return head;
}

// Grows the bucket array (about doubling, up to bucketmax); silently skipped without memory.
void grow(SymbolTable *tab) {
  size_t n = 2 * tab->bucketcnt + 1;
  if (n > tab->bucketmax) n = tab->bucketmax;
  auto *nb = static_cast<STEntry **>(mem_calloc(n, sizeof(STEntry *)));
  if (!nb) return;
  for (size_t i = 0; i < tab->bucketcnt; ++i) {
    for (STEntry *e = tab->buckets[i], *next; e; e = next) {
      next = e->next;
      // Key and type both enter the hash, so the new bucket follows from the entry alone; entries
      // are relinked, not copied, and pointers to their data areas stay valid.
      size_t k = tab->hashfn(e->key, e->type) % n;
      e->next = nb[k];
      nb[k] = e;
    }
  }
  mem_free(tab->buckets);
  tab->buckets = nb;
  tab->bucketcnt = n;
  // Moving reverses chain orders; restore the highest-level-first order the lookup relies on.
  if (tab->level > 0)
    for (size_t i = 0; i < n; ++i)
      if (nb[i] && nb[i]->next) nb[i] = sort_chain(nb[i]);
}

// idcap also selects the kind of table: ST_NOIDS makes a plain symbol table, while 0 makes an
// identifier map whose ids array is first allocated by the first insertion.
SymbolTable *create(size_t init, size_t max, HASHFN *hash, CMPFN *cmp, void *cmpdata,
                    OBJFN *delfn, size_t idcap) {
  if (init == 0) init = ST_DEFINIT;
  if (max == 0) max = ST_DEFMAX;
  auto *tab = static_cast<SymbolTable *>(mem_malloc(sizeof(SymbolTable)));
  if (!tab) return nullptr;
  tab->buckets = static_cast<STEntry **>(mem_calloc(init, sizeof(STEntry *)));
  if (!tab->buckets) {
    mem_free(tab);
    return nullptr;
  }
  tab->count = 0;
  tab->level = 0;
  tab->bucketcnt = init;
  tab->bucketmax = max;
  tab->hashfn = hash ? hash : st_strhash;
  tab->cmpfn = cmp ? cmp : st_strcmp;
  tab->cmpdata = cmpdata;
  tab->delfn = delfn;
  tab->idcap = idcap;
  tab->ids = nullptr;
  return tab;
}
}  // namespace

SymbolTable *st_create(size_t init, size_t max, HASHFN *hash, CMPFN *cmp, void *cmpdata,
                       OBJFN *delfn) {
  return create(init, max, hash, cmp, cmpdata, delfn, ST_NOIDS);
}

IdMap *idm_create(size_t init, size_t max, HASHFN *hash, CMPFN *cmp, void *cmpdata,
                  OBJFN *delfn) {
  return create(init, max, hash, cmp, cmpdata, delfn, 0);
}

void st_delete(SymbolTable *tab) {
  // The entries go first, since finding them needs the bucket array and freeing them needs delfn.
  st_remove(tab, nullptr, 0);
  mem_free(tab->buckets);
  mem_free(tab->ids);
  mem_free(tab);
}

// Returns the new entry's data area, ST_EXISTS if the key and type are already present at the
// current level, or null without memory. Apart from the id of an identifier map, the data area is
// left uninitialised for the caller to fill.
void *st_insert(SymbolTable *tab, const void *key, int type, size_t keysize, size_t datasize) {
  if (tab->count > tab->bucketcnt && tab->bucketcnt < tab->bucketmax) grow(tab);
  size_t i = slot(tab, key, type);
  for (STEntry *e = tab->buckets[i]; e; e = e->next) {
    if (e->type != type || tab->cmpfn(key, e->key, tab->cmpdata) != 0) continue;
    if (e->level == tab->level) return ST_EXISTS;
    break;  // an entry of a lower level: the new one shadows it
  }
  // Room for the id is secured before the entry is allocated, so a failure of either leaves count,
  // chains and ids consistent; at worst the ids array is larger than needed.
  if (tab->idcap != ST_NOIDS && tab->count >= tab->idcap) {
    size_t cap = tab->idcap + (tab->idcap <= ST_IDSTEP ? ST_IDSTEP : tab->idcap / 2);
    auto *ids = static_cast<void **>(mem_realloc(tab->ids, cap * sizeof(void *)));
    if (!ids) return nullptr;
    tab->ids = ids;
    tab->idcap = cap;
  }
  size_t dsz = round4(datasize);
  // keysize must cover the whole key, for strings including the terminating zero as st_strsize
  // counts it, because only these bytes are copied.
  auto *e = static_cast<STEntry *>(mem_malloc(sizeof(STEntry) + dsz + keysize));
  if (!e) return nullptr;
  e->key = reinterpret_cast<char *>(e + 1) + dsz;
  memcpy(e->key, key, keysize);
  e->type = type;
  e->level = tab->level;
  // Linking at the head keeps the chain ordered from highest to lowest level, so the new entry is
  // found before those it shadows.
  e->next = tab->buckets[i];
  tab->buckets[i] = e;
  void *data = data_of(e);
  if (tab->idcap != ST_NOIDS) {
    assert(datasize >= sizeof(int) && "an identifier map's data area starts with the id");
    tab->ids[tab->count] = data;
    // The id is the count before this insertion, so ids run from 0 to count - 1 and ids[id] is the
    // data area of that entry.
    int id = static_cast<int>(tab->count);
    memcpy(data, &id, sizeof id);
  }
  tab->count += 1;
  return data;
}

// A null key empties the table and resets the level but keeps the bucket and ids arrays for reuse.
// Otherwise the first match in the chain is removed, which uncovers an entry it shadowed.
int st_remove(SymbolTable *tab, const void *key, int type) {
  if (!key) {
    for (size_t i = 0; i < tab->bucketcnt; ++i) {
      for (STEntry *e = tab->buckets[i], *next; e; e = next) {
        next = e->next;
        free_entry(tab, e);
      }
      tab->buckets[i] = nullptr;
    }
    tab->count = 0;
    tab->level = 0;
    return 0;
  }
  STEntry **p = &tab->buckets[slot(tab, key, type)];
  for (; *p; p = &(*p)->next)
    if ((*p)->type == type && tab->cmpfn(key, (*p)->key, tab->cmpdata) == 0) break;
  STEntry *e = *p;
  if (!e) return -1;
  assert((tab->idcap == ST_NOIDS || tab->ids[tab->count - 1] == data_of(e)) &&
         "only the entry with the highest id may leave an identifier map");
  *p = e->next;
  // The caller's key may lie inside this entry, as in idm_trunc, so it must not be read after this
  // point.
  free_entry(tab, e);
  tab->count -= 1;
  return 0;
}

void *st_lookup(SymbolTable *tab, const void *key, int type) {
  for (STEntry *e = tab->buckets[slot(tab, key, type)]; e; e = e->next)
    if (e->type == type && tab->cmpfn(key, e->key, tab->cmpdata) == 0) return data_of(e);
  return nullptr;
}

void st_endblk(SymbolTable *tab) {
  if (tab->level == 0) return;
  for (size_t i = 0; i < tab->bucketcnt; ++i) {
    STEntry *e = tab->buckets[i];
    // Stopping at the first lower level is enough because chains are ordered by descending level.
    while (e && e->level >= tab->level) {
      STEntry *next = e->next;
      free_entry(tab, e);
      tab->count -= 1;
      e = next;
    }
    tab->buckets[i] = e;
  }
  tab->level -= 1;
}

// ---------------------------------------------------------------- identifier map
int idm_getid(IdMap *map, const void *key) {
  // Only keys inserted with type 0 are found.
  void *data = st_lookup(map, key, 0);
  return data ? *static_cast<int *>(data) : -1;
}

// Sorts the ids array and renumbers the entries by their new position; the chains stay as they
// are, since the hash ignores ids. A non-null idmap needs room for count elements. If entries 0,
// 1, 2 end up in the order 2, 0, 1, dir >= 0 yields old to new {1, 2, 0}, and dir < 0 yields new
// to old {2, 0, 1}.
void idm_sort(IdMap *map, CMPFN *cmp, void *data, int *idmap, int dir) {
  ptr_qsort(map->ids, map->count, +1, cmp, data);
  for (size_t j = 0; j < map->count; ++j) {
    int *id = static_cast<int *>(map->ids[j]);
    int nid = static_cast<int>(j);
    if (idmap) {
      if (dir >= 0) idmap[*id] = nid;
      else idmap[nid] = *id;
    }
    *id = nid;
  }
}

// Removes entries from the highest id downwards, as st_remove demands of an identifier map, until
// n remain; with n at or above count nothing happens.
int idm_trunc(IdMap *map, size_t n) {
  while (map->count > n) {
    int r = st_remove(map, st_key(map->ids[map->count - 1]), 0);
    assert(r == 0 && "every entry of an identifier map is reachable by its key");
    (void)r;
  }
  return 0;
}
