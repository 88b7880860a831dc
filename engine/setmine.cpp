// The basic and the filter search for synchronous set patterns: depth-first extension of the
// current pattern by one candidate train at a time, perfect extensions set aside and expanded
// by pexcube, closedness and maximality decided against a list of test trains.
#include <cassert>
#include <cmath>
#include <cstdint>

#include "engine/support.h"
#include "engine/vandrel.h"
#include "report/report.h"
#include "util/arrays.h"
#include "util/mem.h"
#include "util/sigint.h"

static constexpr double INF = INFINITY;

// Room of a window list for cnt windows plus the terminator.
static size_t wins_bytes(int cnt) { return 2 * (static_cast<size_t>(cnt) + 1) * sizeof(double); }

// Packed room of every train of the set with all its events: what the top level hands down.
static size_t tns_packroom(const TrainSet *tns) {
  size_t room = 0;
  for (int i = 0; i < tns->cnt; ++i)
    if (tns->trns[i]) room += trn_packsize(tns->trns[i]->cnt);
  return room;
}

// The report-or-test step shared by rec_basic, rec_filter and pexcube: pattern[0..depth) plus
// the registered perfect extensions is reported unless an extension (c: the largest support
// of a searched one; clo[0..nclo): the test trains) keeps its support (closed target) or is
// frequent (maximal target).
static int report_or_test(Miner *m, Train **pattern, int depth, int nclo, int c, int supp) {
  ItemSetReporter *rep = m->reporter;
  int code = m->target & VDL_TARGMASK;
  if (code == VDL_ALL) return isr_report(rep);
  if (code == VDL_MAXIMAL) supp = m->smin;
  if (c >= supp) return 0;
  for (int k = nclo - 1; k >= 0; --k) {
    pattern[depth] = m->clo[k];
    if (support(pattern, depth + 1, m->work, m->width) >= supp) return 0;
  }
  return isr_report(rep);
}

// Perfect-extension step of rec_basic and rec_filter: pex[0..npex) are the candidates collected
// down to this level, c the largest support of an extension searched here, nclo the inherited
// and j the current length of the test list.
static int finish_level(Miner *m, Train **pattern, int depth, int npex, int nclo, int j, int c,
                        int supp) {
  if (npex > 0) {
    for (int i = 0; i < npex; ++i) pattern[depth + i] = m->pex[i];
    int s = support(pattern, depth + npex, m->work, m->width);
    m->psupp = s;
    // Not all candidates are perfect together. For a closed target an extension searched here
    // cannot keep the support of a pattern that is more frequent than every such extension,
    // so those need no test then; for a maximal target any of them may still be frequent
    // together with the pattern and its perfect extensions, so they are always tested.
    if (s < supp) {
      bool skip = s > c && (m->target & VDL_TARGMASK) != VDL_MAXIMAL;
      return pexcube(m, pattern, depth, skip ? nclo : j, npex, supp);
    }
    for (int i = 0; i < npex; ++i) {
      [[maybe_unused]] int r = isr_addpex(m->reporter, m->pex[i]->item);
      assert(r == 0 && "a perfect extension is neither in the pattern nor registered twice");
    }
    c = 0;
    nclo = j;  // the extensions searched here must now be tested with the perfect extensions
  }
  return report_or_test(m, pattern, depth + npex, nclo, c, supp);
}

// ---------------------------------------------------------------- basic search

int vdl_basic(Miner *m) {
  TrainSet *tns = m->trains;
  assert(tns && m->reporter && "data and reporter are attached before mining");
  if (m->smin > tns->maxcnt || tns->cnt <= 0) return 0;
  size_t slots = static_cast<size_t>(tns->cnt);
  void **blk = static_cast<void **>(mem_malloc(5 * slots * sizeof(void *)));
  if (!blk) return -1;
  Defer release([&] {
    mem_free(blk);
    m->pex = m->clo = nullptr;
    m->work = nullptr;
  });
  auto cands = reinterpret_cast<Train **>(blk);
  int k = 0;
  for (int i = 0; i < tns->cnt; ++i)
    if (tns->trns[i] && tns->trns[i]->cnt >= m->smin) cands[k++] = tns->trns[i];
  if (k == 0) return 0;
  // The pattern follows the selected candidates; it has room for at least every slot.
  Train **pattern = cands + k;
  m->pex = reinterpret_cast<Train **>(blk + 2 * slots);
  m->clo = reinterpret_cast<Train **>(blk + 3 * slots);
  m->work = static_cast<const double **>(static_cast<void *>(blk + 4 * slots));
  ptr_qsort(reinterpret_cast<void **>(cands), static_cast<size_t>(k), -1, trn_cmpsz, nullptr);
  int r = rec_basic(m, pattern, 0, 0, 0, cands, k, VDL_NOLIMIT);
  return r < 0 ? r : 0;
}

