// Tests of the item base: adding named items, recoding by frequency with limits and maps, the
// item comparators, the transaction reader, and behaviour without memory.
#include "data/tract.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/alloc.h"

namespace {

struct BaseDeleter {
  void operator()(ItemBase *b) const { ib_delete(b); }
};
using Base = std::unique_ptr<ItemBase, BaseDeleter>;

// Integer names travel as the first 4 of 8 key bytes.
struct IntName {
  int v[2];
  explicit IntName(int i) : v{i, 0} {}
};
int name_of(const ItemBase *b, int id) {
  int v;
  memcpy(&v, ib_name(b, id), sizeof v);
  return v;
}
Base int_base(int n, int size = 0, OBJFN *del = nullptr) {
  Base b(ib_create(IB_INTNAMES, size, st_inthash, st_intcmp, nullptr, del));
  for (int i = 0; b && i < n; ++i) {
    IntName nm(i);
    if (ib_add(b.get(), &nm) != i) return nullptr;
  }
  return b;
}

// Names 0, 1, 2 get ids 0, 1, 2 with the default record; a repeated name is refused and changes
// nothing. Catches ids out of insertion order, uninitialised records, duplicates accepted.
TEST(ItemBase, AddIntegerNames) {
  Base b = int_base(3);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->txindex, 1);
  EXPECT_EQ(b->txcap, IB_TXDEFCAP);
  EXPECT_EQ(ib_total(b.get()), 0);
  EXPECT_EQ(ib_cnt(b.get()), 3);
  for (int i = 0; i < 3; ++i) {
    ItemData *d = ib_data(b.get(), i);
    EXPECT_EQ(d->id, i);
    EXPECT_EQ(d->appear, 3);
    EXPECT_EQ(d->penalty, 0.0);
    EXPECT_EQ(d->freq, 0);
    EXPECT_EQ(d->xfreq, 0);
    EXPECT_EQ(name_of(b.get(), i), i);
    IntName nm(i);
    EXPECT_EQ(ib_getid(b.get(), &nm), i);
  }
  IntName one(1);
  EXPECT_EQ(ib_add(b.get(), &one), -2);
  EXPECT_EQ(ib_cnt(b.get()), 3);
  IntName seven(7);
  EXPECT_EQ(ib_getid(b.get(), &seven), -1);
}

// String names: the key is the string with its zero; ib_xname gives it back.
TEST(ItemBase, AddStringNames) {
  Base b(ib_create(0, 4));
  ASSERT_TRUE(b);
  EXPECT_EQ(b->txcap, 4);
  EXPECT_EQ(ib_add(b.get(), "beer"), 0);
  EXPECT_EQ(ib_add(b.get(), "bread"), 1);
  EXPECT_EQ(ib_add(b.get(), "beer"), -2);
  EXPECT_EQ(ib_getid(b.get(), "bread"), 1);
  EXPECT_STREQ(ib_xname(b.get(), 0), "beer");
  Base f = int_base(1);
  EXPECT_EQ(ib_xname(f.get(), 0), nullptr);
}

// Recoding: filters by [fmin, fmax] and appear, sorts by the key dir chooses, cuts to limit and
// reports old -> new ids. Equal keys end in the order the quicksort leaves them (for ascending
// {2, 1, 2, 1} not the stable order). Catches a wrong comparator per dir, removed items not
// put last, a stable sort in place of the quicksort, limit or fmin/fmax off by one, a map not
// cleared for removed items.
struct RecodeCase {
  const char *what;
  std::vector<int> freq, xfreq;
  std::vector<int> ignored;  // ids whose appear is set to 0 beforehand
  int fmin, fmax, limit, dir;
  std::vector<int> map;
  int kept;
};
const RecodeCase recode_cases[] = {
    {"descending", {5, 9, 7}, {0, 0, 0}, {}, 0, -1, -1, -1, {2, 0, 1}, 3},
    {"descending, limit 2", {5, 9, 7}, {0, 0, 0}, {}, 0, -1, 2, -1, {-1, 0, 1}, 2},
    {"fmin 0 drops -1, dir 0 keeps order", {5, -1, 7, -1, 3}, {0, 0, 0, 0, 0}, {}, 0, -1, -1, 0,
     {0, -1, 1, -1, 2}, 3},
    {"appear 0 removes a frequent item", {5, 9, 7}, {0, 0, 0}, {1}, 0, -1, -1, -1, {1, -1, 0}, 2},
    {"fmax", {5, 9, 7, 8}, {0, 0, 0, 0}, {}, 0, 8, -1, 1, {0, -1, 1, 2}, 3},
    {"fmin equal to a frequency keeps it", {5, 9, 7}, {0, 0, 0}, {}, 7, -1, -1, 1, {-1, 1, 0}, 2},
    {"ascending ties", {2, 1, 2, 1}, {0, 0, 0, 0}, {}, 0, -1, -1, 1, {3, 1, 2, 0}, 4},
    {"descending ties", {2, 1, 2, 1}, {0, 0, 0, 0}, {}, 0, -1, -1, -1, {0, 2, 1, 3}, 4},
    {"xfreq ascending", {4, 4, 4}, {1, 3, 2}, {}, 0, -1, -1, 2, {0, 2, 1}, 3},
    {"xfreq descending", {4, 4, 4}, {1, 3, 2}, {}, 0, -1, -1, -2, {2, 0, 1}, 3},
    {"dir 5 is xfreq ascending", {1, 2, 3}, {3, 1, 2}, {}, 0, -1, -1, 5, {2, 0, 1}, 3},
    {"dir -7 is xfreq descending", {1, 2, 3}, {3, 1, 2}, {}, 0, -1, -1, -7, {0, 2, 1}, 3},
    {"limit 0", {5, 9, 7}, {0, 0, 0}, {}, 0, -1, 0, -1, {-1, -1, -1}, 0},
    {"ignored ids among the kept keep order", {1, 1, 1, 1}, {0, 0, 0, 0}, {0, 2}, 0, -1, -1, 0,
     {-1, 0, -1, 1}, 2},
};

