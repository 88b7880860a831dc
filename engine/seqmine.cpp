// Ordered patterns: support counting, the insertion test for closedness and maximality, and the
// basic and filter searches for permutation and sequence patterns. Both searches enumerate
// patterns depth first by appending one item at a time and report a pattern after all its
// extensions, siblings in candidate order; they report the same patterns in the same order.
#include "engine/seqmine.h"

#include <cassert>
#include <cmath>
#include <cstring>

#include "data/seqred.h"
#include "engine/firstbnd.h"
#include "report/report.h"
#include "util/mem.h"
#include "util/sigint.h"

static constexpr double INF = INFINITY;

static int targ(const Miner *m) { return m->target & VDL_TARGMASK; }
static bool clomax(const Miner *m) { return targ(m) == VDL_CLOSED || targ(m) == VDL_MAXIMAL; }

// ---------------------------------------------------------------- support and insertion test

// Whether some item stands at two positions of trns[0..n). Items are compared, not trains: the
// filter searches pass an item's pattern train and its candidate train reduced differently.
static bool seq_hasrep(Train *const *trns, int n) {
  for (int k = 1; k < n; ++k)
    for (int j = 0; j < k; ++j)
      if (trns[j]->item == trns[k]->item) return true;
  return false;
}

// Moves every position on past an occurrence whose events are under work[0..n): by one event,
// and a position whose item stands at several positions past the latest event of that item in
// the occurrence, so that no event of a repeated item serves two occurrences.
static void seq_steprep(Train *const *trns, int n, const double **work) {
  for (int k = 0; k < n; ++k) {
    double u = *work[k];
    bool rep = false;
    for (int j = 0; j < n; ++j) {
      if (j == k || trns[j]->item != trns[k]->item) continue;
      rep = true;
      if (j > k) u = *work[j];  // not moved yet; times ascend with the position
    }
    if (!rep)
      ++work[k];
    else
      while (*work[k] <= u) ++work[k];
  }
}

int seqsupp(Train **trns, int n, const double **work, double width) {
  if (n < 2) return trns[0]->cnt;
  double w = fabs(width);
  for (int k = 0; k < n; ++k) work[k] = trns[k]->times;
  if (trn_isend(*work[0])) return 0;
  int count = 0;
  int rep = -1;  // whether an item repeats; found at the first occurrence (unknown: -1)
  for (;;) {
    // Chain the earliest strictly later event of every position after the start.
    double f = *work[0];
    for (int k = 1; k < n; ++k) {
      const double *p = work[k];
      while (*p <= f) ++p;
      work[k] = p;
      if (trn_isend(*p)) return count;
      f = *p;
    }
    if (f - *work[0] > w) {
      // The start is too early for any occurrence, and so is every later start up to f - w:
      // its chain would end at f or later.
      const double *p = work[0];
      do ++p; while (f - *p > w);  // stops at the sentinel at the latest
      work[0] = p;
    } else {
      ++count;
      if (width >= 0) {
        if (rep < 0) rep = seq_hasrep(trns, n);
        if (rep)
          seq_steprep(trns, n, work);
        else
          for (int k = 0; k < n; ++k) ++work[k];
      } else
        for (int k = 0; k < n; ++k)
          while (*work[k] <= f) ++work[k];
    }
    if (trn_isend(*work[0])) return count;
  }
}

int seqclomax(Miner *m, Train **seq, int n, Train **cands, int ncands, int supp, int max) {
  int thr = (targ(m) == VDL_CLOSED) ? supp : m->smin;
  if (max >= thr) return 0;  // an extension at the end reaches it
  Train **clo = m->clo;
  for (int i = 0; i < ncands; ++i) {
    Train *c = cands[i];
    // Every occurrence takes its own event of c: a train with fewer events cannot reach thr.
    if (!c || c->cnt < thr) continue;
    memcpy(clo, seq, static_cast<size_t>(n) * sizeof(Train *));
    clo[n] = c;
    for (int j = n - 1; j >= 0; --j) {  // move c one place to the front at a time
      clo[j + 1] = clo[j];
      clo[j] = c;
      if (seqsupp(clo, n + 1, m->work, m->width) >= thr) return 0;
    }
  }
  return -1;
}

int seq_runlen(Miner *m) {
  int len = m->trains->cnt;
  if (m->target & VDL_SEQUENCE) {
    int x = tns_maxseq(m->trains, m->width);
    if (x < 0) return -1;
    if (x + 1 > len) len = x + 1;
  }
  return len;
}

