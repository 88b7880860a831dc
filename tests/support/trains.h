// Test helpers for trains: owning wrappers, a seeded generator of random event trains with
// optional injected synchronous groups, and plain reference computations to check against.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "data/train.h"

using Times = std::vector<double>;

struct TrainDelete {
  void operator()(Train *t) const { trn_delete(t); }
};
using TrainPtr = std::unique_ptr<Train, TrainDelete>;

// A new train of item holding the given times (not sorted here).
inline TrainPtr make_train(int item, const Times &ts) {
  return TrainPtr(trn_create(item, ts.data(), static_cast<int>(ts.size())));
}

// The stored times of a train, read up to the sentinel.
inline Times train_times(const Train *t) {
  Times v;
  for (const double *p = t->times; !trn_isend(*p); ++p) v.push_back(*p);
  return v;
}

// Shape of a random data set.
struct TrainGen {
  int trains = 5;       // number of trains
  int maxev = 20;       // each train gets 0..maxev background events
  double span = 100.0;  // background times are uniform in [0, span)
  double grid = 0.0;    // > 0: round background times to multiples of grid (forces equal times)
  int groups = 0;       // number of injected synchronous groups
  int groupsize = 3;    // trains per group (drawn at random, distinct)
  int occ = 5;          // occurrences per group
  double jitter = 0.5;  // each member's event lies within jitter of the occurrence time
  bool sorted = true;   // sort every train ascending
};

// Random trains for a seed: background events plus, per group, occ times at which every member
// train gets one event near that time. Same seed and shape, same data.
inline std::vector<Times> random_trains(uint32_t seed, const TrainGen &g) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<Times> out(static_cast<size_t>(g.trains));
  for (auto &tr : out) {
    int k = static_cast<int>(rng() % static_cast<uint32_t>(g.maxev + 1));
    for (int i = 0; i < k; ++i) {
      double t = u(rng) * g.span;
      if (g.grid > 0) t = std::floor(t / g.grid) * g.grid;
      tr.push_back(t);
    }
  }
  std::vector<int> ids(static_cast<size_t>(g.trains));
  for (int i = 0; i < g.trains; ++i) ids[static_cast<size_t>(i)] = i;
  for (int gr = 0; gr < g.groups; ++gr) {
    std::shuffle(ids.begin(), ids.end(), rng);
    int m = std::min(g.groupsize, g.trains);
    for (int o = 0; o < g.occ; ++o) {
      double c = u(rng) * g.span;
      for (int j = 0; j < m; ++j)
        out[static_cast<size_t>(ids[static_cast<size_t>(j)])].push_back(c + u(rng) * g.jitter);
    }
  }
  if (g.sorted)
    for (auto &tr : out) std::sort(tr.begin(), tr.end());
  return out;
}

// Trains built from time lists; item i gets list i.
struct TrainList {
  std::vector<TrainPtr> own;
  std::vector<Train *> ptrs;
  explicit TrainList(const std::vector<Times> &ts) {
    for (size_t i = 0; i < ts.size(); ++i) {
      own.push_back(make_train(static_cast<int>(i), ts[i]));
      ptrs.push_back(own.back().get());
    }
  }
};

// Reference support by the earliest-ending window: the next occurrence ends at the smallest time
// T at which every train has a remaining event in [T - |w|, T]; it uses every train's first
// remaining event at or after T - |w|. Afterwards a train keeps the events behind that one (w >= 0)
// or behind T (w < 0). Quadratic and obvious; only for small data. Trains sorted ascending.
inline int ref_support(const std::vector<Times> &tr, double width) {
  if (tr.size() == 1) return static_cast<int>(tr[0].size());
  double w = std::fabs(width);
  std::vector<size_t> r(tr.size(), 0);  // first remaining event per train
  auto has = [&](size_t i, double lo, double hi) {
    auto it = std::lower_bound(tr[i].begin() + static_cast<long>(r[i]), tr[i].end(), lo);
    return it != tr[i].end() && *it <= hi;
  };
  int count = 0;
  for (;;) {
    double best = INFINITY;
    for (size_t j = 0; j < tr.size(); ++j)
      for (size_t p = r[j]; p < tr[j].size(); ++p) {
        double T = tr[j][p];
        if (T >= best) break;
        bool ok = true;
        for (size_t i = 0; i < tr.size() && ok; ++i) ok = has(i, T - w, T);
        if (ok) best = T;
      }
    if (std::isinf(best)) return count;
    ++count;
    for (size_t i = 0; i < tr.size(); ++i) {
      auto b = tr[i].begin();
      if (width >= 0)
        r[i] = static_cast<size_t>(std::lower_bound(b + static_cast<long>(r[i]), tr[i].end(), best - w) - b) + 1;
      else
        r[i] = static_cast<size_t>(std::upper_bound(b + static_cast<long>(r[i]), tr[i].end(), best) - b);
    }
  }
}