std::vector<int> removed_names;
void note_removed(void *p) { removed_names.push_back(static_cast<ItemData *>(p)->id); }

TEST(ItemBase, RecodeCases) {
  for (const auto &c : recode_cases) {
    SCOPED_TRACE(c.what);
    int n = int(c.freq.size());
    Base b = int_base(n);
    ASSERT_TRUE(b);
    for (int i = 0; i < n; ++i) {
      ib_data(b.get(), i)->freq = c.freq[i];
      ib_data(b.get(), i)->xfreq = c.xfreq[i];
    }
    for (int i : c.ignored) ib_data(b.get(), i)->appear = 0;
    std::vector<int> map(n, -9);
    int k = ib_recode(b.get(), c.fmin, c.fmax, c.limit, c.dir, map.data());
    EXPECT_EQ(k, c.kept);
    EXPECT_EQ(map, c.map);
    EXPECT_EQ(ib_cnt(b.get()), k);
    for (int old = 0; old < n; ++old) {
      IntName nm(old);
      EXPECT_EQ(ib_getid(b.get(), &nm), c.map[old]) << "name " << old;
      if (c.map[old] < 0) continue;
      ItemData *d = ib_data(b.get(), c.map[old]);
      EXPECT_EQ(d->id, c.map[old]);
      EXPECT_EQ(d->freq, c.freq[old]);
      EXPECT_EQ(name_of(b.get(), c.map[old]), old);
    }
    // Without a map the same items survive in the same order.
    Base b2 = int_base(n);
    for (int i = 0; i < n; ++i) {
      ib_data(b2.get(), i)->freq = c.freq[i];
      ib_data(b2.get(), i)->xfreq = c.xfreq[i];
    }
    for (int i : c.ignored) ib_data(b2.get(), i)->appear = 0;
    EXPECT_EQ(ib_recode(b2.get(), c.fmin, c.fmax, c.limit, c.dir, nullptr), k);
    for (int i = 0; i < k; ++i) EXPECT_EQ(name_of(b2.get(), i), name_of(b.get(), i));
  }
}

// Removed items' records are released through the deletion function of the names' table, and
// the rest on deletion. Catches leaked or doubly released records.
TEST(ItemBase, RecodeReleasesRemovedItems) {
  removed_names.clear();
  {
    Base b = int_base(4, 0, note_removed);
    ASSERT_TRUE(b);
    for (int i = 0; i < 4; ++i) ib_data(b.get(), i)->freq = i;
    EXPECT_EQ(ib_recode(b.get(), 2, -1, -1, 0, nullptr), 2);
    EXPECT_EQ(removed_names.size(), 2u);
  }
  EXPECT_EQ(removed_names.size(), 4u);
}