Train **seq_reducible(Miner *m, FilterLevel *lvl, int ncands, int depth, const Train *c,
                      const double *occ, int *n) {
  *n = ncands;
  if (!m->fbd) return lvl->cands;
  if (depth == 0) {
    fbd_first(m->fbd, c, lvl->cands, ncands, m->width);
    fbd_pairs(m->fbd, m->width);
  }
  if (depth == 1 && m->fbd->paired)  // the marks were set with the pair list
    fbd_mask_marks(m->fbd);
  else
    fbd_mask_starts(m->fbd, occ);
  *n = depth == 1 ? fbd_pass_below(m->fbd, lvl->cands, ncands, m->smin, c)
                  : fbd_pass(m->fbd, lvl->cands, ncands, m->smin);
  return m->fbd->pass;
}

int seq_sweep_reduce(Miner *m, Train **dst, Train **src, int n, const double *occ, int keep,
                     const int *first, Train **seq, char **mem) {
  FirstBounds *b = m->fbd;
  const double w = fabs(m->width);
  char *p = *mem;
  // Every candidate to reduce gets room for all its events (it keeps a subset of them), and its
  // item's write position points there; a dropped one leaves its room unused.
  for (int i = 0; i < n; ++i) {
    Train *x = src[i];
    if (!x || (first && first[x->item] >= 0)) continue;
    auto *t = reinterpret_cast<Train *>(p);
    t->item = x->item;
    b->wp[x->item] = t->times;
    b->inc[x->item] = 1;
    p += trn_packsize(x->cnt);
  }
  // The events an occurrence (s, e) keeps are one run of the time-ordered list around its first
  // item's event: back to the earliest with t >= s (with keep: with e - t within the width,
  // which every t >= s has), on to the last with t - s within it. The runs' bounds ascend with
  // the occurrences, so each event is taken once, and every item's events arrive in order.
  const FirstBounds::Event *ev = b->ev;
  const int *pl = b->place + b->at[b->first->item];
  double **wp = b->wp;
  const uint8_t *inc = b->inc;
  int done = 0;
  for (int r = 0; r < b->nmarks; ++r, occ += 2) {
    const double s = occ[0], e = occ[1];
    int g = pl[b->marks[r]];
    assert(ev[g].t == s && "the marks list the occurrences' first events");
    if (keep)
      while (g > done && e - ev[g - 1].t <= w) --g;
    else
      while (g > done && ev[g - 1].t >= s) --g;
    if (g < done) g = done;
    const FirstBounds::Event *v = ev + g;
    for (double t = v->t; !(t - s > w); t = (++v)->t) {  // the last event, at +inf, ends it
      const int it = v->item;
      double *d = wp[it];
      *d = t;
      wp[it] = d + inc[it];
    }
    done = static_cast<int>(v - ev);
  }
  // Close the trains in the rooms laid out above and move those with smin events together.
  char *q = *mem, *out = *mem;
  int k = 0;
  for (int i = 0; i < n; ++i) {
    Train *x = src[i];
    if (!x) continue;
    if (first && first[x->item] >= 0) {  // in the pattern: its reduction passed there
      dst[k++] = seq[first[x->item]];
      continue;
    }
    auto *t = reinterpret_cast<Train *>(q);
    q += trn_packsize(x->cnt);
    double *d = wp[x->item];
    *d = INFINITY;
    t->cnt = static_cast<int>(d - t->times);
    wp[x->item] = &b->sink;
    b->inc[x->item] = 0;
    if (t->cnt < m->smin) continue;
    const size_t size = trn_packsize(t->cnt);  // the move may overwrite t's header
    if (out != reinterpret_cast<char *>(t)) memmove(out, t, size);
    dst[k++] = reinterpret_cast<Train *>(out);
    out += size;
  }
  *mem = out;
  return k;
}

int seq_reduce(Miner *m, FilterLevel *child, int depth, Train **src, int n, int keep,
               const int *first, char **mem) {
  const double w = fabs(m->width);
  (void)depth;
  if (m->fbd)
    return seq_sweep_reduce(m, child->cands, src, n, child->wins, keep, first, child->set, mem);
  return first ? tna_seqredx(child->cands, src, n, child->wins, m->smin, first, w, child->set, mem)
               : tna_seqred(child->cands, src, n, child->wins, m->smin, keep, w, mem);
}

