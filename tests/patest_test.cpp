// Tests of the spectrum estimation: the simple estimate against expected counts computed here
// from brute-force window counts, binomials and Poisson terms; the complex estimate for
// reproducibility, against the simple one where both must agree, and against the exact
// expectation over all patterns; limits, saturation and allocation failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

#include "spectrum/patspec.h"
#include "tests/support/alloc.h"
#include "tests/support/estref.h"
#include "util/random.h"

namespace {

using namespace estref;

// Random trains: uniform times on [0, span), optionally on a grid (equal times across and
// within trains), with each train's count drawn from [lo, hi].
Trains random_data(unsigned seed, int n, int lo, int hi, double span, double grid = 0) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0, span);
  Trains ts(static_cast<size_t>(n));
  for (auto &t : ts) {
    int k = lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1));
    for (int i = 0; i < k; ++i) {
      double x = u(rng);
      t.push_back(grid > 0 ? std::floor(x / grid) * grid : x);
    }
  }
  return ts;
}

// Runs the estimate into a new spectrum with the given limits; null on failure.
PspPtr estimate(const Trains &ts, int mode, double width, double alpha, uint64_t equiv,
                uint64_t smpls = 1, int zmin = 1, int zmax = -1, int minsupp = 1,
                unsigned seed = 1) {
  SetPtr s = make_set(ts);
  if (!s) return nullptr;
  PspPtr psp(psp_create(zmin, zmax, minsupp, max_count(ts)));
  if (!psp) return nullptr;
  rseed(seed);
  if (psp_tnsest(s.get(), psp.get(), equiv, smpls, mode, width, alpha) != 0) return nullptr;
  return psp;
}

struct SimpleCase {
  std::string name;
  Trains trains;
  int mode;
  double width;
  uint64_t equiv;
  int zmin = 1, zmax = -1, minsupp = 1;
};

void PrintTo(const SimpleCase &c, std::ostream *os) { *os << c.name; }

std::vector<SimpleCase> simple_cases() {
  Trains small = random_data(7, 6, 3, 12, 20);
  Trains ties = random_data(8, 5, 2, 10, 10, 0.5);  // many equal times, also within a train
  Trains wide = random_data(9, 9, 20, 40, 50);
  std::vector<SimpleCase> v;
  for (int mode : {PSP_SETS, PSP_PERMUTS, PSP_SEQUENCES}) {
    std::string m = mode == PSP_SETS ? "sets" : mode == PSP_PERMUTS ? "permuts" : "seqs";
    v.push_back({"small_" + m, small, mode, 1.5, 1000});
    v.push_back({"width0_" + m, small, mode, 0, 1000});
    v.push_back({"ties0_" + m, ties, mode, 0, 100});
    v.push_back({"ties_" + m, ties, mode, 1, 10});
    v.push_back({"wide_" + m, wide, mode, 3, 1});
    v.push_back({"wide_limits_" + m, wide, mode, 3, 1000, 2, 3, 4});
    v.push_back({"infinite_width_" + m, small, mode, INFINITY, 1000});
  }
  // Three trains with one event each at one time: windows of 3 (not counted), 2 and 1.
  v.push_back({"three_at_once", {{1}, {1}, {1}}, PSP_SETS, 0, 1000});
  // 66 trains at one time: every occurrence count is binom(65, z), the largest beyond what a
  // 64-bit product of the running binomial would hold; with equiv 10 the middle sizes exceed
  // 2^64 and must saturate.
  v.push_back({"binomials_exact", Trains(66, Times{0.0}), PSP_SETS, 0, 1});
  v.push_back({"counts_saturate", Trains(66, Times{0.0}), PSP_SETS, 0, 10});
  // 71 trains: binom(70, 35) itself exceeds 64 bits, so occurrences saturate in stage 2.
  v.push_back({"occurrences_saturate", Trains(71, Times{0.0}), PSP_PERMUTS, 0, 1});
  return v;
}

class Simple : public testing::TestWithParam<SimpleCase> {};

