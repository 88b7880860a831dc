// Statistics of the significance test: the family-wise false-positive rate of every surrogate
// method on null data of four kinds, the power of the default test on injected assemblies, and
// the time of one test on 100 trains x 20 Hz x 60 s. Plain program; prints tables.
//   significance_bench fwer [SETS [FACTOR [METHOD]]]  rate of null data sets with any significant
//                                    pattern (jitter FACTOR x width, default the engine's)
//   significance_bench power [REPS [FACTOR]]  share of data sets giving back the assembly
//   significance_bench time          one default run on the large data set
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "engine/significance.h"

using namespace vandrel;
using Data = std::vector<std::vector<double>>;

namespace {

double now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// Null data: independent trains of one of four kinds over [0, span).
enum class Null { poisson, rate_changes, refractory, bursting };
const char *null_name(Null k) {
  switch (k) {
    case Null::poisson: return "stationary Poisson, 5-15 Hz";
    case Null::rate_changes: return "common rate changes, 1-50 Hz per 100 ms";
    case Null::refractory: return "2 ms dead time, 0.3-30 Hz";
    case Null::bursting: return "bursting, 2-5 events 3-6 ms apart";
  }
  return "?";
}

Data null_data(std::mt19937_64 &g, Null kind, int n, double span) {
  std::uniform_real_distribution<double> u(0, 1);
  Data d(static_cast<size_t>(n));
  // A rate profile alike in all trains: a new rate every 100 ms, log-uniform in 1-50 Hz.
  std::vector<double> profile;
  for (double t = 0; t < span; t += 0.1) profile.push_back(std::exp(std::log(1.0) + u(g) * std::log(50.0)));
  for (auto &tr : d) {
    switch (kind) {
      case Null::poisson: {
        double rate = 5 + 10 * u(g);
        std::exponential_distribution<double> gap(rate);
        for (double t = gap(g); t < span; t += gap(g)) tr.push_back(t);
        break;
      }
      case Null::rate_changes: {  // thinning of a 50 Hz process by the profile
        std::exponential_distribution<double> gap(50.0);
        for (double t = gap(g); t < span; t += gap(g))
          if (u(g) * 50.0 < profile[static_cast<size_t>(t / 0.1)]) tr.push_back(t);
        break;
      }
      case Null::refractory: {
        double dead = 0.002, rate = 0.3 * std::pow(100.0, u(g));
        std::exponential_distribution<double> gap(1.0 / (1.0 / rate - dead));
        for (double t = u(g) / rate; t < span; t += dead + gap(g)) tr.push_back(t);
        break;
      }
      case Null::bursting: {  // bursts at 1-4 Hz, each of 2-5 events 3-6 ms apart
        std::exponential_distribution<double> gap(1 + 3 * u(g));
        for (double t = gap(g); t < span; t += 0.03 + gap(g)) {
          int k = 2 + static_cast<int>(u(g) * 4);
          double x = t;
          for (int j = 0; j < k && x < span; ++j, x += 0.003 + 0.003 * u(g)) tr.push_back(x);
        }
        break;
      }
    }
  }
  return d;
}

// Adds occ synchronous events (within width) of trains 0 .. size - 1 at random times.
void inject(std::mt19937_64 &g, Data &d, int size, int occ, double span, double width) {
  std::uniform_real_distribution<double> u(0, 1);
  for (int o = 0; o < occ; ++o) {
    double c = span * u(g);
    for (int i = 0; i < size; ++i) d[static_cast<size_t>(i)].push_back(c + 0.9 * width * u(g));
  }
}

// Runs the test; returns the result (null after printing the failure).
Significance *run(const Data &d, const SignificanceParams &p) {
  std::vector<const double *> t;
  std::vector<int> len;
  for (const auto &tr : d) t.push_back(tr.data()), len.push_back(static_cast<int>(tr.size()));
  Trains *tr = nullptr;
  Error err;
  if (trains_create(static_cast<int>(d.size()), t.data(), len.data(), Door::command, &tr, &err) != Status::ok) {
    std::fprintf(stderr, "%s\n", err.message);
    return nullptr;
  }
  Significance *s = nullptr;
  if (significance(tr, p, nullptr, Door::command, &s, &err) != Status::ok)
    std::fprintf(stderr, "%s\n", err.message);
  trains_delete(tr);
  return s;
}

double jitter_factor = default_jitter_factor;

SignificanceParams params(Method m, uint64_t seed, int64_t count) {
  SignificanceParams p;
  p.surrogates.mine.width = 0.002;
  p.surrogates.jitter = jitter_factor * p.surrogates.mine.width;
  p.surrogates.method = m;
  p.surrogates.count = count;
  p.surrogates.seed = seed;
  p.surrogates.threads = 8;
  return p;
}

// Rate of null data sets in which the test finds any significant pattern, and the number of
// kept patterns over all sets, for every method and kind.
void fwer(int sets, const char *only) {
  std::vector<Method> methods = {Method::dead_time_dither, Method::shift, Method::dither,
                                 Method::uniform};
  Method one;
  if (only && parse(only, &one)) methods = {one};
  std::printf("family-wise false-positive rate over %d null data sets each (20 trains x 20 s, "
              "width 2 ms, jitter %g ms, 199 surrogates, holm, alpha 0.05)\n\n", sets,
              jitter_factor * 2);
  std::printf("| data | method | data sets with a false pattern | rate | kept patterns |\n|---|---|---|---|---|\n");
  for (Null kind : {Null::poisson, Null::rate_changes, Null::refractory, Null::bursting})
    for (Method m : methods) {
      std::mt19937_64 g(2024);
      int hit = 0, pats = 0, done = 0;
      for (int k = 0; k < sets; ++k) {
        Data d = null_data(g, kind, 20, 20.0);
        Significance *s = run(d, params(m, 1 + static_cast<uint64_t>(k), 199));
        if (!s) continue;
        ++done;
        int kept = 0;
        for (int i = 0; i < s->npatterns; ++i) kept += s->patterns[i].verdict == Verdict::kept;
        hit += kept > 0;
        pats += kept;
        significance_delete(s);
      }
      std::printf("| %s | %s | %d of %d | %.2f | %d |\n", null_name(kind), name_of(m, Door::command),
                  hit, done, done ? static_cast<double>(hit) / done : 0.0, pats);
      std::fflush(stdout);
    }
}

// Share of data sets (refractory background of 30 trains x 30 s) in which the default test
// keeps exactly the injected assembly and nothing else, by assembly size and occurrences.
void power(int reps) {
  const int occs[] = {5, 10, 15, 20, 30};
  std::printf("power of the default test (%s surrogates, 199 of them, jitter %g ms): share of %d data sets "
              "(30 trains x 30 s, 2 ms dead time, 0.3-30 Hz, assembly on the first trains) whose "
              "kept patterns are exactly the assembly; in brackets: found among the kept\n\n",
              name_of(default_method, Door::command), jitter_factor * 2, reps);
  std::printf("| size \\ occurrences |");
  for (int o : occs) std::printf(" %d |", o);
  std::printf("\n|---|");
  for (size_t i = 0; i < std::size(occs); ++i) std::printf("---|");
  std::printf("\n");
  for (int size = 3; size <= 8; ++size) {
    std::printf("| %d |", size);
    for (int occ : occs) {
      std::mt19937_64 g(77 + static_cast<uint64_t>(size * 100 + occ));
      int exact = 0, found = 0;
      for (int r = 0; r < reps; ++r) {
        Data d = null_data(g, Null::refractory, 30, 30.0);
        inject(g, d, size, occ, 30.0, 0.002);
        Significance *s = run(d, params(default_method, 500 + static_cast<uint64_t>(r), 199));
        if (!s) continue;
        int kept = 0;
        bool has = false;
        for (int i = 0; i < s->npatterns; ++i) {
          const SigPattern &sp = s->patterns[i];
          if (sp.verdict != Verdict::kept) continue;
          ++kept;
          bool is = sp.size == size;
          for (int j = 0; is && j < size; ++j) is = sp.items[j] == j;
          has |= is;
        }
        found += has;
        exact += has && kept == 1;
        significance_delete(s);
      }
      std::printf(" %.2f (%.2f) |", static_cast<double>(exact) / reps, static_cast<double>(found) / reps);
      std::fflush(stdout);
    }
    std::printf("\n");
  }
}

// One default test (1000 surrogates) on 100 Poisson trains x 20 Hz x 60 s with five assemblies.
void timing() {
  std::mt19937_64 g(5);
  Data d(100);
  std::exponential_distribution<double> gap(20.0);
  for (auto &tr : d)
    for (double t = gap(g); t < 60.0; t += gap(g)) tr.push_back(t);
  for (int a = 0; a < 5; ++a) {
    Data part(5);
    inject(g, part, 5, 20, 60.0, 0.002);
    for (int i = 0; i < 5; ++i) {
      auto &tr = d[static_cast<size_t>(a * 5 + i)];
      tr.insert(tr.end(), part[static_cast<size_t>(i)].begin(), part[static_cast<size_t>(i)].end());
    }
  }
  SignificanceParams p = params(default_method, 11, 1000);
  double t0 = now();
  Significance *s = run(d, p);
  double t1 = now();
  if (!s) return;
  int kept = 0;
  for (int i = 0; i < s->npatterns; ++i) kept += s->patterns[i].verdict == Verdict::kept;
  std::printf("100 trains x 20 Hz x 60 s, width 2 ms, %s, 1000 surrogates on 8 threads: %.1f s; "
              "%d sizes tested, %d significant patterns, %d kept\n",
              name_of(default_method, Door::command), t1 - t0, s->nsizes, s->npatterns, kept);
  significance_delete(s);
}

}  // namespace

int main(int argc, char **argv) {
  const char *what = argc > 1 ? argv[1] : "all";
  int n = argc > 2 ? std::atoi(argv[2]) : 0;
  bool all = std::strcmp(what, "all") == 0;
  if (argc > 3) jitter_factor = std::atof(argv[3]);
  if (all || std::strcmp(what, "fwer") == 0) fwer(n > 0 ? n : 100, argc > 4 ? argv[4] : nullptr);
  if (all || std::strcmp(what, "power") == 0) power(n > 0 ? n : 20);
  if (all || std::strcmp(what, "time") == 0) timing();
  return 0;
}
