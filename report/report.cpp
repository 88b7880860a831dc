// Item set reporter: configuration, the item stack with perfect extensions, and the reporting
// decision (closed/maximal test, limits, border, combination walk or arithmetic counting,
// generator check). Serves one thread; the text line writer plugs into the per-set step.
#include "report/report.h"

#include <cassert>
#include <cmath>
#include <cstring>

#include "data/tract.h"
#include "filters/clomax.h"
#include "spectrum/patspec.h"
#include "util/arrays.h"
#include "util/mem.h"
#include "util/sigint.h"
#include "util/symtab.h"

namespace {

constexpr double LN_2 = 0.6931471805599453;

int base_count(const ItemBase *base) { return ib_cnt(base); }

// Recomputes outmode from the settings that need per-set work.
void outmode_update(ItemSetReporter *isr) {
  if (isr->border || isr->callback || isr->evaluator || isr->tidfile) {
    isr->outmode = ISR_OUT_CHECK;
  } else if (!isr->file) {
    isr->outmode = ISR_OUT_COUNT;
  } else {
    bool plain = isr->zmin <= 1 && isr->zmax == INT_MAX &&
                 (std::strcmp(isr->infofmt, " (%a)") == 0 ||
                  std::strcmp(isr->infofmt, " (%d)") == 0) &&
                 isr->header[0] == '\0' && std::strcmp(isr->separator, " ") == 0;
    isr->outmode = plain ? ISR_OUT_FAST : ISR_OUT_CHECK;
  }
}

// Pushes item without any test.
inline void push(ItemSetReporter *isr, int item, int supp) {
  isr->marks[item] |= ISR_MARK;
  isr->items[isr->count++] = item;
  isr->supports[isr->count] = supp;
  isr->marks[isr->count] &= ISR_MARK;  // no perfect extensions at the new level yet
}

// Counts c more sets of size n into the per-size and total counts, saturating as the
// spectrum's counters do.
void count_one(ItemSetReporter *isr, int n, uint64_t c) {
  isr->sizecounts[n] = psp_satadd(isr->sizecounts[n], c);
  isr->reported = psp_satadd(isr->reported, c);
}

// Per-set step for items[0..count-1] with support supports[count]. A spectrum failure only
// sets the attached spectrum's error flag, which the callers read after the walk.
void output(ItemSetReporter *isr) {
  int n = isr->count;
  int s = isr->supports[n];
  if (isr->border && n < isr->bordercnt && s < isr->border[n]) return;
  if (isr->evaluator) {
    double v = isr->evaluator(isr, isr->evaldata);
    isr->evalres = v;
    if (isr->evalmin > v * isr->evalsign) return;
  }
  count_one(isr, n, 1);
  if (isr->spectrum) psp_incfrq(isr->spectrum, n, s, 1);
  if (isr->callback) isr->callback(isr, isr->cbdata);
  if (isr->file) isr_putsln(isr);
}

// Combination walk over the perfect extensions P[0..r-1] (P[r-1] the oldest): every set
// S + Q is handed to the per-set step, extensions before the set they extend. Reuses the
// stack; supports[count+1..] already hold the common support. Returns 0, or -1 as soon as the
// abort flag is raised or the callback has failed: there may be 2^r sets to visit.
int walk(ItemSetReporter *isr, const int *P, int r) {
  if (sig_aborted()) return -1;
  for (int j = r - 1; j >= 0; --j) {
    isr->items[isr->count++] = P[j];
    int x = (isr->count + j >= isr->zmin && isr->count <= isr->zmax) ? walk(isr, P, j) : 0;
    if (--isr->count < isr->written) isr->written = isr->count;
    if (x < 0) return x;
  }
  if (isr->count >= isr->zmin) output(isr);
  return (isr->cberr || sig_aborted()) ? -1 : 0;
}

// Counts the sets S + Q of size n + j, binom(k, j) of them, if that size is reported; records
// a failure of the spectrum in r.
void count_size(ItemSetReporter *isr, int n, int j, uint64_t b, int s, int &r) {
  int z = n + j;
  if (z < isr->zmin || z > isr->zmax) return;
  count_one(isr, z, b);
  if (isr->spectrum && psp_incfrq(isr->spectrum, z, s, b) < 0) r = -1;
}

// Counts S + Q for every subset Q of the k perfect extensions within the size limits, by
// binomial coefficients: O(k) for 2^k sets. A coefficient beyond 64 bits counts as
// PSP_SATURATED. The coefficients rise to the middle and fall again, so each half is computed
// from its own end: binom(k, j) for j <= k / 2 and binom(k, k - j) for the rest, each exact
// while it fits (every step multiplies in 128 bits and divides exactly).
int count_all(ItemSetReporter *isr, int k, int s) {
  int n = isr->count;
  int r = 0;
  if (n >= isr->zmin) {
    count_one(isr, n, 1);
    if (isr->spectrum && psp_incfrq(isr->spectrum, n, s, 1) < 0) r = -1;
  }
  int half = k / 2;
  uint64_t b = 1;
  for (int j = 1; j <= half && r == 0 && n + j <= isr->zmax; ++j) {
    if (b != PSP_SATURATED) {
      unsigned __int128 p = static_cast<unsigned __int128>(b) * static_cast<unsigned>(k - j + 1) /
                            static_cast<unsigned>(j);
      b = p > PSP_SATURATED ? PSP_SATURATED : static_cast<uint64_t>(p);
    }
    count_size(isr, n, j, b, s, r);
  }
  b = 1;  // binom(k, k - m), m = 0 .. k - half - 1, for the sizes from n + k down
  for (int m = 0; m < k - half && r == 0 && n + half < isr->zmax; ++m) {
    if (m > 0 && b != PSP_SATURATED) {
      unsigned __int128 p = static_cast<unsigned __int128>(b) * static_cast<unsigned>(k - m + 1) /
                            static_cast<unsigned>(m);
      b = p > PSP_SATURATED ? PSP_SATURATED : static_cast<uint64_t>(p);
    }
    if (n + (k - m) >= isr->zmin) count_size(isr, n, k - m, b, s, r);
    else break;  // smaller sizes still: all below zmin
  }
  return r;
}

}  // namespace

