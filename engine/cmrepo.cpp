// The repository search for set patterns: a depth-first search whose closed or maximal
// patterns are decided by counting the trains outside a pattern over its marks, by the
// reporter's own filter where identical trains are folded, or, with VDL_SORTED, by a sorted
// filter selecting at the end. Below a pattern's first item it counts on bitsets over that item's
// events and on the trains of the events near them, found in one sweep per first item (without
// that room, on the filter search's windows and reductions). Trains with identical event times
// (channels that fire together) are folded into the pattern as perfect extensions.
#include <algorithm>
#include <bit>
#include <climits>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/firstbnd.h"
#include "engine/setlevel.h"
#include "engine/support.h"
#include "engine/vandrel.h"
#include "filters/cmfilter.h"
#include "report/report.h"
#include "util/arrays.h"
#include "util/mem.h"
#include "util/sigint.h"

// The sorted filter's passes report a selected pattern as an array through the reporter.
static int cmf_iset(void *rep, const int *items, int n, int supp) {
  return isr_iset(static_cast<ItemSetReporter *>(rep), items, n, supp, 0.0, 0.0);
}

int report2cmf(Miner *m, int) {
  const ItemSetReporter *rep = m->reporter;
  int n = rep->count;
  if (n < rep->zmin || n > rep->zlimit) return 0;
  return cmf_add(m->cmf, rep->items, n, rep->supports[n]);
}

namespace {

// State of one repository search. Trains with identical times form a class; a candidate whose
// class already has a member in the pattern is a perfect extension of the pattern and of every
// pattern below it (its cursor in support mirrors that member's), so for closed and maximal
// targets it is folded in instead of searched: the search then grows with the result, not with
// 2^n, on synchronous channels.
//
// Support bounds: below a pattern's first item a, every candidate x gets a bitset over the
// events of a, marking those with an event of x within the width. Each occurrence of a pattern
// uses its own event of a, so the popcount of the AND of its items' bitsets bounds its support;
// a candidate whose bound with the pattern stays below smin is dropped before any reduction.
struct RepoRun {
  Miner *m = nullptr;
  // Twins: class of each item (null: no two trains are identical, nothing is folded), per
  // class the number of its members in the current pattern and the serial of the last level
  // that searched a member of it; serial of the level entered last.
  const int *cls = nullptr;
  int *incls = nullptr;
  int *pushed = nullptr;
  int serial = 0;
  // Bounds (bits null: none): per item its bitset below the current first item (words 64-bit
  // words each); per marked event of the first item and item, the range of the item's train
  // below the first item near it (a row of two ints per slot for each of 64 * words events);
  // the first item's full train.
  uint64_t *bits = nullptr;
  // Per depth from 2 on the marks of the pattern (the AND of its items' bitsets after the
  // first) in ascending order, room for 64 * words each, and their number. Below three items a
  // candidate's marks are the pattern's few that its bitset has; below two the pair's many are
  // ANDed with the candidate's bitset word by word into cmask and listed from there.
  uint64_t *cmask = nullptr;
  int *lists = nullptr;
  int *nlists = nullptr;
  int endmark = 0;  // the mark that ends every list (room for 64 * words + 1 each)
  int *ranges = nullptr;
  size_t rstride = 0;  // ranges per mark: a row of two ints per slot, so that the ranges of
                       // all trains at one mark lie together
  int words = 0;
  const Train *first = nullptr;
  // Every event of the top level's candidates in time order (nevents of them), so that the
  // events near one event of a first item are found at once for all its candidates, and per
  // event of those candidates, item by item, its index there (from where[item] on); per item
  // its top-level position (INT_MAX if none), the index in events of its last event written
  // below the first item, and its train being written there.
  struct Event *events = nullptr;
  int nevents = 0;
  int listk = 0;  // the list holds the events of the top-level positions below listk
  int *index_of = nullptr;
  int *where = nullptr;
  int *buckets = nullptr;  // nevents + 1 counts for sorting the list
  int *pos = nullptr;
  int *last = nullptr;
  Train **out = nullptr;
  // Index of the level below the first item (null: none, the bitsets are ANDed candidate by
  // candidate): per event q of the first item a bitset over the positions of that level's
  // candidates (iwords words) marking those with an event near q; per item its position there.
  // For the level below two items, the positions of its candidates among those (below) and
  // their places in it (place2). rows is scratch for a count over marks.
  uint64_t *index = nullptr;
  int iwords = 0;
  int *pos1 = nullptr;
  uint64_t *below2 = nullptr;
  int *place2 = nullptr;
  uint64_t *rows = nullptr;
  // Mark masks from three items on: the marks of the pattern at depth mdepth (0: none; the
  // base, at most 64, listed at base) fit into one word, and the levels from there down count
  // on masks over them instead of mark lists. Per position of the level at mdepth (at2: per
  // item), the base marks its bitset has (mx), those where it is clean (cx: one or two events
  // near the mark, near none of its other base marks), those of them with two (dx), and the
  // first and last of those events' times (tx, 128 per position). Per depth from mdepth on the
  // pattern's live marks (mm), those clean in every pattern train (mc), those of them with two
  // states (md), and the states (lo, hi; two per mark, 128 per depth; see extend_states). A
  // clean mark is a cluster of its own in every list it is in, so it holds an occurrence exactly
  // when it has a state; a clean mark without one holds none for any pattern below and is
  // dropped from the live marks.
  int mdepth = 0;
  const int *base = nullptr;
  uint64_t *mx = nullptr, *cx = nullptr, *dx = nullptr, *mm = nullptr, *mc = nullptr, *md = nullptr;
  double *tx = nullptr, *lo = nullptr, *hi = nullptr;
  int *at2 = nullptr;  // INT_MAX for an item that was never a candidate there
  Train *const *mcands = nullptr;  // the candidates of the level at mdepth (mn of them)
  int mn = 0;
  // Per mark, for the pattern whose closedness is being decided: the latest first and the
  // earliest last event of its trains near the mark (see pattern_spans).
  double *plo = nullptr, *phi = nullptr;
  // Closed or maximal patterns decided here instead of by the reporter's filter (no twins,
  // bounds with an index): per position of the index below the first item the train
  // top_partners made, first the nkept candidates, then the earlier first items kept as test
  // trains (up to nplace); the largest support of a pattern pushed at the level returned last.
  bool direct = false;
  Train **byplace = nullptr;
  int nkept = 0, nplace = 0;
  int best = 0;
  // Scratch of mark_support, one entry per pattern train: its ranges, the first and behind the
  // last of its events near the current cluster, a cursor.
  const int **rgs = nullptr;
  int *st = nullptr, *en = nullptr, *cur = nullptr;
  // Per depth the block of the level searched below it and its size in bytes (null: every
  // level allocates its own).
  void **blocks = nullptr;
  size_t *caps = nullptr;
};

struct Event {
  double t;   // event time
  int item;   // its item
  int index;  // its position in the item's train below the current first item, once written
};

// Writes the n events of the trains tr[0..k) (each sorted) into dst in time order, using count
// (room for n + 1): spread over n buckets of equal width between the earliest and the latest
// time, straight from the trains, and sorted within each (spike times spread out, so most
// buckets hold an event or two). Equal times keep no order.
void sort_events(Event *dst, Train *const *tr, int k, size_t n, int *count) {
  if (n == 0) return;
  double lo = INFINITY, hi = -INFINITY;
  for (int i = 0; i < k; ++i)
    if (tr[i]->cnt > 0) {
      lo = tr[i]->times[0] < lo ? tr[i]->times[0] : lo;
      hi = tr[i]->times[tr[i]->cnt - 1] > hi ? tr[i]->times[tr[i]->cnt - 1] : hi;
    }
  double scale = static_cast<double>(n) / (hi - lo);  // inf or NaN: one bucket
  if (!(scale < INFINITY)) scale = 0;
  auto bucket = [&](double t) {
    double x = (t - lo) * scale;
    return x < static_cast<double>(n - 1) ? static_cast<size_t>(x) : n - 1;  // x >= 0
  };
  std::memset(count, 0, (n + 1) * sizeof(int));
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < tr[i]->cnt; ++j) ++count[bucket(tr[i]->times[j]) + 1];
  for (size_t b = 1; b <= n; ++b) count[b] += count[b - 1];
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < tr[i]->cnt; ++j) {
      double t = tr[i]->times[j];
      dst[count[bucket(t)]++] = {t, tr[i]->item, 0};
    }
  // count[b] is now the end of bucket b, the start of bucket b + 1.
  auto by_time = [](const Event &x, const Event &y) { return x.t < y.t; };
  for (size_t b = 0, beg = 0; b < n; beg = static_cast<size_t>(count[b++])) {
    size_t end = static_cast<size_t>(count[b]);
    if (end - beg > 16) {
      std::sort(dst + beg, dst + end, by_time);
    } else {
      for (size_t i = beg + 1; i < end; ++i)  // insertion
        for (size_t j = i; j > beg && dst[j].t < dst[j - 1].t; --j) std::swap(dst[j], dst[j - 1]);
    }
  }
}

