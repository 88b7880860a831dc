// Estimation of a pattern spectrum from the trains' event statistics, without mining: window
// counts over the merged events give the number of potential occurrences per pattern size, and
// a Poisson model spreads them over the possible patterns, all equally likely (simple estimate)
// or weighted by the trains' event rates through sampling (complex estimate).
#include <cmath>
#include <cstdint>
#include <cstring>

#include "data/train.h"
#include "spectrum/patspec.h"
#include "util/arrays.h"
#include "util/gamma.h"
#include "util/mem.h"
#include "util/random.h"
#include "util/sigint.h"

namespace {

// Events merged or windows counted between two polls of the abort flag, and samples drawn
// between two polls: a few thousand events or a few dozen samples take well under a
// millisecond, so that an abort request is honoured at once.
constexpr size_t POLL_EVENTS = 1u << 14;
constexpr uint64_t POLL_SAMPLES = 64;

constexpr uint64_t SATURATED = PSP_SATURATED;
constexpr double TWO64 = 18446744073709551616.0;  // 2^64

// Rounds an expected count x to the nearest integer counter value: NaN and values below 1/2
// give 0, values of 2^64 and more (also +inf) give 2^64 - 1, so that no out-of-range double is
// ever converted to an integer.
uint64_t to_count(double x) {
  double c = std::floor(x + 0.5);
  if (!(c >= 1)) return 0;
  if (c >= TWO64) return SATURATED;
  return static_cast<uint64_t>(c);
}

// Fills row[0..m/2] with binom(m, j), exactly in 64 bits, or 2^64 - 1 where a coefficient
// does not fit; the rest of the row follows by symmetry. Each step multiplies in 128 bits and
// divides exactly, so only a coefficient that itself exceeds 64 bits saturates (and with it
// every later one up to the middle, which is larger still).
void binom_row(uint64_t *row, uint64_t m) {
  row[0] = 1;
  for (uint64_t j = 1; j <= m / 2; ++j) {
    if (row[j - 1] == SATURATED) {
      row[j] = SATURATED;
      continue;
    }
    unsigned __int128 p = static_cast<unsigned __int128>(row[j - 1]) * (m + 1 - j) / j;
    row[j] = p > SATURATED ? SATURATED : static_cast<uint64_t>(p);
  }
}

// binom(n, z) in doubles.
double binom_dbl(int n, int z) {
  int k = z < n - z ? z : n - z;
  double b = n;
  for (int i = 2; i <= k; ++i) b *= static_cast<double>(n + 1 - i) / i;
  return b;
}

// One train's position in the k-way merge.
struct Cursor {
  const double *t;  // next event time
  int id;           // train index
};

// Heap order: earlier time first, equal times by train index, so that the merged order (and
// with it every window count) does not depend on how the heap happens to be built.
bool before(const Cursor &a, const Cursor &b) {
  return *a.t < *b.t || (*a.t == *b.t && a.id < b.id);
}

void sift(Cursor *h, int n, int i) {
  Cursor x = h[i];
  for (int c = 2 * i + 1; c < n; c = 2 * i + 1) {
    if (c + 1 < n && before(h[c + 1], h[c])) ++c;
    if (!before(h[c], x)) break;
    h[i] = h[c];
    i = c;
  }
  h[i] = x;
}

struct Sizes {
  int n;         // number of trains
  size_t total;  // number of events
  int maxcnt;    // largest number of events in one train
};

Sizes sizes_of(const TrainSet *tns) {
  Sizes s{tns->cnt, 0, 0};
  for (int i = 0; i < tns->cnt; ++i)
    if (const Train *t = tns->trns[i]) {
      s.total += static_cast<size_t>(t->cnt);
      if (t->cnt > s.maxcnt) s.maxcnt = t->cnt;
    }
  return s;
}

// Stage 1: occ[d] = number of windows [t, t + width] anchored at an event t (taking the events
// from that one onward in merged order) that hold d distinct trains (modes 0, 1) or d events
// (mode 2), for d up to n - 1. Returns 0, or -1 when memory is exhausted or on an abort.
int window_counts(const TrainSet *tns, const Sizes &sz, int mode, double width, uint64_t *occ) {
  const int n = sz.n;
  const size_t N = sz.total;
  assert(width >= 0 && "window width of at least 0");
  const bool bytrain = mode != PSP_SEQUENCES;
  mem_ptr<double> times(static_cast<double *>(mem_malloc((N + 1) * sizeof(double))));
  mem_ptr<int> ids(bytrain ? static_cast<int *>(mem_malloc((N + 1) * sizeof(int))) : nullptr);
  mem_ptr<Cursor> heap(static_cast<Cursor *>(mem_malloc(static_cast<size_t>(n) * sizeof(Cursor))));
  mem_ptr<int> inwin(bytrain ? static_cast<int *>(mem_calloc(static_cast<size_t>(n), sizeof(int)))
                             : nullptr);
  if (!times || !heap || (bytrain && (!ids || !inwin))) return -1;

  Cursor *hp = heap.get();
  int h = 0;
  for (int i = 0; i < n; ++i) {
    const Train *t = tns->trns[i];
    if (t && t->cnt > 0) hp[h++] = Cursor{t->times, i};
  }
  for (int i = h / 2 - 1; i >= 0; --i) sift(hp, h, i);
  double *tm = times.get();
  int *id = ids.get();
  for (size_t k = 0; h > 0; ++k) {
    if (k % POLL_EVENTS == POLL_EVENTS - 1 && sig_aborted()) return -1;
    Cursor &c = hp[0];
    tm[k] = *c.t;
    if (bytrain) id[k] = c.id;
    if (trn_isend(*++c.t)) hp[0] = hp[--h];
    if (h > 0) sift(hp, h, 0);
  }
  tm[N] = INFINITY;

  // Sliding window: [i, end) holds the events within width of event i. The bound on end also
  // stops an infinite width, for which the sentinel itself would count as inside.
  size_t end = 0;
  if (bytrain) {
    int *cnt = inwin.get();
    int d = 0;  // trains with an event in the window
    for (size_t i = 0; i < N; ++i) {
      if (i % POLL_EVENTS == POLL_EVENTS - 1 && sig_aborted()) return -1;
      for (; end < N && tm[end] - tm[i] <= width; ++end)
        if (cnt[id[end]]++ == 0) ++d;
      if (d <= n - 1) ++occ[d];
      if (--cnt[id[i]] == 0) --d;
    }
  } else {
    for (size_t i = 0; i < N; ++i) {
      if (i % POLL_EVENTS == POLL_EVENTS - 1 && sig_aborted()) return -1;
      if (end < i + 1) end = i + 1;
      while (end < N && tm[end] - tm[i] <= width) ++end;
      size_t k = end - i;
      if (k <= static_cast<size_t>(n - 1)) ++occ[k];
    }
  }
  return 0;
}

// Stage 2: turns window counts into occurrences per size: a window of d trains holds
// binom(d - 1, z - 1) potential occurrences of size z that contain its first event. Sums
// saturate at 2^64 - 1 instead of wrapping. row is scratch for n / 2 + 1 coefficients.
// Returns 0, or -1 on an abort.
int occurrences(uint64_t *occ, uint64_t *row, int n) {
  int dmax = n - 1;
  while (dmax > 0 && occ[dmax] == 0) --dmax;
  for (int d = 2; d <= dmax; ++d) {
    if (sig_aborted()) return -1;  // a row costs d steps: thousands of trains take a while
    uint64_t w = occ[d];  // sizes below d only are changed before d is reached
    if (w == 0) continue;
    const int m = d - 1;
    binom_row(row, static_cast<uint64_t>(m));
    occ[1] = psp_satadd(occ[1], w);
    for (int z = 2; z < d; ++z) {
      int j = z - 1 < m - (z - 1) ? z - 1 : m - (z - 1);
      occ[z] = psp_satadd(occ[z], psp_satmul(row[j], w));
    }
  }
  return 0;
}

// Sizes estimated: from the spectrum's minsize (at least 1) to n - 1, and none above maxsize
// (nothing larger could be stored).
int zlo(const PatternSpectrum *psp) { return psp->minsize > 1 ? psp->minsize : 1; }
int zhi(const PatternSpectrum *psp, int n) { return psp->maxsize < n - 1 ? psp->maxsize : n - 1; }

// Simple estimate: every pattern of a size equally likely, supports Poisson distributed.
int simpest(PatternSpectrum *psp, const uint64_t *occ, int n, int maxcnt, uint64_t equiv,
            int ordered) {
  const double eq = static_cast<double>(equiv);
  for (int z = zlo(psp); z <= zhi(psp, n); ++z) {
    if (sig_aborted()) return -1;
    if (occ[z] == 0) continue;
    double lnP = logGamma(n + 1.0) - logGamma(n - z + 1.0);  // ln of the number of patterns
    if (!ordered) lnP -= logGamma(z + 1.0);
    double lp = std::log(static_cast<double>(occ[z])) - lnP;
    double lambda = std::exp(lp);  // expected support of one pattern
    double cum = lnP - lambda;     // e^cum = patterns x Poisson probability of support k
    for (int k = 1; k <= maxcnt; ++k) {
      double a = lp - std::log(static_cast<double>(k));
      cum += a;
      uint64_t c = to_count(eq * std::exp(cum));
      if (c > 0) {
        if (psp_incfrq(psp, z, k, c) != 0) return -1;
      } else if (a <= 0) {
        break;  // past the mode: the terms only fall from here
      }
    }
  }
  return 0;
}

// Sum over all orderings of the first z (<= 4) rates of prod (n p_i) / r_i, where r_i is 1
// minus the rates drawn before: the probability of drawing exactly these trains, times n^z.
double all_orders(double *p, int z, double n, double r) {
  if (z == 0) return 1;
  double s = 0;
  for (int i = 0; i < z; ++i) {
    double pi = p[i];
    p[i] = p[z - 1];  // the others, for the draws after this one
    s += n * pi / r * all_orders(p, z - 1, n, r - pi);
    p[i] = pi;
  }
  return s;
}

// prod (n p_i) / r_i for the first z rates in their current order.
double one_order(const double *p, int z, double n) {
  double prod = 1, r = 1;
  for (int i = 0; i < z; ++i) {
    prod *= n * p[i] / r;
    r -= p[i];
  }
  return prod;
}

// ln of the probability that z draws without replacement, trains drawn in proportion to
// their rates, yield exactly the trains whose rates are rate[0..z). Exact over all orderings up
// to z = 4, above that estimated from 8 random orderings and their reverses.
double log_prob(double *rate, int z, int n) {
  double dn = n;
  double lnn = std::log(dn);
  if (z <= 4) {
    double p[4];
    std::memcpy(p, rate, static_cast<size_t>(z) * sizeof(double));
    return std::log(all_orders(p, z, dn, 1)) - z * lnn;
  }
  double s = 0;
  for (int pass = 0; pass < 8; ++pass) {
    if (pass == 0) dbl_qsort(rate, static_cast<size_t>(z), 1);
    else dbl_shuffle(rate, static_cast<size_t>(z), drand);
    s += one_order(rate, z, dn);
    dbl_reverse(rate, static_cast<size_t>(z));
    s += one_order(rate, z, dn);
  }
  return logGamma(z + 1.0) + (std::log(s / 16) - z * lnn);
}

// Complex estimate: per size, smpls patterns drawn at random, each with its own expected
// support from the trains' rates; their Poisson distributions are averaged, scaled to the
// number of patterns and normalised to the counted occurrences.
int cplxest(PatternSpectrum *psp, const uint64_t *occ, double *rate, double *dist, int n,
            int maxcnt, uint64_t equiv, uint64_t smpls, int ordered) {
  const double eq = static_cast<double>(equiv);
  const double lneq = std::log(eq);
  const int kfirst = psp->minsupp > 0 ? psp->minsupp : 0;
  for (int z = zlo(psp); z <= zhi(psp, n); ++z) {
    if (occ[z] == 0) continue;
    std::memset(dist, 0, (static_cast<size_t>(maxcnt) + 1) * sizeof(double));
    double g = ordered ? logGamma(z + 1.0) : 0;
    double lnX = (logGamma(n + 1.0) - g) - logGamma(n - z + 1.0);
    double tau = (-lneq - lnX) - 9;  // terms below e^tau cannot reach half a count
    double lnocc = std::log(static_cast<double>(occ[z]));
    int kmax = 0;
    for (uint64_t s = 0; s < smpls; ++s) {
      if (s % POLL_SAMPLES == POLL_SAMPLES - 1 && sig_aborted()) return -1;
      dbl_select(rate, static_cast<size_t>(n), static_cast<size_t>(z), drand);
      double ll = log_prob(rate, z, n) + lnocc - g;
      double lambda = std::exp(ll);  // expected support of this pattern
      dist[0] += std::exp(-lambda);
      double cur = -lambda;
      int k = 1;
      for (; k <= maxcnt; ++k) {
        double a = ll - std::log(static_cast<double>(k));
        cur += a;
        if (cur >= tau) dist[k] += std::exp(cur);
        else if (a <= 0) break;
      }
      if (k > kmax) kmax = k;
    }
    double scale = binom_dbl(n, z) / static_cast<double>(smpls);
    double m = 0;
    for (int k = 0; k < kmax; ++k) {
      dist[k] *= scale;
      m += k * dist[k];
    }
    double f = m > 0 ? static_cast<double>(occ[z]) / m : 1;
    for (int k = kfirst; k < kmax; ++k) {
      uint64_t c = to_count(dist[k] * f * eq);
      if (c > 0 && psp_incfrq(psp, z, k, c) != 0) return -1;
    }
  }
  return 0;
}

}  // namespace

