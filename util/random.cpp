// The xorshift generator in its two forms; both share one step, one seeding and one normal
// deviate routine over a bare state, so the streams of the two forms are the same.
#include "util/random.h"

#include <cmath>
#include <limits>

#include "util/mem.h"

namespace {

constexpr double kInv32 = 1.0 / 4294967296.0;  // 2^-32
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

uint32_t step(uint32_t *s) { return rng_step(s); }

void seed(uint32_t *s, unsigned seed) {
  s[0] = seed;
  for (int i = 1; i < 5; ++i) s[i] = s[i - 1] * 69069u + 362437u;
  for (int i = 0; i < 5; ++i) step(s);  // move away from the plain congruence
}

double dbl53(uint32_t *s) {
  for (;;) {
    // Rounding the 64-bit sum to 53 bits may give exactly 1: draw again then.
    double d = (step(s) + step(s) * kInv32) * kInv32;
    if (d < 1.0) return d;
  }
}

double normal(uint32_t *s, double *stored) {
  if (!std::isnan(*stored)) {
    double d = *stored;
    *stored = kNaN;
    return d;
  }
  double a, b, r;
  do {
    a = 2.0 * (step(s) * kInv32) - 1.0;
    b = 2.0 * (step(s) * kInv32) - 1.0;
    r = a * a + b * b;
  } while (r > 1.0 || r <= 0.0);
  double f = std::sqrt(-2.0 * std::log(r) / r);
  *stored = a * f;
  return b * f;
}

// The process-wide generator.
uint32_t g_state[5] = {123456789u, 362436069u, 521288629u, 88675123u, 886756453u};
double g_norm = kNaN;

}  // namespace

RNGFN *const rng_tab[RNG_DENSCNT] = {rng_rect, rng_triang, rng_normal};

RandomGen *rng_create(unsigned seed) { return rng_createx(seed, RNG_RECT, 1.0); }

RandomGen *rng_createx(unsigned s, int dens, double width) {
  auto *rng = static_cast<RandomGen *>(mem_malloc(sizeof(RandomGen)));
  if (!rng) return nullptr;
  rng_seed(rng, s);
  rng->dens = (dens >= 0 && dens < RNG_DENSCNT) ? dens : RNG_RECT;
  rng->width = (width > 0) ? width : 0.0;  // NaN compares false: no jitter
  return rng;
}

void rng_delete(RandomGen *rng) { mem_free(rng); }

void rng_seed(RandomGen *rng, unsigned s) {
  seed(rng->state, s);
  rng->norm = kNaN;
}

void rng_seedx(RandomGen *rng, uint32_t x, uint32_t y, uint32_t z, uint32_t w, uint32_t v) {
  rng->state[0] = x;
  rng->state[1] = y;
  rng->state[2] = z;
  rng->state[3] = w;
  rng->state[4] = v;
  rng->norm = kNaN;
}

uint32_t rng_uint(RandomGen *rng) { return step(rng->state); }
double rng_dblx(RandomGen *rng) { return dbl53(rng->state); }
int rng_bit(RandomGen *rng) { return static_cast<int>(step(rng->state) >> 31); }
double rng_norm(RandomGen *rng) { return normal(rng->state, &rng->norm); }

double rng_triang(RandomGen *rng) {
  if (!(rng->width > 0)) return 0.0;
  double u = rng_dbl(rng);
  if (u < 0.5) return (std::sqrt(2.0 * u) - 1.0) * rng->width;
  return (1.0 - std::sqrt(2.0 * (1.0 - u))) * rng->width;
}

double rng_normal(RandomGen *rng) {
  if (!(rng->width > 0)) return 0.0;
  return rng_norm(rng) * rng->width;
}

void rseed(unsigned s) { seed(g_state, s); }
uint32_t urand() { return step(g_state); }
double drand() { return step(g_state) * kInv32; }
double xrand() { return dbl53(g_state); }
int brand() { return static_cast<int>(step(g_state) >> 31); }
double randn() { return normal(g_state, &g_norm); }
