// Pattern spectrum table: counters by (size, support) in rows allocated on demand, each row
// covering a window of supports that widens by at least PSP_STEP per reallocation, so that a
// stream of counts causes few reallocations and memory follows the occupied band.
#include "spectrum/patspec.h"

#include <cstring>

#include "util/mem.h"

namespace {

void row_init(SpectrumRow *row) {
  row->min = PSP_EMPTYMIN;
  row->cur = row->max = PSP_EMPTYMAX;
  row->sum = 0;
  row->frqs = nullptr;
}

SpectrumRow *row_of(const PatternSpectrum *psp, int size) {
  return psp->rows + (static_cast<long long>(size) - psp->minsize);
}

// Makes sure the row array reaches size; -1 (array intact) when it cannot grow.
int grow_rows(PatternSpectrum *psp, int size) {
  if (size <= psp->cur) return 0;
  long long b = psp->cur > 0 ? psp->cur : 0;
  long long hi = psp->cur <= PSP_STEP ? b + PSP_STEP : b + b / 2;
  if (hi < size) hi = size;
  if (hi > psp->maxsize) hi = psp->maxsize;
  size_t n = static_cast<size_t>(hi - psp->minsize + 1);
  auto *rows = static_cast<SpectrumRow *>(mem_realloc(psp->rows, n * sizeof(SpectrumRow)));
  if (!rows) return -1;
  psp->rows = rows;
  for (long long z = static_cast<long long>(psp->cur) + 1; z <= hi; ++z)
    row_init(rows + (z - psp->minsize));
  psp->cur = static_cast<int>(hi);
  return 0;
}

// Makes sure the row of size covers supp; -1 (row intact) when its counters cannot grow.
int grow_row(PatternSpectrum *psp, int size, int supp) {
  SpectrumRow *row = row_of(psp, size);
  if (row->frqs && supp >= row->min && supp <= row->cur) return 0;
  long long m = psp->minsupp, s = supp, lo, hi;
  if (size < 1) {
    // Never counted by the rest of the system: cover exactly what is asked, keeping the rest.
    lo = row->frqs && row->min < s ? row->min : s;
    hi = row->frqs && row->cur > s ? row->cur : s;
  } else {
    if (!row->frqs) {
      lo = s - PSP_STEP > m + (PSP_STEP - 1) ? s - PSP_STEP : m;
      hi = s + PSP_STEP;
    } else if (s < row->min) {
      long long min = row->min;
      long long c = s < min - (PSP_STEP - 1) ? s : min - PSP_STEP;
      lo = c > m + (PSP_STEP - 1) ? c : m;
      hi = row->cur;
    } else {
      lo = row->min;
      long long cur = row->cur;  // near the int limit the step must not overflow
      hi = s > cur + (PSP_STEP - 1) ? s : cur + PSP_STEP;
    }
    if (hi > psp->maxsupp) hi = psp->maxsupp;
  }
  size_t n = static_cast<size_t>(hi - lo + 1);
  auto *frqs = static_cast<uint64_t *>(mem_realloc(row->frqs, n * sizeof(uint64_t)));
  if (!frqs) return -1;
  // Place the old counters at their supports' new indices and zero everything around them.
  size_t shift = 0, oldn = 0;
  if (row->frqs) {
    shift = static_cast<size_t>(row->min - lo);
    oldn = static_cast<size_t>(static_cast<long long>(row->cur) - row->min + 1);
    if (shift) std::memmove(frqs + shift, frqs, oldn * sizeof(uint64_t));
  }
  std::memset(frqs, 0, shift * sizeof(uint64_t));
  std::memset(frqs + shift + oldn, 0, (n - shift - oldn) * sizeof(uint64_t));
  row->frqs = frqs;
  row->min = static_cast<int>(lo);
  row->cur = static_cast<int>(hi);
  return 0;
}

// Finds the counter of an in-limit cell, growing the table as needed; null (err set) on
// failure. Raises the largest counted size and support.
uint64_t *cell(PatternSpectrum *psp, int size, int supp) {
  if (grow_rows(psp, size) < 0 || grow_row(psp, size, supp) < 0) {
    psp->err = -1;
    return nullptr;
  }
  SpectrumRow *row = row_of(psp, size);
  if (size > psp->max) psp->max = size;
  if (supp > row->max) row->max = supp;
  return row->frqs + (supp - row->min);
}

bool outside(const PatternSpectrum *psp, int size, int supp) {
  return size < psp->minsize || size > psp->maxsize || supp < psp->minsupp || supp > psp->maxsupp;
}

}  // namespace

