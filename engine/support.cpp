// Synchronous support counting: combines the earliest events that can still share a window,
// discards events too early for any window with the other trains' current events, and lets
// every occurrence consume one event per train. Two trains take a two-cursor loop, more take
// leapfrogging cursors; the linear-scan and heap paths give the same counts for comparison.
#include "engine/support.h"

#include <cmath>

// Latest current time over all cursors.
static inline double latest(const double **cur, int n) {
  double M = *cur[0];
  for (int i = 1; i < n; ++i)
    if (*cur[i] > M) M = *cur[i];
  return M;
}

// Moves every cursor on by one event (width >= 0) or, for a negative width, past the latest
// time M of the occurrence just counted; returns the new latest current time.
static inline double consume(const double **cur, int n, double M, bool disjoint) {
  double L = -INFINITY;
  for (int i = 0; i < n; ++i) {
    const double *c = cur[i] + 1;
    if (disjoint)
      while (*c <= M) ++c;  // stops at the sentinel at the latest
    cur[i] = c;
    if (*c > L) L = *c;
  }
  return L;
}

// The two-train loop; Disjoint moves both cursors past the occurrence's latest time.
template <bool Disjoint> static int pair_support(const double *a, const double *b, double w) {
  int n = 0;
  do {
    if (std::fabs(*a - *b) <= w) {
      ++n;
      if (Disjoint) {
        double M = (*a > *b) ? *a : *b;
        do ++a; while (*a <= M);
        do ++b; while (*b <= M);
      } else {
        ++a; ++b;
      }
    } else if (*a < *b)
      ++a;
    else
      ++b;
  } while (!trn_isend(*a) && !trn_isend(*b));
  return n;
}

int support2(Train **trains, const double **, double width) {
  const double *a = trains[0]->times, *b = trains[1]->times;
  if (trn_isend(*a) || trn_isend(*b)) return 0;
  double w = std::fabs(width);
  return width >= 0 ? pair_support<false>(a, b, w) : pair_support<true>(a, b, w);
}

int supportn(Train **trains, int n, const double **cur, double width) {
  for (int i = 0; i < n; ++i) cur[i] = trains[i]->times;
  double w = std::fabs(width);
  bool disjoint = width < 0;
  double M = latest(cur, n);
  int s = 0;
  while (!trn_isend(M)) {
    int k = 0;
    double m = *cur[0];
    for (int i = 1; i < n; ++i) {  // written for conditional moves: the minimum moves at random
      double t = *cur[i];
      bool lt = t < m;
      m = lt ? t : m;
      k = lt ? i : k;
    }
    if (M - m > w) {
      double t = *++cur[k];
      if (t > M) M = t;
    } else {
      ++s;
      M = consume(cur, n, M, disjoint);
    }
  }
  return s;
}

int supporth(Train **trains, int n, const double **h, double width) {
  for (int i = 0; i < n; ++i) h[i] = trains[i]->times;
  double w = std::fabs(width);
  bool disjoint = width < 0;
  double M = latest(h, n);
  for (int i = n / 2 - 1; i >= 0; --i) tna_sift(h, n, i);
  int s = 0;
  while (!trn_isend(M)) {
    if (M - *h[0] > w) {
      double t = *++h[0];
      if (t > M) M = t;
      tna_sift(h, n, 0);
    } else {
      ++s;
      M = consume(h, n, M, disjoint);
      for (int i = n / 2 - 1; i >= 0; --i) tna_sift(h, n, i);
    }
  }
  return s;
}

// Leapfrogging with three cursors in registers: the most frequent case deep in the searches,
// where the trains hold a few events each and the loop's bookkeeping would dominate.
template <bool Disjoint> static int leap3(const double *a, const double *b, const double *c,
                                          double w) {
  int s = 0;
  double M = *a > *b ? *a : *b;
  if (*c > M) M = *c;
  while (!trn_isend(M)) {
    for (;;) {  // jump every cursor past the events earlier than M - w; restart when M grows
      while (M - *a > w) ++a;
      if (*a > M) { M = *a; if (trn_isend(M)) return s; continue; }
      while (M - *b > w) ++b;
      if (*b > M) { M = *b; if (trn_isend(M)) return s; continue; }
      while (M - *c > w) ++c;
      if (*c > M) { M = *c; if (trn_isend(M)) return s; continue; }
      break;
    }
    ++s;
    if (Disjoint) {
      do ++a; while (*a <= M);
      do ++b; while (*b <= M);
      do ++c; while (*c <= M);
    } else {
      ++a; ++b; ++c;
    }
    M = *a > *b ? *a : *b;
    if (*c > M) M = *c;
  }
  return s;
}

int supportl(Train **trains, int n, const double **cur, double width) {
  if (n == 3) {
    const double *a = trains[0]->times, *b = trains[1]->times, *c = trains[2]->times;
    double w = std::fabs(width);
    return width >= 0 ? leap3<false>(a, b, c, w) : leap3<true>(a, b, c, w);
  }
  for (int i = 0; i < n; ++i) cur[i] = trains[i]->times;
  double w = std::fabs(width);
  bool disjoint = width < 0;
  double M = latest(cur, n);
  int s = 0;
  while (!trn_isend(M)) {
    // An event earlier than M - w shares no window with the event at M nor with any later one,
    // so the step-by-step loop would discard it before the next occurrence: every cursor jumps
    // past such events at once. Repeat while a jump raised M.
    for (double before = -INFINITY; before != M;) {
      before = M;
      for (int i = 0; i < n; ++i) {
        const double *c = cur[i];
        if (!(M - *c > w)) continue;
        do ++c; while (M - *c > w);  // stops at the sentinel at the latest
        cur[i] = c;
        if (*c > M) M = *c;
      }
    }
    if (trn_isend(M)) break;
    ++s;
    M = consume(cur, n, M, disjoint);
  }
  return s;
}

int support(Train **trains, int n, const double **cursors, double width) {
  if (n == 1) return trains[0]->cnt;
  for (int i = 0; i < n; ++i)
    if (trains[i]->cnt <= 0) return 0;
  if (n == 2) return support2(trains, cursors, width);
  return supportl(trains, n, cursors, width);
}
