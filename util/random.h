// Pseudo-random numbers: a five-word xorshift generator (shifts 7, 13, 6, output (2y+1)*v) as a
// process-wide stream for single-threaded callers and as generator objects, one per thread,
// that also carry the jitter density the surrogate generators draw their time offsets from.
#pragma once
#include <cstdint>

// A generator with its own state and jitter density.
struct RandomGen {
  uint32_t state[5];  // x, y, z, w, v of the recurrence
  double norm;        // stored second normal deviate, NaN when none is stored
  int dens;           // density number, index into rng_tab
  double width;       // scale of the density; 0 disables the jitter
};

// Density function numbers (indices into rng_tab).
constexpr int RNG_RECT = 0;    // uniform on [-width, width)
constexpr int RNG_TRIANG = 1;  // triangular on [-width, width), peak at 0
constexpr int RNG_NORMAL = 2;  // normal, mean 0, standard deviation width
constexpr int RNG_DENSCNT = 3;

// Draws one jitter offset from a generator's density.
typedef double RNGFN(RandomGen *rng);

// The density functions, indexed by density number.
extern RNGFN *const rng_tab[RNG_DENSCNT];

// Returns a generator seeded with seed, density 0 and width 1; null when memory is exhausted.
RandomGen *rng_create(unsigned seed);
// Returns a generator seeded with seed; dens outside 0-2 is stored as 0, width <= 0 (or NaN)
// as 0. Returns null when memory is exhausted.
RandomGen *rng_createx(unsigned seed, int dens, double width);
// Releases a generator (it owns nothing else); null is ignored.
void rng_delete(RandomGen *rng);
// Seeds the state from seed through the linear congruence and clears the stored deviate.
void rng_seed(RandomGen *rng, unsigned seed);
// Sets the five state words directly and clears the stored deviate.
void rng_seedx(RandomGen *rng, uint32_t x, uint32_t y, uint32_t z, uint32_t w, uint32_t v);
// One step of the recurrence over a bare state; returns the output word. Inline, since the
// surrogate generators draw once per event time.
inline uint32_t rng_step(uint32_t *s) {
  uint32_t t = s[0] ^ (s[0] >> 7);
  s[0] = s[1];
  s[1] = s[2];
  s[2] = s[3];
  s[3] = s[4];
  s[4] = (s[4] ^ (s[4] << 6)) ^ (t ^ (t << 13));
  return (2u * s[1] + 1u) * s[4];
}

// Returns the next 32-bit number of the stream (one step of the recurrence).
uint32_t rng_uint(RandomGen *rng);
// Returns a double in [0, 1): rng_uint * 2^-32.
inline double rng_dbl(RandomGen *rng) { return rng_step(rng->state) * (1.0 / 4294967296.0); }
// Returns a double in [0, 1) with 53 significant bits from two draws.
double rng_dblx(RandomGen *rng);
// Returns the top bit of one draw.
int rng_bit(RandomGen *rng);
// Returns a standard normal deviate (polar method; every second call uses the stored one).
double rng_norm(RandomGen *rng);
// Density draws; each returns 0 without drawing when the width is not positive.
inline double rng_rect(RandomGen *rng) {
  if (!(rng->width > 0)) return 0.0;
  return (rng_dbl(rng) - 0.5) * 2.0 * rng->width;
}
double rng_triang(RandomGen *rng);
double rng_normal(RandomGen *rng);

// Process-wide stream (not synchronised: one thread at a time).
// Seeds the process-wide state as rng_seed does; the stored normal deviate is kept.
void rseed(unsigned seed);
// Returns the next 32-bit number of the process-wide stream.
uint32_t urand();
// Returns a double in [0, 1): urand * 2^-32.
double drand();
// Returns a double in [0, 1) with 53 significant bits from two process-wide draws.
double xrand();
// Returns the top bit of one process-wide draw.
int brand();
// Returns a standard normal deviate from the process-wide stream.
double randn();
