// Tests of the sorted closed/maximal filter: block placement of the records, the two selection
// passes against a brute-force selection, reporter failures and exhausted memory.
#include "filters/cmfilter.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/support/alloc.h"
#include "tests/support/cmfilter_ref.h"
#include "util/sigint.h"

namespace {

size_t free_bytes(const SortedFilter *f) { return static_cast<size_t>(f->end - f->cur->fill); }

// Adds one-item records (16 bytes) and at most one empty record (8 bytes) until exactly left
// bytes remain in the current block.
void fill_to(SortedFilter *f, size_t left) {
  int item = 3;
  while (free_bytes(f) >= left + 16) ASSERT_EQ(cmf_add(f, &item, 1, 1), 0);
  if (free_bytes(f) == left + 8) { ASSERT_EQ(cmf_add(f, nullptr, 0, 1), 0); }
  ASSERT_EQ(free_bytes(f), left);
}

std::vector<PatSupp> all_records(SortedFilter *f) {
  CmfRec rec;
  EXPECT_EQ(cmf_report(f, CmfRec::fn, &rec), 0);
  return rec.sorted();
}

// The standard block size: requests below 4096 bytes get 1 MiB blocks. Catches a threshold off
// by one and a first block of the wrong size.
TEST(SortedFilter, BlockSizeOfCreation) {
  const struct { size_t ask, want; } cases[] = {
      {0, 1048576}, {100, 1048576}, {4095, 1048576}, {4096, 4096}, {5000, 5000}};
  for (auto c : cases) {
    SortedFilter *f = cmf_create(c.ask);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->blocksize, c.want) << "asked " << c.ask;
    EXPECT_EQ(f->blocks, 1u);
    EXPECT_EQ(f->count, 0u);
    EXPECT_EQ(f->end - reinterpret_cast<char *>(f->cur), static_cast<ptrdiff_t>(c.want));
    EXPECT_EQ(f->cur->next, nullptr);
    cmf_delete(f);
  }
}

// Where a record goes when the current block has `left` bytes free: into it, into a fresh
// current block (small records), or into a block of its own behind the current one (records of
// at least an eighth of a block). Afterwards a small record must still land in the current
// block. Catches abandoning the current block for a large record, a wrong size threshold, and a
// fit test that is off by one record.
TEST(SortedFilter, RecordPlacement) {
  enum Where { CUR, FRESH, OWN };
  const struct { size_t left; int n; Where where; } cases[] = {
      {8, 0, CUR},    {16, 2, CUR},     {8, 2, FRESH},   {504, 124, CUR}, {496, 124, FRESH},
      {504, 126, OWN}, {4080, 126, CUR}, {4080, 1100, OWN}, {0, 0, FRESH},
  };
  for (auto c : cases) {
    SCOPED_TRACE(testing::Message() << c.left << " bytes left, " << c.n << " items");
    SortedFilter *f = cmf_create(4096);
    ASSERT_NE(f, nullptr);
    fill_to(f, c.left);
    std::vector<PatSupp> want = all_records(f);
    CmfBlock *cur = f->cur, *next = cur->next;
    char *fill = cur->fill;
    Pat items(c.n);
    for (int i = 0; i < c.n; ++i) items[i] = i % 7;
    ASSERT_EQ(cmf_add(f, items.data(), c.n, 9), 0);
    want.emplace_back(items, 9);
    size_t len = (8 + 4 * static_cast<size_t>(c.n) + 7) / 8 * 8;
    EXPECT_EQ(f->blocks, c.where == CUR ? 1u : 2u);
    switch (c.where) {
      case CUR:
        EXPECT_EQ(f->cur, cur);
        EXPECT_EQ(cur->fill, fill + len);
        break;
      case FRESH:
        EXPECT_NE(f->cur, cur);
        EXPECT_EQ(f->cur->next, cur);
        EXPECT_EQ(f->end, reinterpret_cast<char *>(f->cur) + 4096);
        EXPECT_EQ(f->cur->fill, reinterpret_cast<char *>(f->cur + 1) + len);
        break;
      case OWN:
        EXPECT_EQ(f->cur, cur);
        EXPECT_EQ(cur->fill, fill);
        ASSERT_NE(cur->next, next);
        EXPECT_EQ(cur->next->next, next);
        EXPECT_EQ(cur->next->fill, reinterpret_cast<char *>(cur->next + 1) + len);
        break;
    }
    if (c.where == OWN && c.left >= 16) {
      int one = 5;
      ASSERT_EQ(cmf_add(f, &one, 1, 2), 0);
      want.emplace_back(Pat{one}, 2);
      EXPECT_EQ(f->cur, cur);
      EXPECT_EQ(cur->fill, fill + 16);
      EXPECT_EQ(f->blocks, 2u);
    }
    std::sort(want.begin(), want.end());
    EXPECT_EQ(all_records(f), want);
    EXPECT_EQ(f->count, want.size());
    cmf_delete(f);
  }
}

