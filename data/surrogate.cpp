// Surrogate train sets: eight ways of randomising a copy of the data, all drawing from one
// generator in a fixed order, so that a seeded generator reproduces a surrogate exactly.
#include <cassert>
#include <cmath>
#include <cstring>

#include "data/train.h"
#include "util/arrays.h"
#include "util/mem.h"
#include "util/random.h"

namespace {

constexpr double INF = INFINITY;

// The time window shared by the methods, with its wrap-around of jittered times.
struct Window {
  double beg, end, len;
  Window(double b, double e) : beg(b), end(e), len(e - b > 0 ? e - b : 1.0) {}
  double wrap(double t, double d) const {
    double x = std::fmod((t - beg) + d, len);
    return x >= 0 ? beg + x : end + x;
  }
};

double jitter(RandomGen *rng) { return rng_tab[rng->dens](rng); }

// The destination with the source's times in it (a new clone when dst is null).
TrainSet *start(TrainSet *src, TrainSet *dst) {
  if (!dst) return tns_clone(src);
  if (dst != src) tns_copy(dst, src);
  return dst;
}

// The times of dst changed: drop everything cached about them.
void changed(TrainSet *dst) {
  dst->tmin = INF;
  dst->tmax = -INF;
  dst->seqwd = 0;
  mem_free(dst->pts);
  dst->pts = nullptr;
}

// Releases dst when this call created it, and signals failure.
TrainSet *fail(TrainSet *dst, TrainSet *given) {
  if (dst != given) tns_delete(dst, 0);
  return nullptr;
}

// Uniform shuffle of a[0..n) with n - 1 draws.
void shuffle(double *a, size_t n, RandomGen *rng) {
  for (size_t q = 0; q + 1 < n; ++q) {
    size_t r = n - q;
    size_t j = static_cast<size_t>(static_cast<double>(r) * rng_dbl(rng));
    if (j > r - 1) j = r - 1;
    double t = a[q];
    a[q] = a[q + j];
    a[q + j] = t;
  }
}

}  // namespace

SURRFN *const sur_tab[SUR_ALL] = {tns_ident,   tns_random,  tns_dither,  tns_shift,
                                  tns_kernest, tns_permute, tns_permblk, tns_deadtime};

TrainSet *tns_ident(TrainSet *src, RandomGen *, TrainSet *dst, double, double, double) {
  return dst ? dst : tns_clone(src);
}

TrainSet *tns_random(TrainSet *src, RandomGen *rng, TrainSet *dst, double beg, double end,
                     double) {
  TrainSet *out = start(src, dst);
  if (!out) return nullptr;
  Window win(beg, end);
  for (int i = 0; i < out->cnt; ++i)
    if (Train *t = out->trns[i])
      for (double *p = t->times; !trn_isend(*p); ++p) *p = win.beg + rng_dbl(rng) * win.len;
  changed(out);
  return out;
}

TrainSet *tns_dither(TrainSet *src, RandomGen *rng, TrainSet *dst, double beg, double end,
                     double) {
  TrainSet *out = start(src, dst);
  if (!out) return nullptr;
  Window win(beg, end);
  for (int i = 0; i < out->cnt; ++i)
    if (Train *t = out->trns[i])
      for (double *p = t->times; !trn_isend(*p); ++p) *p = win.wrap(*p, jitter(rng));
  changed(out);
  return out;
}

TrainSet *tns_shift(TrainSet *src, RandomGen *rng, TrainSet *dst, double beg, double end,
                    double) {
  TrainSet *out = start(src, dst);
  if (!out) return nullptr;
  Window win(beg, end);
  for (int i = 0; i < out->cnt; ++i) {
    Train *t = out->trns[i];
    if (!t) continue;
    double d = jitter(rng);  // also for an empty train, so the draws follow the slots
    for (double *p = t->times; !trn_isend(*p); ++p) *p = win.wrap(*p, d);
  }
  changed(out);
  return out;
}

TrainSet *tns_kernest(TrainSet *src, RandomGen *rng, TrainSet *dst, double beg, double end,
                      double) {
  TrainSet *out = dst ? dst : tns_clone(src);
  if (!out) return nullptr;
  const double *pts = tns_points(src);
  if (!pts) return fail(out, dst);
  size_t n = 0;
  while (!trn_isend(pts[n])) ++n;  // the list ends at the sentinel, not at a count
  Window win(beg, end);
  int64_t total = 0;
  for (int i = 0; i < src->cnt; ++i) {
    const Train *s = src->trns[i];
    Train *t = out->trns[i];
    if (!s || !t) continue;
    int c = s->cnt;
    assert(c <= t->size && "destination of a different shape");
    for (int k = 0; k < c; ++k) {
      size_t j = static_cast<size_t>(static_cast<double>(n) * rng_dbl(rng));
      if (j > n - 1) j = n - 1;
      t->times[k] = win.wrap(pts[j], jitter(rng));
    }
    t->cnt = c;
    t->times[c] = INF;
    total += c;
  }
  out->total = total;
  changed(out);
  return out;
}