PatternSpectrum *psp_create(int minsize, int maxsize, int minsupp, int maxsupp) {
  auto *psp = static_cast<PatternSpectrum *>(mem_malloc(sizeof(PatternSpectrum)));
  if (!psp) return nullptr;
  psp->minsize = minsize;
  psp->maxsize = maxsize < 0 || maxsize >= PSP_NOLIMIT ? PSP_MAXLIMIT : maxsize;
  psp->minsupp = minsupp;
  psp->maxsupp = maxsupp < 0 || maxsupp >= PSP_NOLIMIT ? PSP_MAXLIMIT : maxsupp;
  psp->sigcnt = psp->total = 0;
  psp->cur = psp->max = minsize - 1;
  psp->err = 0;
  psp->rows = nullptr;
  return psp;
}

void psp_clear(PatternSpectrum *psp) {
  for (long long z = psp->minsize; z <= psp->cur; ++z) {
    SpectrumRow *row = psp->rows + (z - psp->minsize);
    mem_free(row->frqs);
    row_init(row);
  }
  psp->cur = psp->max = psp->minsize - 1;
  psp->err = 0;
  psp->sigcnt = psp->total = 0;
}

void psp_delete(PatternSpectrum *psp) {
  if (!psp) return;
  for (long long z = psp->minsize; z <= psp->cur; ++z) mem_free(psp->rows[z - psp->minsize].frqs);
  mem_free(psp->rows);
  mem_free(psp);
}

uint64_t psp_getfrq(const PatternSpectrum *psp, int size, int supp) {
  if (size < psp->minsize || size > psp->max) return 0;
  const SpectrumRow *row = row_of(psp, size);
  if (supp < row->min || supp > row->max) return 0;
  return row->frqs[supp - row->min];
}

int psp_setfrq(PatternSpectrum *psp, int size, int supp, uint64_t frq) {
  if (outside(psp, size, supp)) return 0;
  uint64_t *c = cell(psp, size, supp);
  if (!c) return -1;
  uint64_t old = *c;
  if (frq != 0 && old == 0) psp->sigcnt++;
  if (frq == 0 && old != 0) psp->sigcnt--;
  *c = frq;
  // An exact sum holds old and loses it; a saturated one is only a lower bound, so the row
  // (and then the table) is summed afresh.
  SpectrumRow *row = row_of(psp, size);
  if (row->sum != PSP_SATURATED) {
    row->sum = psp_satadd(row->sum - old, frq);
  } else {
    row->sum = 0;
    for (long long k = row->min; k <= row->cur; ++k)
      row->sum = psp_satadd(row->sum, row->frqs[k - row->min]);
  }
  if (psp->total != PSP_SATURATED) {
    psp->total = psp_satadd(psp->total - old, frq);
  } else {
    psp->total = 0;
    for (long long z = psp->minsize; z <= psp->cur; ++z)
      psp->total = psp_satadd(psp->total, psp->rows[z - psp->minsize].sum);
  }
  return 0;
}

int psp_incfrq(PatternSpectrum *psp, int size, int supp, uint64_t frq) {
  if (outside(psp, size, supp)) return 0;
  // Most counts land in a row that exists and covers the support already.
  SpectrumRow *row = size <= psp->max ? row_of(psp, size) : nullptr;
  uint64_t *c;
  if (row && row->frqs && supp >= row->min && supp <= row->cur) {
    if (supp > row->max) row->max = supp;
    c = row->frqs + (supp - row->min);
  } else {
    if (!(c = cell(psp, size, supp))) return -1;
    row = row_of(psp, size);  // the row array may have moved
  }
  if (frq != 0 && *c == 0) psp->sigcnt++;
  *c = psp_satadd(*c, frq);
  row->sum = psp_satadd(row->sum, frq);
  psp->total = psp_satadd(psp->total, frq);
  return 0;
}

int psp_addpsp(PatternSpectrum *psp, const PatternSpectrum *src) {
  for (long long z = src->minsize; z <= src->cur; ++z) {
    const SpectrumRow *row = src->rows + (z - src->minsize);
    if (!row->frqs) continue;
    for (long long s = row->min; s <= row->cur; ++s) {
      uint64_t frq = row->frqs[s - row->min];
      if (frq) psp_incfrq(psp, static_cast<int>(z), static_cast<int>(s), frq);
    }
  }
  return psp->err;
}