// ---------------------------------------------------------------- levels and candidates

// Rounds a byte count up to the alignment of the doubles and pointers in a level block.
static size_t up8(size_t n) { return (n + 7) & ~static_cast<size_t>(7); }

int seq_cands(Miner *m, Train **cands) {
  const TrainSet *tns = m->trains;
  int k = 0, maxlen = 0;
  for (int i = 0; i < tns->cnt; ++i) {
    Train *t = tns->trns[i];
    if (!t || t->cnt < m->smin) continue;
    cands[k++] = t;
    if (t->cnt > maxlen) maxlen = t->cnt;
  }
  m->maxlen = maxlen;
  return k;
}

FilterLevel *seq_root(Miner *m, int nslots, int len) {
  size_t lvsz = up8(sizeof(FilterLevel));
  size_t bytes = lvsz + 4 * sizeof(double) +
                 (2 + static_cast<size_t>(nslots) + 2 * static_cast<size_t>(len)) * sizeof(void *);
  char *blk = static_cast<char *>(mem_malloc(bytes));
  if (!blk) return nullptr;
  FilterLevel *lvl = reinterpret_cast<FilterLevel *>(blk);
  lvl->wins = reinterpret_cast<double *>(blk + lvsz);
  lvl->wins[0] = -INF;
  lvl->wins[1] = lvl->wins[2] = lvl->wins[3] = INF;
  lvl->set = reinterpret_cast<Train **>(lvl->wins + 4);
  lvl->cands = lvl->set + 2;
  lvl->clo = nullptr;
  m->clo = lvl->cands + nslots;
  m->work = reinterpret_cast<const double **>(static_cast<void *>(m->clo + len));
  lvl->mem = nullptr;
  size_t room = 0;
  const TrainSet *tns = m->trains;
  for (int i = 0; i < tns->cnt; ++i)
    if (tns->trns[i]) room += trn_packsize(tns->trns[i]->cnt);
  lvl->memsize = room;
  return lvl;
}

FilterLevel *seq_child(const FilterLevel *lvl, int depth, int ncands, int maxlen, size_t extra) {
  size_t lvsz = up8(sizeof(FilterLevel));
  size_t wins = 2 * (static_cast<size_t>(maxlen) + 1) * sizeof(double);
  size_t ptrs = (static_cast<size_t>(depth) + 2 + static_cast<size_t>(ncands)) * sizeof(Train *);
  char *blk = static_cast<char *>(mem_malloc(lvsz + wins + ptrs + lvl->memsize + extra));
  if (!blk) return nullptr;
  FilterLevel *c = reinterpret_cast<FilterLevel *>(blk);
  c->wins = reinterpret_cast<double *>(blk + lvsz);
  c->set = reinterpret_cast<Train **>(blk + lvsz + wins);
  c->cands = c->set + depth + 2;
  c->clo = nullptr;
  c->mem = blk + lvsz + wins + ptrs;
  c->memsize = 0;
  return c;
}

// ---------------------------------------------------------------- basic search

int rec_seqbasic(Miner *m, Train **seq, int depth, Train **cands, int ncands, int supp) {
  if (sig_aborted()) return -1;
  ItemSetReporter *isr = m->reporter;
  bool perm = (m->target & VDL_PERMUT) != 0;
  int max = 0;
  if (isr->count < isr->zlimit) {
    for (int i = 0; i < ncands; ++i) {
      Train *c = cands[i];
      if (!c) continue;
      seq[depth] = c;
      int s = seqsupp(seq, depth + 1, m->work, m->width);
      if (s < m->smin) continue;
      if (s > max) max = s;
      int r = isr_addnc(isr, c->item, s);
      if (r < 0) return r;
      if (perm) cands[i] = nullptr;
      r = rec_seqbasic(m, seq, depth + 1, cands, ncands, s);
      cands[i] = c;
      isr_remove(isr, 1);
      if (r < 0) return r;
    }
  }
  if (clomax(m) && seqclomax(m, seq, depth, cands, ncands, supp, max) == 0) return 0;
  return isr_report(isr);
}