ItemSetReporter *isr_createx(ItemBase *base, int max) {
  int n = base_count(base);
  int cap = (max > n) ? max : n;
  size_t tab = static_cast<size_t>(cap) + 1;
  auto *isr = static_cast<ItemSetReporter *>(
      mem_malloc(sizeof(ItemSetReporter) + 2 * tab * sizeof(char *)));
  if (!isr) return nullptr;
  std::memset(isr, 0, sizeof(ItemSetReporter));
  isr->names = reinterpret_cast<char **>(isr + 1);
  isr->linepos = isr->names + tab;
  for (size_t i = 0; i < tab; ++i) isr->names[i] = isr->linepos[i] = nullptr;
  isr->base = base;
  isr->target = ISR_SETS;
  isr->mode = 0;
  isr->zmin = 1;
  isr->zmax = INT_MAX;
  isr->zlimit = INT_MAX;
  isr->capacity = cap;
  isr->minsupp = 1;
  isr->maxsupp = INT_MAX;
  isr->cmlimit = INT_MAX;
  isr->order = -1;
  isr->evalsign = 1;
  isr->evalmin = -INFINITY;
  isr->header = "";
  isr->separator = " ";
  isr->implication = " <- ";
  isr->weightfmt = ":%w";
  isr->infofmt = " (%a)";
  isr->intlo = 0;
  isr->inthi = -1;
  isr->outmode = ISR_OUT_COUNT;

  // The whole stack array is zeroed: no item marked, no level counter set.
  isr->marks = static_cast<int *>(mem_calloc(3 * static_cast<size_t>(cap) + 2, sizeof(int)));
  isr->keybuf = static_cast<int *>(mem_malloc(tab * sizeof(int)));
  isr->supports = static_cast<int *>(mem_malloc(tab * sizeof(int)));
  isr->weights = static_cast<double *>(mem_calloc(tab + static_cast<size_t>(n), sizeof(double)));
  isr->sizecounts = static_cast<uint64_t *>(mem_calloc(tab, sizeof(uint64_t)));
  if (!isr->marks || !isr->keybuf || !isr->supports || !isr->weights || !isr->sizecounts) {
    isr_delete(isr, 0);
    return nullptr;
  }
  isr->itemlogs = isr->weights + tab;
  isr->items = isr->pextop = isr->marks + cap + n + 1;

  int t = ib_total(base);
  isr->supports[0] = t;
  isr->weights[0] = t;
  double L = (t > 0) ? std::log(static_cast<double>(t)) / LN_2 : 0.0;
  for (int i = 0; i < n; ++i) {
    int f = ib_data(base, i)->freq;
    isr->itemlogs[i] = (f > 0) ? std::log(static_cast<double>(f)) / LN_2 - L : 0.0;
  }
  isr->written = isr->count = 0;
  return isr;
}

