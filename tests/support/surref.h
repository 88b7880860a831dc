// Reference model of the surrogate methods for tests: the same formulas and the same order of
// random draws, written plainly over vectors, drawing from a twin generator.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "util/random.h"

using SurTimes = std::vector<std::vector<double>>;  // times per train

// Reproduces surrogate method `method` of the trains src (sorted ascending for method 6) with
// draws from rng, whose density and width are those of the generator under test.
inline SurTimes ref_surrogate(const SurTimes &src, RandomGen *rng, int method, double beg,
                              double end, double delta) {
  double len = end - beg > 0 ? end - beg : 1.0;
  auto wrap = [&](double t, double d) {
    if (std::fabs(d) >= len) d = std::fmod(d, len);  // whole window lengths of jitter do nothing
    if (t + d >= beg && t + d < end) return t + d;     // inside: no wrap-around
    double x = std::fmod((t - beg) + d, len);
    return x >= 0 ? beg + x : end + x;
  };
  auto jit = [&] { return rng_tab[rng->dens](rng); };
  auto shuffle = [&](std::vector<double> &a, size_t lo, size_t hi) {
    for (size_t q = lo; q + 1 < hi; ++q) {
      size_t r = hi - q;
      size_t j = std::min(static_cast<size_t>(static_cast<double>(r) * rng_dbl(rng)), r - 1);
      std::swap(a[q], a[q + j]);
    }
  };
  std::vector<double> pool;
  for (const auto &t : src) pool.insert(pool.end(), t.begin(), t.end());
  SurTimes out = src;
  switch (method) {
    case 1:
      for (auto &t : out)
        for (double &x : t) x = beg + rng_dbl(rng) * len;
      break;
    case 2:
      for (auto &t : out)
        for (double &x : t) x = wrap(x, jit());
      break;
    case 3:
      for (auto &t : out) {
        double d = jit();
        for (double &x : t) x = wrap(x, d);
      }
      break;
    case 4:
      for (auto &t : out)
        for (double &x : t) {
          size_t k = std::min(static_cast<size_t>(static_cast<double>(pool.size()) * rng_dbl(rng)),
                              pool.size() - 1);
          x = wrap(pool[k], jit());
        }
      break;
    case 5: {
      shuffle(pool, 0, pool.size());
      size_t k = 0;
      for (auto &t : out)
        for (double &x : t) x = wrap(pool[k++], jit());
      break;
    }
    case 6: {
      std::sort(pool.begin(), pool.end());
      std::vector<size_t> pos(src.size(), 0);
      double bend = beg;
      for (size_t k = 0; k < pool.size();) {
        do bend += delta;
        while (bend <= pool[k]);
        size_t m = k;
        while (m < pool.size() && pool[m] < bend) ++m;
        shuffle(pool, k, m);
        size_t p = k;
        for (size_t i = 0; i < src.size(); ++i)
          for (; pos[i] < src[i].size() && src[i][pos[i]] < bend; ++pos[i])
            out[i][pos[i]] = wrap(pool[p++], jit());
        k = m;
      }
      break;
    }
    default:
      break;
  }
  return out;
}