// Hand-checked selections, as a table: catches comparing across supports in the closed pass,
// unordered (set) containment for ordered patterns, and a non-empty result from an empty filter.
TEST(SortedFilter, HandSelections) {
  const struct {
    const char *name;
    bool maximal;
    std::vector<PatSupp> recs, want;
  } cases[] = {
      {"closed same supp", false, {{{1, 2}, 3}, {{1}, 3}}, {{{1, 2}, 3}}},
      {"closed higher supp", false, {{{1, 2}, 3}, {{1}, 4}}, {{{1}, 4}, {{1, 2}, 3}}},
      {"maximal", true, {{{1, 2}, 3}, {{2}, 5}, {{3}, 1}}, {{{1, 2}, 3}, {{3}, 1}}},
      {"ordered closed", false, {{{2, 1}, 2}, {{1, 2}, 2}}, {{{1, 2}, 2}, {{2, 1}, 2}}},
      {"ordered maximal", true, {{{1, 2}, 2}, {{2, 1}, 2}}, {{{1, 2}, 2}, {{2, 1}, 2}}},
      {"repeated item", true, {{{1, 1}, 2}, {{1}, 2}, {{1, 2, 1}, 1}}, {{{1, 2, 1}, 1}}},
      {"empty closed", false, {}, {}},
      {"empty maximal", true, {}, {}},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    SortedFilter *f = cmf_create(4096);
    ASSERT_NE(f, nullptr);
    for (auto &[p, s] : c.recs)
      ASSERT_EQ(cmf_add(f, p.data(), static_cast<int>(p.size()), s), 0);
    CmfRec rec;
    EXPECT_EQ(c.maximal ? cmf_maximal(f, CmfRec::fn, &rec) : cmf_closed(f, CmfRec::fn, &rec), 0);
    EXPECT_EQ(rec.sorted(), c.want);
    cmf_delete(f);
  }
}

// Random records: mostly short, every 25th long over two items (a block of its own).
std::vector<PatSupp> random_records(std::mt19937 &rng, int count) {
  std::vector<PatSupp> out;
  for (int i = 0; i < count; ++i) {
    int s = std::uniform_int_distribution<int>(1, 4)(rng);
    if (i % 25 == 24) {
      Pat p(std::uniform_int_distribution<int>(120, 400)(rng));
      for (int &x : p) x = std::uniform_int_distribution<int>(0, 1)(rng);
      out.emplace_back(p, s);
    } else {
      Pat p(std::uniform_int_distribution<int>(0, 5)(rng));
      for (int &x : p) x = std::uniform_int_distribution<int>(0, 5)(rng);
      out.emplace_back(p, s);
    }
  }
  return out;
}

SortedFilter *filled(const std::vector<PatSupp> &recs) {
  SortedFilter *f = cmf_create(4096);
  if (!f) return nullptr;
  for (auto &[p, s] : recs)
    if (cmf_add(f, p.data(), static_cast<int>(p.size()), s) != 0) ADD_FAILURE() << "add failed";
  return f;
}

// Random records over several blocks (some of their own) against the brute-force selection.
// Catches runs of equal support split wrongly, a record compared only with its neighbour,
// containment tested from the wrong end or with gaps missed, records lost while walking the
// block chain, and duplicates reported twice.
TEST(SortedFilter, RandomAgainstBruteForce) {
  for (unsigned seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    auto recs = random_records(rng, std::uniform_int_distribution<int>(0, 400)(rng));
    SortedFilter *f = filled(recs);
    ASSERT_NE(f, nullptr);
    auto all = recs;
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all_records(f), all);

    CmfRec clo;
    EXPECT_EQ(cmf_closed(f, CmfRec::fn, &clo), 0);
    EXPECT_EQ(clo.sorted(), ref_cmf_closed(recs));
    EXPECT_EQ(clo.got, ref_cmf_pass(f, false));

    CmfRec max;
    EXPECT_EQ(cmf_maximal(f, CmfRec::fn, &max), 0);
    EXPECT_EQ(max.got, ref_cmf_pass(f, true));
    std::vector<Pat> pats;
    for (auto &[p, s] : max.sorted()) {
      pats.push_back(p);
      bool stored = std::find(recs.begin(), recs.end(), PatSupp(p, s)) != recs.end();
      EXPECT_TRUE(stored) << "reported with a support it was never stored with";
    }
    EXPECT_EQ(pats, ref_cmf_maximal(recs));
    cmf_delete(f);
  }
}