int rec_basic(Miner *m, Train **pattern, int depth, int npex, int nclo, Train **cands, int n,
              int supp) {
  if (sig_aborted()) return -1;
  ItemSetReporter *rep = m->reporter;
  int c = 0, j = nclo;
  if (n > 0 && rep->count < rep->zlimit) {
    int limit = (m->mode & VDL_PERFECT) ? supp : VDL_NOLIMIT;
    for (int k = n - 1; k >= 0; --k) {
      pattern[depth] = cands[k];
      int s = support(pattern, depth + 1, m->work, m->width);
      if (s < m->smin) continue;
      if (s >= limit) {  // perfect extension: not searched below
        m->pex[npex++] = cands[k];
        continue;
      }
      if (s > c) c = s;
      int r = isr_addnc(rep, cands[k]->item, s);
      if (r < 0) return r;
      r = rec_basic(m, pattern, depth + 1, npex, j, cands, k, s);
      isr_remove(rep, 1);
      if (r < 0) return r;
      m->clo[j++] = cands[k];
    }
  }
  return finish_level(m, pattern, depth, npex, nclo, j, c, supp);
}

int pexcube(Miner *m, Train **pattern, int depth, int nclo, int npex, int supp) {
  if (sig_aborted()) return -1;
  ItemSetReporter *rep = m->reporter;
  int c = 0;
  if (m->psupp >= supp) {  // all candidates are perfect for this pattern
    for (int i = npex - 1; i >= 0; --i) {
      [[maybe_unused]] int r = isr_addpex(rep, m->pex[i]->item);
      assert(r == 0 && "a perfect extension is neither in the pattern nor registered twice");
      pattern[depth++] = m->pex[i];
    }
  } else if (rep->count < rep->zlimit) {
    int j = nclo;
    for (int i = npex - 1; i >= 0; --i) {
      pattern[depth] = m->pex[i];
      int w = support(pattern, depth + 1, m->work, m->width);
      if (w < m->smin) continue;
      if (w > c) c = w;
      int r = isr_addnc(rep, m->pex[i]->item, w);
      if (r < 0) return r;
      r = pexcube(m, pattern, depth + 1, j, i, w);
      isr_remove(rep, 1);
      if (r < 0) return r;
      m->clo[j++] = m->pex[i];
    }
  }
  return report_or_test(m, pattern, depth, nclo, c, supp);
}

// ---------------------------------------------------------------- filter search

// Layout of one level block: the record, the window list, the pattern, candidate and test
// arrays, then the packed trains (all parts multiples of 8 bytes, so everything stays aligned).
struct LevelRoom {
  int wins, set, cands, clo;  // entries of each part
  size_t mem;                 // bytes of packed trains
};

static FilterLevel *level_alloc(const LevelRoom &r) {
  size_t off_wins = sizeof(FilterLevel);
  size_t off_set = off_wins + wins_bytes(r.wins);
  size_t off_cands = off_set + static_cast<size_t>(r.set) * sizeof(Train *);
  size_t off_clo = off_cands + static_cast<size_t>(r.cands) * sizeof(Train *);
  size_t off_mem = off_clo + static_cast<size_t>(r.clo) * sizeof(Train *);
  char *blk = static_cast<char *>(mem_malloc(off_mem + r.mem));
  if (!blk) return nullptr;
  auto *lv = reinterpret_cast<FilterLevel *>(blk);
  lv->wins = reinterpret_cast<double *>(blk + off_wins);
  lv->set = reinterpret_cast<Train **>(blk + off_set);
  lv->cands = reinterpret_cast<Train **>(blk + off_cands);
  lv->clo = reinterpret_cast<Train **>(blk + off_clo);
  lv->mem = blk + off_mem;
  lv->memsize = r.mem;
  return lv;
}

