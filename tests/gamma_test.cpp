// Tests of the gamma function module: the exact table answers, the Lanczos path against the C
// library's lgamma (used here on one thread only), the incomplete gamma functions against
// closed forms, and the once-only table filling under concurrent first use.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "util/gamma.h"

namespace {

// Runs first in this program, so the tables are still unfilled: several threads making the
// first call at once must all see filled tables (and ThreadSanitizer must see no race).
TEST(Gamma, ConcurrentFirstUseSeesFilledTables) {
  std::vector<double> got(8, -1);
  std::vector<std::thread> ts;
  for (size_t i = 0; i < got.size(); ++i)
    ts.emplace_back([&got, i] { got[i] = logGamma(11.0 + static_cast<double>(i)); });
  for (auto &t : ts) t.join();
  for (size_t i = 0; i < got.size(); ++i)
    EXPECT_NEAR(got[i], std::lgamma(11.0 + static_cast<double>(i)), 1e-12) << i;
}

// Catches an off-by-one in the factorial and half-integer tables, or a table entry that is
// computed differently from the product it stands for.
TEST(Gamma, TableArgumentsAreExact) {
  EXPECT_EQ(logGamma(1), 0.0);
  EXPECT_EQ(logGamma(2), 0.0);
  EXPECT_EQ(logGamma(0.5), 0.5723649429247001);
  EXPECT_EQ(Gamma(0.5), 1.772453850905516);
  double fact = 1;  // exact in doubles up to 22!
  for (int n = 1; n <= 22; ++n) {
    fact *= n;
    EXPECT_EQ(Gamma(n + 1.0), fact) << n;
    EXPECT_EQ(logGamma(n + 1.0), std::log(fact)) << n;
  }
  for (int n = 0; n <= 170; ++n) {
    double x = n + 1.0;
    EXPECT_NEAR(logGamma(x), std::lgamma(x), 1e-13 * std::fabs(std::lgamma(x)) + 1e-15) << n;
    double h = n + 0.5;
    EXPECT_NEAR(logGamma(h), std::lgamma(h), 1e-13 * std::fabs(std::lgamma(h)) + 1e-15) << h;
  }
}

// Catches wrong Lanczos coefficients or summation, and arguments sent to the wrong path: a
// tiny argument (floor 0, no factorial entry), arguments just off an integer or a
// half-integer, and arguments from 171 on.
TEST(Gamma, LanczosPathMatchesLgamma) {
  const double xs[] = {1e-300, 1e-20, 1e-5, 0.1, 0.3, 0.75, 1.25, 2.999999, 3 - 0x1p-51,
                       3 + 0x1p-49, 10.1, 57.77, 169.9, 170.5 + 0x1p-40, 171, 171.5, 200,
                       1234.5678, 1e6, 1e12};
  for (double x : xs) {
    double want = std::lgamma(x);
    EXPECT_NEAR(logGamma(x), want, 2e-13 * std::fabs(want) + 1e-13) << x;
  }
  EXPECT_NEAR(Gamma(0.3), std::tgamma(0.3), 1e-13 * std::tgamma(0.3));
  EXPECT_NEAR(Gamma(171.3), std::tgamma(171.3), 1e-11 * std::tgamma(171.3));
  EXPECT_EQ(Gamma(200), INFINITY);
}

// Catches a wrong series or continued fraction (each serves one side of x = a + 1), a wrong
// regularisation, or inconsistent lower and upper parts.
TEST(Gamma, IncompleteGammaMatchesClosedForms) {
  struct Case { double a, x; };
  const Case cases[] = {{1, 0.1}, {1, 5}, {0.5, 0.2}, {0.5, 3}, {3, 0.5},
                        {3, 2.5}, {3, 9}, {10, 4}, {10, 11}, {10, 30}};
  for (Case c : cases) {
    // Reference: P(1, x) = 1 - e^-x, P(1/2, x) = erf(sqrt x), and for integer a
    // Q(a, x) = e^-x sum_{k<a} x^k / k!.
    double q;
    if (c.a == 0.5) {
      q = std::erfc(std::sqrt(c.x));
    } else {
      double term = 1, sum = 0;
      for (int k = 0; k < static_cast<int>(c.a); ++k) {
        sum += term;
        term *= c.x / (k + 1);
      }
      q = std::exp(-c.x) * sum;
    }
    SCOPED_TRACE(testing::Message() << "a " << c.a << " x " << c.x);
    EXPECT_NEAR(GammaQ(c.a, c.x), q, 1e-12);
    EXPECT_NEAR(GammaP(c.a, c.x), 1 - q, 1e-12);
    double g = std::tgamma(c.a);
    EXPECT_NEAR(upperGamma(c.a, c.x), q * g, 1e-12 * g);
    EXPECT_NEAR(lowerGamma(c.a, c.x), (1 - q) * g, 1e-12 * g);
  }
  EXPECT_EQ(GammaP(2, 0), 0.0);
  EXPECT_EQ(GammaQ(2, 0), 1.0);
  EXPECT_EQ(lowerGamma(4, 0), 0.0);
  EXPECT_EQ(upperGamma(4, 0), 6.0);
}

// Catches a wrong normalisation or parameterisation (scale vs rate) of the gamma density.
TEST(Gamma, DensityMatchesClosedForms) {
  struct Case { double x, k, theta, want; };
  const Case cases[] = {
      {0.7, 1, 2, std::exp(-0.35) / 2},                // exponential with mean 2
      {1.5, 2, 1, 1.5 * std::exp(-1.5)},               // x e^-x
      {4, 3, 0.5, 16 * std::exp(-8) / (2 * 0.125)},    // x^2 e^(-x/θ) / (Γ(3) θ^3)
      {-1, 2, 1, 0},
      {0, 1, 4, 0.25},
      {0, 2, 1, 0},
  };
  for (Case c : cases)
    EXPECT_NEAR(Gammapdf(c.x, c.k, c.theta), c.want, 1e-14) << c.x << " " << c.k << " " << c.theta;
  EXPECT_EQ(Gammapdf(0, 0.5, 1), INFINITY);
}

}  // namespace
