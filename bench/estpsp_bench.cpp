// Estimated spectrum benchmark: times vdl_estpsp (simple estimate, and the complex estimate for
// several sample counts) on the data of the surrogate spectrum benchmark, next to vdl_genpsp on
// the same data; with --compare it also sets the estimated spectra against the surrogate
// spectrum cell by cell and prints, by pattern size, how far they differ where counts are large.
//
//   estpsp_bench [--trains N] [--rate HZ] [--duration S] [--width W] [--groups G] [--smin K]
//                [--equiv E] [--smpls S,S,...] [--cnt C] [--sigma S] [--threads T] [--seed X]
//                [--large L] [--compare]
//
// Defaults: the data of genpsp_bench (100 trains at 20 Hz for 10 s, five assemblies of five
// items with ten occurrences, width 3 ms), minimum support 3, equiv 1000, 1000 and 10000
// samples; the surrogate spectrum mines all frequent set patterns of 1000 dithered surrogates
// (uniform, sigma 5 ms) on all processors. --groups 0 gives independent Poisson trains; cells
// count as large from an average of L (default 10) patterns per surrogate.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench/benchdata.h"
#include "engine/vandrel.h"
#include "engine/vdlpsp.h"
#include "spectrum/patspec.h"

namespace {

struct Options {
  BenchData data;
  int smin = 3;
  uint64_t equiv = 1000;
  std::vector<int> smpls = {1000, 10000};
  long cnt = 1000;
  double sigma = 0.005;
  int threads = 0;
  double large = 10;
  bool compare = false;
};

using Cells = std::map<std::pair<int, int>, double>;

// The spectrum's nonzero cells, each count multiplied by scale.
Cells cells(const PatternSpectrum *psp, double scale) {
  Cells c;
  for (int z = psp_min(psp); z <= psp_max(psp); ++z)
    for (int s = psp_rowmin(psp, z); s <= psp_rowmax(psp, z); ++s)
      if (uint64_t f = psp_getfrq(psp, z, s)) c[{z, s}] = static_cast<double>(f) * scale;
  return c;
}

// Best time of reps estimates; the last spectrum is kept in *out.
double time_estimate(const TrainSet *tns, const Options &o, double alpha, int smpls, int reps,
                     PatternSpectrum **out) {
  double best = 1e300;
  for (int r = 0; r < reps; ++r) {
    double t0 = bench_wall();
    PatternSpectrum *psp = vdl_estpsp(tns, 0, 1, VDL_NOLIMIT, o.equiv, static_cast<uint64_t>(smpls),
                                      o.data.width, o.smin, alpha, 7);
    best = std::min(best, bench_wall() - t0);
    if (!psp) {
      std::fprintf(stderr, "estimation failed\n");
      std::exit(2);
    }
    if (r + 1 < reps) psp_delete(psp);
    else *out = psp;
  }
  return best;
}

// By size: patterns per surrogate and estimated, their mean supports, and over the large cells
// the mean and largest relative difference of the estimate from the surrogate average.
void compare(const char *name, const Cells &est, const Cells &sur, double large) {
  std::printf("%s estimate vs surrogates (cells with >= %g patterns per surrogate)\n", name, large);
  std::printf("%5s %12s %12s %8s %8s %6s %10s %10s\n", "size", "surrogate", "estimate",
              "sur. k", "est. k", "cells", "mean |rel|", "max |rel|");
  int zmax = 0;
  for (auto &kv : sur) zmax = std::max(zmax, kv.first.first);
  for (auto &kv : est) zmax = std::max(zmax, kv.first.first);
  for (int z = 1; z <= zmax; ++z) {
    double ts = 0, te = 0, ks = 0, ke = 0, sum = 0, worst = 0;
    int n = 0;
    for (auto &[k, v] : sur)
      if (k.first == z) {
        ts += v;
        ks += k.second * v;
        if (v >= large) {
          auto it = est.find(k);
          double rel = std::fabs((it == est.end() ? 0 : it->second) / v - 1);
          sum += rel;
          worst = std::max(worst, rel);
          ++n;
        }
      }
    for (auto &[k, v] : est)
      if (k.first == z) {
        te += v;
        ke += k.second * v;
      }
    if (ts == 0 && te == 0) continue;
    std::printf("%5d %12.3f %12.3f %8.2f %8.2f %6d", z, ts, te, ts > 0 ? ks / ts : 0,
                te > 0 ? ke / te : 0, n);
    if (n) std::printf(" %9.1f%% %9.1f%%\n", 100 * sum / n, 100 * worst);
    else std::printf(" %10s %10s\n", "-", "-");
  }
}

}  // namespace