// Generated record sets of several shapes: both passes must report exactly what the quadratic
// pass reports, in the same order, and the same selection as the brute force. The shapes cover
// sets in one item order, permutations, sequences with repeated items and empty records, long
// runs of equal support and equal size, long records whose subsequences are too many to list
// (the item index), and sparse or negative item ids. Catches a container missed by the index or
// by the subsequence lookup (hash or tag mix-ups, a rarest-item list cut short, ids outside the
// index), a repeat kept twice, a repeated item counted once, records compared across supports,
// and a changed report order.
TEST(SortedFilter, PassesMatchQuadraticPass) {
  using G = CmfGen;
  const struct {
    const char *name;
    CmfGen gen;
  } cases[] = {
      {"sets, long runs", {G::SET, 3000, 30, 1, 6, 3, 60, 1}},
      {"permutations", {G::PERM, 3000, 10, 1, 6, 3, 60, 1}},
      {"sequences with repeats", {G::SEQ, 3000, 3, 0, 7, 2, 60, 1}},
      {"one support", {G::SEQ, 2000, 6, 0, 5, 1, 40, 1}},
      {"long sequences", {G::SEQ, 1200, 20, 10, 26, 2, 75, 1}},
      {"long sets, sparse ids", {G::SET, 1200, 40, 10, 24, 2, 75, 20011}},
      {"long permutations, negative ids", {G::PERM, 1000, 30, 12, 30, 1, 80, -7}},
  };
  for (auto &c : cases)
    for (unsigned seed = 1; seed <= 3; ++seed) {
      SCOPED_TRACE(testing::Message() << c.name << ", seed " << seed);
      std::mt19937 rng(seed);
      auto recs = cmf_gen_records(rng, c.gen);
      SortedFilter *f = filled(recs);
      ASSERT_NE(f, nullptr);
      CmfRec clo, max;
      EXPECT_EQ(cmf_closed(f, CmfRec::fn, &clo), 0);
      EXPECT_EQ(cmf_maximal(f, CmfRec::fn, &max), 0);
      EXPECT_EQ(clo.got, ref_cmf_pass(f, false));
      EXPECT_EQ(max.got, ref_cmf_pass(f, true));
      EXPECT_EQ(clo.sorted(), ref_cmf_closed(recs));
      EXPECT_LT(clo.got.size(), recs.size()) << "the shape should make records contained";
      cmf_delete(f);
    }
}

// A failing report function ends a pass at once with its own result, after reporting what came
// before it, and the pointer array is released. Catches a failure mapped to another code,
// reports that continue after it, and the array leaked on that way out.
TEST(SortedFilter, ReportFailureEndsPass) {
  std::mt19937 rng(4);
  auto recs = random_records(rng, 120);
  SortedFilter *f = filled(recs);
  ASSERT_NE(f, nullptr);
  for (bool maximal : {false, true}) {
    auto pass = [&](CmfRec &r) {
      return maximal ? cmf_maximal(f, CmfRec::fn, &r) : cmf_closed(f, CmfRec::fn, &r);
    };
    CmfRec full;
    ASSERT_EQ(pass(full), 0);
    for (long k = 0; k < static_cast<long>(full.got.size()); ++k) {
      long live = mem_live();
      CmfRec rec;
      rec.fail = k;
      EXPECT_EQ(pass(rec), -7);
      EXPECT_EQ(rec.calls, k + 1);
      EXPECT_TRUE(std::equal(rec.got.begin(), rec.got.end(), full.got.begin()));
      EXPECT_EQ(mem_live(), live);
    }
  }
  CmfRec rec;
  rec.fail = 3;
  EXPECT_EQ(cmf_report(f, CmfRec::fn, &rec), -7);
  EXPECT_EQ(rec.calls, 4);
  cmf_delete(f);
}