// Largest room for bitsets and mark lists; beyond it (very long trains, many of them) the search
// runs without bounds.
constexpr size_t BOUND_ROOM = size_t{32} << 20;

// Most events of b and of c near one mark for which triple_support tries every pair.
constexpr int GROUP_EVENTS = 4;

// The candidates' pass below a first item a at top-level position k, for all of them at once:
// for every event of a, the candidates' events within the width (by the difference rule of
// support) are found in the time-ordered event list; each candidate keeps them, its bitset
// marks the events of a they are near, and its ranges say where. The trains are written with
// room for all their events at *mem and then packed; returns the number kept (at least smin
// events), stored in dst in candidate order. When the run decides closedness itself, the
// earlier first items cands[k + 1..n) get the same pass as test trains: those kept follow the
// candidates in byplace and in the index.
int top_partners(RepoRun &run, Train **cands, int k, int n, const Train *a, Train **dst,
                 char **mem) {
  const int W = run.words;
  const double w = std::fabs(run.m->width);
  Event *ev = run.events;
  const int nev = run.nevents;
  const int hi = run.direct ? n : k;  // positions below hi other than k take part
  char *p = *mem;
  for (int i = 0; i < hi; ++i) {
    if (i == k) continue;
    int it = cands[i]->item;
    auto *t = reinterpret_cast<Train *>(p);
    t->item = it;
    t->cnt = 0;
    run.out[it] = t;
    run.last[it] = -1;
    std::memset(run.bits + static_cast<size_t>(it) * W, 0, static_cast<size_t>(W) * 8);
    p += trn_packsize(cands[i]->cnt);
  }
  const int *at = run.index_of + run.where[a->item];  // a's events in the list
  for (int q = 0; q < a->cnt; ++q) {
    double ta = a->times[q];
    int g = at[q];  // back to the first event not too early for ta (few steps)
    // The next events of a lie far apart in the list: fetch their neighbourhood early.
    if (q + 4 < a->cnt) __builtin_prefetch(ev + at[q + 4] - 2);
    while (g > 0 && !(ta - ev[g - 1].t > w)) --g;
    uint64_t bit = uint64_t{1} << (q & 63);
    for (int h = g; h < nev && ev[h].t - ta <= w; ++h) {
      int it = ev[h].item;
      if (run.pos[it] >= hi || run.pos[it] == k) continue;  // neither candidate nor test train
      Train *t = run.out[it];
      int j;
      if (h > run.last[it]) {  // new to the train (windows of later events of a lie later)
        j = t->cnt++;
        t->times[j] = ev[h].t;
        run.last[it] = h;
        ev[h].index = j;
      } else {
        j = ev[h].index;
      }
      uint64_t *b = run.bits + static_cast<size_t>(it) * W + (q >> 6);
      int *rg = run.ranges + run.rstride * q + 2 * static_cast<size_t>(it);
      if (!(*b & bit)) rg[0] = j;
      *b |= bit;
      rg[1] = j + 1;
    }
  }
  char *d = *mem;  // pack the kept trains; each moves down or stays
  int nk = 0, np = 0;
  for (int i = 0; i < hi; ++i) {
    if (i == k) continue;
    Train *t = run.out[cands[i]->item];
    t->times[t->cnt] = INFINITY;
    if (t->cnt < run.m->smin) continue;
    size_t sz = trn_packsize(t->cnt);
    std::memmove(d, t, sz);
    t = reinterpret_cast<Train *>(d);
    if (i < k) dst[nk++] = t;
    if (run.direct) run.byplace[np++] = t;  // candidates first, in order, then test trains
    d += sz;
  }
  *mem = d;
  run.nkept = nk;
  run.nplace = np;
  if (run.index) {  // the index of the level below a over the kept trains' positions
    const int IW = run.iwords;
    std::memset(run.index, 0, static_cast<size_t>(a->cnt) * IW * sizeof(uint64_t));
    for (int p = 0; p < nk; ++p) {
      int it = dst[p]->item;
      run.pos1[it] = p;
      fbd_index_add(run.index, IW, run.bits + static_cast<size_t>(it) * W, W, p);
    }
    for (int p = nk; p < np; ++p)
      fbd_index_add(run.index, IW, run.bits + static_cast<size_t>(run.byplace[p]->item) * W, W,
                    p);
  }
  return nk;
}

// Drops from the event list the events of the top-level positions from k + 1 on, which are no
// candidates below the first items still to come (positions up to k); index_of follows.
// Compacting whenever a quarter of the list's items has gone keeps the sweeps of top_partners
// mostly on candidates, for a few passes over the list in all.
void compact_events(RepoRun &run, Train *const *cands, int k) {
  Event *ev = run.events;
  int n = 0;
  for (int h = 0; h < run.nevents; ++h)
    if (run.pos[ev[h].item] <= k) ev[n++] = ev[h];
  for (int i = 0; i <= k; ++i) run.last[cands[i]->item] = 0;
  for (int h = 0; h < n; ++h) {
    int it = ev[h].item;
    run.index_of[run.where[it] + run.last[it]++] = h;
  }
  run.nevents = n;
  run.listk = k + 1;
}

// Leapfrogging on a, b and c given as slices: a's times at at[qs[0..na)], b's b[0..nb), c's
// c[0..nc). Written out for three trains, which most patterns below the first item are.
template <bool Disjoint>
int leap_slices(const double *at, const int *qs, int na, const double *b, int nb, const double *c,
                int nc, double w) {
  int i = 0, j = 0, l = 0, s = 0;
  while (i < na && j < nb && l < nc) {
    double ta = at[qs[i]];
    double M = ta > b[j] ? ta : b[j];
    if (c[l] > M) M = c[l];
    if (M - ta > w) { ++i; continue; }
    if (M - b[j] > w) { ++j; continue; }
    if (M - c[l] > w) { ++l; continue; }
    ++s;
    if (Disjoint) {
      while (i < na && at[qs[i]] <= M) ++i;
      while (j < nb && b[j] <= M) ++j;
      while (l < nc && c[l] <= M) ++l;
    } else {
      ++i, ++j, ++l;
    }
  }
  return s;
}

