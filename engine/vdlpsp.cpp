// Spectrum generation: the source trains are prepared once, then every worker prepares its own
// miner, reporter, spectrum and surrogate set on its own thread and mines surrogates into it;
// the workers' spectra are summed in worker order at the end.
#include "engine/vdlpsp.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <new>

#include "engine/vandrel.h"
#include "report/report.h"
#include "util/mem.h"
#include "util/random.h"
#include "util/sigint.h"

namespace {

// One seeded stream of surrogates: worker i's share of cnt, drawn from a generator seeded
// seed + i. The surrogates of a stream are generated one after another under its lock, so the
// stream gives the same surrogates whichever worker generates and mines each of them; a
// spectrum is a sum, so which worker mines a surrogate does not change the total either.
struct Stream {
  pthread_mutex_t lock;
  RandomGen *rng;              // created by the owning worker, under the lock
  std::atomic<bool> ready;     // rng exists: other workers may take from the stream
  std::atomic<int64_t> left;   // surrogates of the stream not yet generated
};

// One worker: everything it mines surrogates with. Records are padded to whole cache lines
// (the array is aligned by hand), so no two workers write into one line.
struct SurrogateWorker {
  int id;                       // worker index, from 0; also the index of its own stream
  int nw;                       // number of workers and streams
  Stream *streams;              // all streams, shared
  Miner *miner;                 // own miner; owns surr and isr
  const VdlJob *job;            // the miner settings
  unsigned seed;                // seed of the own stream
  int dens;                     // jitter density
  double sigma;                 // jitter width
  TrainSet *src;                // the prepared source, shared read-only
  TrainSet *surr;               // own surrogate set, rewritten for every surrogate
  SURRFN *gen;                  // the surrogate method
  double beg, end;              // time window
  double delta;                 // method parameter
  ItemSetReporter *isr;         // own reporter with its spectrum
  int status;                   // OR of the preparation, loading and mining results
  std::atomic<int64_t> *done;   // surrogates finished over all workers
  std::atomic<int> *stop;       // raised when the run has failed: the others end early
  VdlProgFn *fn;                // progress function or null
  void *data;                   // its data
  uint32_t sigctx;              // the calling thread's view of abort requests
};
constexpr size_t LINE = 64;
constexpr size_t RECORD = (sizeof(SurrogateWorker) + LINE - 1) / LINE * LINE;

// Everything worker w needs, on the thread that will use it, so that its blocks come from that
// thread's heap and lie apart from the other workers' (their hot counters and the generator
// state would otherwise share cache lines). 0, or -1 when memory is exhausted (what was created
// stays in the records for release).
int prepare(SurrogateWorker *w) {
  Stream *own = w->streams + w->id;
  RandomGen *rng = rng_createx(w->seed, w->dens, w->sigma);
  if (!rng) return -1;
  pthread_mutex_lock(&own->lock);
  own->rng = rng;
  pthread_mutex_unlock(&own->lock);
  own->ready.store(true, std::memory_order_release);
  TrainSet *surr = tns_clone(w->src);
  if (!surr) return -1;
  w->miner = vdl_prepare(w->job, surr, VDL_NORECODE | VDL_SPECTRUM | VDL_SURROGATE, nullptr, nullptr);
  if (!w->miner) return -1;
  w->surr = surr;
  w->isr = w->miner->reporter;
  return 0;
}

// Generates the next surrogate of stream s into the worker's set: the set, or null when the
// stream has none left (*failed set when memory is exhausted).
TrainSet *next_of(SurrogateWorker *w, Stream *s, bool *failed) {
  if (s->left.load(std::memory_order_relaxed) <= 0) return nullptr;
  TrainSet *t = nullptr;
  pthread_mutex_lock(&s->lock);
  if (s->rng && s->left.load(std::memory_order_relaxed) > 0) {
    t = w->gen(w->src, s->rng, w->surr, w->beg, w->end, w->delta);
    if (t) s->left.fetch_sub(1, std::memory_order_relaxed);
    else *failed = true;
  }
  pthread_mutex_unlock(&s->lock);
  return t;
}

// The next surrogate for worker w: from its own stream while it lasts, then from the stream
// with the most left, so that workers that finish early take over the slower ones' tails. A
// stream whose owner is not prepared yet is left to the owner.
TrainSet *next_surrogate(SurrogateWorker *w, bool *failed) {
  if (TrainSet *t = next_of(w, w->streams + w->id, failed)) return t;
  while (!*failed) {
    Stream *best = nullptr;
    int64_t most = 0;
    for (int i = 0; i < w->nw; ++i) {
      Stream *s = w->streams + i;
      int64_t n = s->left.load(std::memory_order_relaxed);
      if (n > most && s->ready.load(std::memory_order_acquire)) most = n, best = s;
    }
    if (!best) return nullptr;
    if (TrainSet *t = next_of(w, best, failed)) return t;  // else taken meanwhile: look again
  }
  return nullptr;
}

// The worker body: prepare, then generate, load and mine surrogates while any are left,
// counting each finished one.
void *worker(void *arg) {
  auto *w = static_cast<SurrogateWorker *>(arg);
  sig_adopt(w->sigctx);  // stop for the requests the call stops for, and for no other
  int status = prepare(w);
  while (status >= 0 && !w->stop->load(std::memory_order_relaxed) && !sig_aborted()) {
    bool failed = false;
    TrainSet *s = next_surrogate(w, &failed);
    if (failed) status = -1;
    if (!s || sig_aborted()) break;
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
  void *block = mem_malloc(static_cast<size_t>(nw) * RECORD + LINE);
  auto *streams = static_cast<Stream *>(mem_calloc(static_cast<size_t>(nw), sizeof(Stream)));
  auto *tids = static_cast<pthread_t *>(mem_calloc(static_cast<size_t>(nw), sizeof(pthread_t)));
  int status = (block && streams && tids) ? 0 : -1;
  char *base = block ? reinterpret_cast<char *>(
                           (reinterpret_cast<uintptr_t>(block) + LINE - 1) & ~uintptr_t{LINE - 1})
                     : nullptr;
  auto at = [base](int i) {
    return reinterpret_cast<SurrogateWorker *>(base + static_cast<size_t>(i) * RECORD);
  };
  int64_t remaining = cnt;
  for (int i = 0; status == 0 && i < nw; ++i) {
    Stream *s = new (streams + i) Stream{};
    pthread_mutex_init(&s->lock, nullptr);
    int64_t share = remaining < per ? remaining : per;
    s->left.store(share, std::memory_order_relaxed);
    remaining -= share;
    SurrogateWorker *w = new (at(i)) SurrogateWorker{};
    w->id = i;
    w->nw = nw;
    w->streams = streams;
    w->job = &job;
    w->seed = static_cast<unsigned>(seed) + static_cast<unsigned>(i);
    w->dens = dens;
    w->sigma = sigma;
    w->src = tns;
    w->gen = sur_tab[method];
    w->beg = beg;
    w->end = end;
    w->delta = delta;
    w->done = &done;
    w->stop = &stop;
    w->fn = fn;
    w->data = data;
    w->sigctx = sig_context();
  }
  int started = 0;
  if (status == 0 && nw == 1) {
    worker(at(0));  // one worker runs on the calling thread
    started = 1;
  } else if (status == 0) {
    for (int i = 0; i < nw; ++i) {
      if (pthread_create(tids + i, nullptr, worker, at(i)) != 0) {
        status = -1;
        break;
      }
      ++started;
    }
    if (status < 0) stop.store(1, std::memory_order_relaxed);  // the run fails: no use going on
    for (int i = started - 1; i >= 0; --i) pthread_join(tids[i], nullptr);
  }
  // A worker that was never started leaves its stream unmined: the run fails.
  if (started < nw) status = -1;
  for (int i = 0; i < started; ++i) status |= at(i)->status;

  PatternSpectrum *psp = nullptr;
  if (status >= 0) {
    psp = isr_rempsp(at(0)->isr, 0);
    for (int i = 1; i < nw && status >= 0; ++i)
      if (psp_addpsp(psp, at(i)->isr->spectrum) < 0) status = -1;
  }
  if (block && streams && tids)
    for (int i = 0; i < nw; ++i) {
      vdl_release(at(i)->miner, 0);
      rng_delete(streams[i].rng);
      pthread_mutex_destroy(&streams[i].lock);
    }
  mem_free(block);
  mem_free(streams);
  mem_free(tids);
  if (status < 0 || sig_aborted()) {
    psp_delete(psp);
    return nullptr;
  }
  return psp;
}
