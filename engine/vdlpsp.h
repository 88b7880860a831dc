// Pattern spectra of chance: spectra summed over many surrogate data sets mined on worker
// threads (generation), and spectra estimated from the trains' event counts (estimation).
#pragma once
#include <cstdint>

#include "data/train.h"
#include "spectrum/patspec.h"

// ---------------------------------------------------------------- generation

// Progress of a generation: called after every finished surrogate with the number finished so
// far over all workers; called from the worker threads, possibly by several at once.
using VdlProgFn = void(long done, void *data);

// Most worker threads a generation starts, whatever it is asked for. Independent of the
// machine, so that a seed and a thread count give the same spectrum everywhere.
constexpr int VDL_MAXTHREADS = 256;

// Returns the spectrum summed over cnt surrogates of tns (method 0-6 of sur_tab, jitter density
// dens 0-2 of width sigma, block length delta), each mined with the miner settings target ...
// supp (supp rounded up); null when memory is exhausted or the abort flag was raised (tell them
// apart by sig_aborted). tns stays the caller's: filtered to [beg, end] (an infinite bound is
// taken from the data, rounded outward), sorted and, for the repository search, renumbered.
// seed 0 takes the time; worker i seeds with the low 32 bits of seed plus i. threads <= 0 is the
// number of processors online, anything above VDL_MAXTHREADS counts as VDL_MAXTHREADS; at most
// cnt workers start, each mining ceil(cnt / threads) surrogates (the last the rest). A run with
// k workers equals the sum of k runs with one thread, seeded seed, seed + 1, ..., with the same
// split of cnt. fn (may be null) gets the progress.
PatternSpectrum *vdl_genpsp(TrainSet *tns, int target, int zmin, int zmax, int algo, int mode,
                            double width, double supp, double beg, double end, double sigma,
                            double delta, int64_t cnt, int method, int dens, int64_t seed,
                            int threads, VdlProgFn *fn, void *data);
