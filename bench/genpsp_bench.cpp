// Surrogate spectrum benchmark: times vdl_genpsp (or, with --door 1, the front door's seeded
// surrogate run with its per-size largest-support histogram) on generated Poisson trains (with
// injected assemblies) for several thread counts, next to one ordinary mining run of the same
// data into a spectrum, and prints wall time, time per surrogate, speed-up, parallel efficiency
// and a digest of the summed spectrum (to compare builds: equal settings give equal digests).
//
//   genpsp_bench [--trains N] [--rate HZ] [--duration S] [--width W] [--smin K] [--cnt C]
//                [--method M] [--sigma S] [--target T] [--algo A] [--threads 1,2,4,...]
//                [--seed X] [--door 0|1]
//
// Defaults: 100 trains at 20 Hz for 10 s, width 3 ms, minimum support 3, closed set patterns
// by the repository search, 1000 surrogates by dithering (uniform, sigma 5 ms), threads 1, 2,
// 4, 8 and all processors online. The front door runs closed sets by the repository search
// with the same width, support and jitter, sizes from 1.
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/benchdata.h"
#include "data/tract.h"
#include "data/train.h"
#include "engine/api.h"
#include "engine/vandrel.h"
#include "engine/vdlpsp.h"
#include "spectrum/patspec.h"
#include "util/symtab.h"

namespace {

struct Options {
  int trains = 100;
  double rate = 20.0;
  double duration = 10.0;
  double width = 0.003;
  int smin = 3;
  long cnt = 1000;
  int method = SUR_DITHER;
  double sigma = 0.005;
  int target = VDL_CLOSED;
  int algo = VDL_REPO;
  unsigned seed = 1;
  bool door = false;
  std::vector<int> threads;
};

// Order-independent digest of spectrum cells: the number of cells, the summed counts and a
// sum of mixed (size, support, count) triples.
struct Digest {
  uint64_t cells = 0, total = 0, mix = 0;
  void add(int z, int s, uint64_t n) {
    uint64_t x = (static_cast<uint64_t>(z) << 40) ^ (static_cast<uint64_t>(s) << 20) ^ n;
    x = (x ^ (x >> 31)) * 0xBF58476D1CE4E5B9ull;
    ++cells;
    total += n;
    mix += x ^ (x >> 29);
  }
};

void add_cell(int z, int s, uint64_t n, void *data) { static_cast<Digest *>(data)->add(z, s, n); }

Digest digest_of(const PatternSpectrum *psp) {
  Digest d;
  for (int z = psp_min(psp); z <= psp_max(psp); ++z)
    for (int k = psp_rowmin(psp, z); k <= psp_rowmax(psp, z); ++k)
      if (uint64_t f = psp_getfrq(psp, z, k)) d.add(z, k, f);
  return d;
}

// One run of the front door's surrogates; false on failure. sum and max get the digests of
// the summed spectrum and of the largest-support histogram.
bool door_run(const std::vector<std::vector<double>> &data, const Options &o, int threads,
              Digest *sum, Digest *max) {
  std::vector<const double *> ptrs;
  std::vector<int> lens;
  for (auto &t : data) {
    ptrs.push_back(t.data());
    lens.push_back(static_cast<int>(t.size()));
  }
  vandrel::Trains *t = nullptr;
  vandrel::Error err;
  if (vandrel::trains_create(static_cast<int>(data.size()), ptrs.data(), lens.data(),
                             vandrel::Door::command, &t, &err) != vandrel::Status::ok)
    return false;
  vandrel::SurrogateParams p;
  p.mine.width = o.width;
  p.mine.min_support = o.smin;
  p.mine.min_size = 1;
  p.mine.search = vandrel::Search::repository;
  p.count = o.cnt;
  p.method = static_cast<vandrel::Method>(o.method);
  p.jitter = o.sigma;
  if (p.method == vandrel::Method::block_permute) p.block = 1.0;
  p.t_start = 0;
  p.t_stop = o.duration;
  p.seed = 7;
  p.threads = threads;
  vandrel::Chance *c = nullptr;
  bool ok = vandrel::surrogates(t, p, vandrel::Door::command, &c, &err) == vandrel::Status::ok;
  if (!ok) std::fprintf(stderr, "%s\n", err.message);
  if (ok) {
    vandrel::chance_walk(c, add_cell, sum);
    vandrel::chance_walk_max(c, add_cell, max);
  }
  vandrel::chance_delete(c);
  vandrel::trains_delete(t);
  return ok;
}

}  // namespace

