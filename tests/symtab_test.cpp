// Tests of the symbol table and the identifier map: typed keys, growth of the bucket array,
// block levels, id numbering, sorting and truncation, and behaviour without memory.
#include "util/symtab.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/alloc.h"

namespace {

struct TableDeleter {
  void operator()(SymbolTable *t) const { st_delete(t); }
};
using Table = std::unique_ptr<SymbolTable, TableDeleter>;

int *ins_int(SymbolTable *t, int key, int type = 0, size_t datasize = sizeof(int)) {
  return static_cast<int *>(st_insert(t, &key, type, sizeof key, datasize));
}
void *ins_str(SymbolTable *t, const char *s, int type = 0) {
  return st_insert(t, s, type, strlen(s) + 1, sizeof(int));
}

// Every chain must list higher levels first and hold only entries that hash to it.
void check_chains(const SymbolTable *t) {
  size_t n = 0;
  for (size_t i = 0; i < t->bucketcnt; ++i)
    for (STEntry *e = t->buckets[i]; e; e = e->next, ++n) {
      ASSERT_EQ(t->hashfn(e->key, e->type) % t->bucketcnt, i);
      if (e->next) {
        ASSERT_GE(e->level, e->next->level);
      }
    }
  ASSERT_EQ(n, t->count);
}

// Duplicate detection is per type: catches a table that ignores the type or lets a duplicate in.
TEST(SymTab, SameKeyExistsOnlyWithinItsType) {
  Table t(st_create(0, 0, nullptr, nullptr, nullptr, nullptr));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->bucketcnt, ST_DEFINIT);
  EXPECT_EQ(t->bucketmax, ST_DEFMAX);
  void *a = ins_str(t.get(), "apple");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(ins_str(t.get(), "apple"), ST_EXISTS);
  void *b = ins_str(t.get(), "apple", 1);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(b, ST_EXISTS);
  EXPECT_EQ(st_lookup(t.get(), "apple", 0), a);
  EXPECT_EQ(st_lookup(t.get(), "apple", 1), b);
  EXPECT_EQ(st_lookup(t.get(), "apple", 2), nullptr);
  EXPECT_EQ(st_lookup(t.get(), "pear", 0), nullptr);
  EXPECT_EQ(st_cnt(t.get()), 2u);
  EXPECT_STREQ(static_cast<const char *>(st_key(a)), "apple");
  EXPECT_EQ(st_type(b), 1);
}

// Growth from one bucket: 1, 3, 7, 15, ... (as soon as count exceeds the bucket count), capped
// by the maximum. Catches growth at the wrong moment or size, and entries lost while rehashing.
struct GrowthCase {
  size_t max;
  std::vector<size_t> buckets;  // bucket count after insertion 1, 2, ...
};
const GrowthCase growth_cases[] = {
    {0, {1, 1, 3, 3, 7, 7, 7, 7, 15, 15, 15, 15, 15, 15, 15, 15, 31}},
    {5, {1, 1, 3, 3, 5, 5, 5, 5, 5, 5}},
};
TEST(SymTab, GrowsByDoublingPlusOne) {
  for (const auto &c : growth_cases) {
    Table t(st_create(1, c.max, st_inthash, st_intcmp, nullptr, nullptr));
    ASSERT_TRUE(t);
    for (size_t i = 0; i < c.buckets.size(); ++i) {
      int *d = ins_int(t.get(), int(i) * 7919 - 50);
      ASSERT_NE(d, nullptr);
      *d = int(i);
      EXPECT_EQ(t->bucketcnt, c.buckets[i]) << "after insertion " << i + 1;
      for (size_t j = 0; j <= i; ++j) {
        int key = int(j) * 7919 - 50;
        auto *p = static_cast<int *>(st_lookup(t.get(), &key, 0));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(*p, int(j));
      }
      check_chains(t.get());
    }
  }
}

