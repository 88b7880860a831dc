// Train sets: the trains of one data set by item id over an item base, with cached time range,
// point list and largest window count, sorting, filtering, renumbering by frequency and cloning.
#include <cassert>
#include <climits>
#include <cmath>
#include <cstring>

#include "data/tract.h"
#include "data/train.h"
#include "util/arrays.h"
#include "util/mem.h"

static constexpr double INF = INFINITY;
// Stand-in times for an empty slot: just the sentinel.
static const double NOTIMES[1] = {INFINITY};

// Forgets everything derived from the event times.
static void reset_caches(TrainSet *tns) {
  tns->tmin = INF;
  tns->tmax = -INF;
  mem_free(tns->pts);
  tns->pts = nullptr;
  tns->seqwd = 0;
}

TrainSet *tns_create(ItemBase *base) {
  ItemBase *own = nullptr;
  if (!base) {
    own = base = ib_create(0, 0);
    if (!base) return nullptr;
  }
  auto *tns = static_cast<TrainSet *>(mem_malloc(sizeof(TrainSet)));
  if (!tns) {
    if (own) ib_delete(own);
    return nullptr;
  }
  tns->base = base;
  tns->maxcnt = 0;
  tns->total = 0;
  tns->tmin = INF;
  tns->tmax = -INF;
  tns->seqwd = 0;
  tns->maxseq = 0;
  tns->cnt = tns->size = 0;
  tns->trns = nullptr;
  tns->pts = nullptr;
  tns->buf = nullptr;
  return tns;
}

void tns_delete(TrainSet *tns, int delbase) {
  if (!tns) return;
  mem_free(tns->buf);
  mem_free(tns->pts);
  for (int i = 0; i < tns->cnt; ++i) trn_delete(tns->trns[i]);
  mem_free(tns->trns);
  if (delbase && tns->base) ib_delete(tns->base);
  mem_free(tns);
}

int tns_add(TrainSet *tns, Train *trn) {
  int item = trn->item;
  assert(item >= 0 && "item ids are non-negative");
  if (item < tns->cnt && tns->trns[item]) return -2;
  if (item >= tns->size) {
    long n = (tns->size <= 256) ? tns->size + 256L : tns->size + tns->size / 2L;
    if (n < item + 1L) n = item + 1L;
    if (n > INT_MAX) n = INT_MAX;
    auto *p = static_cast<Train **>(mem_realloc(tns->trns, static_cast<size_t>(n) * sizeof(Train *)));
    if (!p) return -1;
    tns->trns = p;
    tns->size = static_cast<int>(n);
  }
  if (item >= tns->cnt) {
    for (int i = tns->cnt; i < item; ++i) tns->trns[i] = nullptr;
    tns->cnt = item + 1;
    // the scratch cursors are sized to the slot count; rebuilt on demand
    mem_free(tns->buf);
    tns->buf = nullptr;
  }
  tns->trns[item] = trn;
  if (trn->cnt > tns->maxcnt) tns->maxcnt = trn->cnt;
  tns->total += trn->cnt;
  reset_caches(tns);
  return 0;
}