int vdl_seqbasic(Miner *m) {
  TrainSet *tns = m->trains;
  if (tns->cnt <= 0 || tns->maxcnt < m->smin) return 0;
  int len = seq_runlen(m);
  if (len < 0) return -1;
  int nslots = tns->cnt;
  Train **blk = static_cast<Train **>(
      mem_malloc((static_cast<size_t>(nslots) + 3 * static_cast<size_t>(len)) * sizeof(Train *)));
  if (!blk) return -1;
  Defer release([&] {
    mem_free(blk);
    m->clo = nullptr;
    m->work = nullptr;
  });
  Train **cands = blk, **seq = blk + nslots;
  m->clo = seq + len;
  m->work = reinterpret_cast<const double **>(static_cast<void *>(m->clo + len));
  int ncands = seq_cands(m, cands);
  if (ncands <= 0) return 0;
  if (sig_aborted()) return -1;
  ItemSetReporter *isr = m->reporter;
  bool perm = (m->target & VDL_PERMUT) != 0;
  int max = 0;
  if (isr->count < isr->zlimit) {
    for (int i = 0; i < ncands; ++i) {
      Train *c = cands[i];
      seq[0] = c;
      int s = c->cnt;
      if (s > max) max = s;
      int r = isr_addnc(isr, c->item, s);
      if (r < 0) return r;
      if (perm) cands[i] = nullptr;
      r = rec_seqbasic(m, seq, 1, cands, ncands, s);
      cands[i] = c;
      isr_remove(isr, 1);
      if (r < 0) return r;
    }
  }
  if (targ(m) == VDL_CLOSED && max >= VDL_NOLIMIT) return 0;
  if (targ(m) == VDL_MAXIMAL && max >= m->smin) return 0;
  int r = isr_report(isr);  // the empty pattern
  return r <= 0 ? r : 0;
}

// ---------------------------------------------------------------- filter search

// seq_extend below the first item with its pair lists: the occurrences of (a, c) are c's pair
// list, and a's train keeps the events from each occurrence's first on within the width, found
// from their positions instead of a pass over all of a's events.
static int seq_extend_pair(Miner *m, FilterLevel *lvl, FilterLevel *child, Train *c, bool perm,
                           char **p) {
  FirstBounds *b = m->fbd;
  const double w = fabs(m->width);
  const int smin = m->smin;
  if (fbd_take_pairs(b, c->item, child->wins) < smin) return 0;
  lvl->set[1] = c;
  const Train *a = lvl->set[0];
  assert(a->item == b->first->item && a->cnt == b->first->cnt && "a's train is whole here");
  auto *t = reinterpret_cast<Train *>(*p);
  t->item = a->item;
  double *d = t->times;
  const double *o = child->wins;
  int done = 0;
  for (int r = 0; r < b->nmarks; ++r, o += 2) {
    const double s = o[0];
    int j = b->marks[r];
    while (j > done && a->times[j - 1] >= s) --j;  // equal times before the mark
    if (j < done) j = done;
    for (; !(a->times[j] - s > w); ++j) *d++ = a->times[j];
    done = j;
  }
  *d = INF;
  t->cnt = static_cast<int>(d - t->times);  // at least the number of pairs, smin
  child->set[0] = t;
  char *q = *p + trn_packsize(t->cnt);
  if (!perm && m->last[c->item] == 0) {  // (a, a): one train for both positions
    child->set[1] = t;
  } else {
    auto *u = reinterpret_cast<Train *>(q);
    if (trn_seqfiltx(u, c, child->wins, 0, w) < smin) return 0;
    child->set[1] = u;
    q += trn_packsize(u->cnt);
  }
  *p = q;
  return seqsupp(child->set, 2, m->work, m->width);
}

int seq_extend(Miner *m, FilterLevel *lvl, FilterLevel *child, int depth, Train *c, bool perm,
               char **p) {
  const double w = fabs(m->width);
  const int smin = m->smin;
  if (m->fbd && m->fbd->paired) {
    if (depth == 1) return seq_extend_pair(m, lvl, child, c, perm, p);
    // Two items below the first, whose occurrences are lvl->set[1]'s pair list: c has to follow
    // the first item at smin of its first events too.
    if (depth == 2 && !fbd_pairs_meet(m->fbd, lvl->set[1]->item, c->item, smin)) return 0;
  }
  // The number of occurrence prefixes bounds the support: drop the candidate before reducing.
  if (trn_seqisect(child->wins, lvl->wins, c, w) < smin) return 0;
  lvl->set[depth] = c;
  int u = perm ? tna_seqfilt(child->set, lvl->set, depth + 1, child->wins, smin, p, w)
               : tna_seqfiltx(child->set, lvl->set, depth + 1, child->wins, smin, m->last, w, p);
  if (u <= depth) return 0;  // a pattern train kept fewer than smin events
  return seqsupp(child->set, depth + 1, m->work, m->width);
}