int isr_delete(ItemSetReporter *isr, int delbase) {
  if (!isr) return 0;
  int r = isr_close(isr);
  int t = isr_tidclose(isr);
  if (r == 0) r = t;
  mem_free(isr->line);
  if (isr->filter) cm_delete(isr->filter);
  if (isr->gentab) st_delete(isr->gentab);
  if (isr->spectrum) psp_delete(isr->spectrum);
  mem_free(isr->fmtbuf);
  mem_free(isr->namebuf);
  mem_free(isr->border);
  mem_free(isr->ints);
  mem_free(isr->sizecounts);
  mem_free(isr->weights);
  mem_free(isr->supports);
  mem_free(isr->keybuf);
  mem_free(isr->marks);
  if (delbase && isr->base) ib_delete(isr->base);
  mem_free(isr->buf);
  mem_free(isr->tidbuf);
  mem_free(isr);
  return r;
}

int isr_settarg(ItemSetReporter *isr, int target, int mode, int order) {
  if (target & ISR_RULES) target = ISR_RULES;
  else if (target & ISR_GENERAS) target = ISR_GENERAS;
  else if (target & ISR_MAXIMAL) { target = ISR_MAXIMAL; mode |= ISR_CLOSUREONLY; }
  else if (target & ISR_CLOSED) { target = ISR_CLOSED; mode |= ISR_CLOSUREONLY; }
  else target = ISR_SETS;
  isr->target = target;
  isr->mode = mode;
  if (isr->filter) { cm_delete(isr->filter); isr->filter = nullptr; }
  if (isr->gentab) { st_delete(isr->gentab); isr->gentab = nullptr; }
  if ((target == ISR_CLOSED || target == ISR_MAXIMAL || target == ISR_GENERAS) &&
      !(mode & ISR_NOFILTER)) {
    if (target == ISR_GENERAS) {
      isr->gentab = st_create(ISR_GENBUCKETS, 0, is_hash, is_cmp, nullptr, nullptr);
      if (!isr->gentab) return -1;
    } else {
      isr->filter = cm_create(order, base_count(isr->base));
      if (!isr->filter) return -1;
    }
    isr->cmlimit = (target == ISR_MAXIMAL) ? 0 : INT_MAX;
    isr->order = (order < 0) ? -1 : +1;
  }
  outmode_update(isr);
  return 0;
}

void isr_setsupp(ItemSetReporter *isr, int min, int max) {
  isr->minsupp = min;
  isr->maxsupp = max;
}

void isr_setsize(ItemSetReporter *isr, int min, int max) {
  isr->zmin = min;
  isr->zmax = max;
  outmode_update(isr);
}

int isr_setbdr(ItemSetReporter *isr, int size, int supp) {
  assert(size >= 0 && "border sizes start at 0");
  // A negative minimum restricts nothing; storing it as 0 (the value of an unset cell) keeps
  // the result non-negative, so callers can tell it from running out of memory.
  if (supp < 0) supp = 0;
  if (size >= isr->bordercap) {
    int cap = (isr->bordercap <= 32) ? isr->bordercap + 32 : isr->bordercap + isr->bordercap / 2;
    if (size >= cap) cap = size + 1;
    auto *b = static_cast<int *>(mem_realloc(isr->border, static_cast<size_t>(cap) * sizeof(int)));
    if (!b) return -1;
    std::memset(b + isr->bordercap, 0, static_cast<size_t>(cap - isr->bordercap) * sizeof(int));
    isr->border = b;
    isr->bordercap = cap;
  }
  isr->border[size] = supp;
  if (isr->bordercnt < size + 1) isr->bordercnt = size + 1;
  isr->outmode = ISR_OUT_CHECK;
  return supp;
}

void isr_clrbdr(ItemSetReporter *isr) {
  mem_free(isr->border);
  isr->border = nullptr;
  isr->bordercnt = isr->bordercap = 0;
  outmode_update(isr);
}