// Support of the pattern a, b, cand below the first item a, where b and cand are still the
// trains top_partners made, with its marks qs[0..n) (ascending) and the end mark in qs[n].
// Keeps in qs, in place, the marks of the clusters that hold an occurrence (their number in
// *kept unless kept is null, the end mark behind): no pattern with more trains has an
// occurrence at the others.
//
// An occurrence uses events near its own event of a only. So the marks fall into clusters, a
// new one starting where no event of b or c is near the previous mark as well, whose
// occurrences share no event with those of another cluster, and the support is the sum of
// their supports. Mostly a cluster is a single mark with one or a few events of b and c near
// it; leapfrogging finds an occurrence there whenever some event of b and some of c lie within
// the width together with a's, which is decided by trying every pair without branches on the
// times. Other clusters are leapfrogged on the events of b and c near them.
int triple_support(RepoRun &run, const Train *b, const Train *cand, int *qs, int n, int *kept) {
  const int *rb = run.ranges + 2 * static_cast<size_t>(b->item);
  const int *rc = run.ranges + 2 * static_cast<size_t>(cand->item);
  const size_t rs = run.rstride;
  const double w = std::fabs(run.m->width);
  const double *at = run.first->times, *bt = b->times, *ct = cand->times;
  int s = 0, c = 0;
  for (int t = 0; t < n;) {
    int q = qs[t];
    int b0 = rb[rs * q], b1 = rb[rs * q + 1], c0 = rc[rs * q], c1 = rc[rs * q + 1];
    // The cluster of q: the marks after it that share an event of b or c with it or with
    // each other (the ranges only grow from mark to mark).
    int e = t + 1, bend = b1, cend = c1;
    for (;; ++e) {  // qs[n] is the end mark
      int r = qs[e];
      if ((rb[rs * r] >= bend) & (rc[rs * r] >= cend)) break;
      bend = rb[rs * r + 1] > bend ? rb[rs * r + 1] : bend;
      cend = rc[rs * r + 1] > cend ? rc[rs * r + 1] : cend;
    }
    int o;  // the cluster's occurrences
    if (e - t > 1 || b1 - b0 > GROUP_EVENTS || c1 - c0 > GROUP_EVENTS) {
      o = run.m->width < 0
               ? leap_slices<true>(at, qs + t, e - t, bt + b0, bend - b0, ct + c0, cend - c0, w)
               : leap_slices<false>(at, qs + t, e - t, bt + b0, bend - b0, ct + c0, cend - c0, w);
    } else if (((b1 - b0 - 1) | (c1 - c0 - 1)) == 0) {  // one event of each
      double ta = at[q], tb = bt[b0], tc = ct[c0];
      double hi = ta > tb ? ta : tb, lo = ta < tb ? ta : tb;
      hi = tc > hi ? tc : hi;
      lo = tc < lo ? tc : lo;
      o = !(hi - lo > w);
    } else {
      double ta = at[q];
      bool any = false;
      for (int j = b0; j < b1; ++j) {
        double hi0 = ta > bt[j] ? ta : bt[j], lo0 = ta < bt[j] ? ta : bt[j];
        for (int l = c0; l < c1; ++l) {
          double hi = ct[l] > hi0 ? ct[l] : hi0, lo = ct[l] < lo0 ? ct[l] : lo0;
          any |= !(hi - lo > w);
        }
      }
      o = any;
    }
    s += o;
    if (e - t == 1) {  // written behind what the scan has read
      qs[c] = q;
      c += o > 0;
    } else if (o > 0) {
      for (int u = t; u < e; ++u) qs[c++] = qs[u];
    }
    t = e;
  }
  qs[c] = run.endmark;
  if (kept) *kept = c;
  return s;
}

// Leapfrogging on a and the trains tr[0..k) given as slices: a's times at at[qs[0..na)], tr[i]'s
// events from st[i] to before en[i]; cur has room for k cursors.
template <bool Disjoint>
int leap_slicesn(const double *at, const int *qs, int na, Train *const *tr, const int *st,
                 const int *en, int k, double w, int *cur) {
  for (int i = 0; i < k; ++i) cur[i] = st[i];
  int ia = 0, s = 0;
  for (;;) {
    if (ia >= na) return s;
    double ta = at[qs[ia]], M = ta;
    for (int i = 0; i < k; ++i) {
      if (cur[i] >= en[i]) return s;
      double t = tr[i]->times[cur[i]];
      if (t > M) M = t;
    }
    if (M - ta > w) {
      ++ia;
      continue;
    }
    int late = -1;  // a cursor on an event too early for M
    for (int i = 0; i < k && late < 0; ++i)
      if (M - tr[i]->times[cur[i]] > w) late = i;
    if (late >= 0) {
      ++cur[late];
      continue;
    }
    ++s;
    if (Disjoint) {
      while (ia < na && at[qs[ia]] <= M) ++ia;
      for (int i = 0; i < k; ++i)
        while (cur[i] < en[i] && tr[i]->times[cur[i]] <= M) ++cur[i];
    } else {
      ++ia;
      for (int i = 0; i < k; ++i) ++cur[i];
    }
  }
}

// Support of the pattern a, tr[0..k) below the first item a (k >= 1), where every tr[i] is still
// the train top_partners made, with its marks qs[0..n) (ascending) and the end mark in qs[n]. The
// clusters of triple_support, for any number of trains: a single mark with one event of each
// train near it is decided by the span of those events, other clusters are leapfrogged.
// K is k when fixed at compile time (the loops over the trains then unroll), 0 for any k. With
// kept, keeps the marks of the clusters with an occurrence as triple_support does (for a single
// train every cluster has one).
template <int K>
int cluster_support(RepoRun &run, Train *const *tr, int kk, int *qs, int n, int *kept = nullptr) {
  const int k = K > 0 ? K : kk;
  const double w = std::fabs(run.m->width);
  const bool disjoint = run.m->width < 0;
  const double *at = run.first->times;
  const int *rgk[K > 0 ? K : 1];
  int stk[K > 0 ? K : 1], enk[K > 0 ? K : 1];
  const int **rg = K > 0 ? rgk : run.rgs;
  const size_t rs = run.rstride;
  int *st = K > 0 ? stk : run.st, *en = K > 0 ? enk : run.en;
  for (int i = 0; i < k; ++i) rg[i] = run.ranges + 2 * static_cast<size_t>(tr[i]->item);
  int s = 0, c = 0;
  for (int t = 0; t < n;) {
    int q = qs[t];
    bool single = true;
    for (int i = 0; i < k; ++i) {
      st[i] = rg[i][rs * q];
      en[i] = rg[i][rs * q + 1];
      single &= en[i] == st[i] + 1;
    }
    int e = t + 1;  // the rest of q's cluster, as in triple_support
    for (;; ++e) {
      int r = qs[e];
      bool joined = false;
      for (int i = 0; i < k; ++i) joined |= rg[i][rs * r] < en[i];
      if (!joined) break;
      for (int i = 0; i < k; ++i)
        if (rg[i][rs * r + 1] > en[i]) en[i] = rg[i][rs * r + 1];
    }
    int o;  // the cluster's occurrences
    if (e - t == 1 && K == 1) {
      o = 1;  // the events of a single train near a mark each form an occurrence with it
    } else if (e - t == 1 && single) {
      double hi = at[q], lo = hi;
      for (int i = 0; i < k; ++i) {
        double x = tr[i]->times[st[i]];
        hi = x > hi ? x : hi;
        lo = x < lo ? x : lo;
      }
      o = !(hi - lo > w);
    } else if (disjoint) {
      o = leap_slicesn<true>(at, qs + t, e - t, tr, st, en, k, w, run.cur);
    } else {
      o = leap_slicesn<false>(at, qs + t, e - t, tr, st, en, k, w, run.cur);
    }
    s += o;
    if (K != 1 && kept) {  // written behind what the scan has read
      if (e - t == 1) {
        qs[c] = q;
        c += o > 0;
      } else if (o > 0) {
        for (int u = t; u < e; ++u) qs[c++] = qs[u];
      }
    }
    t = e;
  }
  if (K != 1 && kept) {
    qs[c] = run.endmark;
    *kept = c;
  } else if (kept) {
    *kept = n;
  }
  return s;
}

