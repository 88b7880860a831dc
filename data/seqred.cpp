// Occurrence lists of ordered patterns and the reduction of trains to them. Every function makes
// one forward pass over each train and over the occurrence list and writes only into the memory
// it is given, so a search level needs no allocation of its own beyond its block.
#include "data/seqred.h"

#include <cassert>
#include <cmath>

static constexpr double INF = INFINITY;

// The list (-inf, +inf) of the pattern of no items.
static bool occ_universal(const double *occ) {
  return occ[0] < -1.7976931348623157e308 && trn_isend(occ[1]);
}

int trn_seqisect(double *dst, const double *src, const Train *trn, double width) {
  const double *p = trn->times;
  double *out = dst;
  if (!trn_isend(src[0]) && !trn_isend(*p)) {
    if (occ_universal(src)) {
      for (; !trn_isend(*p); ++p) {  // every event starts an occurrence
        out[0] = out[1] = *p;
        out += 2;
      }
    } else {
      for (; !trn_isend(src[0]); src += 2) {
        while (*p <= src[1]) ++p;  // the appended item must come strictly later
        if (trn_isend(*p)) break;  // no later event for this and every later pair
        if (*p - src[0] <= width) {
          out[0] = src[0];
          out[1] = *p;
          out += 2;
        }
      }
    }
  }
  out[0] = out[1] = INF;
  return static_cast<int>((out - dst) / 2);
}

int trn_seqfiltx(Train *dst, const Train *src, const double *occ, int keep, double width) {
  double *d = dst->times;
  dst->item = src->item;
  if (!trn_isend(occ[0])) {
    for (const double *t = src->times; !trn_isend(*t); ++t) {
      // A pair whose window ends before t ends before every later event too.
      while (*t - occ[0] > width) occ += 2;
      if (trn_isend(occ[0])) break;
      if (*t >= occ[0] || (keep && occ[1] - *t <= width)) *d++ = *t;
    }
  }
  *d = INF;
  dst->cnt = static_cast<int>(d - dst->times);
  return dst->cnt;
}

int tna_seqfilt(Train **dst, Train **src, int n, const double *occ, int smin, char **mem,
                double width) {
  return tna_seqfiltx(dst, src, n, occ, smin, nullptr, width, mem);
}

int tna_seqfiltx(Train **dst, Train **src, int n, const double *occ, int smin, const int *first,
                 double width, char **mem) {
  char *p = *mem;
  int k = 0;
  for (int i = 0; i < n; ++i) {
    if (!src[i]) continue;
    if (first) {
      assert(k == i && "a pattern has no null entry, so positions of dst and src match");
      int f = first[src[i]->item];
      if (f >= 0 && f < i) {  // a repeated item: its train is reduced already
        dst[k++] = dst[f];
        continue;
      }
    }
    Train *t = reinterpret_cast<Train *>(p);
    if (trn_seqfiltx(t, src[i], occ, 0, width) < smin) return -1;
    dst[k++] = t;
    p += trn_packsize(t->cnt);
  }
  *mem = p;
  return k;
}

int tna_seqred(Train **dst, Train **src, int n, const double *occ, int smin, int keep,
               double width, char **mem) {
  char *p = *mem;
  int k = 0;
  for (int i = 0; i < n; ++i) {
    if (!src[i]) continue;
    Train *t = reinterpret_cast<Train *>(p);
    if (trn_seqfiltx(t, src[i], occ, keep, width) < smin) continue;  // space reused
    dst[k++] = t;
    p += trn_packsize(t->cnt);
  }
  *mem = p;
  return k;
}

int tna_seqredx(Train **dst, Train **src, int n, const double *occ, int smin, const int *first,
                double width, Train **seq, char **mem) {
  char *p = *mem;
  int k = 0;
  for (int i = 0; i < n; ++i) {
    if (!src[i]) continue;
    if (first) {
      int f = first[src[i]->item];
      if (f >= 0) {  // in the pattern: its reduction passed the smin test there
        dst[k++] = seq[f];
        continue;
      }
    }
    Train *t = reinterpret_cast<Train *>(p);
    if (trn_seqfiltx(t, src[i], occ, 0, width) < smin) continue;
    dst[k++] = t;
    p += trn_packsize(t->cnt);
  }
  *mem = p;
  return k;
}
