// Tests of the pattern spectrum table: its growth steps, the cell bookkeeping (sigcnt, total,
// row sums), the limits, merging, and growth failures, against a plain map of cells.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "spectrum/patspec.h"
#include "tests/support/alloc.h"
#include "util/mem.h"

namespace {

using Cells = std::map<std::pair<int, int>, uint64_t>;

// a + b, stopping at 2^64 - 1 as every count of the table does.
uint64_t sat(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// Reads every nonzero cell the way the Java conversion does, checking the table's invariants.
Cells read_cells(const PatternSpectrum *psp) {
  Cells cells;
  uint64_t total = 0;
  for (int z = psp_min(psp); z <= psp_max(psp); ++z) {
    const SpectrumRow &row = psp->rows[z - psp->minsize];
    uint64_t sum = 0;
    if (row.frqs) {
      EXPECT_TRUE(row.min == psp->minsupp || row.min > psp->minsupp + 31) << z;
      if (z >= 1) {
        EXPECT_LE(row.cur, psp->maxsupp) << z;
      }
      EXPECT_LE(row.max, row.cur) << z;
      for (int s = row.min; s <= row.cur; ++s) sum = sat(sum, row.frqs[s - row.min]);
    }
    EXPECT_EQ(row.sum, sum) << "row sum of size " << z;
    total = sat(total, row.sum);
    for (int s = psp_rowmin(psp, z); s <= psp_rowmax(psp, z); ++s)
      if (uint64_t f = psp_getfrq(psp, z, s)) cells[{z, s}] = f;
  }
  EXPECT_LE(psp->max, psp->cur);
  EXPECT_EQ(psp_total(psp), total);
  EXPECT_EQ(psp_sigcnt(psp), cells.size());
  return cells;
}

Cells nonzero(const Cells &model) {
  Cells out;
  for (auto &[k, v] : model)
    if (v) out[k] = v;
  return out;
}

// Wrong clamping of "no limit" would make the table reject or overflow large sizes.
TEST(PatSpec, CreateClampsUnlimitedMaxima) {
  struct Case { int maxsize, maxsupp, wantsize, wantsupp; };
  for (Case c : {Case{-1, -1, PSP_MAXLIMIT, PSP_MAXLIMIT}, Case{INT_MAX, INT_MAX, PSP_MAXLIMIT, PSP_MAXLIMIT},
                 Case{7, 300, 7, 300}}) {
    PatternSpectrum *psp = psp_create(2, c.maxsize, 1, c.maxsupp);
    ASSERT_NE(psp, nullptr);
    EXPECT_EQ(psp_maxsize(psp), c.wantsize);
    EXPECT_EQ(psp_maxsupp(psp), c.wantsupp);
    EXPECT_EQ(psp_minsize(psp), 2);
    EXPECT_EQ(psp_minsupp(psp), 1);
    EXPECT_EQ(psp->cur, 1);
    EXPECT_EQ(psp_max(psp), 1);
    EXPECT_EQ(psp_sigcnt(psp) + psp_total(psp), 0u);
    EXPECT_EQ(psp->rows, nullptr);
    psp_delete(psp);
  }
}

// Wrong row-array growth steps: +32 while small, +half beyond, at least the size, cut to max.
TEST(PatSpec, RowArrayGrowthSteps) {
  struct Case { int minsize, maxsize; std::vector<int> sizes; std::vector<int> curs; };
  std::vector<Case> cases = {
      {2, -1, {3, 40}, {33, 49}},   // 1 + 32, then 33 + 33/2
      {2, 5, {3}, {5}},             // cut to maxsize
      {2, -1, {3, 100}, {33, 100}}, // half is not enough: straight to the size
      {1, -1, {20, 40, 70, 80}, {32, 64, 96, 96}},
      {50, -1, {50}, {73}},         // 49 + 49/2 from an empty table with a large minsize
  };
  for (const Case &c : cases) {
    PatternSpectrum *psp = psp_create(c.minsize, c.maxsize, 1, -1);
    for (size_t k = 0; k < c.sizes.size(); ++k) {
      ASSERT_EQ(psp_incfrq(psp, c.sizes[k], 5, 1), 0);
      EXPECT_EQ(psp->cur, c.curs[k]) << "minsize " << c.minsize << " step " << k;
      EXPECT_EQ(psp_max(psp), *std::max_element(c.sizes.begin(), c.sizes.begin() + k + 1));
    }
    read_cells(psp);
    psp_delete(psp);
  }
}

// Wrong support-window steps: first count covers s-32..s+32 (from minsupp near it), growth by
// 32 or straight to s when it lies more than 31 beyond the edge, cut to maxsupp; old counters
// must keep their supports when the window grows downward; supports near the int limit must
// not overflow the step (a wrapped edge makes the growth fail or the row corrupt).
TEST(PatSpec, SupportWindowSteps) {
  struct Case { int maxsupp; std::vector<int> supps; int min, cur; };
  std::vector<Case> cases = {
      {-1, {100}, 68, 132},      {-1, {40}, 1, 72},        {-1, {100, 200}, 68, 200},
      {-1, {100, 140}, 68, 164}, {-1, {100, 50}, 36, 132}, {-1, {100, 20}, 1, 132},
      {-1, {200, 100}, 100, 232}, {-1, {200, 150}, 136, 232}, {120, {100}, 68, 120},
      {150, {100, 140}, 68, 150}, {-1, {33}, 1, 65},        {-1, {65}, 33, 97},
      // Near the top of the int range the upward step must not overflow before the cut.
      {-1, {2147483600, 2147483640}, 2147483568, PSP_MAXLIMIT},
  };
  for (const Case &c : cases) {
    PatternSpectrum *psp = psp_create(1, -1, 1, c.maxsupp);
    Cells model;
    for (size_t k = 0; k < c.supps.size(); ++k) {
      ASSERT_EQ(psp_incfrq(psp, 3, c.supps[k], k + 1), 0);
      model[{3, c.supps[k]}] += k + 1;
    }
    EXPECT_EQ(psp_rowmin(psp, 3), c.min) << c.supps[0] << "," << c.supps.back();
    EXPECT_EQ(psp->rows[3 - 1].cur, c.cur) << c.supps[0] << "," << c.supps.back();
    EXPECT_EQ(read_cells(psp), model);
    psp_delete(psp);
  }
}

// Cells outside the limits must be dropped silently without touching any bookkeeping.
TEST(PatSpec, CellsOutsideTheLimitsAreIgnored) {
  PatternSpectrum *psp = psp_create(2, 6, 3, 50);
  ASSERT_EQ(psp_incfrq(psp, 4, 10, 7), 0);
  const std::pair<int, int> outside[] = {{1, 10}, {7, 10}, {4, 2}, {4, 51}, {INT_MIN, 3}, {4, INT_MAX}};
  for (auto [z, s] : outside) {
    EXPECT_EQ(psp_incfrq(psp, z, s, 5), 0);
    EXPECT_EQ(psp_setfrq(psp, z, s, 5), 0);
    EXPECT_EQ(psp_getfrq(psp, z, s), 0u);
  }
  EXPECT_EQ(psp->cur, 6);
  EXPECT_EQ(psp_max(psp), 4);
  EXPECT_EQ(read_cells(psp), (Cells{{{4, 10}, 7}}));
  // Inside the limits but never counted: above max, in a row without counters, outside the band.
  EXPECT_EQ(psp_getfrq(psp, 5, 10), 0u);
  EXPECT_EQ(psp_getfrq(psp, 3, 10), 0u);
  EXPECT_EQ(psp_getfrq(psp, 4, 11), 0u);
  psp_delete(psp);
}

// Setting a cell back to zero must lower sigcnt, total and the row sum but keep both maxima.
TEST(PatSpec, SetToZeroKeepsTheMaxima) {
  PatternSpectrum *psp = psp_create(1, -1, 1, -1);
  psp_setfrq(psp, 2, 5, 4);
  psp_setfrq(psp, 3, 9, 6);
  psp_setfrq(psp, 3, 9, 2);
  EXPECT_EQ(psp_sigcnt(psp), 2u);
  EXPECT_EQ(psp_total(psp), 6u);
  psp_setfrq(psp, 3, 9, 0);
  EXPECT_EQ(psp_sigcnt(psp), 1u);
  EXPECT_EQ(psp_total(psp), 4u);
  EXPECT_EQ(psp->rows[3 - 1].sum, 0u);
  EXPECT_EQ(psp_max(psp), 3);
  EXPECT_EQ(psp_rowmax(psp, 3), 9);
  psp_setfrq(psp, 3, 9, 0);  // zero on zero: no change
  EXPECT_EQ(psp_sigcnt(psp), 1u);
  EXPECT_EQ(read_cells(psp), (Cells{{{2, 5}, 4}}));
  psp_clear(psp);
  EXPECT_EQ(psp->cur, 0);
  EXPECT_EQ(psp_max(psp), 0);
  EXPECT_NE(psp->rows, nullptr);  // the row array's memory is kept
  EXPECT_TRUE(read_cells(psp).empty());
  psp_incfrq(psp, 2, 5, 1);
  EXPECT_EQ(read_cells(psp), (Cells{{{2, 5}, 1}}));
  psp_delete(psp);
}

// Random counts (set and add, in and out of limits, large values whose sums saturate, and
// setting cells of saturated rows) against a map of cells; then merging into an empty table,
// into one with narrower limits, and into itself.
TEST(PatSpec, RandomCountsMatchAMapOfCells) {
  std::mt19937 rng(7);
  for (int round = 0; round < 40; ++round) {
    int minsize = 1 + static_cast<int>(rng() % 3), minsupp = static_cast<int>(rng() % 40);
    int maxsize = rng() % 2 ? -1 : minsize + static_cast<int>(rng() % 60);
    int maxsupp = rng() % 2 ? -1 : minsupp + static_cast<int>(rng() % 400);
    PatternSpectrum *psp = psp_create(minsize, maxsize, minsupp, maxsupp);
    int zhi = maxsize < 0 ? INT_MAX : maxsize, shi = maxsupp < 0 ? INT_MAX : maxsupp;
    Cells model;
    for (int k = 0; k < 600; ++k) {
      int z = static_cast<int>(rng() % 90), s = static_cast<int>(rng() % 500);
      // Large values make counters and sums saturate; a wrapped one would show its low part.
      uint64_t f = rng() % 8 == 0 ? (uint64_t{1} << 62) * (1 + rng() % 3) + 1 + rng() % 5 : rng() % 4;
      bool in = z >= minsize && z <= zhi && s >= minsupp && s <= shi;
      if (rng() % 3) {
        ASSERT_EQ(psp_incfrq(psp, z, s, f), 0);
        if (in) model[{z, s}] = sat(model[{z, s}], f);
      } else {
        ASSERT_EQ(psp_setfrq(psp, z, s, f), 0);
        if (in) model[{z, s}] = f;
      }
    }
    Cells got = read_cells(psp);
    EXPECT_EQ(got, nonzero(model));

    PatternSpectrum *copy = psp_create(minsize, maxsize, minsupp, maxsupp);
    ASSERT_EQ(psp_addpsp(copy, psp), 0);
    EXPECT_EQ(read_cells(copy), got);
    EXPECT_EQ(psp_total(copy), psp_total(psp));

    PatternSpectrum *narrow = psp_create(minsize + 2, minsize + 20, minsupp + 10, minsupp + 100);
    ASSERT_EQ(psp_addpsp(narrow, psp), 0);
    Cells kept;
    for (auto &[k, v] : got)
      if (k.first >= minsize + 2 && k.first <= minsize + 20 && k.second >= minsupp + 10 &&
          k.second <= minsupp + 100)
        kept[k] = v;
    EXPECT_EQ(read_cells(narrow), kept);

    ASSERT_EQ(psp_addpsp(copy, psp), 0);  // merging twice doubles every cell
    Cells twice;
    for (auto &[k, v] : got) twice[k] = sat(v, v);
    EXPECT_EQ(read_cells(copy), twice);
    psp_delete(narrow);
    psp_delete(copy);
    psp_delete(psp);
  }
}

// A failed growth must return -1, leave every counted cell as it was, set the sticky error
// flag (reported by psp_addpsp) and leak nothing; psp_clear must reset it.
TEST(PatSpec, GrowthFailuresKeepTheTable) {
  alloc_sweep([] {
    PatternSpectrum *psp = psp_create(1, -1, 1, -1);
    if (!psp) {
      EXPECT_TRUE(mem_injected());
      return;
    }
    PatternSpectrum *src = nullptr;
    Cells model;
    const int steps[][2] = {{3, 100}, {3, 200}, {3, 20}, {40, 5}, {3, 140}, {2, 7}, {60, 300}, {3, 100}};
    bool failed = false;
    for (auto &st : steps) {
      Cells before = read_cells(psp);
      int r = psp_incfrq(psp, st[0], st[1], 3);
      if (r < 0) {
        EXPECT_EQ(read_cells(psp), before);
        failed = true;
      } else {
        EXPECT_EQ(r, 0);
        model[{st[0], st[1]}] += 3;
      }
      EXPECT_EQ(psp_error(psp), failed ? -1 : 0);
    }
    EXPECT_EQ(read_cells(psp), model);
    // A merge reports both a failure of its own growth and an earlier one.
    src = psp_create(1, -1, 1, -1);
    if (src) {
      psp_incfrq(src, 70, 2, 1);
      psp_incfrq(src, 3, 100, 1);
      int r = psp_addpsp(psp, src);
      EXPECT_EQ(r, failed ? -1 : psp_error(psp));
      EXPECT_TRUE(r == 0 || mem_injected());
      psp_delete(src);
    }
    psp_clear(psp);
    EXPECT_EQ(psp_error(psp), 0);
    psp_delete(psp);
  });
}

}  // namespace

namespace {

// Additions near 2^64 - 1: a counter, its row sum and the table's total stop at 2^64 - 1
// instead of wrapping, also when spectra are merged; setting a cell of a saturated row
// recounts the row, so that an exact sum comes back once the large counts are gone.
TEST(PatSpec, CountsSaturateNear64Bits) {
  const uint64_t MAX = UINT64_MAX;
  struct Step { char op; int size, supp; uint64_t frq; uint64_t cell, row, total; };
  // op: '+' psp_incfrq, '=' psp_setfrq; cell/row/total: expected values after the step.
  const std::vector<Step> steps = {
      {'+', 2, 5, MAX - 1, MAX - 1, MAX - 1, MAX - 1},
      {'+', 2, 5, 1, MAX, MAX, MAX},
      {'+', 2, 5, 1, MAX, MAX, MAX},
      {'+', 2, 6, MAX, MAX, MAX, MAX},
      {'=', 2, 5, 7, 7, MAX, MAX},
      {'=', 2, 6, 3, 3, 10, 10},
      {'+', 3, 5, MAX / 2 + 1, MAX / 2 + 1, MAX / 2 + 1, MAX / 2 + 11},
      {'+', 3, 6, MAX / 2, MAX / 2, MAX, MAX},
      {'=', 3, 6, 0, 0, MAX / 2 + 1, MAX / 2 + 11},
  };
  PatternSpectrum *psp = psp_create(1, -1, 0, -1);
  ASSERT_NE(psp, nullptr);
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step &s = steps[i];
    SCOPED_TRACE(testing::Message() << "step " << i);
    ASSERT_EQ(s.op == '+' ? psp_incfrq(psp, s.size, s.supp, s.frq)
                          : psp_setfrq(psp, s.size, s.supp, s.frq), 0);
    EXPECT_EQ(psp_getfrq(psp, s.size, s.supp), s.cell);
    EXPECT_EQ(psp->rows[s.size - psp->minsize].sum, s.row);
    EXPECT_EQ(psp_total(psp), s.total);
  }
  read_cells(psp);  // the sums agree with the cells
  // Merging: cells, sums and totals of two large spectra saturate.
  PatternSpectrum *sum = psp_create(1, -1, 0, -1);
  ASSERT_NE(sum, nullptr);
  ASSERT_EQ(psp_addpsp(sum, psp), 0);
  ASSERT_EQ(psp_addpsp(sum, psp), 0);
  EXPECT_EQ(psp_getfrq(sum, 2, 5), 14u);
  EXPECT_EQ(psp_getfrq(sum, 3, 5), MAX);
  EXPECT_EQ(psp_total(sum), MAX);
  read_cells(sum);
  psp_delete(sum);
  psp_delete(psp);
  // The saturating helpers themselves.
  struct Op { uint64_t a, b, add, mul; };
  for (Op o : {Op{0, 0, 0, 0}, Op{MAX, 0, MAX, 0}, Op{MAX - 3, 3, MAX, MAX},
               Op{uint64_t{1} << 32, uint64_t{1} << 32, uint64_t{1} << 33, MAX},
               Op{uint64_t{1} << 31, uint64_t{1} << 32, (uint64_t{1} << 31) + (uint64_t{1} << 32),
                  uint64_t{1} << 63},
               Op{MAX, 1, MAX, MAX}}) {
    EXPECT_EQ(psp_satadd(o.a, o.b), o.add) << o.a << " + " << o.b;
    EXPECT_EQ(psp_satmul(o.a, o.b), o.mul) << o.a << " * " << o.b;
  }
}

}  // namespace