int vdl_filter(Miner *m) {
  TrainSet *tns = m->trains;
  assert(tns && m->reporter && "data and reporter are attached before mining");
  if (m->smin > tns->maxcnt || tns->cnt <= 0) return 0;
  size_t slots = static_cast<size_t>(tns->cnt);
  size_t bytes = sizeof(FilterLevel) + wins_bytes(1) + 5 * slots * sizeof(void *);
  char *blk = static_cast<char *>(mem_malloc(bytes));
  if (!blk) return -1;
  Defer release([&] {
    mem_free(blk);
    m->pex = m->clo = nullptr;
    m->work = nullptr;
  });
  auto *top = reinterpret_cast<FilterLevel *>(blk);
  top->wins = reinterpret_cast<double *>(blk + sizeof(FilterLevel));
  top->wins[0] = -INF;
  top->wins[1] = top->wins[2] = top->wins[3] = INF;
  auto arr = reinterpret_cast<void **>(blk + sizeof(FilterLevel) + wins_bytes(1));
  m->pex = reinterpret_cast<Train **>(arr);
  top->set = reinterpret_cast<Train **>(arr + slots);
  top->cands = reinterpret_cast<Train **>(arr + 2 * slots);
  top->clo = reinterpret_cast<Train **>(arr + 3 * slots);
  m->work = static_cast<const double **>(static_cast<void *>(arr + 4 * slots));
  m->clo = top->clo;
  top->mem = nullptr;
  top->memsize = tns_packroom(tns);
  int k = 0;
  m->maxlen = 0;
  for (int i = 0; i < tns->cnt; ++i) {
    Train *t = tns->trns[i];
    if (!t || t->cnt < m->smin) continue;
    top->cands[k++] = t;
    if (t->cnt > m->maxlen) m->maxlen = t->cnt;
  }
  if (k == 0) return 0;
  int r = rec_filter(m, top, 0, 0, 0, k, VDL_NOLIMIT);
  return r < 0 ? r : 0;
}

int rec_filter(Miner *m, FilterLevel *lv, int depth, int npex, int nclo, int n, int supp) {
  if (sig_aborted()) return -1;
  ItemSetReporter *rep = m->reporter;
  int c = 0, j = nclo;
  if (n > 0 && rep->count < rep->zlimit) {
    // The child's pattern holds depth + 1 trains, every perfect extension it may append (the
    // inherited ones and at most n - 1 from this level's candidates) and one test train; its
    // test list takes what this level hands down, its own searched extensions and pexcube's.
    LevelRoom room{m->maxlen, depth + 2 + npex + n, n - 1, nclo + npex + 3 * n, lv->memsize};
    FilterLevel *child = level_alloc(room);
    if (!child) return -1;
    Defer release([&] { mem_free(child); });
    int limit = (m->mode & VDL_PERFECT) ? supp : VDL_NOLIMIT;
    if (n > 4 && (m->mode & VDL_REORDER))
      ptr_qsort(reinterpret_cast<void **>(lv->cands), static_cast<size_t>(n), -1, trn_cmpsz,
                nullptr);
    double w = fabs(m->width);
    for (int k = n - 1; k >= 0; --k) {
      Train *cand = lv->cands[k];
      if (trn_isect(child->wins, lv->wins, cand, w) < m->smin) continue;
      lv->set[depth] = cand;
      char *mem = child->mem;
      if (tna_filter(child->set, lv->set, depth + 1, child->wins, m->smin, &mem) < 0) continue;
      int s = support(child->set, depth + 1, m->work, m->width);
      if (s < m->smin) continue;
      if (s >= limit) {
        m->pex[npex++] = cand;
        continue;
      }
      if (s > c) c = s;
      int r = isr_addnc(rep, cand->item, s);
      if (r < 0) return r;
      int nc = tna_reduce(child->clo, lv->clo, j, child->wins, m->smin, &mem);
      int nk = tna_reduce(child->cands, lv->cands, k, child->wins, m->smin, &mem);
      child->memsize = static_cast<size_t>(mem - child->mem);
      assert(child->memsize <= lv->memsize && "reductions of distinct trains fit the parent room");
      r = rec_filter(m, child, depth + 1, npex, nc, nk, s);
      isr_remove(rep, 1);
      if (r < 0) return r;
      lv->clo[j++] = cand;
    }
  }
  m->clo = lv->clo;  // pexcube and the test step work on this level's test list
  return finish_level(m, lv->set, depth, npex, nclo, j, c, supp);
}