int main(int argc, char **argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    const char *v = argv[i + 1];
    if (a == "--trains") o.trains = std::atoi(v);
    else if (a == "--rate") o.rate = std::atof(v);
    else if (a == "--duration") o.duration = std::atof(v);
    else if (a == "--width") o.width = std::atof(v);
    else if (a == "--smin") o.smin = std::atoi(v);
    else if (a == "--cnt") o.cnt = std::atol(v);
    else if (a == "--method") o.method = std::atoi(v);
    else if (a == "--sigma") o.sigma = std::atof(v);
    else if (a == "--target") o.target = std::atoi(v);
    else if (a == "--algo") o.algo = std::atoi(v);
    else if (a == "--threads") o.threads = bench_list(v);
    else if (a == "--seed") o.seed = static_cast<unsigned>(std::atol(v));
    else if (a == "--door") o.door = std::atoi(v) != 0;
    else {
      std::fprintf(stderr, "unknown option %s\n", a.c_str());
      return 1;
    }
  }
  int cores = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
  if (o.threads.empty()) o.threads = {1, 2, 4, 8, cores};
  BenchData shape;  // the shared benchmark data: five assemblies of five items, ten times each
  shape.trains = o.trains;
  shape.rate = o.rate;
  shape.duration = o.duration;
  shape.width = o.width;
  shape.seed = o.seed;
  auto data = bench_trains(shape);
  size_t events = 0;
  for (auto &t : data) events += t.size();

  // One ordinary mining run of the data into a spectrum (best of five).
  VdlJob job = {o.target, o.width, static_cast<double>(o.smin), 1, VDL_NOLIMIT, o.algo, VDL_PERFECT,
                nullptr, 0};
  double mine = 1e300;
  for (int k = 0; k < 5; ++k) {
    TrainSet *tns = bench_set(data);
    double t0 = bench_wall();
    Miner *m = tns ? vdl_prepare(&job, tns, VDL_SPECTRUM, nullptr, nullptr) : nullptr;
    if (!m || vdl_run(m) != 0) {
      std::fprintf(stderr, "mining failed\n");
      return 2;
    }
    mine = std::min(mine, bench_wall() - t0);
    vdl_delete(m, 1);
  }
  std::printf("data: %d trains, %zu events; target %d, algo %d, width %g, smin %d\n", o.trains,
              events, o.target, o.algo, o.width, o.smin);
  std::printf("one mining run of the data: %.4f s\n", mine);
  std::printf("%ld surrogates, method %d, sigma %g, %d processors online, %s\n", o.cnt, o.method,
              o.sigma, cores, o.door ? "front door" : "vdl_genpsp");
  // CPU time per surrogate over all threads shows the work a thread count adds (allocation,
  // sharing) apart from how busy the machine is.
  std::printf("%8s %10s %14s %9s %11s %14s  %s\n", "threads", "wall s", "per surr. ms",
              "speed-up", "efficiency", "cpu/surr. ms", "digest (cells total mix)");
  double base = 0;
  for (int th : o.threads) {
    Digest sum, max;
    double t0 = bench_wall(), c0 = bench_cpu();
    bool ok;
    if (o.door) {
      ok = door_run(data, o, th, &sum, &max);
    } else {
      TrainSet *tns = bench_set(data);
      PatternSpectrum *psp = vdl_genpsp(tns, o.target, 1, VDL_NOLIMIT, o.algo, VDL_PERFECT,
                                        o.width, o.smin, 0, o.duration, o.sigma, 1.0, o.cnt,
                                        o.method, 0, 7, th, nullptr, nullptr);
      ok = psp != nullptr;
      if (psp) sum = digest_of(psp);
      psp_delete(psp);
      tns_delete(tns, 1);
    }
    double wall = bench_wall() - t0, cpu = bench_cpu() - c0;
    if (!ok) {
      std::fprintf(stderr, "generation failed\n");
      return 2;
    }
    if (th == o.threads.front()) base = wall * th;
    double speed = base / wall;
    std::printf("%8d %10.3f %14.3f %9.2f %10.0f%% %14.3f  %llu %llu %016llx", th, wall,
                1000.0 * wall / o.cnt, speed, 100.0 * speed / th, 1000.0 * cpu / o.cnt,
                static_cast<unsigned long long>(sum.cells),
                static_cast<unsigned long long>(sum.total),
                static_cast<unsigned long long>(sum.mix));
    if (o.door)
      std::printf("  max %llu %llu %016llx", static_cast<unsigned long long>(max.cells),
                  static_cast<unsigned long long>(max.total),
                  static_cast<unsigned long long>(max.mix));
    std::printf("\n");
    std::fflush(stdout);
  }
  return 0;
}
