// Data and helpers of the benchmark programs: Poisson trains with injected synchronous
// assemblies (the same for the same shape and seed), a train set over integer-named items built
// from them, clocks and option lists.
#pragma once
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "data/tract.h"
#include "data/train.h"
#include "util/symtab.h"

struct BenchData {
  int trains = 100;
  double rate = 20.0;      // events per second per train
  double duration = 10.0;  // seconds
  double width = 0.003;    // an assembly's events lie within this of its occurrence time
  int groups = 5;          // injected assemblies
  int gsize = 5;           // items per assembly
  int occ = 10;            // occurrences per assembly
  unsigned seed = 1;
};

inline std::vector<std::vector<double>> bench_trains(const BenchData &o) {
  std::mt19937_64 rng(o.seed);
  std::exponential_distribution<double> gap(o.rate);
  std::uniform_real_distribution<double> unif(0.0, 1.0);
  std::vector<std::vector<double>> d(static_cast<size_t>(o.trains));
  for (auto &t : d)
    for (double x = gap(rng); x < o.duration; x += gap(rng)) t.push_back(x);
  std::vector<int> ids(static_cast<size_t>(o.trains));
  for (int i = 0; i < o.trains; ++i) ids[static_cast<size_t>(i)] = i;
  for (int g = 0; g < o.groups; ++g) {
    std::shuffle(ids.begin(), ids.end(), rng);
    for (int k = 0; k < o.occ; ++k) {
      double t0 = unif(rng) * o.duration;
      for (int i = 0; i < std::min(o.gsize, o.trains); ++i)
        d[static_cast<size_t>(ids[static_cast<size_t>(i)])].push_back(t0 + unif(rng) * o.width);
    }
  }
  return d;
}

// Returns the train set of d (item i named by the integer i, times unsorted), or null.
inline TrainSet *bench_set(const std::vector<std::vector<double>> &d) {
  ItemBase *base = ib_create(IB_INTNAMES, 0, st_inthash, st_intcmp, nullptr, nullptr);
  if (!base) return nullptr;
  for (size_t i = 0; i < d.size(); ++i) {
    char key[IB_KEYSIZE] = {};
    int name = static_cast<int>(i);
    std::memcpy(key, &name, sizeof name);
    if (ib_add(base, key) < 0) return ib_delete(base), nullptr;
  }
  TrainSet *tns = tns_create(base);
  if (!tns) return ib_delete(base), nullptr;
  for (size_t i = 0; i < d.size(); ++i) {
    Train *t = trn_create(static_cast<int>(i), d[i].data(), static_cast<int>(d[i].size()));
    if (!t || tns_add(tns, t) != 0) return trn_delete(t), tns_delete(tns, 1), nullptr;
  }
  return tns;
}

// Wall-clock and process CPU time in seconds.
inline double bench_wall() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}
inline double bench_cpu() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// The integers of a comma-separated list such as "1,2,4".
inline std::vector<int> bench_list(const char *s) {
  std::vector<int> v;
  for (const char *p = s; *p;) {
    v.push_back(std::atoi(p));
    while (*p && *p != ',') ++p;
    if (*p) ++p;
  }
  return v;
}
