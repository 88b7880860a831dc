// Window lists of set patterns and the reduction of trains to them: the filter searches keep,
// per recursion level, the windows where the pattern can still occur and shrink the trains to
// those windows, writing packed trains into the level's block without allocating.
#include <cassert>
#include <cfloat>
#include <cmath>

#include "data/train.h"

static constexpr double INF = INFINITY;

// support decides synchrony by comparing a computed difference of two times with the width,
// while windows are built by adding and subtracting the width, which can round the other way
// for events exactly one width apart (common for times sampled at a fixed rate). Every window
// is therefore widened by a few units in the last place of its magnitude: it keeps every event
// that support may pair, and the exact count on the reduced trains decides.
static constexpr double SLACK = 4 * DBL_EPSILON;

int trn_isect(double *dst, const double *src, const Train *trn, double w) {
  assert(w >= 0 && "the caller passes the width made non-negative");
  const double *t = trn->times;
  double *out = dst;  // behind the last written window
  int n = 0;
  if (!trn_isend(src[0]) && !trn_isend(*t)) {
    for (; !trn_isend(*t); ++t) {
      while (src[1] < *t) src += 2;  // windows ending before the event
      if (trn_isend(src[0])) break;
      if (*t < src[0]) continue;     // the event lies in a gap
      // Plain comparisons: event times are never NaN, and fmax/fmin are library calls here.
      double d = (std::fabs(*t) + w) * SLACK;
      double a = (*t - w) - d, b = (*t + w) + d;
      double lo = a > src[0] ? a : src[0];
      double hi = b < src[1] ? b : src[1];
      if (out > dst && out[-1] >= lo)
        out[-1] = hi;  // touches or overlaps the previous window: merge
      else {
        out[0] = lo;
        out[1] = hi;
        out += 2;
      }
      ++n;
    }
  }
  out[0] = out[1] = INF;
  return n;
}

int trn_filterx(Train *dst, const Train *src, const double *wins) {
  // One merge of the events with the windows. Each step either moves past a window that ends
  // before the event or decides the event; the decisions are data-dependent at random, so the
  // step is written without branches: the event is always stored and the write position moves
  // only when it is kept.
  double *d = dst->times;
  const double *t = src->times;
  double x = *t, lo = wins[0], hi = wins[1];
  while (!trn_isend(x) && !trn_isend(lo)) {
    bool next = hi < x;
    *d = x;
    d += !next & (x >= lo);
    t += !next;
    wins += next ? 2 : 0;
    x = *t;
    lo = wins[0];
    hi = wins[1];
  }
  *d = INF;
  dst->item = src->item;
  dst->cnt = static_cast<int>(d - dst->times);
  return dst->cnt;
}

// Shared loop of tna_filter and tna_reduce: strict fails on a short train, otherwise it is
// dropped and its room reused.
static int reduce(Train **dst, Train **src, int n, const double *wins, int smin, char **mem,
                  bool strict) {
  char *pos = *mem;
  int k = 0;
  for (int i = 0; i < n; ++i) {
    if (!src[i]) continue;
    auto *d = reinterpret_cast<Train *>(pos);
    if (trn_filterx(d, src[i], wins) < smin) {
      if (strict) return -1;
      continue;
    }
    dst[k++] = d;
    pos += trn_packsize(d->cnt);
  }
  *mem = pos;
  return k;
}

int tna_filter(Train **dst, Train **src, int n, const double *wins, int smin, char **mem) {
  return reduce(dst, src, n, wins, smin, mem, true);
}

int tna_reduce(Train **dst, Train **src, int n, const double *wins, int smin, char **mem) {
  return reduce(dst, src, n, wins, smin, mem, false);
}
