// Estimated spectrum benchmark: times vdl_estpsp (simple estimate, and the complex estimate for
// several sample counts) on the data of the surrogate spectrum benchmark.
//
//   estpsp_bench [--trains N] [--rate HZ] [--duration S] [--width W] [--groups G] [--smin K]
//                [--equiv E] [--smpls S,S,...] [--seed X]
//
// Defaults: 100 trains at 20 Hz for 10 s, five assemblies of five items with ten occurrences,
// width 3 ms, minimum support 3, equiv 1000, 1000 and 10000 samples. --groups 0 gives
// independent Poisson trains.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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
};

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::vector<int> parse_list(const char *s) {
  std::vector<int> v;
  for (const char *p = s; *p;) {
    v.push_back(std::atoi(p));
    while (*p && *p != ',') ++p;
    if (*p) ++p;
  }
  return v;
}

// Best time of reps estimates; the last spectrum is kept in *out.
double time_estimate(const TrainSet *tns, const Options &o, double alpha, int smpls, int reps,
                     PatternSpectrum **out) {
  double best = 1e300;
  for (int r = 0; r < reps; ++r) {
    double t0 = now();
    PatternSpectrum *psp = vdl_estpsp(tns, 0, 1, VDL_NOLIMIT, o.equiv, static_cast<uint64_t>(smpls),
                                      o.data.width, o.smin, alpha, 7);
    best = std::min(best, now() - t0);
    if (!psp) {
      std::fprintf(stderr, "estimation failed\n");
      std::exit(2);
    }
    if (r + 1 < reps) psp_delete(psp);
    else *out = psp;
  }
  return best;
}

}  // namespace

int main(int argc, char **argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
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
    else if (a == "--smpls") o.smpls = parse_list(v);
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

  psp_delete(simple);
  for (auto &kv : complexes) psp_delete(kv.second);
  tns_delete(tns, 1);
  return 0;
}
