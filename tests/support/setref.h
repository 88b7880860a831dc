// Test helpers for the set-pattern searches: a brute-force reference that enumerates every item
// subset of a few trains and decides frequency, closedness and maximality by definition, a
// random data generator with injected synchronous groups, and a harness that runs the miner
// through its whole calling order and records what the reporter delivers (as item names).
#pragma once
#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "data/tract.h"
#include "data/train.h"
#include "engine/vandrel.h"
#include "report/report.h"
#include "util/symtab.h"

using Data = std::vector<std::vector<double>>;  // times of item (name) i, any order
using Pattern = std::vector<int>;                // item names, ascending
using Result = std::map<Pattern, int>;           // pattern -> support

struct Query {
  int target = 0;           // VDL_ALL, VDL_CLOSED or VDL_MAXIMAL
  int zmin = 1;
  int zmax = INT_MAX;
  double width = 1.0;
  int smin = 1;
  std::vector<int> border;  // border[size] = minimum support; empty = none
};

// ------------------------------------------------------------------ reference

// Support by the definition: cursors start at every train's first event; while M - m exceeds
// the width the earliest event is dropped, otherwise one occurrence is counted and every cursor
// moves on. One train: its number of events.
inline int ref_support(const Data &d, const std::vector<int> &items, double width) {
  if (items.size() == 1) return static_cast<int>(d[items[0]].size());
  std::vector<std::vector<double>> t;
  for (int i : items) {
    t.push_back(d[i]);
    std::sort(t.back().begin(), t.back().end());
  }
  std::vector<size_t> pos(t.size(), 0);
  int count = 0;
  for (;;) {
    for (size_t k = 0; k < t.size(); ++k)
      if (pos[k] >= t[k].size()) return count;
    size_t lo = 0;
    double hi = t[0][pos[0]];
    for (size_t k = 1; k < t.size(); ++k) {
      if (t[k][pos[k]] < t[lo][pos[lo]]) lo = k;
      hi = std::max(hi, t[k][pos[k]]);
    }
    if (hi - t[lo][pos[lo]] > width) {
      ++pos[lo];
    } else {
      ++count;
      for (auto &p : pos) ++p;
    }
  }
}

// All patterns the miner must report for q: frequent (closed: no superset of equal support;
// maximal: no frequent superset), within zmin..zmax, meeting the border of their size.
inline Result ref_mine(const Data &d, const Query &q) {
  int n = static_cast<int>(d.size());
  std::vector<int> supp(size_t{1} << n, 0);
  for (unsigned mask = 1; mask < (1u << n); ++mask) {
    std::vector<int> items;
    for (int i = 0; i < n; ++i)
      if (mask & (1u << i)) items.push_back(i);
    supp[mask] = ref_support(d, items, q.width);
  }
  Result res;
  for (unsigned mask = 1; mask < (1u << n); ++mask) {
    if (supp[mask] < q.smin) continue;
    bool keep = true;
    for (unsigned sup = 1; sup < (1u << n) && keep; ++sup) {
      if (sup == mask || (sup & mask) != mask || supp[sup] < q.smin) continue;
      if (q.target == VDL_MAXIMAL || (q.target == VDL_CLOSED && supp[sup] == supp[mask]))
        keep = false;
    }
    if (!keep) continue;
    Pattern p;
    for (int i = 0; i < n; ++i)
      if (mask & (1u << i)) p.push_back(i);
    int z = static_cast<int>(p.size());
    if (z < q.zmin || z > q.zmax) continue;
    if (z < static_cast<int>(q.border.size()) && supp[mask] < q.border[z]) continue;
    res[p] = supp[mask];
  }
  return res;
}

// ------------------------------------------------------------------ random data

// n trains of up to `noise` random events in [0, 20), plus 1 to 3 injected groups of 2 to 4
// items firing together (jitter within the width) 2 to 5 times. With grid > 0 all times are
// rounded to multiples of it, so that equal times and exact window edges occur.
inline Data random_data(std::mt19937 &rng, int n, int noise, double width, double grid) {
  auto unif = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
  auto pick = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
  Data d(static_cast<size_t>(n));
  for (auto &t : d)
    for (int k = pick(0, noise); k > 0; --k) t.push_back(unif(0, 20));
  for (int g = pick(1, 3); g > 0; --g) {
    std::vector<int> items(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) items[static_cast<size_t>(i)] = i;
    std::shuffle(items.begin(), items.end(), rng);
    items.resize(static_cast<size_t>(std::min(n, pick(2, 4))));
    for (int r = pick(2, 5); r > 0; --r) {
      double t0 = unif(0, 20);
      for (int i : items) d[static_cast<size_t>(i)].push_back(t0 + unif(0, width));
    }
  }
  if (grid > 0)
    for (auto &t : d)
      for (auto &x : t) x = std::round(x / grid) * grid;
  for (auto &t : d) std::shuffle(t.begin(), t.end(), rng);
  return d;
}