// The support of the pattern a, tr[0..k) over its marks qs[0..n) (k >= 2); keeps in qs the
// marks of the clusters with an occurrence (their number in *kept unless kept is null), as
// triple_support does.
int mark_support(RepoRun &run, Train *const *tr, int k, int *qs, int n, int *kept) {
  if (k == 2) return triple_support(run, tr[0], tr[1], qs, n, kept);
  if (k == 3) return cluster_support<3>(run, tr, k, qs, n, kept);
  return cluster_support<0>(run, tr, k, qs, n, kept);
}

// Writes to out the marks of list[0..n) set in bits; returns their number. The pattern's few
// marks are tested one by one without a branch on them.
inline int keep_marks(int *out, const int *list, int n, const uint64_t *bits) {
  int c = 0;
  for (int i = 0; i < n; ++i) {
    int q = list[i];
    out[c] = q;
    c += static_cast<int>((bits[q >> 6] >> (q & 63)) & 1);
  }
  return c;
}

// The number of the marks of list[0..n) set in bits.
inline int count_marks(const int *list, int n, const uint64_t *bits) {
  int c = 0;
  for (int i = 0; i < n; ++i) c += static_cast<int>((bits[list[i] >> 6] >> (list[i] & 63)) & 1);
  return c;
}

// The marks of m (bits over the marks base[0..]) where the train x below the first item is
// clean: one or two events near the mark, none of them near another of x's marks of m; in *two
// those of them with two events. Writes the first and the last event's time near each marked
// mark to t[2i], t[2i + 1].
inline uint64_t clean_marks(const RepoRun &run, const Train *x, uint64_t m, const int *base,
                            double *t, uint64_t *two) {
  const int *rg = run.ranges + 2 * static_cast<size_t>(x->item);
  const size_t rs = run.rstride;
  uint64_t c = 0, d = 0;
  int pen = -1, pi = 0;  // the previous mark's end of range and its bit
  for (uint64_t r = m; r; r &= r - 1) {
    int i = std::countr_zero(r);
    int q = base[i];
    int st = rg[rs * q], en = rg[rs * q + 1];
    t[2 * i] = x->times[st];
    t[2 * i + 1] = x->times[en - 1];
    uint64_t bit = uint64_t{1} << i;
    if (en - st <= 2) c |= bit;
    if (en - st == 2) d |= bit;
    if (st < pen) c &= ~(bit | uint64_t{1} << pi);  // an event near both marks
    pen = en;
    pi = i;
  }
  *two = d & c;
  return c;
}

// The occurrences of a pattern at a clean mark, as states: the earliest and latest time of the
// events of one way to choose them (one per train, all within the width of each other), none
// containing another, since a state inside another extends wherever that one does. Extends the
// states lo[0..n), hi[0..n) by one of the events t[0..m) of a train and writes the states of the
// result to nlo, nhi (room for 4); returns their number (0: no occurrence at the mark).
inline int extend_states(const double *lo, const double *hi, int n, const double *t, int m,
                         double w, double *nlo, double *nhi) {
  int r = 0;
  for (int a = 0; a < n; ++a)
    for (int j = 0; j < m; ++j) {
      double l = lo[a] < t[j] ? lo[a] : t[j], h = hi[a] > t[j] ? hi[a] : t[j];
      if (h - l > w) continue;
      bool inside = false;  // a state kept already lies inside this one
      for (int e = 0; e < r; ++e) inside |= nlo[e] >= l && nhi[e] <= h;
      if (inside) continue;
      int z = 0;  // drop the states that contain this one
      for (int e = 0; e < r; ++e)
        if (!(l >= nlo[e] && h <= nhi[e])) nlo[z] = nlo[e], nhi[z++] = nhi[e];
      nlo[z] = l;
      nhi[z] = h;
      r = z + 1;
    }
  return r;
}

// Most index words per row (64 trains each) for which the search decides closedness itself: the
// test reads rows of the index for every pattern, while the reporter's trees cost little on
// many sparse trains (3000 trains at 5 Hz: 25 % slower with the test, 1000 at 10 Hz: 2.5x
// faster).
constexpr int DIRECT_WORDS = 16;

// Fewest marks of a pattern, and fewest candidates below it, for which the levels from there
// down count on masks: with fewer marks the mark lists are as short as a mask's bookkeeping,
// with fewer candidates few patterns below pay for making the masks.
constexpr int MASK_MARKS = 8;
constexpr int MASK_CANDS = 6;

// Makes the mark masks of the level lv at depth (its candidates cands[0..n)) and its pattern's
// state there, when the pattern's marks (lists[depth]) fit into a word and neither they nor the
// candidates are too few; sets run.mdepth to depth if so, else to 0.
void prepare_masks(RepoRun &run, const FilterLevel *lv, int depth, int n) {
  const int W = run.words;
  const int *base = run.lists + static_cast<size_t>(depth) * (64 * static_cast<size_t>(W) + 1);
  const int nb = run.nlists[depth];
  run.mdepth = nb >= MASK_MARKS && nb <= 64 && n >= MASK_CANDS ? depth : 0;
  if (!run.mdepth) return;
  run.base = base;
  run.mcands = lv->cands;
  run.mn = n;
  Train *const *cands = lv->cands;
  for (int p = 0; p < n; ++p) {
    const Train *x = cands[p];
    const uint64_t *xb = run.bits + static_cast<size_t>(x->item) * W;
    uint64_t m = 0;
    for (int i = 0; i < nb; ++i) {
      int q = base[i];
      m |= ((xb[q >> 6] >> (q & 63)) & 1) << i;
    }
    run.mx[p] = m;
    run.cx[p] = clean_marks(run, x, m, base, run.tx + 128 * static_cast<size_t>(p), run.dx + p);
    run.at2[x->item] = p;
  }
  // The pattern's states at each mark, built train by train from a's event there.
  const uint64_t all = nb == 64 ? ~uint64_t{0} : (uint64_t{1} << nb) - 1;
  const double w = std::fabs(run.m->width);
  double *lo = run.lo + 128 * static_cast<size_t>(depth);
  double *hi = run.hi + 128 * static_cast<size_t>(depth);
  int ns[64];
  for (int i = 0; i < nb; ++i) {
    lo[2 * i] = hi[2 * i] = run.first->times[base[i]];
    ns[i] = 1;
  }
  uint64_t clean = all;
  for (int j = 1; j < depth; ++j) {
    double t[128];
    uint64_t two;
    clean &= clean_marks(run, lv->set[j], all, base, t, &two);
    for (uint64_t b = clean; b; b &= b - 1) {
      int i = std::countr_zero(b);
      double nlo[4], nhi[4];
      ns[i] = extend_states(lo + 2 * i, hi + 2 * i, ns[i], t + 2 * i, 1 + ((two >> i) & 1), w,
                            nlo, nhi);
      if (ns[i] > 2) clean &= ~(uint64_t{1} << i);  // too many to keep: counted over marks
      for (int e = 0; e < ns[i] && e < 2; ++e) lo[2 * i + e] = nlo[e], hi[2 * i + e] = nhi[e];
    }
  }
  uint64_t dead = 0, two = 0;
  for (uint64_t b = clean; b; b &= b - 1) {
    int i = std::countr_zero(b);
    dead |= static_cast<uint64_t>(ns[i] == 0) << i;
    two |= static_cast<uint64_t>(ns[i] == 2) << i;
  }
  run.mm[depth] = all & ~dead;  // clean marks without an occurrence are dropped
  run.mc[depth] = clean & ~dead;
  run.md[depth] = two;
}

