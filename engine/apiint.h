// Internals of the engine's front door, for engine modules that extend it (significance): the
// records behind the opaque handles of engine/api.h. Doors never include this header.
#pragma once
#include "engine/api.h"

struct TrainSet;
struct PatternSpectrum;

namespace vandrel {

// The input trains in input order: slot i holds train i, over an item base whose int name of
// item i is i. Times are unsorted until a call sorts its own copy.
struct Trains {
  TrainSet *tns;
};

// A spectrum with the factor that turns its counts into values.
struct Spectrum {
  PatternSpectrum *psp;
  double scale;   // 1, or 1 / equiv for estimates
  uint64_t seed;  // the seed of an estimate; 0 otherwise
};

// A surrogate run's result.
struct Chance {
  SurrogateParams params;   // border points to border below; progress cleared
  int *border;              // owned copy of the border, or null
  PatternSpectrum *sum;     // cell (z, s): patterns summed over the surrogates
  PatternSpectrum *max;     // cell (z, m): surrogates whose largest support at size z was m
  int64_t done;             // surrogates counted
};

// Sets err (when not null) to status s with the formatted message and returns s.
Status fail(Error *err, Status s, const char *fmt, ...) __attribute__((format(printf, 3, 4)));

// Returns a copy of the trains over a new item base of their own (item i named i, slot i), with
// every train sorted ascending; null when memory is exhausted (nothing left allocated).
TrainSet *trains_copy(const Trains *t);

}  // namespace vandrel