void isr_setrepo(ItemSetReporter *isr, IsrReportFn *callback, void *data) {
  isr->callback = callback;
  isr->cbdata = data;
  outmode_update(isr);
}

void isr_seteval(ItemSetReporter *isr, IsrEvalFn *fn, void *data, int dir, double thresh) {
  isr->evaluator = fn;
  isr->evaldata = data;
  isr->evalsign = (dir < 0) ? -1 : +1;
  isr->evalmin = thresh * isr->evalsign;
  outmode_update(isr);
}

void isr_setrule(ItemSetReporter *isr, IsrRuleFn *fn, void *data) {
  isr->rulecb = fn;
  isr->ruledata = data;
}

int isr_addpsp(ItemSetReporter *isr, PatternSpectrum *psp) {
  if (isr->spectrum) return 1;
  if (!psp) {
    psp = psp_create(isr->zmin, isr->zmax, isr->minsupp, isr->maxsupp);
    if (!psp) return -1;
  }
  isr->spectrum = psp;
  return 0;
}

PatternSpectrum *isr_rempsp(ItemSetReporter *isr, int del) {
  PatternSpectrum *psp = isr->spectrum;
  isr->spectrum = nullptr;
  if (del && psp) {
    psp_delete(psp);
    return nullptr;
  }
  return psp;
}

int isr_setup(ItemSetReporter *isr) {
  mem_free(isr->line);
  isr->line = nullptr;
  size_t seplen = std::strlen(isr->separator);
  size_t hdrlen = std::strlen(isr->header);
  size_t cap = static_cast<size_t>(isr->capacity);
  size_t names = (isr->mode & ISR_REPEATABLE) ? cap * isr->namemax : isr->namesum;
  // (capacity-1) separators; a reporter for no items needs none.
  size_t len = (cap > 0 ? (cap - 1) * seplen : 0) + names + hdrlen + 1;
  isr->line = static_cast<char *>(mem_malloc(len));
  if (!isr->line) return -1;
  std::memcpy(isr->line, isr->header, hdrlen + 1);
  isr->linepos[0] = isr->line + hdrlen;
  isr->count = isr->written = 0;
  isr->zlimit = isr->zmax;
  if ((isr->target == ISR_CLOSED || isr->target == ISR_MAXIMAL) && isr->zmax != INT_MAX)
    isr->zlimit = isr->zmax + 1;
  outmode_update(isr);
  return 0;
}

void isr_reset(ItemSetReporter *isr) {
  isr->reported = 0;
  std::memset(isr->sizecounts, 0, (static_cast<size_t>(isr->capacity) + 1) * sizeof(uint64_t));
  if (isr->spectrum) psp_clear(isr->spectrum);
}

int isr_addnc(ItemSetReporter *isr, int item, int supp) {
  if (isr->filter) {
    int r = cm_addnc(isr->filter, item);
    if (r <= 0) return r;
  }
  push(isr, item, supp);
  return 1;
}

int isr_addncw(ItemSetReporter *isr, int item, int supp, double wgt) {
  int r = isr_addnc(isr, item, supp);
  if (r > 0) isr->weights[isr->count] = wgt;
  return r;
}

int isr_add(ItemSetReporter *isr, int item, int supp) {
  if (isr->filter) {
    int r = cm_add(isr->filter, item, supp);
    if (r <= 0) return r;
  } else if (isr->gentab) {
    int r = is_isgen(isr, item, supp);
    if (r <= 0) return r;
  }
  push(isr, item, supp);
  return 1;
}

int isr_addwgt(ItemSetReporter *isr, int item, int supp, double wgt) {
  int r = isr_add(isr, item, supp);
  if (r > 0) isr->weights[isr->count] = wgt;
  return r;
}

int isr_addpex(ItemSetReporter *isr, int item) {
  if ((isr->marks[item] & ISR_MARK) || isr->target == ISR_GENERAS) return -1;
  isr->marks[item] |= ISR_MARK;
  *--isr->pextop = item;
  isr->marks[isr->count] += 1;
  return 0;
}

int isr_addpexpk(ItemSetReporter *isr, int mask) {
  int n = 0;
  for (int i = 0; i < 31; ++i)
    if ((mask >> i) & 1) n += (isr_addpex(isr, i) == 0);
  return n;
}

