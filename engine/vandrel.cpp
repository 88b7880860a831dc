// The miner object: normalises the parameters of a run, attaches and prepares the train set and
// the reporter, and dispatches a run to one of the six searches. Set patterns on data with many
// trains that repeat another's events within the window go to a search with perfect extensions.
#include "engine/vandrel.h"

#include <cassert>
#include <cmath>
#include <cstdint>

#include "report/report.h"
#include "util/arrays.h"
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
  mem_free(m->keep[0]);
  mem_free(m->keep[1]);
  mem_free(m);
}

void *vdl_keep(Miner *m, int slot, size_t size) {
  if (m->keepcap[slot] >= size) return m->keep[slot];
  mem_free(m->keep[slot]);
  size_t cap = size + size / 4;  // room to grow for the next, slightly larger, surrogate
  m->keep[slot] = mem_malloc(cap);
  m->keepcap[slot] = m->keep[slot] ? cap : 0;
  return m->keep[slot];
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

// Synchronous channels (duplicated units, a shared electrode) make every subset of their trains
// frequent. The repository search folds only trains with identical times, so beyond this many
// other trains that repeat a train's events within the window it would try 2^n patterns where
// the searches with perfect extensions set such trains aside and count their combinations.
constexpr int FOLD_MIN = 8;
// Earlier trains of the same count compared with each train when looking for its repeats.
constexpr int FOLD_SCAN = 8;

// Orders trains by count, then by first time, so that trains repeating each other within a
// window lie close together.
int cmp_first(const void *a, const void *b, void *) {
  auto *x = static_cast<const Train *>(a);
  auto *y = static_cast<const Train *>(b);
  if (x->cnt != y->cnt) return x->cnt < y->cnt ? -1 : 1;
  return x->times[0] < y->times[0] ? -1 : y->times[0] < x->times[0] ? 1 : 0;
}

// Whether two trains of equal counts pair their events in order within the width: then every
// event takes part in an occurrence of the pair, and each train is a perfect extension of the
// other.
bool repeats(const Train *a, const Train *b, double width) {
  for (int i = 0; i < a->cnt; ++i)
    if (!(std::fabs(a->times[i] - b->times[i]) <= width)) return false;
  return true;
}

// How a set search on the miner's data is best run: 0 as asked; 1 by the filter search and
// 2 by the basic search, both with perfect extensions, when at least FOLD_MIN frequent trains
// repeat another one within the window beyond what the repository search folds itself (the
// basic search when all frequent trains repeat one); -1 when memory is exhausted.
int fold_choice(const Miner *m) {
  if (m->algo != VDL_REPO || m->width < 0) return 0;  // a negative width separates equal times
  const TrainSet *tns = m->trains;
  int k = 0;
  for (int i = 0; i < tns->cnt; ++i) k += tns->trns[i] && tns->trns[i]->cnt >= m->smin;
  if (k <= FOLD_MIN) return 0;
  auto **v = static_cast<Train **>(mem_malloc(static_cast<size_t>(k) * sizeof(Train *)));
  if (!v) return -1;
  k = 0;
  for (int i = 0; i < tns->cnt; ++i)
    if (tns->trns[i] && tns->trns[i]->cnt >= m->smin) v[k++] = tns->trns[i];
  ptr_qsort(reinterpret_cast<void **>(v), static_cast<size_t>(k), 1, cmp_first, nullptr);
  int near = 0, same = 0;  // trains repeating an earlier one within the width / exactly
  for (int i = 1; i < k; ++i) {
    bool win = false, id = false;
    for (int j = i - 1; j >= 0 && j >= i - FOLD_SCAN && v[j]->cnt == v[i]->cnt; --j) {
      if (!(v[i]->times[0] - v[j]->times[0] <= m->width)) break;
      if (!repeats(v[i], v[j], m->width)) continue;
      win = true;
      id = repeats(v[i], v[j], 0.0);
      if (id) break;
    }
    near += win;
    same += id;
  }
  mem_free(v);
  // The repository search folds identical trains itself for closed and maximal patterns that
  // the reporter decides (not with the sorted filter).
  int code = m->target & VDL_TARGMASK;
  if (code != VDL_ALL && !(m->mode & VDL_SORTED)) near -= same;
  if (near < FOLD_MIN) return 0;
  return near == k - 1 ? 2 : 1;
}

// Runs a set search with perfect extensions in place of the repository search. It decides
// closedness itself, so the reporter's filter is set aside meanwhile (and kept as it was).
int mine_folded(Miner *m, bool basic) {
  ItemSetReporter *rep = m->reporter;
  ClosedMaxFilter *filter = rep->filter;
  int mode = m->mode;
  rep->filter = nullptr;
  m->mode = (mode & ~VDL_SORTED) | VDL_PERFECT | VDL_REORDER;
  int r = basic ? vdl_basic(m) : vdl_filter(m);
  m->mode = mode;
  rep->filter = filter;
  return r;
}

int mine(void *arg) {
  auto *m = static_cast<Miner *>(arg);
  int r;
  if (m->target & VDL_ORDERED) {
    r = (m->algo == VDL_FILTER) ? vdl_seqfilter(m)
        : (m->algo == VDL_REPO) ? vdl_seqrepo(m)
                                : vdl_seqbasic(m);
  } else {
    int fold = fold_choice(m);
    if (fold < 0) return -1;
    r = fold ? mine_folded(m, fold == 2)
        : (m->algo == VDL_FILTER) ? vdl_filter(m)
        : (m->algo == VDL_REPO)   ? vdl_cmrepo(m)
                                  : vdl_basic(m);
  }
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
