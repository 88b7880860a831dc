// Repository search for ordered patterns: enumerates permutation or sequence patterns like the
// filter search, but for closed and maximal targets hands every frequent pattern to a repository
// (projected sequence trees, the base tree alone, or the sorted filter), which keeps the closed or
// maximal ones found so far and reports them when the search is over.
#include <cmath>

#include "data/seqred.h"
#include "engine/firstbnd.h"
#include "engine/seqmine.h"
#include "filters/cm4seqs.h"
#include "filters/cmfilter.h"
#include "report/report.h"
#include "util/mem.h"
#include "util/sigint.h"

// ---------------------------------------------------------------- reporter adapters

static int ops_push(void *rep, int item, int supp) {
  return isr_addnc(static_cast<ItemSetReporter *>(rep), item, supp);
}
static void ops_pop(void *rep, int n) { isr_remove(static_cast<ItemSetReporter *>(rep), n); }
static int ops_report(void *rep) { return isr_report(static_cast<ItemSetReporter *>(rep)); }
static int ops_count(void *rep) { return static_cast<ItemSetReporter *>(rep)->count; }
static int ops_zlimit(void *rep) { return static_cast<ItemSetReporter *>(rep)->zlimit; }
static int ops_supp(void *rep) {
  auto *isr = static_cast<ItemSetReporter *>(rep);
  return isr->supports[isr->count];
}

const CmsRepOps seq_repops = {ops_push, ops_pop, ops_report, ops_count, ops_zlimit, ops_supp};

// A pattern selected by the sorted filter goes to the reporter as a whole array.
static int cmf_iset(void *rep, const int *items, int n, int supp) {
  return isr_iset(static_cast<ItemSetReporter *>(rep), items, n, supp, 0.0, 0.0);
}

// Stores the current pattern in the sorted filter unless one of its frequent extensions, all of
// which went there before it, already settles it: for a closed target one with its support, for
// a maximal target any. What it would drop in the final selection, that extension (or the
// pattern it gave way to in turn) drops as well, so the selection is the same with less to keep.
static int report2cmf_ext(Miner *m, int max) {
  const ItemSetReporter *isr = m->reporter;
  int n = isr->count;
  if (n < isr->zmin || n > isr->zlimit) return 0;
  int s = isr->supports[n];
  if ((m->target & VDL_TARGMASK) == VDL_MAXIMAL ? max > 0 : max == s) return 0;
  return cmf_add(m->cmf, isr->items, n, s);
}

int report2cmx(Miner *m, int) {
  const ItemSetReporter *isr = m->reporter;
  int n = isr->count;
  if (n < isr->zmin || n > isr->zlimit) return 0;
  return cmx_update(m->cmx, isr->items, n, isr->supports[n]);
}

// ---------------------------------------------------------------- recursion

// Shared level of the two repository searches; perm selects the permutation variant.
static int rec_repo_(Miner *m, FilterLevel *lvl, int depth, int ncands, bool perm) {
  if (sig_aborted()) return -1;
  ItemSetReporter *isr = m->reporter;
  const int smin = m->smin;
  const bool proj = m->cmx && (m->mode & VDL_PROJTREE);
  int max = 0;
  if (ncands > 0 && isr->count < isr->zlimit) {
    FilterLevel *child = seq_child(lvl, depth, ncands, m->maxlen, 0);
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
      if (proj && (r = cmx_add(m->cmx, c->item)) < 0) {
        isr_remove(isr, 1);
        return r;
      }
      int prev = 0;
      int nc;
      if (perm) lvl->cands[i] = nullptr;
      int nfrom;
      Train **from = seq_reducible(m, lvl, ncands, depth, c, child->wins, &nfrom);
      if (perm) {
        nc = seq_reduce(m, child, depth, from, nfrom, 0, nullptr, &p);
      } else {
        prev = m->last[c->item];
        if (prev < 0) m->last[c->item] = depth;
        nc = seq_reduce(m, child, depth, from, nfrom, 0, m->last, &p);
      }
      child->memsize = static_cast<size_t>(p - child->mem);
      r = perm ? rec_pmtrepo(m, child, depth + 1, nc) : rec_seqrepo(m, child, depth + 1, nc);
      isr_remove(isr, 1);
      if (proj) cmx_remove(m->cmx, 1);
      if (perm)
        lvl->cands[i] = lvl->set[depth];
      else
        m->last[c->item] = prev;
      if (r < 0) return r;
    }
  }
  return m->repfn ? m->repfn(m, max) : isr_report(isr);
}