// Catches wrong window counts (window bounds, ties, the uncounted full window, the sequence
// count), wrong occurrence binomials (including overflowing intermediate products and
// saturation), wrong numbers of patterns per kind, wrong Poisson terms, rounding, stopping too
// early, and cells written outside the spectrum's limits.
TEST_P(Simple, MatchesExpectedCounts) {
  const SimpleCase &c = GetParam();
  PspPtr psp = estimate(c.trains, c.mode, c.width, 0, c.equiv, 1, c.zmin, c.zmax, c.minsupp);
  ASSERT_NE(psp, nullptr);
  int zmax = c.zmax < 0 ? 1 << 30 : c.zmax;
  auto occ = ref_occurrences(ref_windows(c.trains, c.mode, c.width));
  Expected want = ref_simple(occ, max_count(c.trains), c.mode != PSP_SETS, c.zmin, zmax);
  ASSERT_FALSE(want.empty());
  expect_rounded(psp.get(), want, c.equiv, c.minsupp);
}

INSTANTIATE_TEST_SUITE_P(Cases, Simple, testing::ValuesIn(simple_cases()),
                         [](const auto &info) { return info.param.name; });

// Catches a window that is counted although it holds all trains, or a stage 2 that does not
// raise the single-train occurrences: three trains at one instant give occurrences 2 (size 1)
// and 1 (size 2), so 3 single items with mean support 2/3 and 3 pairs with mean 1/3.
TEST(Estimate, ThreeTrainsAtOneInstant) {
  PspPtr psp = estimate({{1}, {1}, {1}}, PSP_SETS, 0, 0, 1000);
  ASSERT_NE(psp, nullptr);
  Cells want = {{{1, 1}, static_cast<uint64_t>(std::floor(1000 * 2 * std::exp(-2.0 / 3) + 0.5))},
                {{2, 1}, static_cast<uint64_t>(std::floor(1000 * std::exp(-1.0 / 3) + 0.5))}};
  EXPECT_EQ(read_cells(psp.get()), want);
}

// Catches estimates for sizes that cannot exist: with fewer than two trains there is none.
TEST(Estimate, FewerThanTwoTrainsGiveNothing) {
  for (const Trains &ts : {Trains{}, Trains{{1, 2, 3}}})
    for (double alpha : {0.0, 1.0}) {
      PspPtr psp = estimate(ts, PSP_SETS, 1, alpha, 10, 10);
      ASSERT_NE(psp, nullptr);
      EXPECT_EQ(psp_sigcnt(psp.get()), 0u);
    }
  // Trains without events: nothing to count either.
  PspPtr psp = estimate(Trains(4), PSP_SETS, 1, 1, 10, 10);
  ASSERT_NE(psp, nullptr);
  EXPECT_EQ(psp_sigcnt(psp.get()), 0u);
}

// Catches rounding at the wrong point: with equiv 10 an expected 0.04 is dropped, 0.05 kept
// as 1. Two trains of one event at one time give one pair with mean support 1/2 (p(1) =
// 0.5 e^-0.5 = 0.303) and two single trains with mean 1/2.
TEST(Estimate, RoundsTimesEquivToNearest) {
  for (uint64_t equiv : {1u, 3u, 10u, 1000u}) {
    PspPtr psp = estimate({{1}, {1}}, PSP_SETS, 0, 0, equiv);
    ASSERT_NE(psp, nullptr);
    Expected want = {{{1, 1}, 2 * 0.5 * std::exp(-0.5)}};
    expect_rounded(psp.get(), want, equiv, 1);
  }
}

// The exact expectation of the complex estimate over all patterns of a size: the probability
// of every pattern from all orderings of its rates, a Poisson distribution per pattern with
// mean occ[z] q (divided by z! for ordered kinds), normalised to occ[z] occurrences.
Expected ref_complex(const Trains &ts, const std::vector<uint64_t> &occ, bool ordered, int zmax,
                     double alpha) {
  int n = static_cast<int>(ts.size());
  double N = 0;
  for (auto &t : ts) N += static_cast<double>(t.size());
  std::vector<double> rate;
  for (auto &t : ts) rate.push_back((static_cast<double>(t.size()) / N - 1.0 / n) * alpha + 1.0 / n);
  int maxcnt = max_count(ts);
  Expected e;
  for (int z = 1; z < n && z <= zmax; ++z) {
    std::vector<int> pick(static_cast<size_t>(n), 0);
    std::fill(pick.end() - z, pick.end(), 1);
    std::vector<double> dist(static_cast<size_t>(maxcnt) + 1, 0);
    do {
      std::vector<int> idx;
      for (int i = 0; i < n; ++i)
        if (pick[static_cast<size_t>(i)]) idx.push_back(i);
      double q = 0;
      do {
        double prod = 1, used = 0;
        for (int i : idx) {
          prod *= rate[static_cast<size_t>(i)] / (1 - used);
          used += rate[static_cast<size_t>(i)];
        }
        q += prod;
      } while (std::next_permutation(idx.begin(), idx.end()));
      double lambda = static_cast<double>(occ[static_cast<size_t>(z)]) * q /
                      (ordered ? std::tgamma(z + 1.0) : 1);
      for (int k = 0; k <= maxcnt; ++k)
        dist[static_cast<size_t>(k)] += std::exp(k * std::log(lambda) - lambda - std::lgamma(k + 1.0));
    } while (std::next_permutation(pick.begin(), pick.end()));
    double m = 0;
    for (int k = 0; k <= maxcnt; ++k) m += k * dist[static_cast<size_t>(k)];
    for (int k = 0; k <= maxcnt; ++k)
      e[{z, k}] = dist[static_cast<size_t>(k)] * static_cast<double>(occ[static_cast<size_t>(z)]) / m;
  }
  return e;
}

