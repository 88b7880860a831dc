// The basic and the filter search for synchronous set patterns: depth-first extension of the
// current pattern by one candidate train at a time, perfect extensions set aside and expanded
// by pexcube, closedness and maximality decided against a list of test trains.
#include <cassert>
#include <cstdint>

#include "engine/firstbnd.h"
#include "engine/setlevel.h"
#include "engine/support.h"
#include "engine/vandrel.h"
#include "report/report.h"
#include "util/arrays.h"
#include "util/mem.h"
#include "util/sigint.h"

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

int vdl_filter(Miner *m) {
  TrainSet *tns = m->trains;
  assert(tns && m->reporter && "data and reporter are attached before mining");
  if (m->smin > tns->maxcnt || tns->cnt <= 0) return 0;
  size_t slots = static_cast<size_t>(tns->cnt);
  // The top level with its pattern, candidate and test arrays, then pex and work.
  void **arr = nullptr;
  FilterLevel *top = lvl_alloc({1, slots, slots, slots, 2 * slots, 0}, &arr);
  if (!top) return -1;
  Defer release([&] {
    mem_free(top);
    fbd_detach(m);
    m->pex = m->clo = nullptr;
    m->work = nullptr;
  });
  lvl_top(top, tns);
  m->pex = reinterpret_cast<Train **>(arr);
  m->work = static_cast<const double **>(static_cast<void *>(arr + slots));
  m->clo = top->clo;
  int k = lvl_cands(m, top);
  if (k == 0) return 0;
  if (fbd_attach(m, top->cands, k, false) < 0) return -1;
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
    auto un = static_cast<size_t>(n);
    LevelRoom room{m->maxlen, static_cast<size_t>(depth + 2 + npex) + un, un - 1,
                   static_cast<size_t>(nclo + npex) + 3 * un, 0, lv->memsize};
    FilterLevel *child = lvl_alloc(room);
    if (!child) return -1;
    Defer release([&] { mem_free(child); });
    int limit = (m->mode & VDL_PERFECT) ? supp : VDL_NOLIMIT;
    if (n > 4 && (m->mode & VDL_REORDER))
      ptr_qsort(reinterpret_cast<void **>(lv->cands), static_cast<size_t>(n), -1, trn_cmpsz,
                nullptr);
    bool test = (m->target & VDL_TARGMASK) != VDL_ALL;
    for (int k = n - 1; k >= 0; --k) {
      Train *cand = lv->cands[k];
      char *mem = child->mem;
      int s = lvl_extend(m, lv, child, depth, cand, &mem);
      if (s < m->smin) continue;
      if (s >= limit) {
        m->pex[npex++] = cand;
        continue;
      }
      if (s > c) c = s;
      int r = isr_addnc(rep, cand->item, s);
      if (r < 0) return r;
      // The test list is read only for closed and maximal targets, the candidates only when
      // the child may still grow: reducing them otherwise is wasted work on the hot path. With
      // bounds only the trains near smin events of the first item in the child's windows are.
      if (m->fbd) {
        if (depth == 0) fbd_first(m->fbd, cand, lv->cands, n, m->width);
        fbd_mask_train(m->fbd, child->set[0]);
      }
      auto reduce = [&](Train **dst, Train **src, int cnt) {
        if (m->fbd) cnt = fbd_pass(m->fbd, src, cnt, m->smin), src = m->fbd->pass;
        return tna_reduce(dst, src, cnt, child->wins, m->smin, &mem);
      };
      int nc = test ? reduce(child->clo, lv->clo, j) : 0;
      int nk = rep->count < rep->zlimit ? reduce(child->cands, lv->cands, k) : 0;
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
