// Surrogate spectrum benchmark: times vdl_genpsp on generated Poisson trains (with injected
// assemblies) for several thread counts, next to one ordinary mining run of the same data into
// a spectrum, and prints wall time, time per surrogate, speed-up and parallel efficiency.
//
//   genpsp_bench [--trains N] [--rate HZ] [--duration S] [--width W] [--smin K] [--cnt C]
//                [--method M] [--sigma S] [--target T] [--algo A] [--threads 1,2,4,...]
//                [--seed X]
//
// Defaults: 100 trains at 20 Hz for 10 s, width 3 ms, minimum support 3, closed set patterns
// by the repository search, 1000 surrogates by dithering (uniform, sigma 5 ms), threads 1, 2,
// 4, 8 and all processors online.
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
  std::vector<int> threads;
};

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
  std::printf("%ld surrogates, method %d, sigma %g, %d processors online\n", o.cnt, o.method,
              o.sigma, cores);
  // CPU time per surrogate over all threads shows the work a thread count adds (allocation,
  // sharing) apart from how busy the machine is.
  std::printf("%8s %10s %14s %9s %11s %14s\n", "threads", "wall s", "per surr. ms", "speed-up",
              "efficiency", "cpu/surr. ms");
  double base = 0;
  for (int th : o.threads) {
    TrainSet *tns = bench_set(data);
    double t0 = bench_wall(), c0 = bench_cpu();
    PatternSpectrum *psp = vdl_genpsp(tns, o.target, 1, VDL_NOLIMIT, o.algo, VDL_PERFECT, o.width,
                                      o.smin, 0, o.duration, o.sigma, 1.0, o.cnt, o.method, 0, 7,
                                      th, nullptr, nullptr);
    double wall = bench_wall() - t0, cpu = bench_cpu() - c0;
    if (!psp) {
      std::fprintf(stderr, "generation failed\n");
      return 2;
    }
    if (th == o.threads.front()) base = wall * th;
    double speed = base / wall;
    std::printf("%8d %10.3f %14.3f %9.2f %10.0f%% %14.3f\n", th, wall, 1000.0 * wall / o.cnt,
                speed, 100.0 * speed / th, 1000.0 * cpu / o.cnt);
    std::fflush(stdout);
    psp_delete(psp);
    tns_delete(tns, 1);
  }
  return 0;
}