// Cells of two spectra agree within abs + rel * value.
void expect_close(const Cells &got, const Cells &want, double abs, double rel) {
  std::set<std::pair<int, int>> keys;
  for (auto &kv : got) keys.insert(kv.first);
  for (auto &kv : want) keys.insert(kv.first);
  for (auto &k : keys) {
    double g = got.count(k) ? static_cast<double>(got.at(k)) : 0;
    double w = want.count(k) ? static_cast<double>(want.at(k)) : 0;
    EXPECT_NEAR(g, w, abs + rel * w) << "cell (" << k.first << ", " << k.second << ")";
  }
}

// Catches a complex estimate that does not reduce to the simple one when all patterns are
// equally likely (equal rates, alpha 1): wrong probabilities of a set of trains (exact up to
// four, from sampled orderings from five on), a wrong factor for ordered kinds, a wrong scale or
// normalisation. Rates shrunk to uniform by a tiny alpha must agree as well. Size 1 is left
// out, and the data are sparse: where the Poisson mean comes near the largest train count,
// the complex estimate's normalisation to the counted occurrences makes up for the cut tail
// and the two differ by design.
TEST(Complex, EqualRatesAgreeWithSimple) {
  struct Case { Trains ts; double alpha; };
  std::vector<Case> cases;
  Trains equal = random_data(11, 8, 30, 30, 200);
  cases.push_back({equal, 1.0});
  cases.push_back({equal, 0.5});
  cases.push_back({random_data(12, 8, 10, 50, 200), 1e-12});
  for (auto &c : cases)
    for (int mode : {PSP_SETS, PSP_PERMUTS, PSP_SEQUENCES}) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << " alpha " << c.alpha);
      PspPtr simple = estimate(c.ts, mode, 2, 0, 1000, 1, 2);
      PspPtr cplx = estimate(c.ts, mode, 2, c.alpha, 1000, 30, 2);
      ASSERT_NE(simple, nullptr);
      ASSERT_NE(cplx, nullptr);
      Cells s = read_cells(simple.get());
      ASSERT_GT(s.size(), 10u);
      expect_close(read_cells(cplx.get()), s, 1, 1e-6);
    }
}

// Catches wrong pattern probabilities from unequal rates, a wrong alpha weighting, or a
// sampling that does not cover the patterns evenly: with many samples the estimate approaches
// the exact expectation over all patterns (sizes up to 4, where probabilities are exact).
TEST(Complex, ApproachesExactExpectation) {
  Trains ts = {{}, {}, {}, {}, {}};
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(0, 30);
  int counts[] = {5, 10, 20, 30, 45};
  for (size_t i = 0; i < ts.size(); ++i)
    for (int k = 0; k < counts[i]; ++k) ts[i].push_back(u(rng));
  for (int mode : {PSP_SETS, PSP_PERMUTS})
    for (double alpha : {1.0, 0.5}) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << " alpha " << alpha);
      PspPtr psp = estimate(ts, mode, 1, alpha, 1000, 20000, 1, 4, 0);
      ASSERT_NE(psp, nullptr);
      auto occ = ref_occurrences(ref_windows(ts, mode, 1));
      Expected want = ref_complex(ts, occ, mode != PSP_SETS, 4, alpha);
      Cells w;
      for (auto &[k, x] : want)
        if (std::floor(x * 1000 + 0.5) >= 1) w[k] = static_cast<uint64_t>(std::floor(x * 1000 + 0.5));
      // Sampling error of 20000 draws over at most 10 patterns: well below 3% where counts are
      // large; small cells are dominated by the tail and checked absolutely.
      expect_close(read_cells(psp.get()), w, 40, 0.03);
      // The unequal rates must matter: the simple estimate differs clearly.
      PspPtr simple = estimate(ts, mode, 1, 0, 1000, 1, 1, 4, 0);
      ASSERT_NE(simple, nullptr);
      EXPECT_NE(read_cells(simple.get()), read_cells(psp.get()));
    }
}

