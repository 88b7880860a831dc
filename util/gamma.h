// The gamma function and its relatives. ln Γ answers integer and half-integer arguments below
// 171 exactly from tables and all others by the Lanczos approximation; it writes no global
// state, so (unlike the C library's lgamma) it is safe to call from several threads.
#pragma once

// Returns ln Γ(x) for x > 0.
double logGamma(double x);
// Returns Γ(x) for x > 0 (+inf where it exceeds the double range).
double Gamma(double x);
// Returns the lower incomplete gamma function γ(a, x) = ∫₀ˣ t^(a−1) e^(−t) dt for a > 0, x >= 0.
double lowerGamma(double a, double x);
// Returns the upper incomplete gamma function Γ(a, x) = Γ(a) − γ(a, x) for a > 0, x >= 0.
double upperGamma(double a, double x);
// Returns the regularised lower incomplete gamma function P(a, x) = γ(a, x) / Γ(a), in [0, 1].
double GammaP(double a, double x);
// Returns the regularised upper incomplete gamma function Q(a, x) = 1 − P(a, x), in [0, 1].
double GammaQ(double a, double x);
// Returns the density at x of the gamma distribution with shape k > 0 and scale theta > 0
// (0 for x < 0).
double Gammapdf(double x, double k, double theta);