// Counts on the masks below the pattern at depth for its candidate cand: the clean marks are
// decided by their states, and the state of the pattern with cand added is stored at depth + 1.
// Returns their occurrences and writes the other marks to cl (*c of them) for a count over
// marks; -1 when the bound with cand stays below smin. Kept out of line, so that the mark-list
// paths of sparser data keep their registers.
[[gnu::noinline]] int mask_count(RepoRun &run, int depth, const Train *cand, int *cl, int *c) {
  const int smin = run.m->smin;
  const double width = std::fabs(run.m->width);
  const int p = run.at2[cand->item];
  const uint64_t mk = run.mm[depth] & run.mx[p];
  if (std::popcount(mk) < smin) return -1;
  const uint64_t clean = mk & run.mc[depth] & run.cx[p];
  const uint64_t two = run.md[depth] | run.dx[p];
  const size_t d0 = 128 * static_cast<size_t>(depth), d1 = d0 + 128;
  const double *tx = run.tx + 128 * static_cast<size_t>(p);
  double *lo = run.lo, *hi = run.hi;
  uint64_t ok = 0;
  for (uint64_t b = clean & ~two; b; b &= b - 1) {  // one state and one event: its span
    int i = std::countr_zero(b);
    double l = lo[d0 + 2 * i] < tx[2 * i] ? lo[d0 + 2 * i] : tx[2 * i];
    double h = hi[d0 + 2 * i] > tx[2 * i] ? hi[d0 + 2 * i] : tx[2 * i];
    lo[d1 + 2 * i] = l;
    hi[d1 + 2 * i] = h;
    ok |= static_cast<uint64_t>(!(h - l > width)) << i;
  }
  uint64_t many = 0, ntwo = 0;  // marks with more states than are kept, or with two
  for (uint64_t b = clean & two; b; b &= b - 1) {
    int i = std::countr_zero(b);
    double nlo[4], nhi[4];
    int r = extend_states(lo + d0 + 2 * i, hi + d0 + 2 * i, 1 + ((run.md[depth] >> i) & 1),
                          tx + 2 * i, 1 + ((run.dx[p] >> i) & 1), width, nlo, nhi);
    uint64_t bit = uint64_t{1} << i;
    if (r > 0) ok |= bit;
    if (r > 2) many |= bit;
    if (r == 2) ntwo |= bit;
    for (int e = 0; e < r && e < 2; ++e) lo[d1 + 2 * i + e] = nlo[e], hi[d1 + 2 * i + e] = nhi[e];
  }
  const uint64_t rest = mk & ~clean;
  const int s = std::popcount(ok);
  if (s + std::popcount(rest) < smin) return -1;
  run.mm[depth + 1] = ok | rest;
  run.mc[depth + 1] = ok & ~many;
  run.md[depth + 1] = ntwo;
  int n = 0;
  for (uint64_t b = rest; b; b &= b - 1) cl[n++] = run.base[std::countr_zero(b)];
  *c = n;
  return s;
}

// Orders train pointers by count, then by times, so that identical trains lie side by side.
int cmp_times(const void *a, const void *b, void *) {
  auto *x = static_cast<const Train *>(a);
  auto *y = static_cast<const Train *>(b);
  if (x->cnt != y->cnt) return x->cnt < y->cnt ? -1 : 1;
  for (int i = 0; i < x->cnt; ++i)
    if (int c = dbl_cmp(x->times[i], y->times[i])) return c;  // a strict weak order, NaN too
  return 0;
}

// Assigns cls[item] for the n candidates (sorted in scratch, which has room for n pointers) and
// zeroes incls and pushed; returns whether any two candidates share a class.
bool classify(Train **cands, int n, Train **scratch, int *cls, int *incls, int *pushed,
              int slots) {
  std::memcpy(scratch, cands, static_cast<size_t>(n) * sizeof(Train *));
  ptr_qsort(reinterpret_cast<void **>(scratch), static_cast<size_t>(n), 1, cmp_times, nullptr);
  for (int i = 0; i < slots; ++i) cls[i] = i, incls[i] = pushed[i] = 0;
  bool twins = false;
  for (int i = 1; i < n; ++i)
    if (cmp_times(scratch[i - 1], scratch[i], nullptr) == 0) {
      cls[scratch[i]->item] = cls[scratch[i - 1]->item];
      twins = true;
    }
  return twins;
}

int repo_rec(RepoRun &run, FilterLevel *lv, int depth, int n, int npex, int *pexout);

// The block for the child of a level at depth with room r: the run's own block for that depth
// when it keeps them (only one level per depth is searched at a time; grown as needed and
// released at the end of the run), else a new one the caller releases. Null when memory is
// exhausted.
FilterLevel *child_block(RepoRun &run, int depth, const LevelRoom &r) {
  if (!run.blocks) return lvl_alloc(r);
  size_t need = lvl_bytes(r);
  if (run.caps[depth] < need) {
    mem_free(run.blocks[depth]);
    size_t cap = need + need / 4;
    run.blocks[depth] = mem_malloc(cap);
    run.caps[depth] = run.blocks[depth] ? cap : 0;
    if (!run.blocks[depth]) return nullptr;
  }
  return lvl_place(run.blocks[depth], r);
}

}  // namespace