int rec_seqrepo(Miner *m, FilterLevel *lvl, int depth, int ncands) {
  return rec_repo_(m, lvl, depth, ncands, false);
}

int rec_pmtrepo(Miner *m, FilterLevel *lvl, int depth, int ncands) {
  return rec_repo_(m, lvl, depth, ncands, true);
}

// ---------------------------------------------------------------- search

int vdl_seqrepo(Miner *m) {
  const int t = m->target & VDL_TARGMASK;
  const bool cm = t == VDL_CLOSED || t == VDL_MAXIMAL;
  int mode = m->mode & ~(VDL_PROJTREE | VDL_BASETREE | VDL_SORTED);
  if (cm)
    mode |= (m->mode & VDL_SORTED)     ? VDL_SORTED
            : (m->mode & VDL_BASETREE) ? VDL_BASETREE
                                       : VDL_PROJTREE;
  m->mode = mode;

  TrainSet *tns = m->trains;
  if (tns->cnt <= 0 || tns->maxcnt < m->smin) return 0;
  const bool perm = (m->target & VDL_SEQUENCE) == 0;
  const int nslots = tns->cnt;
  int len = nslots;
  FilterLevel *root = nullptr;
  m->repfn = nullptr;
  m->cmf = nullptr;
  m->cmx = nullptr;
  Defer release([&] {
    mem_free(root);
    fbd_detach(m);
    cmf_delete(m->cmf);
    if (m->cmx) cmx_delete(m->cmx);
    mem_free(m->last);
    m->cmf = nullptr;
    m->cmx = nullptr;
    m->repfn = nullptr;
    m->last = nullptr;
    m->work = nullptr;
    m->clo = nullptr;
  });
  if (!perm) {
    m->last = static_cast<int *>(mem_malloc(static_cast<size_t>(nslots) * sizeof(int)));
    if (!m->last) return -1;
    for (int i = 0; i < nslots; ++i) m->last[i] = -1;
    if ((len = seq_runlen(m)) < 0) return -1;
  }
  if (cm) {
    if (mode & VDL_SORTED) {
      if (!(m->cmf = cmf_create(1048576))) return -1;
      m->repfn = report2cmf_ext;
    } else {
      int kind = (t == VDL_CLOSED ? CMS_CLOSED : CMS_MAXIMAL) | (perm ? CMS_PERM : CMS_SEQ);
      if (!(m->cmx = cmx_create(nslots, len, kind, -1))) return -1;
      m->repfn = report2cmx;
    }
  }
  root = seq_root(m, nslots, len);
  if (!root) return -1;
  int r = 0;
  int ncands = seq_cands(m, root->cands);
  // The repository decides closedness: candidates are only appended.
  if (ncands > 0 && fbd_attach(m, root->cands, ncands, true) < 0) return -1;
  if (ncands > 0) r = perm ? rec_pmtrepo(m, root, 0, ncands) : rec_seqrepo(m, root, 0, ncands);
  fbd_detach(m);
  mem_free(root);
  root = nullptr;
  if (r < 0) return r;
  if (!m->repfn) return 0;
  // The final report is skipped when the flag went up after the last recursion step; a flag
  // raised while it runs (by the reporter's callback) makes the run count as aborted too.
  if (sig_aborted()) return -1;
  ItemSetReporter *isr = m->reporter;
  if (m->cmx)
    r = cms_report(m->cmx->trees[0], &seq_repops, isr);
  else {
    r = (t == VDL_MAXIMAL) ? cmf_maximal(m->cmf, cmf_iset, isr) : cmf_closed(m->cmf, cmf_iset, isr);
    // Reporting a whole array leaves the last pattern on the reporter's stack; a later run of
    // this miner must start on an empty one.
    isr_remove(isr, isr->count);
  }
  if (r < 0) return r;
  return sig_aborted() ? -1 : 0;
}
