// The repository search for set patterns: the filter search's windows and reductions without
// perfect extensions or test lists; whether a pattern is closed or maximal is decided by the
// reporter's own filter or, with VDL_SORTED, by a sorted filter selecting at the end.
#include <cassert>

#include "engine/setlevel.h"
#include "engine/support.h"
#include "engine/vandrel.h"
#include "filters/cmfilter.h"
#include "report/report.h"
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
  // The top level with its pattern and candidate arrays, then work.
  void **arr = nullptr;
  FilterLevel *top = lvl_alloc({1, slots, slots, 0, slots, 0}, &arr);
  if (!top) return -1;
  lvl_top(top, tns);
  m->work = static_cast<const double **>(static_cast<void *>(arr));
  int k = lvl_cands(m, top);
  int r = (k > 0) ? rec_cmrepo(m, top, 0, k) : 0;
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
  if (sig_aborted()) return -1;
  ItemSetReporter *rep = m->reporter;
  // A child needs maxlen windows, a pattern of depth + 2 trains, n - 1 candidates and the
  // level's memsize bytes of packed trains.
  FilterLevel *child = lvl_alloc({m->maxlen, static_cast<size_t>(depth) + 2,
                                  static_cast<size_t>(n > 1 ? n - 1 : 0), 0, 0, lv->memsize});
  if (!child) return -1;
  Defer release([&] { mem_free(child); });
  int r = 0;
  for (int k = n - 1; k >= 0; --k) {
    Train *cand = lv->cands[k];
    char *mem = child->mem;
    int s = lvl_extend(m, lv, child, depth, cand, &mem);
    if (s < m->smin) continue;
    r = isr_addnc(rep, cand->item, s);
    if (r < 0) return r;
    // Every way out below pops the item again, so that the reporter's stack (and its filter)
    // is back at this level's depth whenever the level returns.
    if (rep->count < rep->zlimit) {
      int nk = tna_reduce(child->cands, lv->cands, k, child->wins, m->smin, &mem);
      if (nk > 0) {
        child->memsize = static_cast<size_t>(mem - child->mem);
        assert(child->memsize <= lv->memsize && "reductions of distinct trains fit the parent room");
        r = rec_cmrepo(m, child, depth + 1, nk);
        if (r < 0) {
          isr_remove(rep, 1);
          return r;
        }
      }
    }
    r = m->repfn ? m->repfn(m, -1) : isr_report(rep);
    isr_remove(rep, 1);
    if (r < 0) return r;
  }
  return r;
}