// Shared level of the two filter searches; perm selects the permutation variant.
static int rec_filter_(Miner *m, FilterLevel *lvl, int depth, int ncands, int supp, bool perm) {
  if (sig_aborted()) return -1;
  ItemSetReporter *isr = m->reporter;
  const int smin = m->smin;
  const bool cm = clomax(m);
  int max = 0;
  if (ncands > 0 && isr->count < isr->zlimit) {
    // A sequence pattern with a closed/maximal target stores a new item's train twice (as
    // pattern train and, reduced differently, as candidate).
    size_t extra = (!perm && cm) ? 2 * trn_packsize(m->maxlen) : 0;
    FilterLevel *child = seq_child(lvl, depth, ncands, m->maxlen, extra);
    if (!child) return -1;
    Defer release([&] { mem_free(child); });
    for (int i = 0; i < ncands; ++i) {
      Train *c = lvl->cands[i];
      if (!c) continue;
      char *p = child->mem;
      int s = seq_extend(m, lvl, child, depth, c, perm, &p);
      if (s < smin) continue;
      if (s > max) max = s;
      int r = isr_addnc(isr, c->item, s);
      if (r < 0) return r;
      int prev = 0;
      int nc;
      if (perm) lvl->cands[i] = nullptr;
      int nfrom;
      Train **from = seq_reducible(m, lvl, ncands, depth, c, child->wins, &nfrom);
      if (perm) {
        nc = seq_reduce(m, child, depth, from, nfrom, m->target & 3, nullptr, &p);
      } else {
        prev = m->last[c->item];
        if (prev < 0) m->last[c->item] = depth;
        nc = cm ? seq_reduce(m, child, depth, from, nfrom, -1, nullptr, &p)
                : seq_reduce(m, child, depth, from, nfrom, 0, m->last, &p);
      }
      child->memsize = static_cast<size_t>(p - child->mem);
      r = perm ? rec_pmtfilter(m, child, depth + 1, nc, s)
               : rec_seqfilter(m, child, depth + 1, nc, s);
      isr_remove(isr, 1);
      if (perm)
        lvl->cands[i] = lvl->set[depth];
      else
        m->last[c->item] = prev;
      if (r < 0) return r;
    }
  }
  if (cm && seqclomax(m, lvl->set, depth, lvl->cands, ncands, supp, max) == 0) return 0;
  return isr_report(isr);
}

int rec_seqfilter(Miner *m, FilterLevel *lvl, int depth, int ncands, int supp) {
  return rec_filter_(m, lvl, depth, ncands, supp, false);
}

int rec_pmtfilter(Miner *m, FilterLevel *lvl, int depth, int ncands, int supp) {
  return rec_filter_(m, lvl, depth, ncands, supp, true);
}

int vdl_seqfilter(Miner *m) {
  TrainSet *tns = m->trains;
  if (tns->cnt <= 0 || tns->maxcnt < m->smin) return 0;
  const bool perm = (m->target & VDL_SEQUENCE) == 0;
  const int nslots = tns->cnt;
  int len = nslots;
  if (!perm) {
    m->last = static_cast<int *>(mem_malloc(static_cast<size_t>(nslots) * sizeof(int)));
    if (!m->last) return -1;
    for (int i = 0; i < nslots; ++i) m->last[i] = -1;
  }
  FilterLevel *root = nullptr;
  Defer release([&] {
    mem_free(root);
    fbd_detach(m);
    mem_free(m->last);
    m->last = nullptr;
    m->clo = nullptr;
    m->work = nullptr;
  });
  if (!perm && (len = seq_runlen(m)) < 0) return -1;
  root = seq_root(m, nslots, len);
  if (!root) return -1;
  int ncands = seq_cands(m, root->cands);
  if (ncands <= 0) return 0;
  // Without the insertion test of closed and maximal targets candidates are only appended.
  if (fbd_attach(m, root->cands, ncands, !clomax(m)) < 0) return -1;
  int r = perm ? rec_pmtfilter(m, root, 0, ncands, VDL_NOLIMIT)
               : rec_seqfilter(m, root, 0, ncands, VDL_NOLIMIT);
  return r <= 0 ? r : 0;
}