// Removal: by key (then gone, a second removal fails), and with a null key everything goes, the
// deletion function sees every data area and the table accepts new entries. Catches leaks,
// double frees and a stale count.
std::vector<int> deleted;
void del_data(void *p) { deleted.push_back(*static_cast<int *>(p)); }
TEST(SymTab, RemoveByKeyAndRemoveAll) {
  Table t(st_create(3, 0, st_inthash, st_intcmp, nullptr, del_data));
  ASSERT_TRUE(t);
  for (int k = 0; k < 10; ++k) *ins_int(t.get(), k) = 100 + k;
  deleted.clear();
  int k4 = 4;
  EXPECT_EQ(st_remove(t.get(), &k4, 0), 0);
  EXPECT_EQ(deleted, std::vector<int>{104});
  EXPECT_EQ(st_remove(t.get(), &k4, 0), -1);
  EXPECT_EQ(st_remove(t.get(), &k4, 1), -1);
  EXPECT_EQ(st_lookup(t.get(), &k4, 0), nullptr);
  EXPECT_EQ(st_cnt(t.get()), 9u);
  t->level = 2;  // a null key also resets the level
  EXPECT_EQ(st_remove(t.get(), nullptr, 0), 0);
  EXPECT_EQ(st_cnt(t.get()), 0u);
  EXPECT_EQ(t->level, 0u);
  EXPECT_EQ(deleted.size(), 10u);
  int k1 = 1;
  EXPECT_EQ(st_lookup(t.get(), &k1, 0), nullptr);
  int *d = ins_int(t.get(), 1);
  ASSERT_NE(d, nullptr);
  ASSERT_NE(static_cast<void *>(d), ST_EXISTS);
  *d = 7;
  deleted.clear();
  t.reset();  // st_delete applies the deletion function too
  EXPECT_EQ(deleted, std::vector<int>{7});
}

// Block levels (set directly, as nothing opens blocks): a key of a lower level is shadowed, not
// reported as existing; closing the block restores it; growth with level > 0 keeps the newest
// entry first in its chain. Catches lookups finding the shadowed entry after a rehash.
TEST(SymTab, LevelsShadowAndCloseBlocks) {
  Table t(st_create(1, 0, st_inthash, st_intcmp, nullptr, nullptr));
  ASSERT_TRUE(t);
  for (int k = 0; k < 6; ++k) *ins_int(t.get(), k) = k;
  t->level = 1;
  for (int k = 0; k < 6; k += 2) *ins_int(t.get(), k) = 10 + k;
  EXPECT_EQ(static_cast<void *>(ins_int(t.get(), 2)), ST_EXISTS);
  for (int k = 6; k < 40; ++k) *ins_int(t.get(), k) = 10 + k;  // grows the table several times
  check_chains(t.get());
  for (int k = 0; k < 40; ++k) {
    int *p = static_cast<int *>(st_lookup(t.get(), &k, 0));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(*p, (k < 6 && k % 2) ? k : 10 + k) << k;
  }
  EXPECT_EQ(st_cnt(t.get()), 43u);
  st_endblk(t.get());
  EXPECT_EQ(t->level, 0u);
  EXPECT_EQ(st_cnt(t.get()), 6u);
  for (int k = 0; k < 40; ++k) {
    int *p = static_cast<int *>(st_lookup(t.get(), &k, 0));
    if (k < 6) {
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(*p, k);
    } else {
      EXPECT_EQ(p, nullptr);
    }
  }
  st_endblk(t.get());  // level 0: nothing happens
  EXPECT_EQ(st_cnt(t.get()), 6u);
}

// The hash and comparison family on its defining values: catches a missing sign extension, a
// wrong multiplier, a type ignored, or comparisons reporting order instead of equality.
TEST(SymTab, HashFamilyValues) {
  EXPECT_EQ(st_strhash("ab", 0), size_t(97 * 251 + 98));
  EXPECT_EQ(st_strhash("", 5), size_t(5));
  EXPECT_EQ(st_strhash("", -1), SIZE_MAX);
  EXPECT_EQ(st_strhash("\xff", 0), size_t(255));  // bytes are unsigned
  EXPECT_EQ(st_strsize("abc"), 4u);
  int im1 = -1, i5 = 5;
  EXPECT_EQ(st_inthash(&im1, 0), SIZE_MAX);
  EXPECT_EQ(st_inthash(&i5, 3), size_t(6));
  EXPECT_EQ(st_inthash(&i5, -1), size_t(-6) );
  EXPECT_EQ(st_intsize(&i5), 4u);
  long l = 0x123456789L;
  EXPECT_EQ(st_lnghash(&l, -1), ~size_t(0x123456789L));
  EXPECT_EQ(st_lnghash(&l, 1), size_t(0x123456788L));
  size_t z = SIZE_MAX;
  EXPECT_EQ(st_sizhash(&z, 0), SIZE_MAX);
  ptrdiff_t d = -2;
  EXPECT_EQ(st_difhash(&d, 1), size_t(-1));
  void *p = &l;
  EXPECT_EQ(st_ptrhash(&p, 0), reinterpret_cast<size_t>(&l));
  for (auto sz : {st_lngsize, st_sizsize, st_difsize, st_ptrsize}) EXPECT_EQ(sz(nullptr), 8u);
  int i6 = 6;
  EXPECT_EQ(st_intcmp(&i5, &i5, nullptr), 0);
  EXPECT_EQ(st_intcmp(&i5, &i6, nullptr), -1);
  EXPECT_EQ(st_intcmp(&i6, &i5, nullptr), -1);
  EXPECT_EQ(st_strcmp("b", "a", nullptr), -1);
  EXPECT_EQ(st_strcmp("a", "a", nullptr), 0);
  long l2 = l + (1L << 40);
  EXPECT_EQ(st_lngcmp(&l, &l2, nullptr), -1);  // differ only in the high half
  void *q = &l2;
  EXPECT_EQ(st_ptrcmp(&p, &q, nullptr), -1);
  EXPECT_EQ(st_ptrcmp(&p, &p, nullptr), 0);
}

