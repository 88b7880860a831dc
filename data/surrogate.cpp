// Surrogate train sets: eight ways of randomising a copy of the data, all drawing from one
// generator in a fixed order, so that a seeded generator reproduces a surrogate exactly.
#include <cassert>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "data/train.h"
#include "util/arrays.h"
#include "util/mem.h"
#include "util/random.h"

namespace {

constexpr double INF = INFINITY;

// The time window shared by the methods, with its wrap-around of jittered times. Whatever the
// times, the jitter and the bounds, a result is finite and, for a window with end > beg, lies
// in [beg, end]: where the plain arithmetic would overflow (a window or an offset longer than
// the largest double), the same remainder is taken over halved quantities.
struct Window {
  double beg, end;
  bool proper;  // end > beg; otherwise the window length is 1 by definition
  double len;   // end - beg, or 1; may overflow to +infinity
  double half;  // len / 2, finite also where len is not
  Window(double b, double e)
      : beg(std::isfinite(b) ? b : -DBL_MAX), end(std::isfinite(e) ? e : DBL_MAX),
        proper(end > beg), len(proper ? end - beg : 1.0),
        half(proper ? end * 0.5 - beg * 0.5 : 0.5) {}

  double clamp(double y) const {
    if (!proper) return y;
    return y < beg ? beg : y > end ? end : y;
  }
  // beg + u * len for u in [0, 1).
  double at(double u) const {
    if (std::isfinite(len)) return clamp(beg + u * len);
    return clamp((beg + u * half) + u * half);
  }
  // Inline for the common case (once per event time): a jitter below the window length that
  // keeps the time inside.
  [[gnu::always_inline]] double wrap(double t, double d) const {
    // A time that stays inside is taken as it is: the offset from beg would lose t's digits
    // in a window much longer than t (a window from -1e308 to 1e308 holds every time at 0).
    double y = t + d;
    if (std::fabs(d) < len && y >= beg && y < end) return y;
    return wrap_out(t, d);
  }
  [[gnu::noinline]] double wrap_out(double t, double d) const {
    // A jitter of a window length or more is reduced first: added to t as it is, it would
    // swallow t's digits (beyond 2^53 window lengths every time lands on a few points).
    if (std::fabs(d) >= len) d = std::fmod(d, len);
    double y = t + d;
    if (y >= beg && y < end) return y;
    double x = std::fmod((t - beg) + d, len);
    if (std::isfinite(x)) return clamp(x >= 0 ? beg + x : end + x);
    return wrap_far(t, d);
  }
  // wrap for offsets that overflow: ((t - beg + d) / 2) modulo half, in [0, half), doubled.
  double wrap_far(double t, double d) const {
    if (!(half >= DBL_MIN)) {  // a window this narrow sits near 0: t - beg cannot overflow
      double x = std::fmod(std::fmod(t - beg, len) + std::fmod(d, len), len);
      return clamp(x >= 0 ? beg + x : end + x);
    }
    double a = std::fmod(t * 0.5 - beg * 0.5, half);
    if (a < 0) a += half;
    double b = std::fmod(d * 0.5, half);
    if (b < 0) b += half;
    double x = a >= half - b ? a - (half - b) : a + b;
    return clamp((beg + x) + x);
  }
};

// One jitter draw. A draw beyond the doubles (a normal deviate times a width near the largest
// double) is taken as the largest double of its sign, NaN (an infinite width times 0) as none.
[[gnu::always_inline]] inline double jitter(RandomGen *rng) {
  // The uniform density, the common one, is drawn inline: this runs once per event time.
  double d = rng->dens == RNG_RECT ? rng_rect(rng) : rng_tab[rng->dens](rng);
  if (!std::isfinite(d)) d = d != d ? 0 : std::copysign(DBL_MAX, d);
  return d;
}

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
      for (double *p = t->times; !trn_isend(*p); ++p) *p = win.at(rng_dbl(rng));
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
        double steps = std::floor((t - bend) / delta);
        double jump = bend + steps * delta;
        if (!std::isfinite(steps)) {
          // t - bend beyond the doubles, or more blocks than doubles count: in halves, and
          // where even that fails the blocks are finer than the times can resolve.
          steps = std::floor((t * 0.5 - bend * 0.5) / delta * 2);
          double h = steps * 0.5 * delta;
          jump = std::isfinite(steps) ? (bend + h) + h : std::nextafter(t, INF);
        }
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
