// Chained hash table of entries made of a typed key and a caller-sized data area, and its
// variant the identifier map, which also numbers its entries 0, 1, 2, ... densely. Keys are
// opaque: the caller supplies hash and comparison and says how many key bytes to copy.
#pragma once
#include <cstddef>
#include <cstdint>

#include "util/arrays.h"

// Hash of a key of a given type; all hashes are 64-bit and wrap.
typedef size_t HASHFN(const void *key, int type);
// Number of key bytes to copy for a key.
typedef size_t KEYSIZEFN(const void *key);

constexpr size_t ST_DEFINIT = 32767;    // buckets when st_create is given init 0
constexpr size_t ST_DEFMAX = 4194303;   // bucket limit when st_create is given max 0
constexpr size_t ST_NOIDS = SIZE_MAX;   // idcap of a plain table (no id array)
constexpr size_t ST_IDSTEP = 4096;      // id array growth while small

// Entry header; the data area (rounded up to a multiple of 4 bytes) and the key copy follow it
// in the same allocation.
struct STEntry {
  STEntry *next;  // chain link
  void *key;      // the entry's own copy of its key
  int type;       // key type
  size_t level;   // block level at which the entry was inserted
};

struct SymbolTable {
  size_t count;       // number of entries
  size_t level;       // current block level (0 after creation)
  size_t bucketcnt;   // number of buckets
  size_t bucketmax;   // largest number of buckets the table may grow to
  HASHFN *hashfn;     // hash(key, type)
  CMPFN *cmpfn;       // cmp(key1, key2, cmpdata), 0 when equal
  void *cmpdata;      // passed to cmpfn
  OBJFN *delfn;       // applied to an entry's data area before the entry is freed, or null
  STEntry **buckets;  // bucketcnt chain heads
  size_t idcap;       // capacity of ids; ST_NOIDS for a plain table
  void **ids;         // identifier map only: ids[i] is the data area of the entry with id i
};
typedef SymbolTable IdMap;

// Result of st_insert when an equal key of the same type exists at the current level.
inline void *const ST_EXISTS = reinterpret_cast<void *>(~uintptr_t(0));

// Hash/compare/size family. str: zero-terminated strings; int: 32-bit; lng: 64-bit signed;
// siz: size_t; dif: ptrdiff_t; ptr: the pointer value held in the key. Comparisons return 0 when
// equal, -1 otherwise. Keys may be unaligned.
size_t st_strhash(const void *key, int type);  // h = type; h = h*251 + byte
int st_strcmp(const void *k1, const void *k2, void *data);  // 0 if equal strings
size_t st_strsize(const void *key);  // length + 1
size_t st_inthash(const void *key, int type);  // type ^ value, sign-extended
int st_intcmp(const void *k1, const void *k2, void *data);  // 0 if equal ints
size_t st_intsize(const void *key);  // 4
size_t st_lnghash(const void *key, int type);  // type ^ value
int st_lngcmp(const void *k1, const void *k2, void *data);  // 0 if equal
size_t st_lngsize(const void *key);  // 8
size_t st_sizhash(const void *key, int type);  // as st_lnghash
int st_sizcmp(const void *k1, const void *k2, void *data);  // 0 if equal
size_t st_sizsize(const void *key);  // 8
size_t st_difhash(const void *key, int type);  // as st_lnghash
int st_difcmp(const void *k1, const void *k2, void *data);  // 0 if equal
size_t st_difsize(const void *key);  // 8
size_t st_ptrhash(const void *key, int type);  // as st_lnghash on the pointer value
int st_ptrcmp(const void *k1, const void *k2, void *data);  // 0 if equal pointers
size_t st_ptrsize(const void *key);  // 8

// Creates a table (init 0: ST_DEFINIT buckets, max 0: ST_DEFMAX, null hash/cmp: the string
// functions). Returns null when memory is exhausted; nothing is left allocated.
SymbolTable *st_create(size_t init, size_t max, HASHFN *hash, CMPFN *cmp, void *cmpdata,
                       OBJFN *delfn);
// Deletes every entry (applying delfn), the bucket array, the id array and the table.
void st_delete(SymbolTable *tab);
// Inserts a key (keysize bytes copied) with a data area of datasize bytes; returns the data area,
// ST_EXISTS when an equal key of this type exists at the current level, null when memory is
// exhausted (the table is then unchanged). In an identifier map the area's first int is the id.
void *st_insert(SymbolTable *tab, const void *key, int type, size_t keysize, size_t datasize);
// Removes the newest entry with this key and type: 0, or -1 when there is none. A null key
// removes every entry and resets the level to 0. In an identifier map only the entry with the
// highest id may be removed this way (ids stay dense).
int st_remove(SymbolTable *tab, const void *key, int type);
// Returns the data area of the newest entry with this key and type, or null.
void *st_lookup(SymbolTable *tab, const void *key, int type);
// Closes a block level: deletes the entries of the current level and decrements it (0: nothing).
void st_endblk(SymbolTable *tab);

// Number of entries.
inline size_t st_cnt(const SymbolTable *tab) { return tab->count; }
// The entry header of a data area handed out by the table.
inline STEntry *st_entry(const void *data) {
  return reinterpret_cast<STEntry *>(const_cast<char *>(static_cast<const char *>(data)) -
                                     sizeof(STEntry));
}
// The key of the entry with this data area.
inline const void *st_key(const void *data) { return st_entry(data)->key; }
// The key type of the entry with this data area.
inline int st_type(const void *data) { return st_entry(data)->type; }

// Creates an identifier map; arguments and defaults as st_create, the id array starts empty.
// Returns null when memory is exhausted; nothing is left allocated.
IdMap *idm_create(size_t init, size_t max, HASHFN *hash, CMPFN *cmp, void *cmpdata, OBJFN *delfn);
// Deletes the map as st_delete.
inline void idm_delete(IdMap *map) { st_delete(map); }
// Returns the id of the key (type 0), or -1.
int idm_getid(IdMap *map, const void *key);
// Data area of the entry with id (0 <= id < count).
inline void *idm_byid(const IdMap *map, size_t id) { return map->ids[id]; }
// Sorts the id array by cmp(data area, data area, data) with ptr_qsort and renumbers. With an
// idmap: dir >= 0 gives idmap[old id] = new id, dir < 0 gives idmap[new id] = old id.
void idm_sort(IdMap *map, CMPFN *cmp, void *data, int *idmap, int dir);
// Removes the entries with the highest ids until n remain. Returns 0.
int idm_trunc(IdMap *map, size_t n);