// Every key kind works as a table key, including 8-byte keys stored behind odd-sized data areas
// (they end up 4-aligned). Catches misaligned key reads (sanitizer build) and wrong key sizes.
TEST(SymTab, AllKeyKindsWorkInATable) {
  Table t(st_create(5, 0, st_lnghash, st_lngcmp, nullptr, nullptr));
  ASSERT_TRUE(t);
  for (long k = -20; k < 20; ++k)
    ASSERT_NE(st_insert(t.get(), &k, 0, st_lngsize(&k), 5), nullptr);  // 5 -> rounded to 8
  for (long k = -20; k < 20; ++k) {
    long big = k << 33;
    EXPECT_NE(st_lookup(t.get(), &k, 0), nullptr);
    if (k) {
      EXPECT_EQ(st_lookup(t.get(), &big, 0), nullptr);
    }
  }
  Table s(st_create(5, 0, st_strhash, st_strcmp, nullptr, nullptr));
  ASSERT_TRUE(s);
  for (std::string k : {"x", "yy", "zzz", "yy"}) st_insert(s.get(), k.c_str(), 0, k.size() + 1, 3);
  EXPECT_EQ(st_cnt(s.get()), 3u);
  EXPECT_NE(st_lookup(s.get(), "zzz", 0), nullptr);
}

// Identifier maps number entries in insertion order; truncation keeps the lowest ids only.
// Catches ids not written into the data area, a wrong id array, and truncation that removes the
// wrong entries or leaves them findable.
TEST(IdMap, IdsInOrderAndTruncate) {
  Table m(idm_create(0, 0, st_strhash, st_strcmp, nullptr, nullptr));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->idcap, 0u);
  const char *names[] = {"zero", "one", "two"};
  for (int i = 0; i < 3; ++i) {
    int *d = static_cast<int *>(st_insert(m.get(), names[i], 0, strlen(names[i]) + 1, 8));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(*d, i);
    EXPECT_EQ(idm_byid(m.get(), i), d);
  }
  for (int i = 0; i < 3; ++i) EXPECT_EQ(idm_getid(m.get(), names[i]), i);
  EXPECT_EQ(idm_getid(m.get(), "three"), -1);
  EXPECT_EQ(idm_trunc(m.get(), 5), 0);
  EXPECT_EQ(st_cnt(m.get()), 3u);
  EXPECT_EQ(idm_trunc(m.get(), 1), 0);
  EXPECT_EQ(st_cnt(m.get()), 1u);
  EXPECT_EQ(idm_getid(m.get(), "zero"), 0);
  EXPECT_EQ(idm_getid(m.get(), "one"), -1);
  EXPECT_EQ(idm_getid(m.get(), "two"), -1);
  // The next entry takes the freed id.
  int *d = static_cast<int *>(st_insert(m.get(), "two", 0, 4, 8));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(*d, 1);
}

