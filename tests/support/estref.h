// Test helpers for spectrum estimation: train sets from time lists, a plain reference of the
// window counts and occurrences (brute force over the merged events, binomials from Pascal's
// triangle), the expected counts of the simple estimate, and readers of spectra.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "data/tract.h"
#include "data/train.h"
#include "spectrum/patspec.h"

namespace estref {

using Times = std::vector<double>;
using Trains = std::vector<Times>;
using Cells = std::map<std::pair<int, int>, uint64_t>;
using Expected = std::map<std::pair<int, int>, double>;

struct SetDelete {
  void operator()(TrainSet *s) const { tns_delete(s, 1); }
};
using SetPtr = std::unique_ptr<TrainSet, SetDelete>;
struct PspDelete {
  void operator()(PatternSpectrum *p) const { psp_delete(p); }
};
using PspPtr = std::unique_ptr<PatternSpectrum, PspDelete>;

// A sorted train set over its own item base, one train per list.
inline SetPtr make_set(const Trains &ts) {
  SetPtr s(tns_create(nullptr));
  for (size_t i = 0; s && i < ts.size(); ++i) {
    std::string name = std::to_string(i);
    Train *t = trn_create(static_cast<int>(i), ts[i].data(), static_cast<int>(ts[i].size()));
    if (ib_add(s->base, name.c_str()) < 0 || !t || tns_add(s.get(), t) != 0) {
      trn_delete(t);
      return nullptr;
    }
  }
  if (s) tns_sort(s.get(), 1);
  return s;
}

// Every nonzero cell of a spectrum, read as the Java conversion does.
inline Cells read_cells(const PatternSpectrum *psp) {
  Cells c;
  for (int z = psp_min(psp); z <= psp_max(psp); ++z)
    for (int s = psp_rowmin(psp, z); s <= psp_rowmax(psp, z); ++s)
      if (uint64_t f = psp_getfrq(psp, z, s)) c[{z, s}] = f;
  EXPECT_EQ(c.size(), psp_sigcnt(psp));
  return c;
}

inline int max_count(const Trains &ts) {
  size_t m = 0;
  for (auto &t : ts) m = std::max(m, t.size());
  return static_cast<int>(m);
}

// Window counts by brute force: the events in order of (time, train), and for each one the
// distinct trains (or, for sequences, the events) among it and the later events within width.
inline std::vector<uint64_t> ref_windows(const Trains &ts, int mode, double width) {
  std::vector<std::pair<double, int>> ev;
  for (size_t i = 0; i < ts.size(); ++i)
    for (double t : ts[i]) ev.emplace_back(t, static_cast<int>(i));
  std::sort(ev.begin(), ev.end());
  size_t n = ts.size();
  std::vector<uint64_t> occ(std::max<size_t>(n, 1), 0);
  for (size_t i = 0; i < ev.size(); ++i) {
    std::set<int> trains;
    size_t events = 0;
    for (size_t j = i; j < ev.size() && ev[j].first - ev[i].first <= width; ++j) {
      trains.insert(ev[j].second);
      ++events;
    }
    size_t d = mode == PSP_SEQUENCES ? events : trains.size();
    if (d <= n - 1) ++occ[d];
  }
  return occ;
}

// Occurrences per size from window counts: a window of d holds C(d-1, z-1) occurrences of size z
// through its first event. Exact binomials from Pascal's triangle in 128 bits; every product
// and sum saturates at 2^64 - 1.
inline std::vector<uint64_t> ref_occurrences(std::vector<uint64_t> occ) {
  size_t n = occ.size();
  std::vector<std::vector<unsigned __int128>> pascal(n + 1);
  const unsigned __int128 cap = static_cast<unsigned __int128>(UINT64_MAX) + 1;
  for (size_t m = 0; m <= n; ++m) {
    pascal[m].assign(m + 1, 1);
    for (size_t k = 1; k < m; ++k)
      pascal[m][k] = std::min(cap, pascal[m - 1][k - 1] + pascal[m - 1][k]);
  }
  std::vector<uint64_t> win = occ;
  for (size_t z = 1; z < n; ++z) {
    unsigned __int128 sum = win[z];
    for (size_t d = z + 1; d < n; ++d) sum += pascal[d - 1][z - 1] * win[d];
    occ[z] = sum > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(sum);
  }
  return occ;
}

// ln of the number of patterns of size z over n trains.
inline double ln_patterns(int n, int z, bool ordered) {
  double l = std::lgamma(n + 1.0) - std::lgamma(n - z + 1.0);
  return ordered ? l : l - std::lgamma(z + 1.0);
}

// Expected counts (before the factor equiv) of the simple estimate: for every size, all
// patterns equally likely, each with Poisson distributed support of mean occ[z] / patterns.
inline Expected ref_simple(const std::vector<uint64_t> &occ, int maxcnt, bool ordered, int zmin,
                           int zmax) {
  Expected e;
  int n = static_cast<int>(occ.size());
  for (int z = std::max(zmin, 1); z < n && z <= zmax; ++z) {
    if (!occ[z]) continue;
    double lnp = ln_patterns(n, z, ordered);
    double lambda = static_cast<double>(occ[z]) / std::exp(lnp);
    for (int k = 1; k <= maxcnt; ++k)
      e[{z, k}] = std::exp(lnp + k * std::log(lambda) - lambda - std::lgamma(k + 1.0));
  }
  return e;
}

// Checks that the spectrum holds exactly the expected counts times equiv, rounded to the
// nearest integer (2^64 - 1 where that exceeds 64 bits), for supports from minsupp; a relative
// slack of rel covers differences in the floating-point route.
inline void expect_rounded(const PatternSpectrum *psp, const Expected &want, uint64_t equiv,
                           int minsupp, double rel = 1e-9) {
  Cells got = read_cells(psp);
  for (auto &[cell, x] : want) {
    if (cell.second < minsupp) continue;
    double v = x * static_cast<double>(equiv);
    auto it = got.find(cell);
    uint64_t g = it == got.end() ? 0 : it->second;
    SCOPED_TRACE(testing::Message() << "cell (" << cell.first << ", " << cell.second << ") want "
                                    << v);
    if (v >= 18446744073709551616.0 * (1 + rel)) {
      EXPECT_EQ(g, UINT64_MAX);
    } else if (v < 18446744073709551616.0 * (1 - rel)) {
      EXPECT_NEAR(static_cast<double>(g), v, 0.5 + rel * v);
    }
    if (it != got.end()) got.erase(it);
  }
  for (auto &[cell, g] : got)
    ADD_FAILURE() << "unexpected cell (" << cell.first << ", " << cell.second << ") = " << g;
}

}  // namespace estref