void isr_remove(ItemSetReporter *isr, int n) {
  assert(n >= 0 && n <= isr->count && "cannot pop more items than the set holds");
  if (isr->filter) cm_remove(isr->filter, n);
  while (--n >= 0) {
    int k = isr->marks[isr->count] & ISR_CNTMASK;
    for (; k > 0; --k) isr->marks[*isr->pextop++] &= ISR_CNTMASK;
    isr->count -= 1;
    isr->marks[isr->items[isr->count]] &= ISR_CNTMASK;
  }
  if (isr->count < isr->written) isr->written = isr->count;
}

int isr_report(ItemSetReporter *isr) {
  int k = static_cast<int>(isr->items - isr->pextop);
  int n = isr->count;
  int s = isr->supports[n];
  if (isr->filter) {
    // The test and the recording come before the limits: sets the limits reject still hide
    // their subsets.
    int m = cm_supp(isr->filter);
    // The filter starts out holding the empty set with support 0, a superset of nothing but the
    // empty set; for the maximal target it must not hide the empty set's closure.
    if (s <= m || (isr->cmlimit <= m && (m > 0 || n > 0))) return 0;
    const int *set = isr->items;
    if (k > 0) {  // perfect extensions and items form one run starting at pextop
      std::memcpy(isr->keybuf, isr->pextop, static_cast<size_t>(k + n) * sizeof(int));
      int_qsort(isr->keybuf, static_cast<size_t>(k + n), isr->order);
      set = isr->keybuf;
    }
    if (cm_update(isr->filter, set, n + k, s) < 0) return -1;
  }
  if (s < isr->minsupp || s > isr->maxsupp) return 0;
  if (n > isr->zmax || n + k < isr->zmin) return 0;

  if (isr->outmode == ISR_OUT_COUNT) {
    if (!(isr->mode & ISR_CLOSUREONLY)) return count_all(isr, k, s);
    int z = n + k;
    if (z > isr->zmax) return 0;
    count_one(isr, z, 1);
    if (isr->spectrum && psp_incfrq(isr->spectrum, z, s, 1) < 0) return -1;
    return 0;
  }
  if (isr->outmode == ISR_OUT_FAST) {
    if ((isr->mode & ISR_CLOSUREONLY) && n + k > isr->zmax) return 0;
    isr_fastout(isr, k);
    return (!(isr->mode & ISR_CLOSUREONLY) && isr->spectrum && psp_error(isr->spectrum)) ? -1 : 0;
  }
  // Per-set work (ISR_OUT_CHECK).
  if (isr->mode & ISR_CLOSUREONLY) {
    if (n + k > isr->zmax) return 0;
    isr->supports[n + k] = s;
    isr->weights[n + k] = isr->weights[n];
    for (int i = 0; i < k; ++i) isr->items[n + i] = isr->items[-1 - i];  // oldest first
    isr->count = n + k;
    output(isr);
    isr->count = n;
    if (isr->written > n) isr->written = n;
    return isr->cberr ? -1 : 0;
  }
  for (int i = 1; i <= k; ++i) {
    isr->supports[n + i] = s;
    isr->weights[n + i] = isr->weights[n];
  }
  if (walk(isr, isr->pextop, k) < 0) return -1;
  return (isr->spectrum && psp_error(isr->spectrum)) ? -1 : 0;
}

int isr_iset(ItemSetReporter *isr, const int *items, int n, int supp, double wgt,
             double eval) {
  if (supp < isr->minsupp || supp > isr->maxsupp || n < isr->zmin || n > isr->zmax) return 0;
  // As in the per-set step, sizes beyond the border's length are not restricted.
  if (isr->border && n < isr->bordercnt && supp < isr->border[n]) return 0;
  assert(n <= isr->capacity && "set larger than the reporter can hold");
  count_one(isr, n, 1);
  if (isr->spectrum && psp_incfrq(isr->spectrum, n, supp, 1) < 0) return -1;
  if (isr->callback) {
    isr_remove(isr, isr->count);
    for (int i = 0; i < n; ++i) {
      int r = isr_addwgt(isr, items[i], supp, wgt);
      if (r < 0) return -1;
      if (r == 0) return 0;  // refused: the callback must not see a partial set
    }
    isr->callback(isr, isr->cbdata);
  }
  if (isr->file) isr_putiset(isr, items, n, supp, wgt, eval);
  return isr->cberr ? -1 : 0;
}