TrainSet *tns_permute(TrainSet *src, RandomGen *rng, TrainSet *dst, double beg, double end,
                      double) {
  TrainSet *out = start(src, dst);
  if (!out) return nullptr;
  double *pool = const_cast<double *>(tns_points(out));
  if (!pool) return fail(out, dst);
  size_t n = 0;
  while (!trn_isend(pool[n])) ++n;
  shuffle(pool, n, rng);
  Window win(beg, end);
  const double *p = pool;
  for (int i = 0; i < out->cnt; ++i) {
    Train *t = out->trns[i];
    const Train *s = src->trns[i];
    if (!t || !s) continue;
    int c = s->cnt;
    for (int k = 0; k < c; ++k) t->times[k] = win.wrap(*p++, jitter(rng));
    t->cnt = c;
    t->times[c] = INF;
  }
  changed(out);  // the shuffled pool no longer describes the trains
  return out;
}

TrainSet *tns_permblk(TrainSet *src, RandomGen *rng, TrainSet *dst, double beg, double end,
                      double delta) {
  assert(delta > 0 && "block length must be positive");
  TrainSet *out = start(src, dst);
  if (!out) return nullptr;
  double *pool = const_cast<double *>(tns_points(out));
  if (!pool) return fail(out, dst);
  if (!out->buf && out->cnt > 0) {
    out->buf = static_cast<double **>(mem_malloc(static_cast<size_t>(out->cnt) * sizeof(double *)));
    if (!out->buf) {
      changed(out);
      return fail(out, dst);
    }
  }
  double **cur = out->buf;
  for (int i = 0; i < out->cnt; ++i) cur[i] = out->trns[i] ? out->trns[i]->times : nullptr;
  size_t n = 0;
  while (!trn_isend(pool[n])) ++n;
  dbl_qsort(pool, n, 1);
  Window win(beg, end);
  double bend = beg;  // end of the current block
  for (size_t k = 0; k < n;) {
    double t = pool[k];
    // Advance the block end past t (at least once: the first block also takes the times
    // before beg). Runs of empty blocks are skipped in one jump, and a block
    // length below the resolution of the times around t still makes progress.
    int empty = 0;
    do {
      double next = bend + delta;
      if (!(next > bend)) {
        bend = std::nextafter(t, INF);
        break;
      }
      bend = next;
      if (bend <= t && ++empty >= 64) {
        double jump = bend + std::floor((t - bend) / delta) * delta;
        if (jump > bend) bend = jump;
        empty = 0;
      }
    } while (bend <= t);
    size_t m = k;
    while (m < n && pool[m] < bend) ++m;
    shuffle(pool + k, m - k, rng);
    const double *p = pool + k;
    for (int i = 0; i < out->cnt; ++i) {
      if (!cur[i]) continue;
      for (; *cur[i] < bend; ++cur[i]) *cur[i] = win.wrap(*p++, jitter(rng));
    }
    assert(p == pool + m && "every train keeps its events of the block");
    k = m;
  }
  changed(out);
  return out;
}

TrainSet *tns_deadtime(TrainSet *src, RandomGen *rng, TrainSet *dst, double beg, double end,
                       double delta) {
  TrainSet *out = start(src, dst);
  if (!out) return nullptr;
  const double J = rng->width > 0 ? rng->width : 0;
  for (int i = 0; i < out->cnt; ++i) {
    Train *trn = out->trns[i];
    if (!trn || trn->cnt == 0) continue;
    double *t = trn->times;
    double d = delta;
    if (!(d > 0)) {  // the train's own dead time: its shortest interval
      d = INF;
      for (int k = 1; k < trn->cnt; ++k)
        if (t[k] - t[k - 1] < d) d = t[k] - t[k - 1];
    }
    // In place, left to right: t[k + 1] is still original when event k moves, and the
    // original t[k - 1] is kept aside before it is overwritten.
    double prev_new = 0, prev_old = 0;
    for (int k = 0; k < trn->cnt; ++k) {
      double x = t[k];
      assert((k == 0 || x >= prev_old) && "trains must be sorted ascending");
      // fmin/fmax: a NaN window bound counts as no bound.
      double lo = k == 0 ? std::fmin(beg, x) : prev_new + std::fmin(d, x - prev_old);
      double hi = k + 1 == trn->cnt ? std::fmax(end, x) : t[k + 1] - std::fmin(d, t[k + 1] - x);
      lo = std::fmax(lo, x - J);
      hi = std::fmin(hi, x + J);
      double y = lo + rng_dbl(rng) * (hi - lo);
      prev_old = x;
      prev_new = t[k] = y < hi ? y : hi;
    }
  }
  changed(out);
  return out;
}