// Catches a complex estimate that is not reproducible for a fixed seed (state kept elsewhere
// than in the process-wide generator) or ignores the generator altogether.
TEST(Complex, SameSeedSameSpectrum) {
  Trains ts = random_data(21, 9, 2, 40, 30);
  for (int mode : {PSP_SETS, PSP_PERMUTS, PSP_SEQUENCES}) {
    PspPtr a = estimate(ts, mode, 1, 1, 100, 50, 1, -1, 1, 77);
    PspPtr b = estimate(ts, mode, 1, 1, 100, 50, 1, -1, 1, 77);
    PspPtr c = estimate(ts, mode, 1, 1, 100, 50, 1, -1, 1, 78);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(read_cells(a.get()), read_cells(b.get())) << mode;
    EXPECT_NE(read_cells(a.get()), read_cells(c.get())) << mode;
  }
}

// Catches support-0 cells written by the simple estimate, or missing from the complex one when
// the minimum support is 0, and a NaN alpha that reaches the rates instead of selecting the
// simple estimate.
TEST(Complex, SupportZeroAndNaNAlpha) {
  Trains ts = random_data(31, 6, 5, 20, 30);
  PspPtr simple = estimate(ts, PSP_SETS, 1, 0, 100, 1, 1, -1, 0);
  PspPtr cplx = estimate(ts, PSP_SETS, 1, 1, 100, 20, 1, -1, 0);
  PspPtr nan = estimate(ts, PSP_SETS, 1, NAN, 100, 20, 1, -1, 0);
  ASSERT_TRUE(simple && cplx && nan);
  EXPECT_EQ(psp_getfrq(simple.get(), 2, 0), 0u);
  EXPECT_GT(psp_getfrq(cplx.get(), 2, 0), 0u);
  EXPECT_EQ(read_cells(nan.get()), read_cells(simple.get()));
}

// Catches doubles out of the integer range reaching a conversion: rates pushed below zero
// by an alpha above 1, or infinite, give NaN probabilities, which must write nothing (and
// never a garbage count), while the estimate still succeeds.
TEST(Complex, RatesOutOfRangeWriteNoGarbage) {
  Trains ts = random_data(41, 6, 1, 30, 30);
  for (double alpha : {50.0, double(INFINITY)}) {
    PspPtr psp = estimate(ts, PSP_SETS, 1, alpha, 1000, 20);
    ASSERT_NE(psp, nullptr) << alpha;
    for (auto &[cell, v] : read_cells(psp.get()))
      EXPECT_LT(v, uint64_t{1} << 40) << alpha << " (" << cell.first << ", " << cell.second << ")";
  }
}

// Catches leaks and unreported failures on every allocation of an estimate: each failed run
// returns -1 and releases its scratch; the run without failure gives the full estimate.
TEST(Estimate, AllocationFailureSweep) {
  Trains ts = random_data(51, 7, 3, 15, 20);
  SetPtr s = make_set(ts);
  ASSERT_NE(s, nullptr);
  for (int mode : {PSP_SETS, PSP_SEQUENCES})
    for (double alpha : {0.0, 1.0}) {
      PspPtr ref = estimate(ts, mode, 1, alpha, 100, 5, 1, -1, 1, 5);
      ASSERT_NE(ref, nullptr);
      Cells want = read_cells(ref.get());
      long runs = alloc_sweep([&] {
        PatternSpectrum *psp = psp_create(1, -1, 1, max_count(ts));
        if (!psp) return;
        rseed(5);
        int r = psp_tnsest(s.get(), psp, 100, 5, mode, 1, alpha);
        if (mem_injected()) {
          EXPECT_EQ(r, -1);
        } else {
          EXPECT_EQ(r, 0);
          EXPECT_EQ(read_cells(psp), want);
        }
        psp_delete(psp);
      });
      EXPECT_GT(runs, 4);
    }
}

}  // namespace
