// Tests of the random generators: the recurrence and seeding against a small reference model,
// reproducibility, the conversions, the stored normal deviate, the densities and their limits.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <limits>

#include "tests/support/alloc.h"
#include "util/random.h"

namespace {

// Reference model of the generator in 64-bit arithmetic reduced modulo 2^32 by hand.
struct Ref {
  uint64_t x, y, z, w, v;
  static constexpr uint64_t M = 0xFFFFFFFFull;
  explicit Ref(uint32_t s) {
    x = s;
    y = (x * 69069 + 362437) & M;
    z = (y * 69069 + 362437) & M;
    w = (z * 69069 + 362437) & M;
    v = (w * 69069 + 362437) & M;
    for (int i = 0; i < 5; ++i) next();
  }
  Ref(uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t e) : x(a), y(b), z(c), w(d), v(e) {}
  uint32_t next() {
    uint64_t t = (x ^ (x >> 7)) & M;
    x = y; y = z; z = w; w = v;
    v = ((v ^ ((v << 6) & M)) ^ (t ^ ((t << 13) & M))) & M;
    return static_cast<uint32_t>(((2 * y + 1) * v) & M);
  }
};

// The process-wide stream before any seeding, captured before main runs any test.
uint32_t g_unseeded[3] = {urand(), urand(), urand()};

// A wrong shift, a lost word in the rotation, a wrong output or seeding formula all change
// the stream; the reference is checked for both forms and for extreme seeds.
TEST(Random, StreamMatchesReferenceModel) {
  for (uint32_t s : {0u, 1u, 42u, 0x80000000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(s);
    Ref ref(s);
    RandomGen *rng = rng_createx(s, RNG_RECT, 1.0);
    ASSERT_NE(rng, nullptr);
    rseed(s);
    for (int i = 0; i < 1000; ++i) {
      uint32_t want = ref.next();
      ASSERT_EQ(rng_uint(rng), want) << "draw " << i;
      ASSERT_EQ(urand(), want) << "draw " << i;
    }
    rng_delete(rng);
  }
}

// The process-wide generator must start from its fixed state without seeding.
TEST(Random, UnseededProcessStreamStartsFromFixedState) {
  Ref ref(123456789u, 362436069u, 521288629u, 88675123u, 886756453u);
  for (uint32_t got : g_unseeded) EXPECT_EQ(got, ref.next());
}

// Reseeding must restart the stream (and drop a stored deviate); neighbouring seeds must not
// collapse into the same stream.
TEST(Random, SeedReproducesAndNeighbouringSeedsDiffer) {
  RandomGen *a = rng_create(7), *b = rng_create(8);
  ASSERT_TRUE(a && b);
  uint32_t first[8];
  for (uint32_t &u : first) u = rng_uint(a);
  rng_norm(a);  // leaves a stored deviate
  rng_seed(a, 7);
  EXPECT_TRUE(std::isnan(a->norm));
  int differ = 0;
  for (uint32_t u : first) {
    EXPECT_EQ(rng_uint(a), u);
    differ += rng_uint(b) != u;
  }
  EXPECT_GT(differ, 6);
  rng_seedx(b, 1, 2, 3, 4, 5);
  Ref ref(1, 2, 3, 4, 5);
  EXPECT_EQ(rng_uint(b), ref.next());
  rng_delete(a);
  rng_delete(b);
}

// The unit-interval conversions: exactly draw * 2^-32 (so never 1), the 53-bit form in
// [0, 1), and the top-bit draws.
TEST(Random, UnitIntervalConversions) {
  RandomGen *a = rng_create(99), *b = rng_create(99);
  ASSERT_TRUE(a && b);
  for (int i = 0; i < 10000; ++i) {
    uint32_t u = rng_uint(b);
    double d = rng_dbl(a);
    ASSERT_EQ(d, std::ldexp(static_cast<double>(u), -32));
    ASSERT_LT(d, 1.0);
    uint32_t u1 = rng_uint(b), u2 = rng_uint(b);
    double x = rng_dblx(a);
    ASSERT_GE(x, 0.0);
    ASSERT_LT(x, 1.0);
    ASSERT_NEAR(x, std::ldexp(static_cast<double>(u1), -32), std::ldexp(1.0, -32));
    (void)u2;
    ASSERT_EQ(rng_bit(a), static_cast<int>(rng_uint(b) >> 31));
  }
  rseed(5);
  Ref ref(5);
  EXPECT_EQ(drand(), std::ldexp(static_cast<double>(ref.next()), -32));
  EXPECT_EQ(brand(), static_cast<int>(ref.next() >> 31));
  double x = xrand();
  EXPECT_TRUE(x >= 0 && x < 1);
  rng_delete(a);
  rng_delete(b);
}

// Two consecutive normal deviates come from one pair of uniforms by the polar method: the
// second call must not draw, and both must be the pair's values. Checked for the object and
// the process-wide form.
TEST(Random, NormalDeviatesComeInPairs) {
  RandomGen *rng = rng_create(2024), *twin = rng_create(2024);
  ASSERT_TRUE(rng && twin);
  for (int k = 0; k < 200; ++k) {
    double a, b, r;
    do {
      a = 2 * rng_dbl(twin) - 1;
      b = 2 * rng_dbl(twin) - 1;
      r = a * a + b * b;
    } while (r > 1 || r == 0);
    double f = std::sqrt(-2 * std::log(r) / r);
    ASSERT_DOUBLE_EQ(rng_norm(rng), b * f);
    uint32_t saved[5];
    std::copy(rng->state, rng->state + 5, saved);
    ASSERT_DOUBLE_EQ(rng_norm(rng), a * f);
    ASSERT_TRUE(std::equal(saved, saved + 5, rng->state)) << "second deviate drew";
    ASSERT_TRUE(std::isnan(rng->norm));
  }
  rseed(2024);
  rng_seed(twin, 2024);
  for (int k = 0; k < 100; ++k) ASSERT_DOUBLE_EQ(randn(), rng_norm(twin));
  rng_delete(rng);
  rng_delete(twin);
}

// Each density must stay in its range with the moments of its distribution (uniform w^2/3,
// triangular w^2/6, normal w^2), be selected by its table index, and return 0 without drawing
// when the width is zero.
TEST(Random, DensitiesHaveTheirShapeAndRespectZeroWidth) {
  struct Case { int dens; double var; bool bounded; } cases[] = {
      {RNG_RECT, 1.0 / 3, true}, {RNG_TRIANG, 1.0 / 6, true}, {RNG_NORMAL, 1.0, false}};
  const double w = 2.5;
  const int n = 400000;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.dens);
    RandomGen *rng = rng_createx(11, c.dens, w);
    ASSERT_NE(rng, nullptr);
    double sum = 0, sq = 0, inner = 0;
    for (int i = 0; i < n; ++i) {
      double d = rng_tab[rng->dens](rng);
      if (c.bounded) {
        ASSERT_TRUE(d >= -w && d < w) << d;
      }
      sum += d;
      sq += d * d;
      inner += std::fabs(d) < w / 2;
    }
    double mean = sum / n, var = sq / n - mean * mean;
    EXPECT_NEAR(mean, 0, 0.01 * w);
    EXPECT_NEAR(var / (w * w), c.var, 0.01 * c.var + 0.002);
    // Mass within half the width separates uniform (1/2) from triangular (3/4).
    if (c.dens == RNG_RECT) {
      EXPECT_NEAR(inner / n, 0.5, 0.005);
    } else if (c.dens == RNG_TRIANG) {
      EXPECT_NEAR(inner / n, 0.75, 0.005);
    }
    rng->width = 0;
    uint32_t saved[5];
    std::copy(rng->state, rng->state + 5, saved);
    EXPECT_EQ(rng_tab[c.dens](rng), 0.0);
    EXPECT_TRUE(std::equal(saved, saved + 5, rng->state));
    rng_delete(rng);
  }
}