// ------------------------------------------------------------------ harness

// Returns a train set over a new item base with integer names, item i named i, or null when
// memory is exhausted (nothing left allocated).
inline TrainSet *make_trains(const Data &d) {
  ItemBase *base = ib_create(IB_INTNAMES, 0, st_inthash, st_intcmp, nullptr, nullptr);
  if (!base) return nullptr;
  for (size_t i = 0; i < d.size(); ++i) {
    char key[IB_KEYSIZE] = {};
    int name = static_cast<int>(i);
    std::memcpy(key, &name, sizeof name);
    if (ib_add(base, key) < 0) {
      ib_delete(base);
      return nullptr;
    }
  }
  TrainSet *tns = tns_create(base);
  if (!tns) {
    ib_delete(base);
    return nullptr;
  }
  for (size_t i = 0; i < d.size(); ++i) {
    Train *t = trn_create(static_cast<int>(i), d[i].data(), static_cast<int>(d[i].size()));
    if (!t || tns_add(tns, t) != 0) {
      trn_delete(t);
      tns_delete(tns, 1);
      return nullptr;
    }
  }
  return tns;
}

// Name of item id `id` of the reporter's item base.
inline int item_name(const ItemSetReporter *isr, int id) {
  int name;
  std::memcpy(&name, ib_name(isr->base, id), sizeof name);
  return name;
}

// What one mining run delivered.
struct MineRun {
  int rc = 0;                                     // vdl_mine's result; -2: setup failed
  std::vector<std::pair<Pattern, int>> reports;   // in report order, names ascending
  bool (*hook)(MineRun &) = nullptr;                  // called after each report (e.g. to abort)
  int stackdepth = -1;                            // reporter's count after mining
};

inline void record_report(ItemSetReporter *isr, void *data) {
  auto *run = static_cast<MineRun *>(data);
  Pattern p;
  for (int k = 0; k < isr->count; ++k) p.push_back(item_name(isr, isr->items[k]));
  std::sort(p.begin(), p.end());
  run->reports.emplace_back(p, isr->supports[isr->count]);
  if (run->hook) run->hook(*run);
}

// Runs the whole calling order of one mining call on d (create, attach data, create and attach
// the reporter, border, callback, setup, mine, delete). Every setup failure gives rc -2; every
// object is released at the end.
inline MineRun mine(const Data &d, const Query &q, int algo, int mode,
                bool (*hook)(MineRun &) = nullptr) {
  MineRun run;
  run.hook = hook;
  run.rc = -2;
  Miner *m = vdl_create(q.target, q.zmin, q.zmax, algo, mode, q.width, q.smin);
  if (!m) return run;
  TrainSet *tns = make_trains(d);
  if (!tns) {
    vdl_delete(m, 0);
    return run;
  }
  if (vdl_data(m, tns, 0) != 0) {
    vdl_delete(m, 1);
    return run;
  }
  ItemSetReporter *isr = isr_createx(tns->base, static_cast<int>(d.size()));
  if (!isr) {
    vdl_delete(m, 1);
    return run;
  }
  bool ok = vdl_report(m, isr) == 0;
  for (int i = static_cast<int>(q.border.size()) - 1; ok && i >= 0; --i)
    ok = isr_setbdr(isr, i, q.border[static_cast<size_t>(i)]) >= 0;
  if (ok) {
    isr_setrepo(isr, record_report, &run);
    ok = isr_setup(isr) == 0;
  }
  if (ok) {
    run.rc = vdl_mine(m);
    run.stackdepth = isr->count;
  }
  vdl_delete(m, 1);
  return run;
}

// The reports of a run as a map; duplicates are counted in *dups.
inline Result as_result(const MineRun &run, int *dups) {
  Result r;
  *dups = 0;
  for (auto &[p, s] : run.reports)
    if (!r.emplace(p, s).second) ++*dups;
  return r;
}

// The set-search variants: algo and mode bits.
struct Variant {
  const char *name;
  int algo;
  int mode;
};
inline const std::vector<Variant> &set_variants() {
  static const std::vector<Variant> v = {
      {"basic", VDL_BASIC, 0},
      {"basic+pex", VDL_BASIC, VDL_PERFECT},
      {"filter", VDL_FILTER, 0},
      {"filter+pex", VDL_FILTER, VDL_PERFECT},
      {"filter+sort", VDL_FILTER, VDL_REORDER},
      {"filter+pex+sort", VDL_FILTER, VDL_PERFECT | VDL_REORDER},
      {"repo", VDL_REPO, 0},
      {"repo+sorted", VDL_REPO, VDL_SORTED},
  };
  return v;
}