int main(int argc, char **argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--compare") {
      o.compare = true;
      continue;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "option %s needs a value\n", a.c_str());
      return 1;
    }
    const char *v = argv[++i];
    if (a == "--trains") o.data.trains = std::atoi(v);
    else if (a == "--rate") o.data.rate = std::atof(v);
    else if (a == "--duration") o.data.duration = std::atof(v);
    else if (a == "--width") o.data.width = std::atof(v);
    else if (a == "--groups") o.data.groups = std::atoi(v);
    else if (a == "--seed") o.data.seed = static_cast<unsigned>(std::atol(v));
    else if (a == "--smin") o.smin = std::atoi(v);
    else if (a == "--equiv") o.equiv = static_cast<uint64_t>(std::atol(v));
    else if (a == "--smpls") o.smpls = bench_list(v);
    else if (a == "--cnt") o.cnt = std::atol(v);
    else if (a == "--sigma") o.sigma = std::atof(v);
    else if (a == "--threads") o.threads = std::atoi(v);
    else if (a == "--large") o.large = std::atof(v);
    else {
      std::fprintf(stderr, "unknown option %s\n", a.c_str());
      return 1;
    }
  }
  auto data = bench_trains(o.data);
  size_t events = 0;
  for (auto &t : data) events += t.size();
  TrainSet *tns = bench_set(data);
  if (!tns) return 2;
  tns_sort(tns, 1);
  std::printf("data: %d trains, %zu events, %d assemblies; width %g, smin %d, equiv %lu\n",
              o.data.trains, events, o.data.groups, o.data.width, o.smin,
              static_cast<unsigned long>(o.equiv));

  PatternSpectrum *simple = nullptr;
  double ts = time_estimate(tns, o, 0, 1, 5, &simple);
  std::printf("simple estimate: %.4f s (%lu cells)\n", ts, static_cast<unsigned long>(psp_sigcnt(simple)));
  std::vector<std::pair<int, PatternSpectrum *>> complexes;
  for (int s : o.smpls) {
    PatternSpectrum *p = nullptr;
    double tc = time_estimate(tns, o, 1, s, 3, &p);
    std::printf("complex estimate, %d samples per size: %.4f s (%lu cells)\n", s, tc,
                static_cast<unsigned long>(psp_sigcnt(p)));
    complexes.emplace_back(s, p);
  }
  std::fflush(stdout);

  if (o.compare) {
    int cores = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
    int threads = o.threads > 0 ? o.threads : cores;
    TrainSet *src = bench_set(data);
    if (!src) return 2;
    double t0 = bench_wall();
    PatternSpectrum *sur = vdl_genpsp(src, VDL_ALL, 1, VDL_NOLIMIT, VDL_FILTER, VDL_PERFECT,
                                      o.data.width, o.smin, 0, o.data.duration, o.sigma, 1.0,
                                      o.cnt, SUR_DITHER, 0, 7, threads, nullptr, nullptr);
    double wall = bench_wall() - t0;
    if (!sur) {
      std::fprintf(stderr, "generation failed\n");
      return 2;
    }
    std::printf("surrogate spectrum: %ld dithered surrogates (sigma %g), all frequent sets, "
                "%d threads: %.3f s\n\n", o.cnt, o.sigma, threads, wall);
    Cells s = cells(sur, 1.0 / static_cast<double>(o.cnt));
    double scale = 1.0 / static_cast<double>(o.equiv);
    compare("simple", cells(simple, scale), s, o.large);
    for (auto &[n, p] : complexes) {
      std::printf("\n");
      std::string name = "complex (" + std::to_string(n) + " samples)";
      compare(name.c_str(), cells(p, scale), s, o.large);
    }
    psp_delete(sur);
    tns_delete(src, 1);
  }
  psp_delete(simple);
  for (auto &kv : complexes) psp_delete(kv.second);
  tns_delete(tns, 1);
  return 0;
}