int psp_tnsest(const TrainSet *tns, PatternSpectrum *psp, uint64_t equiv, uint64_t smpls,
               int mode, double width, double alpha) {
  assert(equiv >= 1 && "resolution factor of at least 1");
  const Sizes sz = sizes_of(tns);
  const int n = sz.n;
  if (n < 2) return 0;  // no size below n
  const int ordered = mode != PSP_SETS;
  // occ[0..n) and the binomial row behind it, n / 2 + 1 entries.
  mem_ptr<uint64_t> occ(static_cast<uint64_t *>(
      mem_calloc(static_cast<size_t>(n) + static_cast<size_t>(n) / 2 + 1, sizeof(uint64_t))));
  if (!occ || window_counts(tns, sz, mode, width, occ.get()) != 0) return -1;
  if (occurrences(occ.get(), occ.get() + n, n) != 0) return -1;
  if (!(alpha > 0)) return simpest(psp, occ.get(), n, sz.maxcnt, equiv, ordered);

  mem_ptr<double> rate(static_cast<double *>(mem_malloc(static_cast<size_t>(n) * sizeof(double))));
  mem_ptr<double> dist(static_cast<double *>(
      mem_malloc((static_cast<size_t>(sz.maxcnt) + 1) * sizeof(double))));
  if (!rate || !dist) return -1;
  const double N = static_cast<double>(sz.total), uniform = 1.0 / n;
  for (int i = 0; i < n; ++i) {
    const Train *t = tns->trns[i];
    double r = t ? t->cnt / N : 0;
    rate.get()[i] = alpha != 1 ? (r - uniform) * alpha + uniform : r;
  }
  return cplxest(psp, occ.get(), rate.get(), dist.get(), n, sz.maxcnt, equiv, smpls, ordered);
}