// Sorts a[0..n) ascending. Trains are mostly sorted already, or nearly so (jittered
// surrogates move each time by a few intervals at most, and wrap a few from one end of the
// window to the other), so an insertion pass goes first: a time that belongs just before its
// neighbours is shifted into place, one that belongs far back is placed by a binary search and
// one block move. The pass hands over to the quicksort once it has spent more than about half
// a step per time (shuffled times get there within a few dozen), or meets a NaN, whose order
// only the quicksort defines. Equal times are equal doubles (but for the sign of a zero), so
// either way the result is the same.
static void sort_up(double *a, size_t n) {
  constexpr size_t NEAR = 8;  // shifts tried before a time counts as far out of place
  size_t budget = n / 2 + 4 * NEAR;
  if (n > 0 && std::isnan(a[0])) {
    dbl_qsort(a, n, 1);
    return;
  }
  for (size_t i = 1; i < n; ++i) {
    double x = a[i];
    if (!(x < a[i - 1])) {
      if (x == x) continue;
      dbl_qsort(a, n, 1);
      return;
    }
    size_t cost;
    if (i >= NEAR && x < a[i - NEAR]) {
      size_t lo = 0, hi = i - NEAR;  // first position whose time is above x: in [lo, hi]
      while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (x < a[mid]) hi = mid;
        else lo = mid + 1;
      }
      std::memmove(a + lo + 1, a + lo, (i - lo) * sizeof(double));
      a[lo] = x;
      cost = NEAR;
    } else {
      size_t j = i;
      do a[j] = a[j - 1];
      while (--j > 0 && x < a[j - 1]);
      a[j] = x;
      cost = i - j;
    }
    if (cost > budget) {
      dbl_qsort(a, n, 1);
      return;
    }
    budget -= cost;
  }
}

int tns_sort(TrainSet *tns, int dir) {
  for (int i = 0; i < tns->cnt; ++i)
    if (Train *t = tns->trns[i]) {
      if (dir >= 0) sort_up(t->times, static_cast<size_t>(t->cnt));
      else dbl_qsort(t->times, static_cast<size_t>(t->cnt), dir);
    }
  return tns->cnt;
}

void tns_filter(TrainSet *tns, double lo, double hi) {
  int64_t total = 0;
  for (int i = 0; i < tns->cnt; ++i)
    if (Train *t = tns->trns[i]) total += trn_filter(t, lo, hi);
  tns->total = total;
  reset_caches(tns);
}

double tns_min(TrainSet *tns, int force) {
  if (std::isfinite(tns->tmin) && !force) return tns->tmin;
  double m = INF;
  for (int i = 0; i < tns->cnt; ++i)
    if (const Train *t = tns->trns[i])
      for (const double *p = t->times; !trn_isend(*p); ++p)
        if (*p < m) m = *p;
  return tns->tmin = m;
}

double tns_max(TrainSet *tns, int force) {
  if (std::isfinite(tns->tmax) && !force) return tns->tmax;
  double m = -INF;
  for (int i = 0; i < tns->cnt; ++i)
    if (const Train *t = tns->trns[i])
      for (const double *p = t->times; !trn_isend(*p); ++p)
        if (*p > m) m = *p;
  return tns->tmax = m;
}

int tns_maxseq(TrainSet *tns, double width) {
  if (width > 0 && width == tns->seqwd) return tns->maxseq;
  double w = std::fabs(width);
  // Width 0 answers without the cache: storing the slot count as maxseq with seqwd unchanged
  // would hand it out later as the count of the width still recorded in seqwd.
  if (w == 0) return tns->cnt;
  int n = tns->cnt;
  int best = 0;
  if (n > 0) {
    auto **heap = static_cast<const double **>(mem_malloc(2 * static_cast<size_t>(n) * sizeof(double *)));
    if (!heap) return -1;
    const double **end = heap + n;
    for (int i = 0; i < n; ++i)
      heap[i] = end[i] = tns->trns[i] ? tns->trns[i]->times : NOTIMES;
    for (int i = n / 2 - 1; i >= 0; --i) tna_sift(heap, n, i);
    int k = 0;  // events in [c, c + w] not yet passed by a start cursor
    for (double c; !trn_isend(c = *heap[0]);) {
      for (int i = 0; i < n; ++i)
        for (; !trn_isend(*end[i]) && *end[i] - c <= w; ++end[i]) ++k;
      if (k > best) best = k;
      ++heap[0];
      --k;
      tna_sift(heap, n, 0);
    }
    mem_free(heap);
  }
  tns->maxseq = best;
  tns->seqwd = w;
  return best;
}

