// Pattern spectrum: a sparse, self-growing table of unsigned 64-bit counters indexed by
// pattern size and support. Rows are allocated on demand and each row covers a window of
// supports that widens in steps; cells outside the fixed limits are silently ignored.
#pragma once
#include <cassert>
#include <cstdint>

// Stands for "no upper limit" when given as a maximum size or support.
constexpr int PSP_NOLIMIT = 2147483647;
// Largest maximum size or support stored (a negative or unlimited maximum becomes this).
constexpr int PSP_MAXLIMIT = 2147483646;
// Row support bounds while a row holds no counters.
constexpr int PSP_EMPTYMIN = 2147483647;
constexpr int PSP_EMPTYMAX = -2147483647 - 1;
// Growth step of the row array (while small) and of a row's support window.
constexpr int PSP_STEP = 32;

// Counter value that stands for "at least 2^64 - 1": counters, row sums and the total stop
// there instead of wrapping (all-pattern spectra of many synchronous trains exceed 64 bits).
constexpr uint64_t PSP_SATURATED = UINT64_MAX;

// a + b, or PSP_SATURATED where the sum does not fit (a saturated operand stays saturated).
inline uint64_t psp_satadd(uint64_t a, uint64_t b) {
  uint64_t s;
  return __builtin_add_overflow(a, b, &s) ? PSP_SATURATED : s;
}
// a * b, or PSP_SATURATED where the product does not fit or an operand is saturated (and the
// other nonzero).
inline uint64_t psp_satmul(uint64_t a, uint64_t b) {
  if (a == 0 || b == 0) return 0;
  uint64_t p;
  if (a == PSP_SATURATED || b == PSP_SATURATED || __builtin_mul_overflow(a, b, &p))
    return PSP_SATURATED;
  return p;
}

// One pattern size: counters for the supports min..cur.
struct SpectrumRow {
  int min;         // lowest support covered by frqs; PSP_EMPTYMIN without counters
  int cur;         // highest support covered by frqs; PSP_EMPTYMAX without counters
  int max;         // largest support counted in this row; PSP_EMPTYMAX while none
  uint64_t sum;    // sum of the row's counters (saturating)
  uint64_t *frqs;  // cur - min + 1 counters, support s at index s - min; null until first count
};

struct PatternSpectrum {
  int minsize;        // smallest size counted
  int maxsize;        // largest size counted
  int minsupp;        // smallest support counted
  int maxsupp;        // largest support counted
  uint64_t sigcnt;    // number of nonzero counters
  uint64_t total;     // sum of all counters (saturating)
  int cur;            // highest size with a row; minsize - 1 while there are none
  int max;            // largest size counted so far; starts at minsize - 1
  int err;            // -1 once a growth allocation failed, until psp_clear
  SpectrumRow *rows;  // row of size z at rows[z - minsize], sizes minsize..cur; may be null
};

// Returns an empty spectrum with the given limits (a negative or unlimited maximum is stored
// as PSP_MAXLIMIT), or null when memory is exhausted.
PatternSpectrum *psp_create(int minsize, int maxsize, int minsupp, int maxsupp);
// Releases psp with all its rows; null is ignored.
void psp_delete(PatternSpectrum *psp);
// Empties psp (keeping the memory of its row array) and clears the error flag.
void psp_clear(PatternSpectrum *psp);
// Returns the counter of (size, supp); 0 for cells never counted or outside the limits.
uint64_t psp_getfrq(const PatternSpectrum *psp, int size, int supp);
// Sets the counter of (size, supp) to frq. Returns 0 (also for cells outside the limits, which
// change nothing), or -1 when the table cannot grow: err is set, nothing counted is lost.
int psp_setfrq(PatternSpectrum *psp, int size, int supp, uint64_t frq);
// Adds frq to the counter of (size, supp), saturating at PSP_SATURATED; results as psp_setfrq.
int psp_incfrq(PatternSpectrum *psp, int size, int supp, uint64_t frq);
// Adds every nonzero counter of src into psp, saturating (cells outside psp's limits are dropped).
// Returns psp's err afterwards: 0, or -1 if any growth of psp failed since creation or clear.
int psp_addpsp(PatternSpectrum *psp, const PatternSpectrum *src);

// Plain reads. A reader enumerates the nonzero cells by size from psp_min to psp_max and
// support from psp_rowmin to psp_rowmax, skipping zero counters; there are psp_sigcnt of them.
inline int psp_minsize(const PatternSpectrum *psp) { return psp->minsize; }
inline int psp_maxsize(const PatternSpectrum *psp) { return psp->maxsize; }
inline int psp_minsupp(const PatternSpectrum *psp) { return psp->minsupp; }
inline int psp_maxsupp(const PatternSpectrum *psp) { return psp->maxsupp; }
inline int psp_min(const PatternSpectrum *psp) { return psp->minsize; }
inline int psp_max(const PatternSpectrum *psp) { return psp->max; }
// Lowest support covered in the row of size (minsize <= size <= psp_max).
inline int psp_rowmin(const PatternSpectrum *psp, int size) {
  assert(size >= psp->minsize && size <= psp->cur && "row exists");
  return psp->rows[size - psp->minsize].min;
}
// Largest support counted in the row of size (minsize <= size <= psp_max).
inline int psp_rowmax(const PatternSpectrum *psp, int size) {
  assert(size >= psp->minsize && size <= psp->cur && "row exists");
  return psp->rows[size - psp->minsize].max;
}
inline uint64_t psp_sigcnt(const PatternSpectrum *psp) { return psp->sigcnt; }
inline uint64_t psp_total(const PatternSpectrum *psp) { return psp->total; }
inline int psp_error(const PatternSpectrum *psp) { return psp->err; }

// ---------------------------------------------------------------- estimation

struct TrainSet;

// Estimation modes: what kind of pattern is counted.
constexpr int PSP_SETS = 0;       // sets of trains
constexpr int PSP_PERMUTS = 1;    // ordered, every train at most once
constexpr int PSP_SEQUENCES = 2;  // ordered, trains may repeat

// Estimates how many patterns of each size and support chance alone gives in tns (every train
// sorted ascending) and adds the expected counts, times equiv (>= 1) and rounded, to psp;
// sizes run from psp's minsize, and psp's limits clip the rest. alpha <= 0 (or NaN) gives the
// simple estimate; alpha > 0 the complex one with smpls sampled patterns per size, which draws
// from the process-wide generator (callers serialise it). Counts too large for 64 bits are
// stored as 2^64 - 1. Polls the abort flag throughout. Returns 0, or -1 when memory is
// exhausted, a count cannot be stored or the abort flag is raised (psp may then hold part of
// the estimate); nothing is left allocated.
int psp_tnsest(const TrainSet *tns, PatternSpectrum *psp, uint64_t equiv, uint64_t smpls,
               int mode, double width, double alpha);