// The comparators: appear 0 behind everything (and equal among themselves), then the key in
// the comparator's direction, equal keys equal. Catches a comparator that ranks ignored items
// by their key.
TEST(ItemBase, Comparators) {
  ItemData lo{0, 1, 0.0, 1, 9, 0}, hi{1, 1, 0.0, 5, 2, 0}, off{2, 0, 0.0, 3, 3, 0},
      off2{3, 0, 0.0, 7, 1, 0}, lo2{4, 1, 0.0, 1, 9, 0};
  struct Row {
    CMPFN *cmp;
    int lo_hi, off_any, any_off, off_off, equal;
  };
  const Row rows[] = {
      {nocmp, -1, 1, -1, 0, -1},  // by id: lo(0) < lo2(4)
      {asccmp, -1, 1, -1, 0, 0},
      {descmp, 1, 1, -1, 0, 0},
      {asccmpx, 1, 1, -1, 0, 0},
      {descmpx, -1, 1, -1, 0, 0},
  };
  for (const auto &r : rows) {
    EXPECT_EQ(r.cmp(&lo, &hi, nullptr), r.lo_hi);
    EXPECT_EQ(r.cmp(&hi, &lo, nullptr), -r.lo_hi);
    EXPECT_EQ(r.cmp(&off, &lo, nullptr), r.off_any);
    EXPECT_EQ(r.cmp(&hi, &off, nullptr), r.any_off);
    EXPECT_EQ(r.cmp(&off, &off2, nullptr), r.off_off);
    EXPECT_EQ(r.cmp(&lo, &lo2, nullptr), r.equal);
  }
}

std::vector<int> tx_items(const ItemBase *b) {
  Tract *t = ib_tract(b);
  std::vector<int> v(ta_items(t), ta_items(t) + t->size);
  EXPECT_EQ(ta_items(t)[t->size], TA_END);
  return v;
}

// Transaction reader: an item enters a transaction once, unknown names create items, closing
// adds the weight to total, freq and xfreq (weight x size) and tracks maxfreq, clearing starts
// the next transaction. Also growth beyond the given capacity. Catches double counting within a
// transaction, an item refused in the next transaction, and overruns of a small buffer.
TEST(ItemBase, TransactionReader) {
  Base b(ib_create(0, 2));
  ASSERT_TRUE(b);
  EXPECT_EQ(ib_add(b.get(), "a"), 0);
  EXPECT_EQ(ib_add2ta(b.get(), "b"), 1);
  EXPECT_EQ(ib_add2ta(b.get(), "a"), 0);
  EXPECT_EQ(ib_add2ta(b.get(), "b"), 1);
  EXPECT_EQ(ib_add2ta(b.get(), "c"), 2);  // beyond the capacity of 2
  EXPECT_EQ(tx_items(b.get()), (std::vector<int>{1, 0, 2}));
  ib_finta(b.get(), 2);
  EXPECT_EQ(ib_tract(b.get())->wgt, 2);
  EXPECT_EQ(ib_total(b.get()), 2);
  EXPECT_EQ(ib_data(b.get(), 0)->freq, 2);
  EXPECT_EQ(ib_data(b.get(), 0)->xfreq, 6);
  EXPECT_EQ(b->maxfreq, 2);
  ib_clear(b.get());
  EXPECT_EQ(b->txindex, 2);
  EXPECT_TRUE(tx_items(b.get()).empty());
  EXPECT_EQ(ib_add2ta(b.get(), "a"), 0);
  EXPECT_EQ(tx_items(b.get()), (std::vector<int>{0}));
  ib_finta(b.get(), 1);
  EXPECT_EQ(ib_total(b.get()), 3);
  EXPECT_EQ(ib_data(b.get(), 0)->freq, 3);
  EXPECT_EQ(ib_data(b.get(), 0)->xfreq, 7);
  EXPECT_EQ(ib_data(b.get(), 1)->freq, 2);
  EXPECT_EQ(b->maxfreq, 3);
  EXPECT_EQ(ib_frqcnt(b.get(), 2), 3);
  EXPECT_EQ(ib_frqcnt(b.get(), 3), 1);
  EXPECT_EQ(ib_frqcnt(b.get(), 4), 0);
}

// Appearance indicators of items and the default for new ones.
TEST(ItemBase, AppearanceIndicators) {
  Base b(ib_create(0, 0));
  ASSERT_TRUE(b);
  EXPECT_EQ(ib_getapp(b.get(), -1), 3);
  ib_setapp(b.get(), -1, 1);
  EXPECT_EQ(ib_add(b.get(), "x"), 0);
  EXPECT_EQ(ib_getapp(b.get(), 0), 1);
  ib_setapp(b.get(), 0, 0);
  EXPECT_EQ(ib_getapp(b.get(), 0), 0);
  EXPECT_EQ(ib_getapp(b.get(), -1), 1);
}