int vdl_cmrepo(Miner *m) {
  TrainSet *tns = m->trains;
  assert(tns && m->reporter && "data and reporter are attached before mining");
  if (m->smin > tns->maxcnt || tns->cnt <= 0) return 0;
  int code = m->target & VDL_TARGMASK;
  m->cmf = nullptr;
  m->repfn = nullptr;
  if ((m->mode & VDL_SORTED) && (code == VDL_CLOSED || code == VDL_MAXIMAL)) {
    m->cmf = cmf_create(CMF_DEFBLOCK);
    if (!m->cmf) return -1;
    m->repfn = report2cmf;
  }
  Defer drop([&] {
    cmf_delete(m->cmf);
    m->cmf = nullptr;
    m->repfn = nullptr;
    m->work = nullptr;
  });
  size_t slots = static_cast<size_t>(tns->cnt);
  // The top level with its pattern and candidate arrays, then work, the perfect extensions,
  // sort scratch, the class arrays (three ints per slot in the room of two pointers) and the
  // levels' blocks with their sizes.
  void **arr = nullptr;
  FilterLevel *top = lvl_alloc({1, slots, slots, 0, 7 * slots + 2, 0}, &arr);
  if (!top) return -1;
  lvl_top(top, tns);
  m->work = static_cast<const double **>(static_cast<void *>(arr));
  m->pex = reinterpret_cast<Train **>(arr + slots);
  int k = lvl_cands(m, top);
  RepoRun run;
  run.m = m;
  run.blocks = arr + 5 * slots;
  run.caps = reinterpret_cast<size_t *>(arr + 6 * slots + 1);
  for (size_t d = 0; d <= slots; ++d) run.blocks[d] = nullptr, run.caps[d] = 0;
  // Folding is exact for closed and maximal patterns; every pattern of the all target must be
  // searched anyway. The sorted filter stores the pushed items only, so it gets no folding. With
  // a negative width a single train's support counts equal times apart, a pair's does not, so a
  // twin is no perfect extension of a single train then.
  if (k > 1 && (code == VDL_CLOSED || code == VDL_MAXIMAL) && !m->repfn && m->width >= 0) {
    auto *cls = reinterpret_cast<int *>(arr + 3 * slots);
    int *incls = cls + slots;
    int *pushed = incls + slots;
    if (classify(top->cands, k, reinterpret_cast<Train **>(arr + 2 * slots), cls, incls, pushed,
                 tns->cnt)) {
      run.cls = cls;
      run.incls = incls;
      run.pushed = pushed;
    }
  }
  // Bitsets for every item and mark lists for every depth.
  uint64_t *bits = nullptr;
  auto words = static_cast<size_t>((m->maxlen + 63) / 64);
  size_t nbits = (slots + 1) * words;  // bitsets and cmask
  size_t nev = 0;
  for (int i = 0; i < k; ++i) nev += static_cast<size_t>(top->cands[i]->cnt);
  // The index: a row per event of a first item, a word per 64 candidates; the positions below
  // two items and the scratch rows take a row each.
  size_t iwords = (slots + 63) / 64;
  size_t nindex = m->smin >= 1 && m->smin <= FBD_SMIN ? (64 * words + 2) * iwords : 0;
  // The mark masks: two words per depth and per slot, 64 times per slot and twice per depth.
  size_t nmask = 6 * slots + 6 + 128 * slots + 256 * (slots + 2) + 2 * (64 * words + 1);
  size_t room = (nbits + nindex + nmask) * sizeof(uint64_t) + nev * sizeof(Event) +
                3 * slots * sizeof(Train *) +
                (2 * nev + 1 + (64 * words + 1) * 2 * slots + 7 * slots +
                 (slots + 2) * (64 * words + 2) +
                 (nindex ? 2 * slots : 0)) *
                    sizeof(int);
  if (k > 2 && room - nmask * sizeof(uint64_t) <= BOUND_ROOM) {
    bits = static_cast<uint64_t *>(vdl_keep(m, 0, room));
    if (!bits) {
      mem_free(top);
      return -1;
    }
    run.bits = bits;
    run.cmask = bits + slots * words;
    run.mm = bits + nbits + nindex;
    run.mc = run.mm + slots + 2;
    run.md = run.mc + slots + 2;
    run.mx = run.md + slots + 2;
    run.cx = run.mx + slots;
    run.dx = run.cx + slots;
    run.tx = reinterpret_cast<double *>(run.dx + slots);
    run.lo = run.tx + 128 * slots;
    run.hi = run.lo + 128 * (slots + 2);
    run.plo = run.hi + 128 * (slots + 2);
    run.phi = run.plo + 64 * words + 1;
    run.events = reinterpret_cast<Event *>(run.phi + 64 * words + 1);
    run.out = reinterpret_cast<Train **>(run.events + nev);
    run.rgs = static_cast<const int **>(static_cast<void *>(run.out + slots));
    run.byplace = reinterpret_cast<Train **>(run.out + 2 * slots);
    run.ranges = reinterpret_cast<int *>(run.byplace + slots);
    run.rstride = 2 * slots;
    run.pos = run.ranges + (64 * words + 1) * 2 * slots;
    run.last = run.pos + slots;
    run.st = run.last + slots;
    run.en = run.st + slots;
    run.cur = run.en + slots;
    run.where = run.cur + slots;
    run.index_of = run.where + slots;
    run.buckets = run.index_of + nev;
    run.nlists = run.buckets + nev + 1;
    run.lists = run.nlists + slots + 2;
    if (nindex) {
      run.index = bits + nbits;
      run.iwords = static_cast<int>(iwords);
      run.below2 = run.index + 64 * words * iwords;
      run.rows = run.below2 + iwords;
      run.pos1 = run.lists + (slots + 2) * (64 * words + 1);
      run.place2 = run.pos1 + slots;
    }
    run.at2 = run.lists + (slots + 2) * (64 * words + 1) + (nindex ? 2 * slots : 0);
    run.words = static_cast<int>(words);
    run.nevents = static_cast<int>(nev);
    run.listk = k;
    // The row past the last mark's: ranges no cluster reaches, so that a mark list ended by it
    // stops a scan for the rest of a cluster.
    run.endmark = static_cast<int>(64 * words);
    for (size_t i = 0; i < 2 * slots; ++i) run.ranges[run.rstride * 64 * words + i] = INT_MAX;
    for (int i = 0; i < tns->cnt; ++i) run.pos[i] = run.at2[i] = INT_MAX;
    for (int i = 0; i < k; ++i) run.pos[top->cands[i]->item] = i;
    sort_events(run.events, top->cands, k, nev, run.buckets);
    int off = 0;  // index_of, item by item in top-level order; last counts meanwhile
    for (int i = 0; i < k; ++i) {
      run.where[top->cands[i]->item] = off;
      run.last[top->cands[i]->item] = 0;
      off += top->cands[i]->cnt;
    }
    for (int h = 0; h < static_cast<int>(nev); ++h) {
      int it = run.events[h].item;
      run.index_of[run.where[it] + run.last[it]++] = h;
    }
  }
  // The top level's child block is the largest; it stays with the miner for its next run.
  run.blocks[0] = m->keep[1];
  run.caps[0] = m->keepcap[1];
  m->keep[1] = nullptr;
  m->keepcap[1] = 0;
  // Without twins to fold, closed and maximal patterns are decided by counting the trains
  // outside a pattern over its marks instead of by the reporter's filter, whose trees of
  // recorded patterns cost misses on memory (and much of it on dense data); the filter is set
  // aside meanwhile (and kept as it was).
  ItemSetReporter *rep = m->reporter;
  ClosedMaxFilter *filter = rep->filter;
  run.direct = (code == VDL_CLOSED || code == VDL_MAXIMAL) && !m->repfn && !run.cls &&
               run.index && run.iwords <= DIRECT_WORDS && filter;
  if (run.direct) rep->filter = nullptr;
  int npex = 0;
  int r = (k > 0) ? repo_rec(run, top, 0, k, 0, &npex) : 0;
  rep->filter = filter;
  m->pex = nullptr;
  m->keep[1] = run.blocks[0];
  m->keepcap[1] = run.caps[0];
  for (size_t d = 1; d <= slots; ++d) mem_free(run.blocks[d]);
  mem_free(top);
  if (m->cmf && r >= 0)
    r = (code == VDL_MAXIMAL) ? cmf_maximal(m->cmf, cmf_iset, m->reporter)
                              : cmf_closed(m->cmf, cmf_iset, m->reporter);
  if (m->cmf) {
    // isr_iset leaves the last reported set on the stack; empty it so that the next run of
    // this miner starts from the empty pattern.
    isr_remove(m->reporter, m->reporter->count);
    if (r >= 0 && sig_aborted()) r = -1;  // raised while the selection reported
  }
  return r < 0 ? r : 0;
}

int rec_cmrepo(Miner *m, FilterLevel *lv, int depth, int n) {
  RepoRun run;
  run.m = m;
  int npex = 0;
  return repo_rec(run, lv, depth, n, 0, &npex);
}