// Out-of-range density numbers and non-positive or NaN widths must not reach the draws.
TEST(Random, CreationNormalisesDensityAndWidth) {
  struct Case { int dens; double width; int want_dens; double want_width; } cases[] = {
      {5, 1.0, RNG_RECT, 1.0},      {-1, 1.0, RNG_RECT, 1.0},   {RNG_NORMAL, -1.0, RNG_NORMAL, 0},
      {RNG_TRIANG, 0.0, RNG_TRIANG, 0}, {RNG_RECT, std::nan(""), RNG_RECT, 0},
      {RNG_TRIANG, 0.25, RNG_TRIANG, 0.25}};
  for (const Case &c : cases) {
    RandomGen *rng = rng_createx(1, c.dens, c.width);
    ASSERT_NE(rng, nullptr);
    EXPECT_EQ(rng->dens, c.want_dens);
    EXPECT_EQ(rng->width, c.want_width);
    EXPECT_TRUE(std::isnan(rng->norm));
    rng_delete(rng);
  }
  RandomGen *d = rng_create(3);
  EXPECT_EQ(d->dens, RNG_RECT);
  EXPECT_EQ(d->width, 1.0);
  rng_delete(d);
}

// Creation under exhausted memory returns null and leaves nothing allocated.
TEST(Random, CreationUnderExhaustedMemory) {
  alloc_sweep([] {
    RandomGen *rng = rng_createx(1, 1, 1.0);
    EXPECT_EQ(rng == nullptr, mem_injected());
    rng_delete(rng);
  });
}

}  // namespace