// idm_sort: a reversing comparison gives {2, 1, 0} for both signs of dir; a rotation gives
// inverse maps for the two signs. Catches swapped map directions and missing renumbering.
struct SortCase {
  std::vector<int> rank;  // sort key of the entries with ids 0, 1, 2
  int dir;
  std::vector<int> map;
};
const SortCase sort_cases[] = {
    {{2, 1, 0}, +1, {2, 1, 0}},
    {{2, 1, 0}, -1, {2, 1, 0}},
    {{1, 2, 0}, +1, {1, 2, 0}},  // old id -> new id
    {{1, 2, 0}, -1, {2, 0, 1}},  // new id -> old id
};
int by_rank(const void *a, const void *b, void *data) {
  auto &rank = *static_cast<const std::vector<int> *>(data);
  int x = rank[static_cast<const int *>(a)[1]], y = rank[static_cast<const int *>(b)[1]];
  return (x > y) - (x < y);
}
TEST(IdMap, SortRenumbersAndFillsMap) {
  for (const auto &c : sort_cases) {
    Table m(idm_create(0, 0, st_inthash, st_intcmp, nullptr, nullptr));
    ASSERT_TRUE(m);
    for (int i = 0; i < 3; ++i) {
      int key = 10 * i;
      int *d = static_cast<int *>(st_insert(m.get(), &key, 0, 4, 2 * sizeof(int)));
      d[1] = i;  // remember the original id
    }
    std::vector<int> map(3, -9);
    idm_sort(m.get(), by_rank, const_cast<std::vector<int> *>(&c.rank), map.data(), c.dir);
    EXPECT_EQ(map, c.map);
    for (int j = 0; j < 3; ++j) {
      auto *d = static_cast<int *>(idm_byid(m.get(), j));
      EXPECT_EQ(d[0], j);                    // renumbered
      EXPECT_EQ(c.rank[d[1]], j);            // in key order
      int key = 10 * d[1];
      EXPECT_EQ(idm_getid(m.get(), &key), j);
    }
    idm_sort(m.get(), by_rank, const_cast<std::vector<int> *>(&c.rank), nullptr, 0);  // no map
  }
}

// Creation without memory: null and nothing left. Both kinds of table.
TEST(SymTabAlloc, CreateSweep) {
  for (bool ids : {false, true}) {
    alloc_sweep([&] {
      SymbolTable *t = ids ? idm_create(100, 0, nullptr, nullptr, nullptr, nullptr)
                           : st_create(100, 0, nullptr, nullptr, nullptr, nullptr);
      if (mem_injected()) {
        EXPECT_EQ(t, nullptr);
      }
      if (t) st_delete(t);
    });
  }
}

// Filling a growing identifier map with every allocation failing in turn: a failed insertion
// returns null and leaves the map unchanged and usable (the retry succeeds); a failed bucket
// growth is skipped silently. Catches partial entries, counts or ids changed by a failure.
TEST(SymTabAlloc, InsertSweep) {
  for (bool ids : {false, true}) {
    alloc_sweep([&] {
      SymbolTable *t = ids ? idm_create(1, 0, st_inthash, st_intcmp, nullptr, nullptr)
                           : st_create(1, 0, st_inthash, st_intcmp, nullptr, nullptr);
      if (!t) return;
      for (int k = 0; k < 40; ++k) {
        size_t before = st_cnt(t);
        int *d = ins_int(t, k);
        if (!d) {
          EXPECT_EQ(st_cnt(t), before);
          EXPECT_EQ(st_lookup(t, &k, 0), nullptr);
          d = ins_int(t, k);  // the hook fails one allocation only
          ASSERT_NE(d, nullptr);
        }
        if (ids) {
          EXPECT_EQ(*d, k);
        }
      }
      EXPECT_EQ(st_cnt(t), 40u);
      for (int k = 0; k < 40; ++k) {
        auto *d = static_cast<int *>(st_lookup(t, &k, 0));
        ASSERT_NE(d, nullptr);
        if (ids) {
          EXPECT_EQ(idm_byid(t, k), d);
        }
      }
      check_chains(t);
      st_delete(t);
    });
  }
}

// Id array growth: 4096 ids at first, then +4096 while small, then by half. A failed growth
// returns null with the map unchanged. Catches writing beyond the id array.
TEST(SymTabAlloc, IdArrayGrowth) {
  Table m(idm_create(0, 0, st_inthash, st_intcmp, nullptr, nullptr));
  ASSERT_TRUE(m);
  std::vector<size_t> caps;
  for (int k = 0; k < 12289; ++k) {
    if (k == 4096 || k == 8192) {
      mem_fail(1);  // the id array grows first
      EXPECT_EQ(ins_int(m.get(), k), nullptr);
      EXPECT_TRUE(mem_injected());
      mem_fail(0);
      EXPECT_EQ(st_cnt(m.get()), size_t(k));
      EXPECT_EQ(idm_getid(m.get(), &k), -1);
    }
    ASSERT_NE(ins_int(m.get(), k), nullptr);
    if (caps.empty() || caps.back() != m->idcap) caps.push_back(m->idcap);
  }
  EXPECT_EQ(caps, (std::vector<size_t>{4096, 8192, 12288, 18432}));
  for (int k = 0; k < 12289; k += 97) EXPECT_EQ(idm_getid(m.get(), &k), k);
}

}  // namespace