int is_isgen(ItemSetReporter *isr, int item, int supp) {
  int c = isr->count;
  int *key = isr->keybuf;
  std::memcpy(key + 1, isr->items, static_cast<size_t>(c) * sizeof(int));
  key[c + 1] = item;
  if (c > 0) {
    if (isr->mode & ISR_SORTKEYS) int_qsort(key + 1, static_cast<size_t>(c) + 1, isr->order);
    // Leave out one element at a time, last first; the left-out element sits at key[c+1]
    // and is swapped down the array, so the rest stays in order.
    for (int i = c + 1; i >= 1; --i) {
      if (i <= c) {
        int t = key[i];
        key[i] = key[c + 1];
        key[c + 1] = t;
      }
      if (key[c + 1] == item) continue;  // leaving out item gives S, which passed
      key[0] = c;
      auto *d = static_cast<const int *>(st_lookup(isr->gentab, key, 0));
      if (!d || *d == supp) return 0;
    }
    // The swaps rotated the candidate left by one; rotate it back.
    int t = key[c + 1];
    std::memmove(key + 2, key + 1, static_cast<size_t>(c) * sizeof(int));
    key[1] = t;
  }
  key[0] = c + 1;
  size_t keysize = (static_cast<size_t>(c) + 2) * sizeof(int);
  void *d = st_insert(isr->gentab, key, 0, keysize, sizeof(int));
  if (!d) return -1;
  if (d != ST_EXISTS) *static_cast<int *>(d) = supp;  // an existing key keeps its entry
  return 1;
}

size_t is_hash(const void *key, int type) {
  (void)type;
  const int *k = static_cast<const int *>(key);
  uint64_t h = static_cast<uint64_t>(static_cast<int64_t>(k[0]));
  for (int i = 1; i <= k[0]; ++i) h = h * 251 + static_cast<uint64_t>(static_cast<int64_t>(k[i]));
  return static_cast<size_t>(h);
}

int is_cmp(const void *a, const void *b, void *data) {
  (void)data;
  const int *x = static_cast<const int *>(a);
  const int *y = static_cast<const int *>(b);
  if (x[0] != y[0]) return 1;
  for (int i = x[0]; i > 0; --i)
    if (x[i] != y[i]) return 1;
  return 0;
}

namespace {

// Writes out a file's buffer and closes it (standard streams are only flushed); returns
// nonzero when the stream had an error or closing failed.
int close_file(FILE *&file, const char *&name, char *buf, char *&next) {
  if (next > buf) std::fwrite(buf, 1, static_cast<size_t>(next - buf), file);
  int r = std::ferror(file);
  if (file == stdout || file == stderr) r |= std::fflush(file);
  else r |= std::fclose(file);
  file = nullptr;
  name = nullptr;
  next = buf;
  return r != 0;
}

}  // namespace

int isr_close(ItemSetReporter *isr) {
  if (!isr->file) return 0;
  int r = close_file(isr->file, isr->name, isr->buf, isr->next);
  outmode_update(isr);
  return r;
}

int isr_tidclose(ItemSetReporter *isr) {
  if (!isr->tidfile) return 0;
  int r = close_file(isr->tidfile, isr->tidname, isr->tidbuf, isr->tidnext);
  outmode_update(isr);
  return r;
}

void isr_check(const ItemSetReporter *isr) {
  int n = base_count(isr->base);
  int k = static_cast<int>(isr->items - isr->pextop);
  assert(isr->count >= 0 && isr->count <= isr->capacity && "stack depth out of range");
  assert(isr->written >= 0 && isr->written <= isr->count && "line prefix beyond the set");
  assert(k >= 0 && k <= n && "perfect-extension stack out of range");
  long levels = 0;
  for (int l = 0; l <= isr->count; ++l) levels += isr->marks[l] & ISR_CNTMASK;
  assert(levels == k && "level counters do not add up to the registered extensions");
  (void)levels;
  if (isr->mode & ISR_REPEATABLE) return;  // repeated items share one mark
  int marked = 0;
  for (int i = 0; i < n; ++i) marked += (isr->marks[i] & ISR_MARK) != 0;
  assert(marked == k + isr->count && "marks differ from the items on the stack");
  for (int i = -k; i < isr->count; ++i)
    assert((isr->marks[isr->items[i]] & ISR_MARK) && "stacked item not marked");
  (void)marked;
}
