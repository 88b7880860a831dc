// Fuzz target of the mining run path: decodes trains, window width, target, pattern kind,
// search variant, option bits, size range, minimum support and border from the input, mines
// with every search variant under a pattern and time budget, and checks what needs no
// reference: no crash or sanitizer report, every report within the limits, no duplicate, all
// variants agreeing with the basic search, and the spectrum equal to the patterns' histogram.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

#include "engine/vandrel.h"
#include "report/report.h"
#include "spectrum/patspec.h"
#include "tests/support/setref.h"
#include "util/sigint.h"

namespace {

using Clock = std::chrono::steady_clock;
using Key = std::vector<int>;  // item names: sorted for sets, in order for ordered patterns

constexpr long PATTERN_BUDGET = 3000;
constexpr double TIME_BUDGET = 0.1;  // seconds per run

// Reads the input byte by byte; 0 once it is used up.
struct Bytes {
  const uint8_t *p, *end;
  int next() { return p < end ? *p++ : 0; }
  bool more() const { return p < end; }
};

// What one run delivered.
struct Run {
  std::map<Key, int> pats;  // pattern -> support
  long reports = 0;
  bool dup = false, sorted = false, over = false;
  Clock::time_point start;
  std::vector<std::pair<int, int>> bad;  // (size, support) of reports outside the limits
  const VdlJob *job = nullptr;
  int smin = 1;
};

[[noreturn]] void fail(const char *what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

void collect(ItemSetReporter *isr, void *data) {
  auto *run = static_cast<Run *>(data);
  int n = isr->count, s = isr->supports[n];
  Key k;
  for (int i = 0; i < n; ++i) k.push_back(item_name(isr, isr->items[i]));
  if (run->sorted) std::sort(k.begin(), k.end());
  const VdlJob *job = run->job;
  bool in = s >= run->smin && n >= job->zmin && n <= job->zmax &&
            !(job->border && n < job->nborder && s < job->border[n]);
  if (!in) run->bad.emplace_back(n, s);
  if (!run->pats.emplace(std::move(k), s).second) run->dup = true;
  // Budget: a small input can still have a huge result or a long search.
  if (++run->reports >= PATTERN_BUDGET ||
      ((run->reports & 255) == 0 &&
       std::chrono::duration<double>(Clock::now() - run->start).count() > TIME_BUDGET)) {
    run->over = true;
    sig_abort(1);
  }
}

// Mines data with job; returns false when the budget ran out. A spectrum run fills *cells.
bool mine(const Data &d, const VdlJob &job, bool spectrum, Run *run,
          std::map<std::pair<int, int>, uint64_t> *cells) {
  run->start = Clock::now();
  run->job = &job;
  run->smin = job.supp < 1 ? 1 : static_cast<int>(job.supp);
  run->sorted = !(job.target & VDL_ORDERED);
  TrainSet *tns = make_trains(d);
  if (!tns) fail("no memory for the trains");
  Miner *m = vdl_prepare(&job, tns, spectrum ? VDL_SPECTRUM : 0, collect, run);
  if (!m) fail("no memory to prepare");
  int r = vdl_run(m);
  bool aborted = sig_aborted() != 0;
  sig_abort(0);
  if (spectrum && r == 0) {
    PatternSpectrum *psp = vdl_spectrum(m);
    for (int z = psp_min(psp); z <= psp_max(psp); ++z)
      for (long long s = psp_rowmin(psp, z); s <= psp_rowmax(psp, z); ++s)
        if (uint64_t f = psp_getfrq(psp, z, static_cast<int>(s)))
          (*cells)[{z, static_cast<int>(s)}] = f;
  }
  vdl_delete(m, 1);
  if (aborted) return false;
  if (r != 0) fail("a run failed without abort or lack of memory");
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Bytes in{data, data + size};
  int ntrains = 1 + in.next() % 8;
  int code = in.next();
  int kind = (code >> 2) % 3;
  VdlJob job{};
  job.target = (code & 3) % 3 | (kind == 1 ? VDL_PERMUT : kind == 2 ? VDL_SEQUENCE : 0);
  int opts = in.next();
  job.width = (in.next() % 17) * 0.25;
  job.supp = 1 + in.next() % 4;
  job.zmin = 1 + in.next() % 4;
  int zx = in.next() % 6;
  job.zmax = zx == 0 ? VDL_NOLIMIT : job.zmin + zx - 1;
  int nb = in.next() % 5;
  int border[4];
  for (int i = 0; i < nb; ++i) border[i] = in.next() % 5;
  job.border = nb ? border : nullptr;
  job.nborder = nb;
  Data d(static_cast<size_t>(ntrains));
  for (int e = 0; in.more() && e < 64; ++e) {
    int t = in.next() % ntrains;
    d[static_cast<size_t>(t)].push_back((in.next() % 64) * 0.5);
  }

  // The basic search without options is the reference for every other variant and option set.
  job.algo = VDL_BASIC;
  job.mode = 0;
  Run ref;
  if (!mine(d, job, false, &ref, nullptr)) return 0;
  if (ref.dup) fail("basic search reported a pattern twice");
  if (!ref.bad.empty()) fail("basic search reported a pattern outside the limits");

  // Option bits of the input: 1 perfect extensions, 2 re-sorting, 4 sorted filter, 8 base
  // tree, 16 projected trees; bits 5 and 6 pick the spectrum run's variant.
  int mode = ((opts & 1) ? VDL_PERFECT : 0) | ((opts & 2) ? VDL_REORDER : 0) |
             ((opts & 4) ? VDL_SORTED : 0) | ((opts & 8) ? VDL_BASETREE : 0) |
             ((opts & 16) ? VDL_PROJTREE : 0);
  struct Variant {
    int algo, mode;
  };
  const Variant variants[] = {
      {VDL_BASIC, VDL_PERFECT},  {VDL_BASIC, mode},
      {VDL_FILTER, 0},           {VDL_FILTER, VDL_PERFECT | VDL_REORDER}, {VDL_FILTER, mode},
      {VDL_REPO, 0},             {VDL_REPO, VDL_PERFECT},  {VDL_REPO, VDL_SORTED},
      {VDL_REPO, VDL_BASETREE},  {VDL_REPO, VDL_PROJTREE}, {VDL_REPO, mode},
  };
  for (const Variant &v : variants) {
    job.algo = v.algo;
    job.mode = v.mode;
    Run run;
    if (!mine(d, job, false, &run, nullptr)) continue;
    if (run.dup) fail("a variant reported a pattern twice");
    if (!run.bad.empty()) fail("a variant reported a pattern outside the limits");
    if (run.pats != ref.pats) {
      std::fprintf(stderr, "algo %d mode 0x%x target 0x%x: %zu patterns, basic %zu\n", v.algo,
                   v.mode, job.target, run.pats.size(), ref.pats.size());
      fail("a variant disagrees with the basic search");
    }
  }

  // The spectrum of the data is the histogram of the patterns by size and support.
  job.algo = (opts >> 5) % 3;
  job.mode = mode;
  Run srun;
  std::map<std::pair<int, int>, uint64_t> cells, hist;
  if (!mine(d, job, true, &srun, &cells)) return 0;
  for (auto &[k, s] : ref.pats) hist[{static_cast<int>(k.size()), s}] += 1;
  if (cells != hist) fail("the spectrum differs from the histogram of the patterns");
  return 0;
}
