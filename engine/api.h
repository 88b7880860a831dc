// The engine's public interface: typed settings with their defaults, one table of parameters
// with the names and messages each door shows, and the calls every door (the command, the
// Python module, the typed Java API) makes to mine, count spectra, run surrogates and estimate.
// Doors include this header (and engine/significance.h), never the engine's internals.
#pragma once
#include <cstddef>
#include <cstdint>
#include <limits>

namespace vandrel {

// ---------------------------------------------------------------- results

// What a call ended with.
enum class Status {
  ok,               // done
  bad_argument,     // a setting or an input value was rejected (the message names it)
  no_memory,        // memory was exhausted; nothing is left allocated
  aborted,          // stopped by abort_all() or an interrupt
  callback_failed,  // the caller's pattern function asked to stop
  limit_reached,    // MineParams::max_patterns patterns were delivered and more exist
};

// Returns a short text for a status: "ok", "bad argument", "not enough memory", "user abort",
// "callback failed", "pattern limit reached".
const char *status_text(Status s);

// A failed call's status and a one-line message in the door's spelling of parameter names.
struct Error {
  Status status = Status::ok;
  char message[256] = {0};
};

// ---------------------------------------------------------------- names and doors

// Which door a call comes from: selects the spelling of parameter names in messages.
enum class Door { command, python, java };

// Which patterns a mining run reports.
enum class Target { all, closed, maximal };
// Pattern kind: sets of trains, permutations (ordered, each train once), sequences (ordered,
// trains may repeat).
enum class Kind { set, permutation, sequence };
// Search variant; automatic is resolved by choose_search.
enum class Search { automatic, basic, filter, repository };
// Surrogate method: identity (the data), uniform (times uniform in the window), dither (every
// time jittered), shift (every train jittered as a whole), kernel (pooled times drawn with
// jitter), permute (pooled times dealt anew, jittered), block_permute (the same within blocks),
// dead_time_dither (every time moved within its gaps, keeping each train's shortest interval).
enum class Method { identity, uniform, dither, shift, kernel, permute, block_permute, dead_time_dither };
// Density of the jitter: uniform or triangular on [-jitter, jitter), or normal with standard
// deviation jitter.
enum class Density { uniform, triangular, normal };

// The method surrogate runs use unless asked otherwise: shifting whole trains keeps every
// train's refractoriness and bursts and held the family-wise error rate on every kind of null
// data measured (docs/benchmarks.md); dithering fails on bursting units, uniform times on rates
// that change over time.
constexpr Method default_method = Method::shift;
// An unset jitter is this multiple of the window width. Shifts of 5 widths leave parts of the
// data's own assemblies aligned in too many surrogates (the test then misses smaller
// assemblies beside large ones); 10 widths held the error rate as well (docs/benchmarks.md).
constexpr double default_jitter_factor = 10.0;

// Name of a value in a door's convention: "block-permute" (command), "block_permute" (Python),
// "BLOCK_PERMUTE" (Java).
const char *name_of(Target v, Door d = Door::python);
const char *name_of(Kind v, Door d = Door::python);
const char *name_of(Search v, Door d = Door::python);
const char *name_of(Method v, Door d = Door::python);
const char *name_of(Density v, Door d = Door::python);
// Decodes a name in any door's spelling (case, '-' and '_' do not matter); "auto" is accepted
// for Search::automatic. Returns false and leaves *out alone when it names nothing.
bool parse(const char *name, Target *out);
bool parse(const char *name, Kind *out);
bool parse(const char *name, Search *out);
bool parse(const char *name, Method *out);
bool parse(const char *name, Density *out);
// Every value's name in a door's spelling, in enum order, ended by null (for help texts and
// choices).
const char *const *names(Target, Door d);
const char *const *names(Kind, Door d);
const char *const *names(Search, Door d);
const char *const *names(Method, Door d);
const char *const *names(Density, Door d);

// Every setting a door can pass.
enum class Param {
  width, target, kind, min_support, min_size, max_size, search, border, max_patterns,
  count, method, density, jitter, block, t_start, t_stop, seed, threads, first,
  alpha, samples, equiv,
};
constexpr int param_count = static_cast<int>(Param::equiv) + 1;

// One row of the table of parameters: the name in each door, the accepted range and the
// message of a rejected value (a printf format with one %s for the name).
struct ParamInfo {
  Param param;
  const char *name[3];  // by Door: "--min-size", "min_size", "minSize"
  double lo, hi;        // accepted range, bounds included
  bool integral;        // only whole numbers
  bool finite;          // infinities rejected (NaN always is, except where a default stands)
  const char *message;  // e.g. "%s must be an integer from 1 to 2147483647"
};

// The table row of a parameter.
const ParamInfo &param_info(Param p);
// A parameter's name in a door's spelling.
const char *param_name(Param p, Door d);
// Checks a raw value against its row (for doors that hold a value before it fits the record's
// type, e.g. a negative seed). Returns ok, or bad_argument with the row's message in *err.
Status check_value(Param p, double v, Door d, Error *err);

// ---------------------------------------------------------------- parameters

// Settings of a mining run.
struct MineParams {
  double width = std::numeric_limits<double>::quiet_NaN();  // window width, required, >= 0
  Target target = Target::closed;
  Kind kind = Kind::set;
  int min_support = 2;   // fewest occurrences of a reported pattern
  int min_size = 2;      // fewest items of a reported pattern
  int max_size = 0;      // most items of a reported pattern; 0: no limit
  Search search = Search::automatic;
  const int *border = nullptr;  // border[z]: minimum support of size z (0 restricts nothing)
  int nborder = 0;              // entries of border
  int64_t max_patterns = 0;     // mine(): most patterns delivered; 0: no bound
};

// Progress of a surrogate run: done of total surrogates finished. Calls come from one thread
// at a time with increasing done (values may be skipped; the last one is total).
using ProgressFn = void(int64_t done, int64_t total, void *data);

// Settings of a surrogate run.
struct SurrogateParams {
  MineParams mine;
  int64_t count = 1000;          // surrogates to run
  Method method = default_method;
  Density density = Density::uniform;
  double jitter = std::numeric_limits<double>::quiet_NaN();  // NaN: default_jitter_factor * width
  double block = std::numeric_limits<double>::quiet_NaN();   // block length; block_permute only
  double t_start = -std::numeric_limits<double>::infinity();  // -inf: the data's, rounded down
  double t_stop = std::numeric_limits<double>::infinity();    // +inf: the data's, rounded up
  uint64_t seed = 0;     // 0: a seed is drawn and returned with the result
  int threads = 0;       // worker threads; 0: one per processor
  int64_t first = 0;     // number of the first surrogate (shards: first, count)
  ProgressFn *progress = nullptr;
  void *progress_data = nullptr;
};

// Settings of an estimated spectrum.
struct EstimateParams {
  MineParams mine;
  double alpha = 0;        // 0: simple estimate; > 0: complex estimate with this rate weight
  int64_t samples = 1000;  // samples per size of the complex estimate
  uint64_t equiv = 1000;   // resolution: counts are multiples of 1 / equiv
  uint64_t seed = 0;       // complex estimate; 0: a seed is drawn and returned
};

// Checks a record against the table and the rules between settings (max_size >= min_size,
// t_start < t_stop, a jitter > 0 for the jittering methods, ...). Returns ok, or bad_argument
// with the message of the first rejected setting.
Status validate(const MineParams &p, Door d, Error *err);
Status validate(const SurrogateParams &p, Door d, Error *err);
Status validate(const EstimateParams &p, Door d, Error *err);

// The search a run uses: p.search unless automatic, else the one best for the kind.
Search choose_search(const MineParams &p);

// ---------------------------------------------------------------- trains

// The input: parallel trains of event times, train i being item i. Calls only read it, so
// several threads may use one at once.
struct Trains;

// Builds trains from n arrays times[i] of lens[i] values (copied; any order). Rejects a time
// that is not finite with a message naming the train and the index. Returns ok with *out set,
// bad_argument, or no_memory (nothing allocated).
Status trains_create(int n, const double *const *times, const int *lens, Door d, Trains **out,
                     Error *err);
// Returns empty trains to fill with trains_push, or null when memory is exhausted.
Trains *trains_new();
// Appends a new train (the next number) with times[0..n) (copied). Returns ok, bad_argument for
// a time that is not finite (message naming the train and index), no_memory (trains unchanged).
Status trains_add(Trains *t, const double *times, int n, Door d, Error *err);
// Appends time t to train i, creating the trains up to i (empty) as needed. Returns ok,
// bad_argument for a time that is not finite or i < 0, no_memory (the trains stay valid).
Status trains_push(Trains *t, int i, double time, Door d, Error *err);
// Appends times[0..n) to train i as trains_push does one by one (a train's room doubles as it
// fills); on bad_argument or no_memory nothing of the call is added.
Status trains_append(Trains *t, int i, const double *times, int n, Door d, Error *err);
// Renumbers the trains: train order[k] becomes train k (order a permutation of the trains), and
// gives every train's spare room back. Returns ok, bad_argument (not a permutation) or
// no_memory; the trains are unchanged on failure.
Status trains_reorder(Trains *t, const int *order, Door d, Error *err);
// Releases trains; null is ignored.
void trains_delete(Trains *t);
// Number of trains.
int trains_count(const Trains *t);
// Number of events of train i.
int trains_length(const Trains *t, int i);
// The times of train i as given (trains_length of them), or null for no such train.
const double *trains_times(const Trains *t, int i);

// ---------------------------------------------------------------- mining

// Receives one pattern: items[0..size) (train numbers, ascending for sets, in time order for
// ordered patterns) and its support. Returning nonzero stops the search.
using PatternFn = int(const int *items, int size, int support, void *data);

// Mines the patterns and hands each to fn. Returns ok; limit_reached after delivering
// max_patterns when there are more; callback_failed when fn returned nonzero; bad_argument,
// no_memory or aborted. Patterns delivered stay delivered.
Status mine(const Trains *t, const MineParams &p, Door d, PatternFn *fn, void *data, Error *err);

// ---------------------------------------------------------------- spectra

// Counts of patterns by size and support.
struct Spectrum;

// Receives one nonzero cell. A count of UINT64_MAX means "saturated: at least 2^64 - 1".
using CellFn = void(int size, int support, uint64_t count, void *data);

// Counts the data's patterns by size and support (max_patterns is not used). Returns ok with
// *out set, or bad_argument, no_memory, aborted.
Status spectrum(const Trains *t, const MineParams &p, Door d, Spectrum **out, Error *err);
// Releases a spectrum; null is ignored.
void spectrum_delete(Spectrum *s);
// Calls fn for every nonzero cell, by size, then support, ascending.
void spectrum_walk(const Spectrum *s, CellFn *fn, void *data);
// The count of one cell (0 when never counted).
uint64_t spectrum_count(const Spectrum *s, int size, int support);
// The factor that turns counts into values: 1 for counted spectra, 1 / equiv for estimates.
double spectrum_scale(const Spectrum *s);
// The seed an estimate used (0 for counted spectra).
uint64_t spectrum_seed(const Spectrum *s);

// Estimates the spectrum of chance patterns from the trains' event counts, without mining.
// Returns ok with *out set, or bad_argument, no_memory, aborted.
Status estimate(const Trains *t, const EstimateParams &p, Door d, Spectrum **out, Error *err);

// ---------------------------------------------------------------- surrogates

// The result of a surrogate run: the surrogates' summed spectrum and, per size z, how many
// surrogates had m as the largest support of a pattern of size z (m = 0: none), with the
// number done, the seed and a copy of the settings (jitter, t_start, t_stop resolved).
struct Chance;

// Runs surrogates first .. first + count - 1. Surrogate k draws only from its own stream
// derived from (seed, k), in the trains' input order, so thread count, search variant and
// shard split do not change the result. Returns ok with *out set; aborted with *out holding
// the surrogates completed; bad_argument or no_memory (*out null).
Status surrogates(const Trains *t, const SurrogateParams &p, Door d, Chance **out, Error *err);
// Releases a chance result; null is ignored.
void chance_delete(Chance *c);
// Number of surrogates done.
int64_t chance_count(const Chance *c);
// The seed used.
uint64_t chance_seed(const Chance *c);
// The settings that made it (border owned by the result; no progress function).
const SurrogateParams &chance_params(const Chance *c);
// Summed count of cell (z, s) over the surrogates; UINT64_MAX: saturated.
uint64_t chance_sum(const Chance *c, int z, int s);
// Mean count of cell (z, s) per surrogate (0 with no surrogates done).
double chance_mean(const Chance *c, int z, int s);
// Number of surrogates with at least one pattern of size z and support >= s.
int64_t chance_exceed(const Chance *c, int z, int s);
// Walks the summed cells as spectrum_walk does.
void chance_walk(const Chance *c, CellFn *fn, void *data);
// Walks the histogram: (size z, largest support m >= 1, number of surrogates); the surrogates
// without a pattern of size z are chance_count minus the row's sum.
void chance_walk_max(const Chance *c, CellFn *fn, void *data);
// Adds from's surrogates into into (shards of one run: same settings and seed). Returns ok,
// bad_argument when the settings differ (into unchanged), no_memory (into unspecified).
Status chance_merge(Chance *into, const Chance *from, Door d, Error *err);
// Writes the result as a flat array of 64-bit words into buf[0..cap) and sets *len to the
// words needed; returns ok, or bad_argument (nothing useful written) when cap < *len.
Status chance_export(const Chance *c, uint64_t *buf, size_t cap, size_t *len);
// Rebuilds a result from chance_export's words. Returns ok with *out set, bad_argument for
// words that are not an export, no_memory.
Status chance_import(const uint64_t *buf, size_t len, Door d, Chance **out, Error *err);

// ---------------------------------------------------------------- allocation
// The engine's allocation layer, for door buffers that should fail and be counted as the
// engine's own blocks are (allocation-failure tests sweep both).

// realloc semantics (p null: a new block); null when memory is exhausted (p stays valid).
void *alloc_resize(void *p, size_t size);
// Releases a block of alloc_resize; null is ignored.
void alloc_free(void *p);
// Makes the nth allocation from now fail (0 disarms); for tests.
void alloc_fail(long n);
// Number of blocks allocated and not yet released; for tests.
long alloc_live();
// Whether an armed failure was injected since alloc_fail armed it; for tests.
bool alloc_injected();

// ---------------------------------------------------------------- stopping

// Raises the abort flag: every running call stops and returns aborted.
void abort_all();
// True while the abort flag is raised (for doors' own loops, e.g. reading input).
bool abort_raised();

// While it lives, SIGINT aborts the calls running, and calls made inside report it. Doors open
// one around a call (and around reading input) so that Ctrl-C stops it.
class Interrupt {
public:
  Interrupt();
  ~Interrupt();
  // True once the abort flag is raised.
  bool raised() const { return abort_raised(); }
  Interrupt(const Interrupt &) = delete;
  Interrupt &operator=(const Interrupt &) = delete;

private:
  alignas(8) unsigned char call_[16];
};

}  // namespace vandrel
