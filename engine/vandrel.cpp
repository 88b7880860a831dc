// The miner object: normalises the parameters of a run, attaches and prepares the train set and
// the reporter, and dispatches a run to one of the six searches.
#include "engine/vandrel.h"

#include <cassert>
#include <cstdint>

#include "report/report.h"
#include "util/mem.h"
#include "util/stack.h"

Miner *vdl_create(int target, int zmin, int zmax, int algo, int mode, double width, double supp) {
  auto *m = static_cast<Miner *>(mem_calloc(1, sizeof(Miner)));
  if (!m) return nullptr;
  int low = target & VDL_TARGMASK;
  int code = (low & VDL_MAXIMAL) ? VDL_MAXIMAL : (low & VDL_CLOSED) ? VDL_CLOSED : VDL_ALL;
  m->target = (target & ~VDL_TARGMASK) | code;
  // Truncate toward zero; anything below 1 (also NaN) means 1, and values of 2^31 and more,
  // which an int cannot hold, mean no limit.
  if (!(supp >= 1.0))
    m->smin = 1;
  else if (supp >= 2147483648.0)
    m->smin = VDL_NOLIMIT;
  else
    m->smin = static_cast<int>(supp);
  if (code != VDL_ALL && static_cast<unsigned>(algo) > 1u) mode &= ~VDL_REORDER;
  if (algo == 4) algo = VDL_REPO;
  m->algo = algo;
  m->mode = mode;
  m->width = width;
  m->zmin = zmin;
  m->zmax = zmax;
  return m;
}

void vdl_delete(Miner *m, int deldata) {
  if (!m) return;
  if (deldata) {
    if (m->reporter) isr_delete(m->reporter, 0);
    if (m->trains) tns_delete(m->trains, 1);
  }
  mem_free(m);
}

int vdl_data(Miner *m, TrainSet *trains, int flags) {
  m->trains = trains;
  tns_sort(trains, 1);
  if (m->algo == VDL_REPO && !(flags & VDL_NORECODE) && tns_recode(trains, -1) < 0) return -1;
  return 0;
}

int vdl_report(Miner *m, ItemSetReporter *rep) {
  m->reporter = rep;
  isr_setsupp(rep, m->smin, VDL_NOLIMIT);
  isr_setsize(rep, m->zmin, m->zmax);
  rep->supports[0] = 1;
  rep->weights[0] = 1.0;
  // Only the set repository search relies on the reporter's closed/maximal filter; every other
  // search decides closedness itself. That includes the permutation repository search: the
  // reporter's filter compares patterns as sets and would refuse permutations whose item set
  // was reported before.
  int rmode;
  if (m->target & VDL_SEQUENCE)
    rmode = ISR_NOFILTER | ISR_REPEATABLE;
  else if (m->algo == VDL_REPO && !(m->target & VDL_PERMUT))
    rmode = 0;
  else
    rmode = ISR_NOFILTER;
  return isr_settarg(rep, m->target, rmode, -1) < 0 ? -1 : 0;
}

namespace {

// Stack one level of the deepest recursions may take: a search level, a step of the report
// walk and of the filters' tree walks together, with ample margin (instrumented builds have
// much larger frames).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr size_t LEVEL_STACK = 4096;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr size_t LEVEL_STACK = 4096;
#else
constexpr size_t LEVEL_STACK = 1024;
#endif
#else
constexpr size_t LEVEL_STACK = 1024;
#endif
// Stack of everything that does not recurse with the pattern (callbacks, sorting, allocation),
// and the room a thread's owner may keep at the low end of its stack (a Java thread's guard
// and shadow zones), which the search must never reach.
constexpr size_t BASE_STACK = size_t{256} << 10;
constexpr size_t KEPT_STACK = size_t{256} << 10;

// Longest pattern a run can build, which bounds the depth of every recursion: the searches',
// the report walk over perfect extensions and the closed/maximal trees'. A set or permutation
// holds each item at most once, and only items with at least smin events can take part; a
// sequence is bounded by the reporter, which is sized for the longest one.
size_t depth_bound(const Miner *m) {
  size_t cap = static_cast<size_t>(m->reporter->capacity);
  if (m->target & VDL_SEQUENCE) return cap;
  size_t n = 0;
  const TrainSet *tns = m->trains;
  for (int i = 0; i < tns->cnt; ++i)
    if (tns->trns[i] && tns->trns[i]->cnt >= m->smin) ++n;
  return n < cap ? n : cap;
}

int mine(void *arg) {
  auto *m = static_cast<Miner *>(arg);
  int r;
  if (m->target & VDL_ORDERED)
    r = (m->algo == VDL_FILTER) ? vdl_seqfilter(m)
        : (m->algo == VDL_REPO) ? vdl_seqrepo(m)
                                : vdl_seqbasic(m);
  else
    r = (m->algo == VDL_FILTER) ? vdl_filter(m)
        : (m->algo == VDL_REPO) ? vdl_cmrepo(m)
                                : vdl_basic(m);
  return r < 0 ? -1 : 0;
}

}  // namespace

int vdl_mine(Miner *m) {
  assert(m->trains && m->reporter && "data and reporter are attached before mining");
  // The recursions go as deep as the longest pattern, thousands of levels on data with many
  // synchronous trains: more than the caller's thread may have (a Java pool thread has 512 KB).
  // Such runs go to a helper thread with a stack sized for them; others stay where they are.
  size_t depth = depth_bound(m);
  if (depth > (SIZE_MAX - BASE_STACK - KEPT_STACK) / LEVEL_STACK) return -1;
  return stk_run(KEPT_STACK + BASE_STACK + depth * LEVEL_STACK, mine, m);
}
