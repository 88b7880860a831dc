// The gamma function: exact tables of factorials and of Γ at half-integers for arguments below
// 171, the Lanczos approximation (g = 7, nine coefficients) for all others, and the incomplete
// gamma functions by their power series and continued fraction.
#include "util/gamma.h"

#include <cmath>

namespace {

constexpr int TABSIZE = 171;     // arguments below this come from the tables
constexpr double EXACT = 0x1p-50;  // distance within which an argument counts as (half-)integer
constexpr double SQRT_PI = 1.772453850905516;
constexpr double LN_SQRT_PI = 0.5723649429247001;
constexpr double LN_SQRT_2PI = 0.9189385332046728;
constexpr double E = 2.718281828459045;

double facts[TABSIZE];  // i!
double logfs[TABSIZE];  // ln(i!)
double halfs[TABSIZE];  // Γ(i + 1/2)
double loghs[TABSIZE];  // ln Γ(i + 1/2)

// Fills the tables (called once, before the first look-up).
void init() {
  facts[0] = facts[1] = 1;
  facts[2] = 2;
  logfs[0] = logfs[1] = 0;
  logfs[2] = std::log(2.0);
  for (int i = 3; i < TABSIZE; ++i) {
    facts[i] = facts[i - 1] * i;
    logfs[i] = std::log(facts[i]);
  }
  halfs[0] = SQRT_PI;
  loghs[0] = LN_SQRT_PI;
  halfs[1] = 0.886226925452758;
  loghs[1] = std::log(0.886226925452758);
  for (int i = 2; i < TABSIZE; ++i) {
    halfs[i] = halfs[i - 1] * (i - 0.5);
    loghs[i] = std::log(halfs[i]);
  }
}

// Fills the tables exactly once, also when the first calls come from several threads at once.
void ensure_tables() {
  static const bool filled = (init(), true);
  (void)filled;
}

// Kind of table entry that answers x: 1 integer (entry r - 1 of the factorials), 2 half-integer
// (entry r of the half tables), 0 none. r = floor(x) is stored in *r.
int table_kind(double x, int *r) {
  if (!(x < TABSIZE) || !(x > 0)) return 0;
  double f = std::floor(x);
  *r = static_cast<int>(f);
  // An argument just above 0 has floor 0 and no factorial entry; it takes the Lanczos path.
  if (*r >= 1 && std::fabs(x - f) < EXACT) return 1;
  if (std::fabs(x - f - 0.5) < EXACT) return 2;
  return 0;
}

double lanczos(double x) {
  double a = 676.5203681218851 / (x + 1) + 0.9999999999998099 - 1259.1392167224028 / (x + 2) +
             771.3234287776531 / (x + 3) - 176.6150291621406 / (x + 4) +
             12.507343278686905 / (x + 5) - 0.13857109526572012 / (x + 6) +
             9.984369578019572e-06 / (x + 7) + 1.5056327351493116e-07 / (x + 8);
  return ((std::log(a / x) + LN_SQRT_2PI) - 7) + (x + 0.5) * std::log((x + 7.5) / E);
}

constexpr int MAXITER = 100000;
constexpr double EPS = 1e-16;
constexpr double TINY = 1e-300;

// Sum of the power series of γ(a, x): γ(a, x) = x^a e^(-x) · result. Converges fast for x < a + 1.
double series(double a, double x) {
  double ap = a, del = 1 / a, sum = del;
  for (int i = 0; i < MAXITER; ++i) {
    ap += 1;
    del *= x / ap;
    sum += del;
    if (std::fabs(del) < std::fabs(sum) * EPS) break;
  }
  return sum;
}

// Continued fraction of Γ(a, x) (modified Lentz): Γ(a, x) = x^a e^(-x) · result, for x >= a + 1.
double fraction(double a, double x) {
  double b = x + 1 - a, c = 1 / TINY, d = 1 / b, h = d;
  for (int i = 1; i < MAXITER; ++i) {
    double an = -i * (i - a);
    b += 2;
    d = an * d + b;
    if (std::fabs(d) < TINY) d = TINY;
    c = b + an / c;
    if (std::fabs(c) < TINY) c = TINY;
    d = 1 / d;
    double del = d * c;
    h *= del;
    if (std::fabs(del - 1) < EPS) break;
  }
  return h;
}

// ln(x^a e^(-x)), the common factor of both expansions.
double lnfactor(double a, double x) { return a * std::log(x) - x; }

}  // namespace

double logGamma(double x) {
  ensure_tables();
  int r = 0;
  switch (table_kind(x, &r)) {
    case 1: return logfs[r - 1];
    case 2: return loghs[r];
    default: return lanczos(x);
  }
}

double Gamma(double x) {
  ensure_tables();
  int r = 0;
  switch (table_kind(x, &r)) {
    case 1: return facts[r - 1];
    case 2: return halfs[r];
    default: return std::exp(logGamma(x));
  }
}

double lowerGamma(double a, double x) {
  if (x <= 0) return 0;
  if (x < a + 1) return std::exp(lnfactor(a, x) + std::log(series(a, x)));
  return Gamma(a) - std::exp(lnfactor(a, x) + std::log(fraction(a, x)));
}

double upperGamma(double a, double x) {
  if (x <= 0) return Gamma(a);
  if (x < a + 1) return Gamma(a) - std::exp(lnfactor(a, x) + std::log(series(a, x)));
  return std::exp(lnfactor(a, x) + std::log(fraction(a, x)));
}

double GammaP(double a, double x) {
  if (x <= 0) return 0;
  if (x < a + 1) return std::exp(lnfactor(a, x) - logGamma(a) + std::log(series(a, x)));
  return 1 - std::exp(lnfactor(a, x) - logGamma(a) + std::log(fraction(a, x)));
}

double GammaQ(double a, double x) {
  if (x <= 0) return 1;
  if (x < a + 1) return 1 - std::exp(lnfactor(a, x) - logGamma(a) + std::log(series(a, x)));
  return std::exp(lnfactor(a, x) - logGamma(a) + std::log(fraction(a, x)));
}

double Gammapdf(double x, double k, double theta) {
  if (x < 0) return 0;
  if (x == 0) return k < 1 ? INFINITY : k == 1 ? 1 / theta : 0;
  return std::exp((k - 1) * std::log(x) - x / theta - logGamma(k) - k * std::log(theta));
}
