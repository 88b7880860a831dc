// The repository search for set patterns: the filter search's windows and reductions without
// perfect extensions or test lists; whether a pattern is closed or maximal is decided by the
// reporter's own filter or, with VDL_SORTED, by a sorted filter selecting at the end.
#include <cassert>
#include <cmath>

#include "engine/support.h"
#include "engine/vandrel.h"
#include "filters/cmfilter.h"
#include "report/report.h"
#include "util/mem.h"
#include "util/sigint.h"

static constexpr double INF = INFINITY;

// Room of a window list for cnt windows plus the terminator.
static size_t wins_bytes(int cnt) { return 2 * (static_cast<size_t>(cnt) + 1) * sizeof(double); }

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

// A child level in one block: the record, maxlen + 1 windows, a pattern of depth + 2 trains,
// n - 1 candidates and memsize bytes of packed trains.
static FilterLevel *child_alloc(const Miner *m, const FilterLevel *lv, int depth, int n) {
  size_t off_wins = sizeof(FilterLevel);
  size_t off_set = off_wins + wins_bytes(m->maxlen);
  size_t off_cands = off_set + static_cast<size_t>(depth + 2) * sizeof(Train *);
  size_t off_mem = off_cands + static_cast<size_t>(n > 1 ? n - 1 : 0) * sizeof(Train *);
  char *blk = static_cast<char *>(mem_malloc(off_mem + lv->memsize));
  if (!blk) return nullptr;
  auto *c = reinterpret_cast<FilterLevel *>(blk);
  c->wins = reinterpret_cast<double *>(blk + off_wins);
  c->set = reinterpret_cast<Train **>(blk + off_set);
  c->cands = reinterpret_cast<Train **>(blk + off_cands);
  c->clo = nullptr;
  c->mem = blk + off_mem;
  c->memsize = lv->memsize;
  return c;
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
  size_t bytes = sizeof(FilterLevel) + wins_bytes(1) + 3 * slots * sizeof(void *);
  char *blk = static_cast<char *>(mem_malloc(bytes));
  if (!blk) return -1;
  auto *top = reinterpret_cast<FilterLevel *>(blk);
  top->wins = reinterpret_cast<double *>(blk + sizeof(FilterLevel));
  top->wins[0] = -INF;
  top->wins[1] = top->wins[2] = top->wins[3] = INF;
  auto arr = reinterpret_cast<void **>(blk + sizeof(FilterLevel) + wins_bytes(1));
  top->set = reinterpret_cast<Train **>(arr);
  top->cands = reinterpret_cast<Train **>(arr + slots);
  top->clo = nullptr;
  m->work = static_cast<const double **>(static_cast<void *>(arr + 2 * slots));
  top->mem = nullptr;
  top->memsize = 0;
  int k = 0;
  m->maxlen = 0;
  for (int i = 0; i < tns->cnt; ++i) {
    Train *t = tns->trns[i];
    if (!t) continue;
    top->memsize += trn_packsize(t->cnt);
    if (t->cnt < m->smin) continue;
    top->cands[k++] = t;
    if (t->cnt > m->maxlen) m->maxlen = t->cnt;
  }
  int r = (k > 0) ? rec_cmrepo(m, top, 0, k) : 0;
  mem_free(blk);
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
  FilterLevel *child = child_alloc(m, lv, depth, n);
  if (!child) return -1;
  Defer release([&] { mem_free(child); });
  double w = fabs(m->width);
  int r = 0;
  for (int k = n - 1; k >= 0; --k) {
    Train *cand = lv->cands[k];
    if (trn_isect(child->wins, lv->wins, cand, w) < m->smin) continue;
    lv->set[depth] = cand;
    char *mem = child->mem;
    if (tna_filter(child->set, lv->set, depth + 1, child->wins, m->smin, &mem) < 0) continue;
    int s = support(child->set, depth + 1, m->work, m->width);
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