// Recoding with a map rewrites the transaction buffer (removed items dropped); without a map the
// buffer is left alone; ib_trunc drops items from the table and the buffer. Catches stale ids
// left in the buffer after a recode with a map.
TEST(ItemBase, RecodeAndTruncateTheTransaction) {
  for (bool with_map : {true, false}) {
    Base b(ib_create(0, 0));
    ASSERT_TRUE(b);
    for (const char *s : {"p", "q", "r", "s"}) ib_add2ta(b.get(), s);
    const int freq[] = {4, 1, 9, 6};
    for (int i = 0; i < 4; ++i) ib_data(b.get(), i)->freq = freq[i];
    std::vector<int> map(4);
    EXPECT_EQ(ib_recode(b.get(), 2, -1, -1, -1, with_map ? map.data() : nullptr), 3);
    if (with_map) {
      EXPECT_EQ(map, (std::vector<int>{2, -1, 0, 1}));
      EXPECT_EQ(tx_items(b.get()), (std::vector<int>{2, 0, 1}));
    } else {
      EXPECT_EQ(tx_items(b.get()), (std::vector<int>{0, 1, 2, 3}));
    }
    EXPECT_EQ(ib_getid(b.get(), "r"), 0);
    ib_trunc(b.get(), 1);
    EXPECT_EQ(ib_cnt(b.get()), 1);
    EXPECT_EQ(ib_getid(b.get(), "s"), -1);
    EXPECT_EQ(tx_items(b.get()), (std::vector<int>{0}));
  }
}

// The weighted form of the buffer starts empty with its -1 item sentinel and is recoded too.
TEST(ItemBase, WeightedBufferStartsEmpty) {
  Base b(ib_create(IB_WEIGHTS | IB_INTNAMES, 3, st_inthash, st_intcmp, nullptr, nullptr));
  ASSERT_TRUE(b);
  auto *t = static_cast<WTract *>(b->txbuf);
  EXPECT_EQ(t->size, 0);
  EXPECT_EQ(wta_items(t)[0].item, WTA_END);
  ib_clear(b.get());
  EXPECT_EQ(b->txindex, 2);
  EXPECT_EQ(wta_items(t)[0].item, WTA_END);
}

// Creation without memory, for string and integer names and both buffer forms: null, no leak.
TEST(ItemBaseAlloc, CreateSweep) {
  for (int mode : {0, IB_INTNAMES, IB_WEIGHTS, IB_WEIGHTS | IB_OBJNAMES})
    alloc_sweep([&] {
      ItemBase *b = (mode & IB_FIXNAMES)
                        ? ib_create(mode, 0, st_inthash, st_intcmp, nullptr, nullptr)
                        : ib_create(mode, 0);
      if (mem_injected()) {
        EXPECT_EQ(b, nullptr);
      }
      if (b) ib_delete(b);
    });
}

// Adding, recoding and reading transactions with every allocation failing in turn: a failed
// ib_add or ib_add2ta returns -1 and leaves items and transaction unchanged, and the retry
// succeeds. Catches half-added items and a buffer growth that loses the transaction.
TEST(ItemBaseAlloc, AddAndReadSweep) {
  alloc_sweep([&] {
    ItemBase *b = ib_create(0, 2);
    if (!b) return;
    for (int i = 0; i < 30; ++i) {
      std::string nm = "item" + std::to_string(i);
      int before = ib_cnt(b);
      int id = ib_add(b, nm.c_str());
      if (id == -1) {
        EXPECT_EQ(ib_cnt(b), before);
        EXPECT_EQ(ib_getid(b, nm.c_str()), -1);
        id = ib_add(b, nm.c_str());
      }
      EXPECT_EQ(id, i);
      ib_data(b, i)->freq = i % 7;
    }
    for (int i = 29; i >= 0; i -= 3) {
      std::string nm = i % 2 ? "item" + std::to_string(i) : "new" + std::to_string(i);
      std::vector<int> before = tx_items(b);
      int cnt = ib_cnt(b);
      int id = ib_add2ta(b, nm.c_str());
      if (id == -1) {
        EXPECT_EQ(tx_items(b), before);
        EXPECT_EQ(ib_cnt(b), cnt);
        id = ib_add2ta(b, nm.c_str());
      }
      ASSERT_GE(id, 0);
      EXPECT_EQ(tx_items(b).back(), id);
    }
    EXPECT_EQ(tx_items(b).size(), 10u);
    std::vector<int> map(ib_cnt(b));
    int k = ib_recode(b, 1, -1, 20, -1, map.data());
    EXPECT_EQ(ib_cnt(b), k);
    for (int id : tx_items(b)) EXPECT_LT(id, k);
    ib_delete(b);
  });
}

}  // namespace
