// Spectrum generation: the source trains are prepared once, then every worker mines its share
// of the surrogates with its own miner, reporter, spectrum, generator and surrogate set, all
// prepared through vdl_prepare; the workers' spectra are summed in worker order at the end.
#include "engine/vdlpsp.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <ctime>

#include "engine/vandrel.h"
#include "report/report.h"
#include "util/mem.h"
#include "util/random.h"
#include "util/sigint.h"

namespace {

// One worker: its share of the surrogates and everything it mines them with.
struct SurrogateWorker {
  int id;                       // worker index, from 0
  Miner *miner;                 // own miner; owns surr and isr
  TrainSet *src;                // the prepared source, shared read-only
  TrainSet *surr;               // own surrogate set, rewritten for every surrogate
  SURRFN *gen;                  // the surrogate method
  int64_t cnt;                  // number of surrogates to mine
  double beg, end;              // time window
  double delta;                 // method parameter
  RandomGen *rng;               // own generator
  ItemSetReporter *isr;         // own reporter with its spectrum
  int status;                   // OR of the loading and mining results; negative = failure
  std::atomic<int64_t> *done;   // surrogates finished over all workers
  std::atomic<int> *stop;       // raised when the run has failed: the others end early
  VdlProgFn *fn;                // progress function or null
  void *data;                   // its data
  uint32_t sigctx;              // the calling thread's view of abort requests
};

// The worker body: generate, load and mine cnt surrogates, counting each finished one.
void *worker(void *arg) {
  auto *w = static_cast<SurrogateWorker *>(arg);
  sig_adopt(w->sigctx);  // stop for the requests the call stops for, and for no other
  int status = 0;  // kept local: neighbouring records share cache lines
  for (int64_t k = 0; k < w->cnt && !w->stop->load(std::memory_order_relaxed); ++k) {
    TrainSet *s = w->gen(w->src, w->rng, w->surr, w->beg, w->end, w->delta);
    if (!s) {
      status = -1;
      break;
    }
    if (sig_aborted()) break;
    status |= vdl_reload(w->miner, s);
    if (status < 0 || sig_aborted()) break;
    status |= vdl_run(w->miner);
    if (status < 0 || sig_aborted()) break;
    int64_t n = w->done->fetch_add(1, std::memory_order_relaxed) + 1;
    if (w->fn) w->fn(static_cast<long>(n), w->data);
  }
  if (status < 0) w->stop->store(1, std::memory_order_relaxed);
  w->status = status;
  return nullptr;
}

// Everything one worker needs, over a clone of the source; 0, or -1 when memory is exhausted
// (what was created stays in the record for release).
int prepare(SurrogateWorker *w, const VdlJob *job, unsigned seed, int dens, double sigma) {
  if (!(w->rng = rng_createx(seed, dens, sigma))) return -1;
  TrainSet *surr = tns_clone(w->src);
  if (!surr) return -1;
  w->miner = vdl_prepare(job, surr, VDL_NORECODE | VDL_SPECTRUM | VDL_SURROGATE, nullptr, nullptr);
  if (!w->miner) return -1;
  w->surr = surr;
  w->isr = w->miner->reporter;
  return 0;
}

void release(SurrogateWorker *w) {
  vdl_release(w->miner, 0);
  rng_delete(w->rng);
}

}  // namespace

PatternSpectrum *vdl_genpsp(TrainSet *tns, int target, int zmin, int zmax, int algo, int mode,
                            double width, double supp, double beg, double end, double sigma,
                            double delta, int64_t cnt, int method, int dens, int64_t seed,
                            int threads, VdlProgFn *fn, void *data) {
  if (seed == 0) seed = static_cast<int64_t>(std::time(nullptr));
  if (std::fabs(supp) < 4503599627370496.0) supp = std::ceil(supp);  // beyond 2^52 integral
  // The source is prepared as a miner of these settings prepares its data (sorted, recoded
  // for the repository search); every surrogate is derived from it in that numbering.
  Miner *first = vdl_create(target, zmin, zmax, algo, mode, width, supp);
  if (!first) return nullptr;
  if (std::isinf(beg)) beg = std::floor(tns_min(tns, 1));
  if (std::isinf(end)) end = std::ceil(tns_max(tns, 1));
  tns_filter(tns, beg, end);
  int r = vdl_data(first, tns, 0);
  first->trains = nullptr;  // the source stays the caller's
  vdl_delete(first, 0);
  if (r != 0) return nullptr;
  if (threads <= 0) {
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    threads = n > 0 ? (n < VDL_MAXTHREADS ? static_cast<int>(n) : VDL_MAXTHREADS) : 1;
  }
  if (threads > VDL_MAXTHREADS) threads = VDL_MAXTHREADS;
  // Method 4 reads the source's point list: built here, before any worker reads it.
  if (method == SUR_KERNEST && !tns_points(tns)) return nullptr;
  if (threads <= 1 || cnt <= 1) threads = 1;
  int64_t per = cnt > 0 ? (cnt + threads - 1) / threads : 0;
  int nw = per > 0 ? static_cast<int>((cnt + per - 1) / per) : 1;  // workers actually started

  VdlJob job = {target, width, supp, zmin, zmax, algo, mode, nullptr, 0};
  std::atomic<int64_t> done(0);
  std::atomic<int> stop(0);
  auto *ws = static_cast<SurrogateWorker *>(mem_calloc(static_cast<size_t>(nw), sizeof(SurrogateWorker)));
  auto *tids = static_cast<pthread_t *>(mem_calloc(static_cast<size_t>(nw), sizeof(pthread_t)));
  int status = (ws && tids) ? 0 : -1;
  int prepared = 0, started = 0;
  int64_t remaining = cnt;
  for (int i = 0; status == 0 && i < nw; ++i) {
    SurrogateWorker *w = ws + i;
    w->id = i;
    w->src = tns;
    w->gen = sur_tab[method];
    w->cnt = remaining < per ? remaining : per;
    w->beg = beg;
    w->end = end;
    w->delta = delta;
    w->done = &done;
    w->stop = &stop;
    w->fn = fn;
    w->data = data;
    w->sigctx = sig_context();
    ++prepared;
    if (prepare(w, &job, static_cast<unsigned>(seed) + static_cast<unsigned>(i), dens, sigma) < 0) {
      status = -1;
      break;
    }
    remaining -= w->cnt;
    if (nw == 1) {
      worker(w);  // one worker runs on the calling thread
    } else if (pthread_create(tids + i, nullptr, worker, w) != 0) {
      status = -1;
      break;
    } else {
      ++started;
    }
  }
  if (status < 0) stop.store(1, std::memory_order_relaxed);  // the run fails: no use going on
  for (int i = started - 1; i >= 0; --i) pthread_join(tids[i], nullptr);
  for (int i = 0; i < prepared; ++i) status |= ws[i].status;

  PatternSpectrum *psp = nullptr;
  if (status >= 0) {
    psp = isr_rempsp(ws[0].isr, 0);
    for (int i = 1; i < nw && status >= 0; ++i)
      if (psp_addpsp(psp, ws[i].isr->spectrum) < 0) status = -1;
  }
  for (int i = 0; i < prepared; ++i) release(ws + i);
  mem_free(ws);
  mem_free(tids);
  if (status < 0 || sig_aborted()) {
    psp_delete(psp);
    return nullptr;
  }
  return psp;
}