// Exhausted memory: creation returns null with nothing left; a failed add stores nothing and
// leaves a filter whose passes still see exactly the records stored before; a pass without
// memory for its array returns -1 and reports nothing.
TEST(SortedFilter, AllocationSweeps) {
  alloc_sweep([] {
    SortedFilter *f = cmf_create(100);
    EXPECT_EQ(f == nullptr, mem_injected());
    cmf_delete(f);
  });
  std::mt19937 rng(8);
  auto recs = random_records(rng, 300);
  long runs = alloc_sweep([&] {
    SortedFilter *f = cmf_create(4096);
    if (!f) { EXPECT_TRUE(mem_injected()); return; }
    std::vector<PatSupp> stored;
    for (auto &[p, s] : recs) {
      uint64_t blocks = f->blocks, count = f->count;
      if (cmf_add(f, p.data(), static_cast<int>(p.size()), s) < 0) {
        EXPECT_TRUE(mem_injected());
        EXPECT_EQ(f->blocks, blocks);
        EXPECT_EQ(f->count, count);
        break;
      }
      stored.emplace_back(p, s);
    }
    bool add_failed = mem_injected();  // the failure is one-shot
    auto all = stored;
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all_records(f), all);
    CmfRec clo;
    int r = cmf_closed(f, CmfRec::fn, &clo);
    if (!add_failed && mem_injected()) {
      EXPECT_EQ(r, -1);
      EXPECT_TRUE(clo.got.empty());
    } else {
      EXPECT_EQ(r, 0);
      EXPECT_EQ(clo.sorted(), ref_cmf_closed(stored));
    }
    cmf_delete(f);
  });
  EXPECT_GT(runs, 3);
  SortedFilter *f = filled(recs);
  ASSERT_NE(f, nullptr);
  for (bool maximal : {false, true}) {
    alloc_sweep([&] {
      CmfRec rec;
      int r = maximal ? cmf_maximal(f, CmfRec::fn, &rec) : cmf_closed(f, CmfRec::fn, &rec);
      EXPECT_EQ(r, mem_injected() ? -1 : 0);
      if (mem_injected()) { EXPECT_TRUE(rec.got.empty()); }
    });
  }
  cmf_delete(f);
}

// Exhausted memory in either pass over records that need every piece of working memory (the
// subsequence table and the item index over long records with sparse ids): -1 with nothing
// reported and nothing left allocated, or, when no allocation failed, the reference sequence.
// Catches a report made before all memory is in hand and working memory leaked on a way out.
TEST(SortedFilter, PassAllocationSweepWithIndex) {
  std::mt19937 rng(5);
  auto recs = cmf_gen_records(rng, {CmfGen::SEQ, 300, 25, 0, 20, 2, 70, 1009});
  SortedFilter *f = filled(recs);
  ASSERT_NE(f, nullptr);
  for (bool maximal : {false, true}) {
    SCOPED_TRACE(maximal ? "maximal" : "closed");
    auto want = ref_cmf_pass(f, maximal);
    long runs = alloc_sweep([&] {
      CmfRec rec;
      int r = maximal ? cmf_maximal(f, CmfRec::fn, &rec) : cmf_closed(f, CmfRec::fn, &rec);
      if (mem_injected()) {
        EXPECT_EQ(r, -1);
        EXPECT_TRUE(rec.got.empty());
      } else {
        EXPECT_EQ(r, 0);
        EXPECT_EQ(rec.got, want);
      }
    });
    EXPECT_GT(runs, 2);
  }
  cmf_delete(f);
}

}  // namespace

namespace {

// Report function that raises the abort flag at its call number abort_at (0-based).
struct AbortAt {
  long calls = 0, abort_at = 0;
  static int fn(void *data, const int *, int, int) {
    auto *x = static_cast<AbortAt *>(data);
    if (x->calls++ == x->abort_at) sig_abort(1);
    return 0;
  }
};

}  // namespace

// The selection passes stop on the abort flag: raised before a pass, nothing is reported;
// raised during it, the pass ends long before its last report; both return -1 and release the
// working memory. Catches a pass that looks at the flag only before and after it (a large
// selection would then run on for seconds after an abort).
TEST(SortedFilter, PassesStopOnAbort) {
  std::mt19937 rng(11);
  auto recs = random_records(rng, 3000);
  SortedFilter *f = filled(recs);
  ASSERT_NE(f, nullptr);
  for (bool maximal : {false, true}) {
    auto pass = [&](AbortAt &a) {
      return maximal ? cmf_maximal(f, AbortAt::fn, &a) : cmf_closed(f, AbortAt::fn, &a);
    };
    AbortAt full;
    full.abort_at = -1;
    ASSERT_EQ(pass(full), 0);
    ASSERT_GT(full.calls, 100) << "the data give a large selection";
    for (long at : {-1L, 0L}) {  // -1: raised before the pass
      long live = mem_live();
      AbortAt a;
      a.abort_at = at;
      if (at < 0) sig_abort(1);
      EXPECT_EQ(pass(a), -1) << maximal << " " << at;
      EXPECT_NE(sig_aborted(), 0);
      sig_abort(0);
      EXPECT_LT(a.calls, at < 0 ? 1 : full.calls / 2) << maximal << " " << at;
      EXPECT_EQ(mem_live(), live);
    }
  }
  cmf_delete(f);
}