namespace {

// Registers the perfect extensions pex[0..npex) with the reporter (they then belong to its
// current pattern until the pattern's item is popped) and hands the pattern over.
int hand_over(Miner *m, int npex) {
  for (int i = 0; i < npex; ++i) {
    [[maybe_unused]] int r = isr_addpex(m->reporter, m->pex[i]->item);
    assert(r == 0 && "a folded train is neither in the pattern nor registered twice");
  }
  return m->repfn ? m->repfn(m, -1) : isr_report(m->reporter);
}

// Writes to plo[q], phi[q] for each mark q of qs[0..n) the latest first and the earliest last
// event near q of the pattern a, tr[0..k) (a's event among them): an event of another train
// takes part in an occurrence of the pattern there only within the width of both.
void pattern_spans(RepoRun &run, Train *const *tr, int k, const int *qs, int n) {
  const size_t rs = run.rstride;
  const double *at = run.first->times;
  for (int i = 0; i < n; ++i) {
    const int q = qs[i];
    double lo = at[q], hi = at[q];
    for (int t = 0; t < k; ++t) {
      const int *rg = run.ranges + 2 * static_cast<size_t>(tr[t]->item) + rs * q;
      double f = tr[t]->times[rg[0]], l = tr[t]->times[rg[1] - 1];
      lo = f > lo ? f : lo;
      hi = l < hi ? l : hi;
    }
    run.plo[q] = lo;
    run.phi[q] = hi;
  }
}

// At most the occurrences of the pattern with the train x added, counted at the marks ql[0..c)
// (pattern_spans made for them): the marks where x has an event within the width of both
// spans' ends. Mostly each train has one event near a mark, and the bound is the count.
int extension_bound(const RepoRun &run, const Train *x, const int *ql, int c) {
  const double w = std::fabs(run.m->width);
  const size_t rs = run.rstride;
  const int *rx = run.ranges + 2 * static_cast<size_t>(x->item);
  int ub = 0;
  for (int i = 0; i < c; ++i) {
    const int q = ql[i];
    const double lo = run.plo[q], hi = run.phi[q];
    bool any = false;
    for (int j = rx[rs * q]; j < rx[rs * q + 1]; ++j) {
      double t = x->times[j];
      any |= !(lo - t > w) & !(t - hi > w);
    }
    ub += any;
  }
  return ub;
}

// Whether the pattern of the level at depth with cand added (support s; the largest support of
// the patterns below it cbest) is closed (maximal: has no frequent superset), so that it is
// reported: no train outside it keeps its support (reaches smin) together with it. The trains
// after cand were its candidates, and cbest tells for them; the others near enough of its
// marks are found over the index and counted over the marks they share with it.
// Kept out of line: its scratch arrays stay off the frames of the recursion.
[[gnu::noinline]] bool reported(RepoRun &run, FilterLevel *lv, FilterLevel *child, int depth,
                                Train *cand, int s, int cbest, bool masked) {
  const Miner *m = run.m;
  const int need = (m->target & VDL_TARGMASK) == VDL_MAXIMAL ? m->smin : s;
  if (cbest >= need) return false;
  const int W = run.words;
  int *ql = run.lists + static_cast<size_t>(depth + 2) * (64 * W + 1);  // free below here
  if (depth == 0) {  // the first item alone: the earlier first items near enough of its events
    for (int p = run.nkept; p < run.nplace; ++p) {
      Train *x = run.byplace[p];
      const uint64_t *xb = run.bits + static_cast<size_t>(x->item) * W;
      int c = 0;
      for (int i = 0; i < W; ++i) c += std::popcount(xb[i]);
      if (c < need) continue;
      int nq = fbd_marks(ql, xb, W);
      ql[nq] = run.endmark;
      if (cluster_support<1>(run, &x, 1, ql, nq) >= need) return false;
    }
    return true;
  }
  // The marks where the pattern has an occurrence, or may have (the count kept them in its
  // list): on masks the clean ones with a state besides those of the list.
  Train **tr = child->set;  // the pattern's trains after the first, then the one tested
  for (int i = 1; i < depth; ++i) tr[i] = lv->set[i];
  tr[depth] = cand;
  const int *own = run.lists + static_cast<size_t>(depth + 1) * (64 * W + 1);
  const int nown = run.nlists[depth + 1];
  int pmk[65];
  const int *pm = own;
  int np = nown;
  if (masked) {  // merge the clean marks with a state (ok) into the list
    const int p = run.at2[cand->item];  // mask_count listed the marks not clean for a count
    const uint64_t mk = run.mm[depth] & run.mx[p];
    const uint64_t clean = mk & run.mc[depth] & run.cx[p];
    const uint64_t ok = run.mm[depth + 1] & ~(mk & ~clean);
    np = 0;
    int j = 0;
    for (uint64_t b = ok; b; b &= b - 1) {
      int q = run.base[std::countr_zero(b)];
      while (j < nown && own[j] < q) pmk[np++] = own[j++];
      pmk[np++] = q;
    }
    while (j < nown) pmk[np++] = own[j++];
    pm = pmk;
  }
  if (np < need) return true;
  uint64_t *sel = run.rows;
  const int IW = run.iwords;
  // The candidates of the pattern lie below cand's position, its trains at and above it: the
  // words below j0 are not read.
  const int lo = run.pos1[cand->item], j0 = lo >> 6;
  if (np == need) {  // every mark is needed: the rows ANDed, a word until it is empty
    for (int j = j0; j < IW; ++j) {
      uint64_t w = run.index[static_cast<size_t>(pm[0]) * IW + j];
      for (int i = 1; i < np && w; ++i) w &= run.index[static_cast<size_t>(pm[i]) * IW + j];
      sel[j] = w;
    }
  } else if (np - need <= 2) {  // at most two marks missed: the misses counted up to three
    const int d = np - need;
    for (int j = j0; j < IW; ++j) {
      uint64_t e1 = 0, e2 = 0, e3 = 0;  // positions missing at least one, two, three marks
      for (int i = 0; i < np; ++i) {
        const uint64_t miss = ~run.index[static_cast<size_t>(pm[i]) * IW + j];
        e3 |= e2 & miss;
        e2 |= e1 & miss;
        e1 |= miss;
      }
      sel[j] = ~(d == 1 ? e2 : e3);
    }
  } else if (need > FBD_SMIN && np - need < FBD_SMIN) {
    // The count over the rows stops at FBD_SMIN; the misses, counted up to one more than
    // allowed, select exactly.
    const int d = np - need;
    for (int j = j0; j < IW; ++j) {
      uint64_t e[FBD_SMIN] = {};  // e[i]: positions missing more than i marks
      for (int i = 0; i < np; ++i) {
        const uint64_t miss = ~run.index[static_cast<size_t>(pm[i]) * IW + j];
        for (int l = d; l > 0; --l) e[l] |= e[l - 1] & miss;
        e[0] |= miss;
      }
      sel[j] = ~e[d];
    }
  } else {
    fbd_select(sel, run.index, IW, pm, np, need < FBD_SMIN ? need : FBD_SMIN, run.nplace);
  }
  sel[j0] &= ~((uint64_t{2} << (lo & 63)) - 1);
  for (int i = 1; i < depth; ++i) {
    int q = run.pos1[lv->set[i]->item];
    sel[q >> 6] &= ~(uint64_t{1} << (q & 63));
  }
  // The spans at the pattern's marks (on masks at all its live marks), made when first needed.
  bool spans = false;
  auto make_spans = [&] {
    if (spans) return;
    spans = true;
    if (!masked) return pattern_spans(run, tr + 1, depth, pm, np);
    int live[64], nl = 0;
    for (uint64_t b = run.mm[depth + 1]; b; b &= b - 1) live[nl++] = run.base[std::countr_zero(b)];
    pattern_spans(run, tr + 1, depth, live, nl);
  };
  for (int j = j0; j < IW; ++j)
    for (uint64_t b = sel[j]; b; b &= b - 1) {
      Train *x = run.byplace[64 * j + std::countr_zero(b)];
      tr[depth + 1] = x;
      const int px = run.at2[x->item];
      if (masked && px < run.mn && run.mcands[px] == x) {  // at2 is INT_MAX until set
        // On its masks: the clean marks decided by the states, the others counted.
        int c = 0;
        int sc = mask_count(run, depth + 1, x, ql, &c);
        if (sc < 0 || sc + c < need) continue;
        if (c > 0) {
          make_spans();
          if (sc + extension_bound(run, x, ql, c) < need) continue;
        }
        ql[c] = run.endmark;
        if (sc + (c > 0 ? mark_support(run, tr + 1, depth + 1, ql, c, nullptr) : 0) >= need)
          return false;
        continue;
      }
      int c = keep_marks(ql, pm, np, run.bits + static_cast<size_t>(x->item) * W);
      if (c < need) continue;
      make_spans();
      if (extension_bound(run, x, ql, c) < need) continue;
      ql[c] = run.endmark;
      if (mark_support(run, tr + 1, depth + 1, ql, c, nullptr) >= need) return false;
    }
  return true;
}

// One level: pattern of depth items, n candidates in lv, npex folded trains inherited in m->pex
// (perfect for this pattern too, since their twins are in it). Stores in *pexout the number of
// the pattern's folded trains, m->pex[0..*pexout), which the caller registers when it hands the
// pattern over after this level.
int repo_rec(RepoRun &run, FilterLevel *lv, int depth, int n, int npex, int *pexout) {
  if (sig_aborted()) return -1;
  Miner *m = run.m;
  ItemSetReporter *rep = m->reporter;
  const int serial = ++run.serial;
  // Twins of a searched sibling are skipped only without a size limit: with one, the pattern
  // with the sibling added may lie beyond the limit and never be recorded.
  const bool skip_twins = rep->zlimit == INT_MAX;
  // A child needs maxlen windows, a pattern of depth + 2 trains, n - 1 candidates and the
  // level's memsize bytes of packed trains.
  FilterLevel *child = child_block(run, depth, {m->maxlen, static_cast<size_t>(depth) + 2,
                                               static_cast<size_t>(n > 1 ? n - 1 : 0), 0, 0,
                                               lv->memsize});
  if (!child) return -1;
  Defer release([&] {
    if (!run.blocks) mem_free(child);
  });
  // Bounds apply below the first item; its bitsets are made where its candidates are.
  const int W = run.words;
  bool bound = run.bits && depth >= 1;
  // The pattern's marks (from depth 2 on) and room for a candidate's.
  const int *pl = bound ? run.lists + static_cast<size_t>(depth) * (64 * W + 1) : nullptr;
  int *cl = bound ? run.lists + static_cast<size_t>(depth + 1) * (64 * W + 1) : nullptr;
  // Masks from three items on, over the marks of the first pattern on the way down whose marks
  // fit into a word (every level below it keeps them).
  bool masked = false;
  if (bound && depth >= 3) {
    if (run.mdepth == 0 || run.mdepth >= depth) prepare_masks(run, lv, depth, n);
    masked = run.mdepth != 0;
  }
  int r = 0, best = 0;
  for (int k = n - 1; k >= 0; --k) {
    Train *cand = lv->cands[k];
    if (run.cls) {
      int c = run.cls[cand->item];
      if (run.incls[c] > 0) {
        m->pex[npex++] = cand;  // a twin of a pattern train: same support as the pattern
        continue;
      }
      // A twin of a candidate searched at this level: every pattern below it has the same
      // support with that candidate added, which was searched already, so none is closed or
      // maximal.
      if (skip_twins && run.pushed[c] == serial) continue;
    }
    char *mem = child->mem;
    int s;
    const uint64_t *cb = nullptr;
    if (bound) {
      cb = run.bits + static_cast<size_t>(cand->item) * W;
      if (depth == 1) {
        s = std::popcount(cb[0]);
        for (int i = 1; i < W; ++i) s += std::popcount(cb[i]);
        if (s >= m->smin) {
          run.nlists[2] = fbd_marks(cl, cb, W);
          cl[run.nlists[2]] = run.endmark;
          s = cluster_support<1>(run, &cand, 1, cl, run.nlists[2]);
        }
      } else {
        // The marks to count over go to cl (c of them); on masks, the clean marks are decided
        // by their spans first (s) and the rest is listed. Otherwise every candidate shares
        // smin marks with the pattern (selected so).
        int c = 0;
        s = 0;
        if (masked) {
          s = mask_count(run, depth, cand, cl, &c);
          if (s < 0) continue;
        } else if (depth == 2) {
          const uint64_t *pb = run.bits + static_cast<size_t>(lv->set[1]->item) * W;
          for (int i = 0; i < W; ++i) c += std::popcount(run.cmask[i] = pb[i] & cb[i]);
          if (c < m->smin) continue;
          fbd_marks(cl, run.cmask, W);
        } else {
          c = keep_marks(cl, pl, run.nlists[depth], cb);
          if (c < m->smin) continue;
        }
        cl[c] = run.endmark;
        run.nlists[depth + 1] = c;
        lv->set[depth] = cand;
        // The count keeps in cl the marks where the pattern has an occurrence: those alone
        // can hold one of a pattern below it.
        if (c > 0) s += mark_support(run, lv->set + 1, depth, cl, c, &run.nlists[depth + 1]);
      }
    } else if (depth == 0 && run.bits) {
      // The first item: every search below it works on its train as it is and on the trains
      // top_partners makes; it has at least smin events.
      run.first = cand;
      child->set[0] = cand;
      s = cand->cnt;
    } else {
      if (depth == 0) run.first = cand;
      s = lvl_extend(m, lv, child, depth, cand, &mem);
    }
    if (s < m->smin) continue;
    if (s > best) best = s;
    r = isr_addnc(rep, cand->item, s);
    if (r < 0) return r;
    if (run.cls) {
      ++run.incls[run.cls[cand->item]];
      run.pushed[run.cls[cand->item]] = serial;
    }
    // Every way out below pops the item again, so that the reporter's stack (and its filter)
    // is back at this level's depth whenever the level returns.
    int np = npex;
    int cbest = 0;  // the largest support of the patterns just below this one
    const bool below = rep->count < rep->zlimit;
    if (below) {
      int nk = 0;
      if (bound) {
        // Candidates whose bound with the child's pattern reaches smin, taken as top_partners
        // made them: below the first item every count works on those trains and their ranges.
        const bool indexed = run.index && depth <= 2;
        if (masked) {
          const uint64_t mk = run.mm[depth + 1];
          for (int i = 0; i < k; ++i)
            if (std::popcount(mk & run.mx[run.at2[lv->cands[i]->item]]) >= m->smin)
              child->cands[nk++] = lv->cands[i];
        } else if (indexed) {
          // The index selects the same candidates as ANDing the bitsets would, in the same
          // order.
          uint64_t *sel = run.rows;
          int nm = run.nlists[depth + 1];
          int lim = depth == 1 ? k : run.pos1[cand->item];
          fbd_select(sel, run.index, run.iwords, cl, nm, m->smin, lim);
          if (depth == 2)
            for (int j = 0; j < run.iwords; ++j) sel[j] &= run.below2[j];
          else
            std::memset(run.below2, 0, static_cast<size_t>(run.iwords) * sizeof(uint64_t));
          for (int j = 0; j < run.iwords; ++j)
            for (uint64_t b = sel[j]; b; b &= b - 1) {
              int q = 64 * j + std::countr_zero(b);
              if (depth == 1) {
                run.below2[j] |= uint64_t{1} << (q & 63);
                run.place2[q] = nk;
                child->cands[nk++] = lv->cands[q];
              } else {
                child->cands[nk++] = lv->cands[run.place2[q]];
              }
            }
        } else {
          for (int i = 0; i < k; ++i) {
            const uint64_t *xb = run.bits + static_cast<size_t>(lv->cands[i]->item) * W;
            if (count_marks(cl, run.nlists[depth + 1], xb) >= m->smin)
              child->cands[nk++] = lv->cands[i];
          }
        }
      } else if (run.bits) {
        // Below a first item: its candidates keep the events with a partner in it, and their
        // bitsets and ranges are made in the same pass.
        // A run that decides closedness keeps the earlier first items as test trains.
        if (!run.direct && 4 * (run.listk - k - 1) > run.listk) compact_events(run, lv->cands, k);
        nk = top_partners(run, lv->cands, k, n, cand, child->cands, &mem);
      } else {
        nk = tna_reduce(child->cands, lv->cands, k, child->wins, m->smin, &mem);
      }
      if (nk > 0) {
        if (bound)  // the pattern's trains after the first as they are, the candidate added
          for (int i = 0; i <= depth; ++i) child->set[i] = i < depth ? lv->set[i] : cand;
        child->memsize = static_cast<size_t>(mem - child->mem);
        // With bounds, no level below the first item packs trains.
        if (bound || (depth == 0 && run.bits)) child->memsize = 0;
        assert(child->memsize <= lv->memsize && "reductions of distinct trains fit the parent room");
        r = repo_rec(run, child, depth + 1, nk, npex, &np);
        cbest = run.best;
      }
    }
    // Beyond the size limit the reporter refuses the pattern by its size.
    if (r >= 0 && (!run.direct || !below || reported(run, lv, child, depth, cand, s, cbest, masked)))
      r = hand_over(m, np);
    if (run.cls) --run.incls[run.cls[cand->item]];
    isr_remove(rep, 1);
    if (r < 0) return r;
  }
  *pexout = npex;
  run.best = best;
  return r;
}

}  // namespace