const double *tns_points(TrainSet *tns) {
  if (tns->pts) return tns->pts;
  size_t total = 0;  // counted from the trains, so the list always fits them
  for (int i = 0; i < tns->cnt; ++i)
    if (tns->trns[i]) total += static_cast<size_t>(tns->trns[i]->cnt);
  auto *pts = static_cast<double *>(mem_malloc((total + 1) * sizeof(double)));
  if (!pts) return nullptr;
  double *d = pts;
  for (int i = 0; i < tns->cnt; ++i)
    if (const Train *t = tns->trns[i]) {
      memcpy(d, t->times, static_cast<size_t>(t->cnt) * sizeof(double));
      d += t->cnt;
    }
  *d = INF;
  return tns->pts = pts;
}

int tns_recode(TrainSet *tns, int dir) {
  ItemBase *base = tns->base;
  int items = ib_cnt(base);
  assert(tns->cnt <= items && "every slot needs an item in the item base");
  // Everything that can fail comes first, so that a failure leaves the set as it was.
  auto *map = static_cast<int *>(mem_malloc((static_cast<size_t>(items) + 1) * sizeof(int)));
  if (!map) return -1;
  Defer free_map([&] { mem_free(map); });
  // new ids range over all items of the base, which may have more items than the set slots
  int most = tns->size > items ? tns->size : items;
  size_t cap = most > 0 ? static_cast<size_t>(most) : 1;
  auto *slots = static_cast<Train **>(mem_calloc(cap, sizeof(Train *)));
  if (!slots) return -1;
  for (int i = 0; i < tns->cnt; ++i) {
    ItemData *d = ib_data(base, i);
    const Train *t = tns->trns[i];
    d->freq = d->xfreq = t ? t->cnt : (dir > 0 ? INT_MAX : -1);
  }
  ib_recode(base, 0, -1, -1, dir, map);
  int cnt = 0;
  int64_t total = 0;
  for (int i = 0; i < tns->cnt; ++i) {
    Train *t = tns->trns[i];
    if (!t) continue;
    int j = map[i];
    if (j < 0) {  // the item base dropped the item (marked ignored): no slot is left for it
      trn_delete(t);
      continue;
    }
    t->item = j;
    slots[j] = t;
    if (j >= cnt) cnt = j + 1;
    total += t->cnt;
  }
  mem_free(tns->trns);
  tns->trns = slots;
  tns->size = static_cast<int>(cap);
  if (cnt != tns->cnt) {
    mem_free(tns->buf);
    tns->buf = nullptr;
  }
  tns->cnt = cnt;
  tns->total = total;
  mem_free(tns->pts);  // the point list follows the slot order
  tns->pts = nullptr;
  return 0;
}

TrainSet *tns_copy(TrainSet *dst, const TrainSet *src) {
  assert(dst->cnt == src->cnt && "copy needs a set with the same slots");
  for (int i = 0; i < src->cnt; ++i)
    if (src->trns[i]) trn_copy(dst->trns[i], src->trns[i]);
  dst->total = src->total;
  mem_free(dst->pts);
  dst->pts = nullptr;
  dst->seqwd = 0;
  dst->tmin = src->tmin;
  dst->tmax = src->tmax;
  return dst;
}

TrainSet *tns_clone(const TrainSet *tns) {
  TrainSet *c = tns_create(tns->base);
  if (!c) return nullptr;
  if (tns->cnt > 0) {
    c->trns = static_cast<Train **>(mem_calloc(static_cast<size_t>(tns->cnt), sizeof(Train *)));
    if (!c->trns) {
      tns_delete(c, 0);
      return nullptr;
    }
    c->size = c->cnt = tns->cnt;
    for (int i = 0; i < tns->cnt; ++i) {
      const Train *t = tns->trns[i];
      if (!t) continue;
      if (!(c->trns[i] = trn_create(t->item, nullptr, t->cnt))) {
        tns_delete(c, 0);
        return nullptr;
      }
    }
  }
  tns_copy(c, tns);
  c->maxcnt = tns->maxcnt;
  c->total = tns->total;
  return c;
}
