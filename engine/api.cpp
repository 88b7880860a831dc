// The engine's front door: decoding of the typed settings into the miner's codes, the table of
// parameters behind every door's checks and messages, the train builder, the pattern sink, the
// spectrum walk, the seeded surrogate run with its chance result, and estimation.
#include "engine/api.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cassert>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include "data/tract.h"
#include "data/train.h"
#include "engine/apiint.h"
#include "engine/vandrel.h"
#include "engine/vdlpsp.h"
#include "report/report.h"
#include "spectrum/patspec.h"
#include "util/mem.h"
#include "util/random.h"
#include "util/sigint.h"
#include "util/symtab.h"

namespace vandrel {

// Hands s straight back, so that a check can end with a single return fail(...). err may be null
// when the caller wants only the status; a message longer than the buffer is cut by vsnprintf,
// which still ends it with a null byte.
Status fail(Error *err, Status s, const char *fmt, ...) {
  if (err) {
    err->status = s;
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(err->message, sizeof err->message, fmt, ap);
    va_end(ap);
  }
  return s;
}

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Releases a block through the allocation layer on every way out.
struct Freed {
  // May be null: chance_import hands over a null border when the export holds none.
  void *p;
  // Runs at the end of the scope that declares the guard, so the block must not also be freed or
  // given away by hand after that point.
  ~Freed() { mem_free(p); }
};


Status no_memory(Error *err) { return fail(err, Status::no_memory, "not enough memory"); }
Status aborted(Error *err) { return fail(err, Status::aborted, "user abort"); }

// Success also wipes the message, so an Error reused over several calls does not keep the text of
// an earlier failure. The validators end here too, which means err already reads ok while the real
// work of a call is still ahead.
Status done(Error *err) {
  if (err) {
    err->status = Status::ok;
    err->message[0] = '\0';
  }
  return Status::ok;
}

// ---------------------------------------------------------------- names

// Names of one enum's values in the three doors' spellings.
template <int N> struct NameTable {
  // Each spelling list stands in the numeric order of its enum and ends with a null entry, so
  // loops such as the one in reject can run without knowing N.
  const char *command[N + 1];
  const char *python[N + 1];
  const char *java[N + 1];
  // Any door other than command and python gets the java spelling.
  const char *const *of(Door d) const {
    return d == Door::command ? command : d == Door::python ? python : java;
  }
};

// The position of a name is its enum value: parse_in casts the index it finds and name_in indexes
// with the value. Reordering the enum without these lists would silently swap meanings.
constexpr NameTable<3> TARGETS = {{"all", "closed", "maximal", nullptr},
                                  {"all", "closed", "maximal", nullptr},
                                  {"ALL", "CLOSED", "MAXIMAL", nullptr}};
constexpr NameTable<3> KINDS = {{"set", "permutation", "sequence", nullptr},
                                {"set", "permutation", "sequence", nullptr},
                                {"SET", "PERMUTATION", "SEQUENCE", nullptr}};
constexpr NameTable<4> SEARCHES = {{"auto", "basic", "filter", "repository", nullptr},
                                   {"auto", "basic", "filter", "repository", nullptr},
                                   {"AUTO", "BASIC", "FILTER", "REPOSITORY", nullptr}};
// Counted from the last enumerator. A method appended behind dead_time_dither has to be named here
// instead, or the name table, the upper bound in TABLE and the range check in chance_import would
// all leave it out.
constexpr int METHOD_COUNT = static_cast<int>(Method::dead_time_dither) + 1;
constexpr NameTable<METHOD_COUNT> METHODS = {
    {"identity", "uniform", "dither", "shift", "kernel", "permute", "block-permute",
     "dead-time-dither", nullptr},
    {"identity", "uniform", "dither", "shift", "kernel", "permute", "block_permute",
     "dead_time_dither", nullptr},
    {"IDENTITY", "UNIFORM", "DITHER", "SHIFT", "KERNEL", "PERMUTE", "BLOCK_PERMUTE",
     "DEAD_TIME_DITHER", nullptr}};
constexpr NameTable<3> DENSITIES = {{"uniform", "triangular", "normal", nullptr},
                                    {"uniform", "triangular", "normal", nullptr},
                                    {"UNIFORM", "TRIANGULAR", "NORMAL", nullptr}};

// Same name up to case and '-' versus '_'.
bool same_name(const char *a, const char *b) {
  // Letters are folded by hand, so the locale plays no part. "Block-Permute" matches
  // "block_permute": B becomes b, the dash becomes an underscore, and both strings reach their
  // null byte together. With different lengths the null of the shorter one differs from the
  // other's character, so the loop returns before reading past either end.
  for (;; ++a, ++b) {
    char x = *a, y = *b;
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x == '-') x = '_';
    if (y == '-') y = '_';
    if (x != y) return false;
    if (!x) return true;
  }
}

// Only the python spellings are searched; since same_name ignores case and the kind of dash,
// "block-permute" and "BLOCK_PERMUTE" are found through "block_permute" as well. On failure *out
// keeps its old value.
template <class E, int N> bool parse_in(const NameTable<N> &t, const char *name, E *out) {
  if (!name) return false;
  for (int i = 0; i < N; ++i)
    if (same_name(name, t.python[i])) {
      *out = static_cast<E>(i);
      return true;
    }
  return false;
}

template <class E, int N> const char *name_in(const NameTable<N> &t, E v, Door d) {
  // Going through unsigned turns a negative value into a very large one, so the single comparison
  // below catches values outside the table at both ends.
  auto i = static_cast<unsigned>(v);
  return i < static_cast<unsigned>(N) ? t.of(d)[i] : "?";
}

// ---------------------------------------------------------------- the table of parameters

constexpr double IMAX = 2147483647.0;
// No double equals 2^63 - 1, so this literal rounds to 2^63. The cast of INT64_MAX in validate
// rounds the same way, which lets the largest count pass the inclusive bound.
constexpr double I64MAX = 9223372036854775807.0;
// Doubles just below 2^64 lie 2048 apart, and 18446744073709551616 - 2048 gives this value.
constexpr double U64MAX = 18446744073709549568.0;  // largest double below 2^64
constexpr double MANY = 1099511627776.0;           // 2^40

// A row holds the parameter, its names in the numeric order of Door, the inclusive bounds, whether
// the value must be integral, whether it must be finite, and the message. The message is used as a
// format with exactly one %s for the name. Enum rows bound the enum's number; reject builds their
// text itself. A bound of "> 0" is written as a lower limit of DBL_TRUE_MIN, because in_row
// compares inclusively.
constexpr ParamInfo TABLE[param_count] = {
    {Param::width, {"--width", "width", "width"}, 0, DBL_MAX, false, true,
     "%s must be a finite number >= 0"},
    {Param::target, {"--target", "target", "target"}, 0, 2, true, true, "%s must be one of "},
    {Param::kind, {"--kind", "kind", "kind"}, 0, 2, true, true, "%s must be one of "},
    {Param::min_support, {"--min-support", "min_support", "minSupport"}, 1, IMAX, true, true,
     "%s must be an integer from 1 to 2147483647"},
    {Param::min_size, {"--min-size", "min_size", "minSize"}, 1, IMAX, true, true,
     "%s must be an integer from 1 to 2147483647"},
    {Param::max_size, {"--max-size", "max_size", "maxSize"}, 0, IMAX, true, true,
     "%s must be an integer from 0 (no limit) to 2147483647"},
    {Param::search, {"--search", "search", "search"}, 0, 3, true, true, "%s must be one of "},
    {Param::border, {"--border", "border", "border"}, 0, IMAX, true, true,
     "%s entries must be integers from 0 to 2147483647"},
    {Param::max_patterns, {"--max-patterns", "max_patterns", "maxPatterns"}, 0, I64MAX, true,
     true, "%s must be an integer from 0 (no bound) to 9223372036854775807"},
    {Param::count, {"--count", "count", "count"}, 1, MANY, true, true,
     "%s must be an integer from 1 to 1099511627776"},
    {Param::method, {"--method", "method", "method"}, 0, METHOD_COUNT - 1, true, true,
     "%s must be one of "},
    {Param::density, {"--density", "density", "density"}, 0, 2, true, true,
     "%s must be one of "},
    {Param::jitter, {"--jitter", "jitter", "jitter"}, 0, DBL_MAX, false, true,
     "%s must be a finite number >= 0"},
    {Param::block, {"--block-length", "block_length", "blockLength"}, DBL_TRUE_MIN, DBL_MAX,
     false, true, "%s must be a finite number > 0"},
    {Param::t_start, {"--t-start", "t_start", "tStart"}, -INF, INF, false, false,
     "%s must be a number (infinite: the data's first time)"},
    {Param::t_stop, {"--t-stop", "t_stop", "tStop"}, -INF, INF, false, false,
     "%s must be a number (infinite: the data's last time)"},
    {Param::seed, {"--seed", "seed", "seed"}, 0, U64MAX, true, true,
     "%s must be an integer from 0 (drawn) to 18446744073709551615"},
    {Param::threads, {"--threads", "threads", "threads"}, 0, VDL_MAXTHREADS, true, true,
     "%s must be an integer from 0 (one per processor) to 256"},
    {Param::first, {"--first", "first", "first"}, 0, 4611686018427387904.0, true, true,
     "%s must be an integer from 0 to 4611686018427387904"},
    {Param::alpha, {"--alpha", "alpha", "alpha"}, 0, DBL_MAX, false, true,
     "%s must be a finite number >= 0 (0: the simple estimate)"},
    {Param::samples, {"--samples", "samples", "samples"}, 1, MANY, true, true,
     "%s must be an integer from 1 to 1099511627776"},
    {Param::equiv, {"--equiv", "equiv", "equiv"}, 1, MANY, true, true,
     "%s must be an integer from 1 to 1099511627776"},
};

// Lookups index TABLE directly with the enum value, so a misplaced row would check one parameter
// against the range of another. Evaluating this at compile time turns such a slip into a build
// error.
constexpr bool table_in_order() {
  for (int i = 0; i < param_count; ++i)
    if (static_cast<int>(TABLE[i].param) != i) return false;
  return true;
}
static_assert(table_in_order(), "the table has one row per parameter, in enum order");

// Formats the rejection of p into err: the row's message, with the value names for enums.
Status reject(Param p, Door d, Error *err) {
  const ParamInfo &row = TABLE[static_cast<int>(p)];
  const char *name = row.name[static_cast<int>(d)];
  // Stays null for parameters that are not enums, which then use the message of their row.
  const char *const *choices = p == Param::target    ? TARGETS.of(d)
                               : p == Param::kind    ? KINDS.of(d)
                               : p == Param::search  ? SEARCHES.of(d)
                               : p == Param::method  ? METHODS.of(d)
                               : p == Param::density ? DENSITIES.of(d)
                                                     : nullptr;
  if (!choices) return fail(err, Status::bad_argument, row.message, name);
  // snprintf returns the length it wanted to write, so n may pass the size of the buffer when the
  // text is cut. The loop condition then ends the loop before "sizeof list - n" could wrap around.
  // The longest list at present, the method names, takes 82 characters.
  char list[160] = "";
  size_t n = 0;
  for (int i = 0; choices[i] && n < sizeof list; ++i)
    n += static_cast<size_t>(std::snprintf(list + n, sizeof list - n, "%s%s", i ? ", " : "",
                                           choices[i]));
  return fail(err, Status::bad_argument, "%s must be one of %s", name, list);
}

// NaN goes first, infinities next where the row forbids them, then the inclusive range, and last
// the test for a whole number. A min_support of 0 fails the lower bound 1 and 2.5 fails because
// its floor is 2, while -infinity passes for t_start, whose lower bound is -infinity itself.
bool in_row(const ParamInfo &row, double v) {
  if (std::isnan(v)) return false;
  if (row.finite && !std::isfinite(v)) return false;
  if (!(v >= row.lo && v <= row.hi)) return false;
  return !row.integral || v == std::floor(v);
}

// Values are judged as doubles. Integers up to 2^53 arrive exactly; larger 64-bit ones are rounded
// by the caller's cast before they are compared.
bool bad(Param p, double v) { return !in_row(TABLE[static_cast<int>(p)], v); }

// Gives the enum's number, so that a value outside the enum, cast from an integer by a caller, is
// caught by the row's range like any other number.
template <class E> double code(E v) { return static_cast<double>(static_cast<int>(v)); }


// The jitter a surrogate run uses.
double resolved_jitter(const SurrogateParams &p) {
  // NaN stands for "not given" and selects a default proportional to the window width. A width of
  // 0 therefore yields a jitter of 0, which validate turns down for the methods that need a
  // positive one.
  return std::isnan(p.jitter) ? default_jitter_factor * p.mine.width : p.jitter;
}

// ---------------------------------------------------------------- engine codes

int target_code(const MineParams &p) {
  // The target gives the base code and the kind adds a flag to it; sets add none.
  int t = p.target == Target::all ? VDL_ALL : p.target == Target::closed ? VDL_CLOSED : VDL_MAXIMAL;
  if (p.kind == Kind::permutation) t |= VDL_PERMUT;
  if (p.kind == Kind::sequence) t |= VDL_SEQUENCE;
  return t;
}

// Expects validated settings. The border is borrowed and not copied, so the array behind p must
// outlive the job and whatever miner is prepared from it.
VdlJob make_job(const MineParams &p) {
  Search s = choose_search(p);
  VdlJob job{};
  job.target = target_code(p);
  job.width = p.width;
  job.supp = p.min_support;
  job.zmin = p.min_size;
  // The settings write "no limit" as 0, the miner as VDL_NOLIMIT; passing the 0 on would state a
  // largest size of zero.
  job.zmax = p.max_size > 0 ? p.max_size : VDL_NOLIMIT;
  job.algo = s == Search::basic ? VDL_BASIC : s == Search::filter ? VDL_FILTER : VDL_REPO;
  job.mode = VDL_PERFECT | VDL_REORDER;
  // Applies just when the choice was left open and choose_search took the repository for an
  // ordered kind, which happens for closed and maximal targets. A caller who names the repository
  // search explicitly gets it without this flag.
  if (p.search == Search::automatic && p.kind != Kind::set && s == Search::repository)
    job.mode |= VDL_SORTED;
  job.border = p.nborder > 0 ? p.border : nullptr;
  job.nborder = p.nborder > 0 ? p.nborder : 0;
  return job;
}

// The result indexes the generator table sur_tab, so it must be one of the SUR codes even for a
// value outside the enum; the return after the switch sees to that.
int method_code(Method m) {
  switch (m) {
    case Method::identity: return SUR_IDENT;
    case Method::uniform: return SUR_RANDOM;
    case Method::dither: return SUR_DITHER;
    case Method::shift: return SUR_SHIFT;
    case Method::kernel: return SUR_KERNEST;
    case Method::permute: return SUR_PERMUTE;
    case Method::block_permute: return SUR_PERMBLK;
    case Method::dead_time_dither: return SUR_DEADTIME;
  }
  return SUR_IDENT;
}

int density_code(Density d) {
  // Uniform has no test of its own: whatever is neither triangular nor normal becomes the
  // rectangular density.
  return d == Density::triangular ? RNG_TRIANG : d == Density::normal ? RNG_NORMAL : RNG_RECT;
}

// The input index of every slot of a run's train set (item names are input indices).
int *slot_inputs(const TrainSet *tns) {
  int n = tns->cnt;
  // One spare entry keeps the request above zero bytes for an empty set, so a null result means
  // that memory ran out. The caller frees the map.
  auto *map = static_cast<int *>(mem_malloc((static_cast<size_t>(n) + 1) * sizeof(int)));
  if (!map) return nullptr;
  // Preparing a miner may renumber the items, but an item keeps its name, and the name is the
  // input index stored as an int. If input train 2 ended up in slot 0, map[0] is 2.
  for (int j = 0; j < n; ++j) std::memcpy(map + j, ib_name(tns->base, j), sizeof(int));
  return map;
}

// ---------------------------------------------------------------- spectrum walk

void walk(const PatternSpectrum *psp, CellFn *fn, void *data) {
  // Cells come in ascending order of size and, within a size, of support; cells with a count of 0
  // are skipped. cells and write_cells both go through here and rely on seeing the same cells.
  if (!psp) return;
  for (int z = psp_min(psp); z <= psp_max(psp) && z <= psp->cur; ++z) {
    int hi = psp_rowmax(psp, z);
    // The counter is wider than int, so stepping past a row end of INT_MAX cannot overflow.
    for (long long s = psp_rowmin(psp, z); s <= hi; ++s) {
      uint64_t n = psp_getfrq(psp, z, static_cast<int>(s));
      if (n) fn(z, static_cast<int>(s), n, data);
    }
  }
}

// Adds a to b, saturating at UINT64_MAX.
uint64_t add_sat(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// ---------------------------------------------------------------- seeds

uint64_t mix64(uint64_t z) {
  // Each shift-and-xor and each multiplication by an odd number can be undone, so different inputs
  // give different outputs. Zero maps to zero.
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// A nonzero seed from the clock and a process-wide counter, so that calls in the same
// nanosecond still differ.
uint64_t draw_seed() {
  // Shared by all threads; fetch_add hands every call its own number.
  static std::atomic<uint64_t> calls{0};
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  uint64_t t = static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
  // The counter is hashed before it meets the time. Xored in plainly, time 4 with call 0 and time
  // 5 with call 1 would both give 4; hashing spreads the step of the counter over all 64 bits.
  uint64_t s = mix64(t ^ mix64(calls.fetch_add(1) + 0x9E3779B97F4A7C15ull));
  // A seed of 0 asks for a drawn one in the settings, so it must not come out as a result: a run
  // repeated with it would draw afresh.
  return s ? s : 1;
}

// Seeds rng with the stream of surrogate k of a run seeded with seed: the pair is hashed and
// expanded into the generator's five words (splitmix64 steps), never all zero.
void seed_stream(RandomGen *rng, uint64_t seed, uint64_t k) {
  // Depends on nothing but the run's seed and the number of the surrogate. Which worker draws it,
  // and how many workers there are, makes no difference, and a run split into parts with different
  // first values draws the same surrogates as a whole one.
  uint64_t x = mix64(seed) ^ mix64(k * 0xD1B54A32D192ED03ull + 0x632BE59BD9B4E019ull);
  uint32_t w[6];
  // Three 64-bit steps give six 32-bit words, of which the generator takes five; w[5] is left
  // over.
  for (int i = 0; i < 3; ++i) {
    x += 0x9E3779B97F4A7C15ull;
    uint64_t z = mix64(x);
    w[2 * i] = static_cast<uint32_t>(z);
    w[2 * i + 1] = static_cast<uint32_t>(z >> 32);
  }
  // Looks at the five words that are handed on, not at the sixth, because it is their being zero
  // together that must not happen.
  if (!(w[0] | w[1] | w[2] | w[3] | w[4])) w[0] = 1;
  rng_seedx(rng, w[0], w[1], w[2], w[3], w[4]);
}

}  // namespace

// ---------------------------------------------------------------- results and names

const char *status_text(Status s) {
  switch (s) {
    case Status::ok: return "ok";
    case Status::bad_argument: return "bad argument";
    case Status::no_memory: return "not enough memory";
    case Status::aborted: return "user abort";
    case Status::callback_failed: return "callback failed";
    case Status::limit_reached: return "pattern limit reached";
  }
  return "unknown status";
}

// The enum type picks the table by overload; a value outside it comes back as "?" instead of
// reading past the table.
const char *name_of(Target v, Door d) { return name_in(TARGETS, v, d); }
const char *name_of(Kind v, Door d) { return name_in(KINDS, v, d); }
const char *name_of(Search v, Door d) { return name_in(SEARCHES, v, d); }
const char *name_of(Method v, Door d) { return name_in(METHODS, v, d); }
const char *name_of(Density v, Door d) { return name_in(DENSITIES, v, d); }
bool parse(const char *name, Target *out) { return parse_in(TARGETS, name, out); }
bool parse(const char *name, Kind *out) { return parse_in(KINDS, name, out); }
bool parse(const char *name, Search *out) {
  // The tables say "auto", so the longer word needs a test of its own. The comma expression stores
  // the value and then yields true.
  if (name && same_name(name, "automatic")) return *out = Search::automatic, true;
  return parse_in(SEARCHES, name, out);
}
bool parse(const char *name, Method *out) { return parse_in(METHODS, name, out); }
bool parse(const char *name, Density *out) { return parse_in(DENSITIES, name, out); }
// In this group the first argument serves only to select the overload and its value is ignored.
// The list returned ends with a null entry.
const char *const *names(Target, Door d) { return TARGETS.of(d); }
const char *const *names(Kind, Door d) { return KINDS.of(d); }
const char *const *names(Search, Door d) { return SEARCHES.of(d); }
const char *const *names(Method, Door d) { return METHODS.of(d); }
const char *const *names(Density, Door d) { return DENSITIES.of(d); }

const ParamInfo &param_info(Param p) { return TABLE[static_cast<int>(p)]; }
const char *param_name(Param p, Door d) { return TABLE[static_cast<int>(p)].name[static_cast<int>(d)]; }

// Judges one value on its own. Conditions between parameters, such as max_size against min_size or
// the jitter a method needs, are checked by validate alone.
Status check_value(Param p, double v, Door d, Error *err) {
  if (bad(p, v)) return reject(p, d, err);
  return done(err);
}

// ---------------------------------------------------------------- validation

Status validate(const MineParams &p, Door d, Error *err) {
  // The first violation found is the one reported, so the order of the checks decides which
  // message a caller with several bad values sees.
  if (bad(Param::width, p.width)) return reject(Param::width, d, err);
  if (bad(Param::target, code(p.target))) return reject(Param::target, d, err);
  if (bad(Param::kind, code(p.kind))) return reject(Param::kind, d, err);
  if (bad(Param::min_support, p.min_support)) return reject(Param::min_support, d, err);
  if (bad(Param::min_size, p.min_size)) return reject(Param::min_size, d, err);
  if (bad(Param::max_size, p.max_size)) return reject(Param::max_size, d, err);
  // Zero means no limit and is exempt from the comparison: min_size 3 with max_size 2 is refused,
  // with max_size 0 it is accepted.
  if (p.max_size != 0 && p.max_size < p.min_size)
    return fail(err, Status::bad_argument, "%s must be 0 (no limit) or at least %s",
                param_name(Param::max_size, d), param_name(Param::min_size, d));
  if (bad(Param::search, code(p.search))) return reject(Param::search, d, err);
  // The pointer has to be checked before the loop below reads the entries. A null border is fine
  // as long as nborder is 0.
  if (p.nborder < 0 || (p.nborder > 0 && !p.border)) return reject(Param::border, d, err);
  for (int z = 0; z < p.nborder; ++z)
    if (bad(Param::border, p.border[z])) return reject(Param::border, d, err);
  if (bad(Param::max_patterns, static_cast<double>(p.max_patterns)))
    return reject(Param::max_patterns, d, err);
  return done(err);
}

Status validate(const SurrogateParams &p, Door d, Error *err) {
  // The mining settings come first because the jitter check further down works with the validated
  // width.
  Status s = validate(p.mine, d, err);
  if (s != Status::ok) return s;
  if (bad(Param::count, static_cast<double>(p.count))) return reject(Param::count, d, err);
  if (bad(Param::method, code(p.method))) return reject(Param::method, d, err);
  if (bad(Param::density, code(p.density))) return reject(Param::density, d, err);
  // NaN is let through here since it means "use the default"; the row itself would refuse it.
  if (!std::isnan(p.jitter) && bad(Param::jitter, p.jitter)) return reject(Param::jitter, d, err);
  double jitter = resolved_jitter(p);
  // Tests the jitter that will really be used, not the one given. With a width of 0 and no jitter
  // given the default comes to 0, and these three methods are refused, although the same settings
  // pass for the others.
  if ((p.method == Method::dither || p.method == Method::shift ||
       p.method == Method::dead_time_dither) &&
      !(jitter > 0))
    return fail(err, Status::bad_argument, "%s must be > 0 for the %s method",
                param_name(Param::jitter, d), name_of(p.method, d));
  // The block length has no default: for the block permutation an unset NaN fails the row's range
  // test.
  if (p.method == Method::block_permute && bad(Param::block, p.block))
    return reject(Param::block, d, err);
  // For the other methods the field must stay NaN, so a block length that would have no effect is
  // reported instead of being ignored.
  if (p.method != Method::block_permute && !std::isnan(p.block))
    return fail(err, Status::bad_argument, "%s is used by the %s method only",
                param_name(Param::block, d), name_of(Method::block_permute, d));
  if (bad(Param::t_start, p.t_start)) return reject(Param::t_start, d, err);
  if (bad(Param::t_stop, p.t_stop)) return reject(Param::t_stop, d, err);
  // Infinite bounds mean "take it from the data", so -infinity to +infinity passes. Equal bounds
  // are refused, and so are two infinities of the same sign.
  if (!(p.t_start < p.t_stop))
    return fail(err, Status::bad_argument, "%s must be below %s", param_name(Param::t_start, d),
                param_name(Param::t_stop, d));
  if (bad(Param::threads, p.threads)) return reject(Param::threads, d, err);
  if (bad(Param::first, static_cast<double>(p.first))) return reject(Param::first, d, err);
  return done(err);
}

Status validate(const EstimateParams &p, Door d, Error *err) {
  Status s = validate(p.mine, d, err);
  if (s != Status::ok) return s;
  if (bad(Param::alpha, p.alpha)) return reject(Param::alpha, d, err);
  if (bad(Param::samples, static_cast<double>(p.samples))) return reject(Param::samples, d, err);
  // A value of at least 1 is also what keeps the scale 1 / equiv in estimate finite and no larger
  // than 1.
  if (p.equiv < 1 || bad(Param::equiv, static_cast<double>(p.equiv)))
    return reject(Param::equiv, d, err);
  return done(err);
}

// With validated settings the result is a concrete search, never automatic. An open choice for
// sequences gives the filter search when all patterns are wanted and the repository search when
// closed ones are; make_job reads the second case again to add its sorted flag.
Search choose_search(const MineParams &p) {
  if (p.search != Search::automatic) return p.search;
  // The repository search is the fastest for sets, and for closed or maximal ordered patterns
  // with the sorted filter; all frequent ordered patterns cost the same in the filter search.
  if (p.kind == Kind::set || p.target != Target::all) return Search::repository;
  return Search::filter;
}

// ---------------------------------------------------------------- trains

Trains *trains_new() {
  // Zeroed memory leaves the set pointer null until tns_create has delivered. The item base
  // belongs to the set from then on, and trains_delete frees both together.
  auto *t = static_cast<Trains *>(mem_calloc(1, sizeof(Trains)));
  if (!t) return nullptr;
  ItemBase *base = ib_create(IB_INTNAMES, 0, st_inthash, st_intcmp, nullptr, nullptr);
  // A base passed to tns_create is not freed when that call fails, so it has to be deleted here.
  if (!base || !(t->tns = tns_create(base))) {
    if (base) ib_delete(base);
    mem_free(t);
    return nullptr;
  }
  return t;
}

void trains_delete(Trains *t) {
  if (!t) return;
  tns_delete(t->tns, 1);
  mem_free(t);
}

int trains_count(const Trains *t) { return t->tns->cnt; }

// Returns 0 for an index out of range and for an empty slot, the same as for a train without
// events; trains_count tells the cases apart.
int trains_length(const Trains *t, int i) {
  return (i >= 0 && i < t->tns->cnt && t->tns->trns[i]) ? t->tns->trns[i]->cnt : 0;
}

// The pointer leads into the train itself and may go stale with the next append or reorder, since
// both can move the train's memory.
const double *trains_times(const Trains *t, int i) {
  return (i >= 0 && i < t->tns->cnt && t->tns->trns[i]) ? t->tns->trns[i]->times : nullptr;
}

namespace {

// Adds empty trains (with room for room events) until train i exists; -1 when memory is
// exhausted (the trains added so far stay).
int grow_to(TrainSet *tns, int i, int room) {
  // One train is added at the end in each round, so the ids stay dense and equal to the slots;
  // appending to train 5 of an empty set creates trains 0 to 5.
  while (tns->cnt <= i) {
    int id = tns->cnt;
    int key[2] = {id, 0};  // an int name fills the first 4 of 8 key bytes
    // An earlier call may have added the item and then failed to add the train. The base is then
    // one ahead, and the existing item is used instead of adding its name a second time.
    if (ib_cnt(tns->base) <= id && ib_add(tns->base, key) != id) return -1;
    // Just the train asked for gets room for events; those that fill the gap before it start with
    // none.
    Train *trn = trn_create(id, nullptr, id == i ? room : 0);
    if (!trn) return -1;
    // A train that the set did not take still belongs to this function.
    if (tns_add(tns, trn) != 0) {
      trn_delete(trn);
      return -1;
    }
  }
  return 0;
}

}  // namespace

Status trains_append(Trains *t, int i, const double *times, int n, Door d, Error *err) {
  (void)d;
  // Arguments and times are all checked before the set is touched, so a rejected number or time
  // leaves the trains as they were. When memory runs out, empty trains that grow_to added can
  // remain.
  if (i < 0) return fail(err, Status::bad_argument, "train %d: negative train number", i);
  if (n < 0 || (n > 0 && !times)) return fail(err, Status::bad_argument, "train %d: no times given", i);
  for (int j = 0; j < n; ++j)
    if (!std::isfinite(times[j]))
      return fail(err, Status::bad_argument, "train %d: time %g is not a finite number", i,
                  times[j]);
  TrainSet *tns = t->tns;
  if (grow_to(tns, i, n > 16 ? n : 16) < 0) return no_memory(err);
  Train *trn = tns->trns[i];
  // Written as a subtraction because cnt + n could overflow an int. The extra 1 leaves an index
  // for the end mark behind the last event.
  if (n > INT_MAX - 1 - trn->cnt)
    return fail(err, Status::bad_argument, "train %d: too many events", i);
  if (trn->cnt + n > trn->size) {
    // Doubling keeps the cost of many single pushes low. A full train of size 16 that gets one
    // more time grows to 32; one of size 16 holding 10 times that gets 40 more goes to 50, as
    // twice the size would not do.
    long room = trn->size < 16 ? 16L : 2L * trn->size;
    if (room < static_cast<long>(trn->cnt) + n) room = static_cast<long>(trn->cnt) + n;
    if (room > INT_MAX - 1) room = INT_MAX - 1;
    Train *g = trn_resize(trn, static_cast<int>(room));
    if (!g) return no_memory(err);
    // Resizing may move the train, so both the slot and the local pointer must take the new
    // address.
    tns->trns[i] = trn = g;
  }
  if (n > 0) std::memcpy(trn->times + trn->cnt, times, static_cast<size_t>(n) * sizeof(double));
  trn->cnt += n;
  // Loops over a train stop at this infinite time and not at cnt, so the mark has to be moved
  // behind the new events.
  trn->times[trn->cnt] = INF;
  tns->total += n;
  if (trn->cnt > tns->maxcnt) tns->maxcnt = trn->cnt;
  tns->tmin = INF;
  tns->tmax = -INF;
  tns->seqwd = 0;
  return done(err);
}

Status trains_push(Trains *t, int i, double time, Door d, Error *err) {
  return trains_append(t, i, &time, 1, d, err);
}

Status trains_reorder(Trains *t, const int *order, Door d, Error *err) {
  (void)d;
  // order[k] is the present index of the train that becomes number k, so {2, 0, 1} puts train 2
  // first. The first loop checks and collects, and only the second one changes slots; a bad order
  // is thus noticed while everything can still be put back.
  TrainSet *tns = t->tns;
  int n = tns->cnt;
  if (n == 0) return done(err);
  auto *slots = static_cast<Train **>(mem_calloc(static_cast<size_t>(n), sizeof(Train *)));
  if (!slots) return no_memory(err);
  for (int k = 0; k < n; ++k) {
    int i = order[k];
    // A train already picked carries item -1, so a repeated index fails here: {0, 0, 1} stops at
    // its second entry. Picks of n different trains out of n leave none out, which makes the order
    // a permutation without a separate test.
    if (i < 0 || i >= n || !tns->trns[i] || tns->trns[i]->item < 0) {
      // Restoring the item from order[j] works because the builder keeps each train's item equal
      // to its slot.
      for (int j = 0; j < k; ++j) slots[j]->item = order[j];  // undo the marks
      mem_free(slots);
      return fail(err, Status::bad_argument, "the new order is not a permutation of the trains");
    }
    slots[k] = tns->trns[i];
    slots[k]->item = -1;  // marks a train taken
  }
  for (int k = 0; k < n; ++k) {
    Train *trn = slots[k];
    trn->item = k;
    // Trains that grew by doubling give their spare room back here. When the resize fails the
    // train stays as it is, so this loop has no way to fail halfway through.
    if (trn->size > trn->cnt)  // a train keeps its room when giving it back fails
      if (Train *s = trn_resize(trn, trn->cnt)) trn = s;
    tns->trns[k] = trn;
  }
  mem_free(slots);
  return done(err);
}

Status trains_add(Trains *t, const double *times, int n, Door d, Error *err) {
  (void)d;
  TrainSet *tns = t->tns;
  int i = tns->cnt;
  if (n < 0 || (n > 0 && !times)) return fail(err, Status::bad_argument, "train %d: no times given", i);
  for (int j = 0; j < n; ++j)
    if (!std::isfinite(times[j]))
      return fail(err, Status::bad_argument, "train %d, time %d: %g is not a finite number", i, j,
                  times[j]);
  // The id doubles as an int and the slot count has to reach i + 1, so at this count no further
  // train can be numbered.
  if (i == INT_MAX) return no_memory(err);
  int key[2] = {i, 0};  // an int name fills the first 4 of 8 key bytes
  // The item may already be there from a call that added it and then ran out of memory.
  if (ib_cnt(tns->base) <= i && ib_add(tns->base, key) != i) return no_memory(err);
  Train *trn = trn_create(i, times, n);
  if (!trn) return no_memory(err);
  if (tns_add(tns, trn) != 0) {
    trn_delete(trn);
    return no_memory(err);
  }
  tns->tmin = INF;
  tns->tmax = -INF;
  tns->seqwd = 0;
  return done(err);
}

Status trains_create(int n, const double *const *times, const int *lens, Door d, Trains **out,
                     Error *err) {
  *out = nullptr;
  if (n < 0 || (n > 0 && (!times || !lens)))
    return fail(err, Status::bad_argument, "no trains given");
  // Every time is checked before anything is allocated: +inf would end a train early, -inf
  // stops the window counting at once, NaN defeats the sorting.
  for (int i = 0; i < n; ++i) {
    if (lens[i] < 0 || (lens[i] > 0 && !times[i]))
      return fail(err, Status::bad_argument, "train %d: no times given", i);
    for (int j = 0; j < lens[i]; ++j)
      if (!std::isfinite(times[i][j]))
        return fail(err, Status::bad_argument, "train %d, time %d: %g is not a finite number", i,
                    j, times[i][j]);
  }
  Trains *t = trains_new();
  if (!t) return no_memory(err);
  for (int i = 0; i < n; ++i)
    if (trains_add(t, times[i], lens[i], d, err) != Status::ok) {
      // Deletes the trains added so far together with their base, so the caller never receives a
      // partly filled set.
      trains_delete(t);
      // The lengths, pointers and times were all checked above, so memory is the one reason left
      // for trains_add to fail.
      return no_memory(err);
    }
  *out = t;
  return done(err);
}

TrainSet *trains_copy(const Trains *t) {
  const TrainSet *src = t->tns;
  // The copy gets an item base of its own, named by input index. The miner may renumber and
  // reorder it while the caller's trains, passed as const, stay as they are.
  ItemBase *base = ib_create(IB_INTNAMES, 0, st_inthash, st_intcmp, nullptr, nullptr);
  TrainSet *tns = base ? tns_create(base) : nullptr;
  if (!tns) {
    if (base) ib_delete(base);
    return nullptr;
  }
  for (int i = 0; i < src->cnt; ++i) {
    int key[2] = {i, 0};
    const Train *s = src->trns[i];
    Train *trn = nullptr;
    // The train is created only if the item got the id i, so that slots and names agree. An empty
    // source slot becomes a train with no events, which leaves no gaps in the copy.
    bool ok = ib_add(base, key) == i &&
              (trn = trn_create(i, s ? s->times : nullptr, s ? s->cnt : 0));
    if (ok && tns_add(tns, trn) != 0) ok = false;
    if (!ok) {
      trn_delete(trn);
      tns_delete(tns, 1);
      return nullptr;
    }
  }
  // The builder accepts times in any order, and this is where they are put in ascending order
  // before a miner, an estimator or a generator sees them.
  tns_sort(tns, 1);
  return tns;
}

// ---------------------------------------------------------------- mining

namespace {

// The pattern sink of one mine() call: translates slots to input indices, orders set items,
// bounds the number of patterns and stops the search when asked.
struct Sink {
  PatternFn *fn;
  void *data;
  bool ordered;        // ordered patterns keep the reporter's (time) order
  const int *input;    // input index of every slot
  int *items;          // scratch for one pattern
  int64_t left;        // patterns still to deliver; -1: no bound
  bool limit = false;  // a pattern beyond the bound arrived
  bool stopped = false;  // fn asked to stop
};

void deliver(ItemSetReporter *isr, void *data) {
  auto *s = static_cast<Sink *>(data);
  // Testing before delivering means the limit is reported only if there really is one more
  // pattern. With a bound of 2 the first pattern takes left from 2 to 1, the second to 0, and a
  // third raises the flag; a search with exactly two patterns ends normally.
  if (s->left == 0) {
    s->limit = true;
    isr->cberr = 1;
    return;
  }
  int n = isr->count;
  // Slots are translated before they are sorted, because the miner's numbering need not follow the
  // input order.
  for (int k = 0; k < n; ++k) s->items[k] = s->input[isr->items[k]];
  if (!s->ordered)  // patterns are small: insertion sort
    for (int k = 1; k < n; ++k)
      for (int j = k; j > 0 && s->items[j - 1] > s->items[j]; --j) {
        int x = s->items[j];
        s->items[j] = s->items[j - 1];
        s->items[j - 1] = x;
      }
  // A nonzero answer asks to stop. supports[n] is the support of the complete pattern, whose n
  // items lie in front of it.
  if (s->fn(s->items, n, isr->supports[n], s->data) != 0) {
    s->stopped = true;
    isr->cberr = 1;
    return;
  }
  // Without a bound left stays at -1, so it can never reach the 0 that stops the search.
  if (s->left > 0) --s->left;
}

}  // namespace

Status mine(const Trains *t, const MineParams &p, Door d, PatternFn *fn, void *data, Error *err) {
  Status st = validate(p, d, err);
  if (st != Status::ok) return st;
  if (!fn) return fail(err, Status::bad_argument, "no pattern function given");
  // Opened before the trains are copied and closed after the clean-up, so the whole piece of work
  // lies between the two.
  SigCall call;
  VdlJob job = make_job(p);
  // The scratch and the slot map start as null because their size and content are known only once
  // the miner has been prepared; both are filled in before vdl_run can deliver anything.
  Sink sink{fn, data, p.kind != Kind::set, nullptr, nullptr,
            p.max_patterns > 0 ? p.max_patterns : -1};
  // Stays at -1 unless the search really runs, so a failure of any step before it ends up in the
  // memory check at the bottom.
  int r = -1;
  Miner *miner = nullptr;
  int *input = nullptr;
  if (TrainSet *tns = trains_copy(t)) miner = vdl_prepare(&job, tns, 0, deliver, &sink);
  if (miner) {
    ItemSetReporter *isr = miner->reporter;
    // Must follow vdl_prepare, which may renumber the slots that this map describes.
    input = slot_inputs(miner->trains);
    sink.items = static_cast<int *>(
        mem_malloc((static_cast<size_t>(isr->capacity) + 1) * sizeof(int)));
    sink.input = input;
    if (input && sink.items) r = vdl_run(miner);
    vdl_release(miner, 1);
  }
  mem_free(input);
  mem_free(sink.items);
  int flag = call.end();
  // The causes are looked at from the most specific to the least. A search stopped by the sink
  // must be named as such before r is consulted, or it could be reported as lack of memory.
  if (sink.limit) return fail(err, Status::limit_reached, "stopped after %lld patterns (%s)",
                              static_cast<long long>(p.max_patterns),
                              param_name(Param::max_patterns, d));
  if (sink.stopped) return fail(err, Status::callback_failed, "stopped by the pattern function");
  if (flag) return aborted(err);
  if (r != 0) return no_memory(err);
  return done(err);
}

// ---------------------------------------------------------------- spectra

void spectrum_delete(Spectrum *s) {
  if (!s) return;
  psp_delete(s->psp);
  mem_free(s);
}

void spectrum_walk(const Spectrum *s, CellFn *fn, void *data) { walk(s->psp, fn, data); }

uint64_t spectrum_count(const Spectrum *s, int size, int support) {
  return psp_getfrq(s->psp, size, support);
}

double spectrum_scale(const Spectrum *s) { return s->scale; }
uint64_t spectrum_seed(const Spectrum *s) { return s->seed; }

namespace {

// Takes over psp in every case: it goes into the new wrapper, or is deleted when the wrapper
// cannot be allocated. A null psp is how the callers pass on an earlier failure, and it is
// reported as lack of memory.
Status wrap_spectrum(PatternSpectrum *psp, double scale, uint64_t seed, Spectrum **out,
                     Error *err) {
  auto *s = psp ? static_cast<Spectrum *>(mem_malloc(sizeof(Spectrum))) : nullptr;
  if (!s) {
    psp_delete(psp);
    return no_memory(err);
  }
  s->psp = psp;
  s->scale = scale;
  s->seed = seed;
  *out = s;
  return done(err);
}

}  // namespace

Status spectrum(const Trains *t, const MineParams &p, Door d, Spectrum **out, Error *err) {
  *out = nullptr;
  Status st = validate(p, d, err);
  if (st != Status::ok) return st;
  SigCall call;
  VdlJob job = make_job(p);
  PatternSpectrum *psp = nullptr;
  Miner *miner = nullptr;
  if (TrainSet *tns = trains_copy(t)) miner = vdl_prepare(&job, tns, VDL_SPECTRUM, nullptr, nullptr);
  if (miner) {
    // The spectrum is taken out of the reporter before the miner is released, as it has to outlive
    // both. After a failed run psp stays null.
    if (vdl_run(miner) == 0) psp = isr_rempsp(miner->reporter, 0);
    vdl_release(miner, 1);
  }
  // An abort discards even a finished spectrum, so the caller gets either the complete counts or
  // none.
  if (call.end()) {
    psp_delete(psp);
    return aborted(err);
  }
  // The counts are exact and nothing was drawn, hence the scale 1 and the seed 0.
  return wrap_spectrum(psp, 1.0, 0, out, err);
}

Status estimate(const Trains *t, const EstimateParams &p, Door d, Spectrum **out, Error *err) {
  *out = nullptr;
  Status st = validate(p, d, err);
  if (st != Status::ok) return st;
  SigCall call;
  // The full seed is kept for spectrum_seed, so an estimate with a drawn seed can be repeated by
  // passing that value in.
  uint64_t seed = p.seed ? p.seed : draw_seed();
  // The estimator seeds from the low 32 bits of a positive seed.
  auto s = static_cast<int64_t>(seed & 0x7fffffffffffffffull);
  // A seed of 2^63 has just its top bit set and loses it to the mask. 2^32 takes the place of the
  // resulting 0: it is positive, and its low 32 bits are still zero.
  if (s == 0) s = int64_t{1} << 32;
  PatternSpectrum *psp = nullptr;
  if (TrainSet *tns = trains_copy(t)) {
    int zmax = p.mine.max_size > 0 ? p.mine.max_size : VDL_NOLIMIT;
    psp = vdl_estpsp(tns, target_code(p.mine), p.mine.min_size, zmax, p.equiv,
                     static_cast<uint64_t>(p.samples), p.mine.width, p.mine.min_support,
                     p.alpha, s);
    // The estimator leaves its input alone, unlike a miner, which is released along with its set;
    // the copy and its base are therefore freed here.
    tns_delete(tns, 1);
  }
  if (call.end()) {
    psp_delete(psp);
    return aborted(err);
  }
  // With an equiv of 4 the scale is 0.25, so a stored count of 8 stands for 2.
  return wrap_spectrum(psp, 1.0 / static_cast<double>(p.equiv), seed, out, err);
}

// ---------------------------------------------------------------- surrogates

namespace {

// Shared state of one surrogate run.
struct Run {
  // Borrowed from the caller. The Run itself lives on the stack of surrogates, which joins all
  // started threads before it returns.
  const SurrogateParams *p;
  uint64_t seed;
  // The window, jitter and block length after defaults and infinities have been resolved. What
  // block means depends on the method: a block length, or a NaN dead time.
  double beg, end, jitter, block;
  SURRFN *gen;
  TrainSet *src;            // filtered, sorted, in input order; read only
  const int *input;         // input index of every slot of the mining sets
  const VdlJob *job;        // the miner settings
  Miner *first;             // the prepared first miner; with several workers only a template
  int dens;                 // jitter density code
  std::atomic<int64_t> next{0};      // next surrogate to take, from 0
  std::atomic<int64_t> finished{0};  // surrogates finished over all workers
  // Also raised when a thread cannot be started or prepared. The workers look at it before taking
  // another surrogate, so one failure winds down the run.
  std::atomic<int> failed{0};        // raised when a worker ran out of memory
  pthread_mutex_t progress_lock = PTHREAD_MUTEX_INITIALIZER;
  std::atomic<int64_t> reported{0};  // last value handed to the progress function
  uint32_t sigctx = 0;      // the calling thread's view of abort requests, for the workers
};

// One worker: its own generator, generation set, miner (with the set it mines), and the sums
// of the surrogates it finished.
struct Worker {
  // Workers start out zeroed. A pointer that preparation never reached is still null when release
  // looks at it.
  Run *run;
  RandomGen *rng;
  TrainSet *gen;            // surrogate in input order, rewritten for every surrogate
  Miner *miner;             // owns its train set and reporter with the per-surrogate spectrum
  PatternSpectrum *sum;     // summed counts
  // A cell (size, support) holds the number of surrogates whose best pattern of that size had
  // exactly that support, so each surrogate adds at most 1 to a row.
  PatternSpectrum *max;     // largest support per size and surrogate
  // Written by its own worker alone and read after the join, so it needs no atomic.
  int64_t done;
};

// Copies the surrogate gen into the mining set dst, whose slot j takes input train input[j].
void load_mapped(TrainSet *dst, const TrainSet *gen, const int *input) {
  // With input = {2, 0, 1}, slot 0 receives surrogate train 2. The map was made from the first
  // miner's set and fits all mining sets, since they are clones of that one.
  for (int j = 0; j < dst->cnt; ++j) {
    Train *d = dst->trns[j];
    const Train *s = gen->trns[input[j]];
    if (!d || !s) continue;
    assert(s->cnt <= d->size && "surrogates keep every train's count");
    d->cnt = s->cnt;
    // One value more than the count, to bring along the mark that ends the train.
    std::memcpy(d->times, s->times, (static_cast<size_t>(s->cnt) + 1) * sizeof(double));
  }
  dst->total = gen->total;
  // The extremes, the window count and the point list were derived from the previous surrogate's
  // times and must not answer for the new ones.
  dst->tmin = INF;
  dst->tmax = -INF;
  dst->seqwd = 0;
  mem_free(dst->pts);
  dst->pts = nullptr;
}

// Hands the count of finished surrogates to the progress function: one thread at a time,
// increasing values only. A worker that finds another delivering goes on mining; the one
// delivering looks again after it lets go, so the last count is never lost.
void report_progress(Run *run) {
  const SurrogateParams &p = *run->p;
  if (!p.progress) return;
  // Say worker A has just delivered 4 and still holds the lock when worker B finishes surrogate 5.
  // B fails to get the lock and leaves; A unlocks, sees 5 > 4 in the outer condition and goes
  // round again. Without that second look the 5 could stay unreported.
  do {
    if (pthread_mutex_trylock(&run->progress_lock) != 0) return;
    // The count is read afresh in each round, so reported values rise but may skip some: when two
    // workers finish during one call, the next report is 2 higher.
    for (int64_t n; (n = run->finished.load()) > run->reported.load();) {
      run->reported.store(n);
      p.progress(n, p.count, p.progress_data);
    }
    pthread_mutex_unlock(&run->progress_lock);
  } while (run->finished.load() > run->reported.load());
}

// Mines one surrogate's spectrum and adds it to the worker's sums; 0, or -1 (memory, abort).
int one(Worker *w, int64_t k) {
  Run *run = w->run;
  // Counts from the run's first surrogate, not from 0, so that a part of a larger run draws what
  // the whole would have drawn at the same place.
  seed_stream(w->rng, run->seed, static_cast<uint64_t>(run->p->first + k));
  TrainSet *g = run->gen(run->src, w->rng, w->gen, run->beg, run->end, run->block);
  if (!g) return -1;
  w->gen = g;
  if (sig_aborted()) return -1;
  TrainSet *m = w->miner->trains;
  load_mapped(m, g, run->input);
  ItemSetReporter *isr = w->miner->reporter;
  // The reporter is used for one surrogate after another. Without the reset its spectrum would
  // still hold the earlier ones, and they would be added to the sums again.
  isr_reset(isr);
  // A surrogate whose reload or run fails returns before the sums are touched, so it leaves
  // nothing behind in them.
  if (vdl_reload(w->miner, m) < 0 || vdl_run(w->miner) < 0) return -1;
  const PatternSpectrum *psp = isr->spectrum;
  for (int z = psp_min(psp); z <= psp->cur; ++z) {
    // The top of the row is the largest support found for this size. Sizes without a pattern are
    // not entered, so a row of max can add up to less than the number of surrogates.
    int top = psp_rowmax(psp, z);
    if (top > 0 && psp_incfrq(w->max, z, top, 1) < 0) return -1;
  }
  return psp_addpsp(w->sum, psp) < 0 ? -1 : 0;
}

void *work(void *arg) {
  auto *w = static_cast<Worker *>(arg);
  Run *run = w->run;
  sig_adopt(run->sigctx);  // stop for the requests the call stops for, and for no other
  for (;;) {
    // A relaxed read is enough, because the flag only cuts the work short; the verdict is read
    // again after the threads have been joined.
    if (run->failed.load(std::memory_order_relaxed) || sig_aborted()) break;
    // Each number goes to exactly one worker, and a faster worker simply takes more of them. The
    // counter may run past the end: with 3 surrogates and 2 workers, the tickets 3 and 4 are what
    // ends the two loops.
    int64_t k = run->next.fetch_add(1);
    if (k >= run->p->count) break;
    if (one(w, k) < 0) {
      // An abort also makes one() return -1, but it must not count as a failure: a failed run
      // loses its result, while an aborted one keeps the surrogates finished so far.
      if (!sig_aborted()) run->failed.store(1);
      break;
    }
    // Counted only after one() has added the surrogate to both sums, since this number is later
    // the divisor of the mean.
    ++w->done;
    run->finished.fetch_add(1);
    report_progress(run);
  }
  return nullptr;
}

// Everything worker w needs beside its miner; 0, or -1 when memory is exhausted (what exists
// stays for release).
int prepare(Worker *w) {
  Run *run = w->run;
  // The seed 1 is just a start value, as seed_stream reseeds the generator for every surrogate.
  if (!(w->rng = rng_createx(1, run->dens, run->jitter))) return -1;
  // A clone has the same slots and the same number of events per train as the source, and shares
  // its item base.
  if (!(w->gen = tns_clone(run->src))) return -1;
  const PatternSpectrum *psp = run->first->reporter->spectrum;
  // Both spectra get the limits of the first miner's own spectrum, so that the counts of every
  // worker cover the same range of cells.
  w->sum = psp_create(psp->minsize, psp->maxsize, psp->minsupp, psp->maxsupp);
  w->max = psp_create(psp->minsize, psp->maxsize, psp->minsupp, psp->maxsupp);
  return w->sum && w->max ? 0 : -1;
}

// A worker thread: prepares its own miner over a clone of the first miner's set and the rest,
// on this thread, so that its blocks come from this thread's heap and lie apart from the other
// workers' (hot counters and generator states of neighbouring blocks would share cache lines),
// then mines. A worker that cannot be prepared fails the run.
void *work_thread(void *arg) {
  auto *w = static_cast<Worker *>(arg);
  Run *run = w->run;
  // The set cloned here has already been renumbered by the first vdl_prepare. The flag
  // VDL_NORECODE keeps that numbering, on which the shared slot map depends.
  TrainSet *c = tns_clone(run->first->trains);
  w->miner = c ? vdl_prepare(run->job, c, VDL_NORECODE | VDL_SPECTRUM | VDL_SURROGATE, nullptr,
                             nullptr)
               : nullptr;
  // Whatever was built before the failure stays in the worker and is freed by release once the
  // threads have been joined.
  if (!w->miner || prepare(w) < 0) {
    run->failed.store(1);
    return nullptr;
  }
  return work(w);
}

void release(Worker *w, bool own_miner) {
  // The 0 leaves the item base alone, because all mining sets share it and surrogates deletes it
  // once at the end. The same holds for gen below, whose base belongs to the source.
  if (own_miner) vdl_release(w->miner, 0);
  if (w->gen) tns_delete(w->gen, 0);
  rng_delete(w->rng);
  psp_delete(w->sum);
  psp_delete(w->max);
}

int processors() {
  // sysconf returns -1 when the number is unknown, which is taken as one processor.
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? (n < VDL_MAXTHREADS ? static_cast<int>(n) : VDL_MAXTHREADS) : 1;
}

// A new, empty result for settings p (border copied); null when memory is exhausted.
Chance *chance_new(const SurrogateParams &p, const PatternSpectrum *like) {
  // Zeroed memory is what allows the failure path to call chance_delete on a result that is only
  // partly built.
  auto *c = static_cast<Chance *>(mem_calloc(1, sizeof(Chance)));
  if (!c) return nullptr;
  c->params = p;
  // The progress function and its data belong to the call and may be gone when the result is still
  // in use, so they are not kept.
  c->params.progress = nullptr;
  c->params.progress_data = nullptr;
  // The border pointer is cleared before the copy is attempted, so the result never holds on to
  // the caller's array.
  c->params.mine.border = nullptr;
  c->params.mine.nborder = 0;
  bool ok = true;
  if (p.mine.nborder > 0) {
    c->border = static_cast<int *>(mem_malloc(static_cast<size_t>(p.mine.nborder) * sizeof(int)));
    if ((ok = c->border != nullptr)) {
      std::memcpy(c->border, p.mine.border, static_cast<size_t>(p.mine.nborder) * sizeof(int));
      c->params.mine.border = c->border;
      c->params.mine.nborder = p.mine.nborder;
    }
  }
  // like serves only for its limits; its counts are not copied.
  if (ok) c->sum = psp_create(like->minsize, like->maxsize, like->minsupp, like->maxsupp);
  if (ok && c->sum) c->max = psp_create(like->minsize, like->maxsize, like->minsupp, like->maxsupp);
  if (ok && c->sum && c->max) return c;
  chance_delete(c);
  return nullptr;
}

}  // namespace

Status surrogates(const Trains *t, const SurrogateParams &p, Door d, Chance **out, Error *err) {
  *out = nullptr;
  Status st = validate(p, d, err);
  if (st != Status::ok) return st;
  SigCall call;
  Run run;
  run.sigctx = sig_context();
  run.p = &p;
  // Fixed once, before any worker starts, and later stored in the result, so that a run with a
  // drawn seed can be repeated or extended.
  run.seed = p.seed ? p.seed : draw_seed();
  run.jitter = resolved_jitter(p);
  // The dead-time dither keeps each train's own shortest interval (a NaN dead time).
  run.block = p.method == Method::block_permute      ? p.block
              : p.method == Method::dead_time_dither ? NAN
                                                     : 1.0;
  run.gen = sur_tab[method_code(p.method)];
  VdlJob job = make_job(p.mine);
  int threads = p.threads > 0 ? p.threads : processors();
  // More workers than surrogates would have nothing to do: 3 surrogates on 8 processors use 3
  // threads. The cast fits, as it is reached only when count is below the number of threads.
  if (threads > p.count) threads = static_cast<int>(p.count);
  if (threads < 1) threads = 1;

  Chance *chance = nullptr;
  Worker *ws = nullptr;
  pthread_t *tids = nullptr;
  int prepared = 0, started = 0;
  int *input = nullptr;
  ItemBase *mbase = nullptr;  // item base of the mining sets, renumbered for the search
  bool ok = true;

  // The source: the trains in input order, sorted and cut to the window. Surrogates are drawn
  // from it, so that draws meet the trains in input order whatever the search renumbers.
  TrainSet *src = trains_copy(t);
  ok = src != nullptr;
  if (ok) {
    // An open start is rounded down and an open end rounded up, so the first and last events stay
    // inside: times from 0.3 to 9.2 give the window from 0 to 10. Both are read before the filter
    // below shortens the trains.
    run.beg = std::isinf(p.t_start) ? std::floor(tns_min(src, 1)) : p.t_start;
    run.end = std::isinf(p.t_stop) ? std::ceil(tns_max(src, 1)) : p.t_stop;
    tns_filter(src, run.beg, run.end);
    run.src = src;
    // The kernel method reads the source's point list: built before any worker reads it.
    if (p.method == Method::kernel && !tns_points(src)) ok = false;
  }
  // The first mining set: a copy of the source over an item base of its own, which the
  // repository search renumbers; every worker's mining set is a clone of it.
  Miner *first = nullptr;
  TrainSet *m0 = nullptr;
  if (ok) {
    // Wraps the source so that trains_copy can be used on it. The view owns nothing and must not
    // go through trains_delete.
    Trains view{src};
    m0 = trains_copy(&view);
    ok = m0 != nullptr;
  }
  if (ok) {
    // Remembered before vdl_prepare, because m0 may be gone after a failure while its base still
    // has to be deleted at the end.
    mbase = m0->base;
    first = vdl_prepare(&job, m0, VDL_SPECTRUM | VDL_SURROGATE, nullptr, nullptr);
    if (!first) {
      ok = false;  // m0 is released, its base is kept
    } else {
      // Made after vdl_prepare, which may have renumbered the slots.
      ok = (input = slot_inputs(first->trains)) != nullptr;
      run.input = input;
    }
  }
  if (ok) {
    ws = static_cast<Worker *>(mem_calloc(static_cast<size_t>(threads), sizeof(Worker)));
    tids = static_cast<pthread_t *>(mem_calloc(static_cast<size_t>(threads), sizeof(pthread_t)));
    ok = ws && tids;
  }
  if (ok) {
    run.job = &job;
    run.first = first;
    run.dens = density_code(p.density);
    for (int i = 0; i < threads; ++i) ws[i].run = &run;
    // Set only now that the workers exist, so the release loop below does nothing if an earlier
    // step failed.
    prepared = threads;
  }
  if (ok && threads == 1) {
    // One worker mines with the first miner on the calling thread.
    ws->miner = first;
    // Here the work runs on the calling thread with the shared first miner, so just the generator,
    // the generation set and the sums are prepared.
    if (prepare(ws) < 0) ok = false;
    else work(ws);
  } else if (ok) {
    for (int i = 0; i < threads; ++i) {
      if (pthread_create(tids + i, nullptr, work_thread, ws + i) != 0) {
        // Raising the flag lets the threads already running stop early; they are still joined
        // below, since they use run and ws.
        run.failed.store(1);
        ok = false;
        break;
      }
      ++started;
    }
    // After the joins the sums and counters of the workers can be read as plain memory.
    for (int i = started - 1; i >= 0; --i) pthread_join(tids[i], nullptr);
  }
  // A failure throws away the whole result. An abort does not raise the flag, so the surrogates
  // finished by then still reach the result.
  if (run.failed.load()) ok = false;
  if (ok) chance = chance_new(p, first->reporter->spectrum);
  if (chance) {
    // The values actually used replace the ones given: a drawn seed, a default jitter and a window
    // taken from the data. chance_merge compares them, and a repeated run needs them.
    chance->params.seed = run.seed;
    chance->params.jitter = run.jitter;
    chance->params.t_start = run.beg;
    chance->params.t_stop = run.end;
    // Adding up per cell gives the same totals whichever worker mined which surrogate, so the
    // result of a finished run does not depend on the number of threads.
    for (int i = 0; i < threads && chance; ++i) {
      if (psp_addpsp(chance->sum, ws[i].sum) < 0 || psp_addpsp(chance->max, ws[i].max) < 0) {
        chance_delete(chance);
        chance = nullptr;
        break;
      }
      chance->done += ws[i].done;
    }
  }
  // The first miner goes last: the workers' mining sets share its item base.
  for (int i = 0; i < prepared; ++i) release(ws + i, ws[i].miner && ws[i].miner != first);
  // From here on the order matters: miners and their sets go first, then the item base they share,
  // and the source with its own base after the generation sets cloned from it.
  vdl_release(first, 0);
  if (mbase) ib_delete(mbase);
  mem_free(ws);
  mem_free(tids);
  mem_free(input);
  if (src) tns_delete(src, 1);
  int flag = call.end();
  // Without a result there are two explanations, and an abort request takes precedence over lack
  // of memory.
  if (!chance) return flag ? aborted(err) : no_memory(err);
  *out = chance;
  // An aborted run still hands over its partial result through *out. The caller owns it and has to
  // delete it; chance_count tells how many surrogates it covers.
  if (flag) return aborted(err);
  return done(err);
}

void chance_delete(Chance *c) {
  if (!c) return;
  psp_delete(c->sum);
  psp_delete(c->max);
  mem_free(c->border);
  mem_free(c);
}

int64_t chance_count(const Chance *c) { return c->done; }
uint64_t chance_seed(const Chance *c) { return c->params.seed; }
const SurrogateParams &chance_params(const Chance *c) { return c->params; }
uint64_t chance_sum(const Chance *c, int z, int s) { return psp_getfrq(c->sum, z, s); }

double chance_mean(const Chance *c, int z, int s) {
  // A run aborted before its first surrogate has done 0, and its mean is given as 0 instead of
  // dividing by zero. Otherwise a sum of 6 over 4 surrogates gives 1.5.
  if (c->done <= 0) return 0;
  return static_cast<double>(psp_getfrq(c->sum, z, s)) / static_cast<double>(c->done);
}

int64_t chance_exceed(const Chance *c, int z, int s) {
  // Each surrogate enters its largest support for size z once, so adding the row from s upwards
  // counts the surrogates that reached at least s. With largest supports of 3, 5 and 5, an s of 4
  // gives 2.
  const PatternSpectrum *h = c->max;
  if (z < psp_min(h) || z > h->cur) return 0;
  // Surrogates without a pattern of this size were never entered, so an s of 0 or less is answered
  // as 1: the number that had any such pattern.
  if (s < 1) s = 1;
  uint64_t n = 0;
  int hi = psp_rowmax(h, z);
  // Starts at the row's own beginning if s lies below it. The counter is wider than int, so a row
  // ending at INT_MAX still ends the loop.
  for (long long m = s > psp_rowmin(h, z) ? s : psp_rowmin(h, z); m <= hi; ++m)
    n = add_sat(n, psp_getfrq(h, z, static_cast<int>(m)));
  // The saturated sum can exceed the signed range and is capped to fit the return type.
  return n > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(n);
}

void chance_walk(const Chance *c, CellFn *fn, void *data) { walk(c->sum, fn, data); }
void chance_walk_max(const Chance *c, CellFn *fn, void *data) { walk(c->max, fn, data); }

namespace {

// Whether two results come from the same settings and seed (shards of one run).
bool same_run(const SurrogateParams &a, const SurrogateParams &b) {
  // NaN marks an unset value and is unequal to itself, so two unset values need this extra case to
  // count as equal.
  auto same = [](double x, double y) { return x == y || (std::isnan(x) && std::isnan(y)); };
  const MineParams &x = a.mine, &y = b.mine;
  // count, first, threads, search and max_patterns are left out of the comparison, so parts of a
  // run may differ in them and still be merged. The border is compared entry by entry once the
  // lengths are known to agree.
  if (!same(x.width, y.width) || x.target != y.target || x.kind != y.kind ||
      x.min_support != y.min_support || x.min_size != y.min_size || x.max_size != y.max_size ||
      x.nborder != y.nborder)
    return false;
  for (int z = 0; z < x.nborder; ++z)
    if (x.border[z] != y.border[z]) return false;
  // The block length matters to the block permutation alone. The seed has to agree as well, since
  // it fixes the streams of which the parts are sections.
  return a.method == b.method && a.density == b.density && same(a.jitter, b.jitter) &&
         (a.method != Method::block_permute || same(a.block, b.block)) &&
         a.t_start == b.t_start && a.t_stop == b.t_stop && a.seed == b.seed;
}

}  // namespace

Status chance_merge(Chance *into, const Chance *from, Door d, Error *err) {
  (void)d;
  if (!same_run(into->params, from->params))
    return fail(err, Status::bad_argument,
                "the results come from different settings or seeds and cannot be merged");
  if (psp_addpsp(into->sum, from->sum) < 0 || psp_addpsp(into->max, from->max) < 0)
    return no_memory(err);
  // Merging a part with first 0 and count 100 with one of first 100 and count 100 gives first 0
  // and count 200; done adds up the surrogates really finished.
  into->done += from->done;
  into->params.count += from->params.count;
  if (from->params.first < into->params.first) into->params.first = from->params.first;
  return done(err);
}

namespace {

constexpr uint64_t EXPORT_MAGIC = 0x31434e4843444c56ull;  // "VLDHCNC1" read as bytes
// Must equal the number of words listed in chance_export, and chance_import reads them by fixed
// index, so a new word changes all three places.
constexpr size_t EXPORT_HEAD = 22;  // words before the border

uint64_t bits(double x) {
  // Copies the bit pattern, so NaN, infinities and every last digit survive the trip through the
  // words, which a conversion by value would not allow.
  uint64_t u;
  std::memcpy(&u, &x, sizeof u);
  return u;
}

double from_bits(uint64_t u) {
  double x;
  std::memcpy(&x, &u, sizeof x);
  return x;
}

// Counts with the same walk that write_cells uses; the size announced by chance_export is right
// only as long as both see the same cells.
uint64_t cells(const PatternSpectrum *psp) {
  uint64_t n = 0;
  walk(psp, [](int, int, uint64_t, void *data) { ++*static_cast<uint64_t *>(data); }, &n);
  return n;
}

// Writes the cells of psp as (size, support, count) words from buf[*pos] while they fit.
struct CellWriter {
  uint64_t *buf;
  size_t cap;
  size_t pos;
};

void write_cells(const PatternSpectrum *psp, CellWriter *w) {
  walk(psp, [](int z, int s, uint64_t n, void *data) {
    auto *cw = static_cast<CellWriter *>(data);
    uint64_t v[3] = {static_cast<uint64_t>(z), static_cast<uint64_t>(s), n};
    for (uint64_t x : v) {
      // The position moves on even when a word no longer fits, so it ends at the length needed
      // whatever the capacity is.
      if (cw->pos < cw->cap) cw->buf[cw->pos] = x;
      ++cw->pos;
    }
  }, w);
}

}  // namespace

Status chance_export(const Chance *c, uint64_t *buf, size_t cap, size_t *len) {
  const SurrogateParams &p = c->params;
  uint64_t nsum = cells(c->sum), nmax = cells(c->max);
  // The head, the border, one cell count per spectrum, and three words per cell. With no border, 5
  // cells in the sum and 2 in the maxima this makes 22 + 0 + 2 + 21 = 45.
  size_t need = EXPORT_HEAD + static_cast<size_t>(p.mine.nborder) + 2 + 3 * (nsum + nmax);
  *len = need;
  // The needed length has been stored by now, so a caller can ask with a null buffer, allocate,
  // and call again. Nothing is written to a buffer that is too short.
  if (cap < need || !buf) return Status::bad_argument;
  // The position of each word is the format: chance_import expects the seed at 2, the first
  // surrogate at 19, the smallest support of the spectra at 20 and the border length at 21.
  uint64_t head[EXPORT_HEAD] = {
      EXPORT_MAGIC,
      static_cast<uint64_t>(c->done),
      p.seed,
      bits(p.mine.width),
      static_cast<uint64_t>(p.mine.target),
      static_cast<uint64_t>(p.mine.kind),
      static_cast<uint64_t>(p.mine.min_support),
      static_cast<uint64_t>(p.mine.min_size),
      static_cast<uint64_t>(p.mine.max_size),
      static_cast<uint64_t>(p.mine.search),
      static_cast<uint64_t>(p.mine.max_patterns),
      static_cast<uint64_t>(p.count),
      static_cast<uint64_t>(p.method),
      static_cast<uint64_t>(p.density),
      bits(p.jitter),
      bits(p.block),
      bits(p.t_start),
      bits(p.t_stop),
      static_cast<uint64_t>(p.threads),
      static_cast<uint64_t>(p.first),
      static_cast<uint64_t>(c->sum->minsupp),
      static_cast<uint64_t>(p.mine.nborder),
  };
  std::memcpy(buf, head, sizeof head);
  size_t pos = EXPORT_HEAD;
  for (int z = 0; z < p.mine.nborder; ++z) buf[pos++] = static_cast<uint64_t>(p.mine.border[z]);
  CellWriter w{buf, cap, pos};
  w.buf[w.pos++] = nsum;
  write_cells(c->sum, &w);
  w.buf[w.pos++] = nmax;
  write_cells(c->max, &w);
  assert(w.pos == need && "the export fills what it counted");
  return Status::ok;
}

Status chance_import(const uint64_t *buf, size_t len, Door d, Chance **out, Error *err) {
  *out = nullptr;
  auto not_export = [&] {
    return fail(err, Status::bad_argument, "the words are not an exported surrogate result");
  };
  // The head and the two cell counts are the least an export can have. Testing this first also
  // keeps the subtraction in the next check from wrapping around.
  if (!buf || len < EXPORT_HEAD + 2 || buf[0] != EXPORT_MAGIC) return not_export();
  uint64_t nb = buf[21];
  // Each word is compared in its full 64 bits before it is narrowed; after a cast, a value such as
  // 2^32 + 1 would pass as 1. Doubles are not tested here but by validate below.
  if (nb > len - EXPORT_HEAD - 2 || buf[4] > 2 || buf[5] > 2 || buf[9] > 3 ||
      buf[12] >= static_cast<uint64_t>(METHOD_COUNT) ||
      buf[13] > 2 || buf[6] > INT_MAX || buf[7] > INT_MAX || buf[8] > INT_MAX ||
      buf[18] > INT_MAX || buf[1] > static_cast<uint64_t>(INT64_MAX) ||
      buf[10] > static_cast<uint64_t>(INT64_MAX) || buf[11] > static_cast<uint64_t>(INT64_MAX) ||
      buf[19] > static_cast<uint64_t>(INT64_MAX))
    return not_export();
  int *border = nullptr;
  if (nb > 0) {
    border = static_cast<int *>(mem_malloc(static_cast<size_t>(nb) * sizeof(int)));
    if (!border) return no_memory(err);
    for (uint64_t z = 0; z < nb; ++z) {
      if (buf[EXPORT_HEAD + z] > INT_MAX) {
        mem_free(border);
        return not_export();
      }
      border[z] = static_cast<int>(buf[EXPORT_HEAD + z]);
    }
  }
  // Frees the temporary border on every return from here on; chance_new makes its own copy for the
  // result. The return inside the loop above comes before this guard and frees the block itself.
  Freed fb{border};
  SurrogateParams p;
  p.mine.width = from_bits(buf[3]);
  p.mine.target = static_cast<Target>(buf[4]);
  p.mine.kind = static_cast<Kind>(buf[5]);
  p.mine.min_support = static_cast<int>(buf[6]);
  p.mine.min_size = static_cast<int>(buf[7]);
  p.mine.max_size = static_cast<int>(buf[8]);
  p.mine.search = static_cast<Search>(buf[9]);
  p.mine.max_patterns = static_cast<int64_t>(buf[10]);
  p.mine.border = border;
  p.mine.nborder = static_cast<int>(nb);
  p.count = static_cast<int64_t>(buf[11]);
  p.method = static_cast<Method>(buf[12]);
  p.density = static_cast<Density>(buf[13]);
  p.jitter = from_bits(buf[14]);
  p.block = from_bits(buf[15]);
  p.t_start = from_bits(buf[16]);
  p.t_stop = from_bits(buf[17]);
  p.threads = static_cast<int>(buf[18]);
  p.first = static_cast<int64_t>(buf[19]);
  p.seed = buf[2];
  // A local Error takes the validator's message, which would name a parameter the caller never
  // passed; the caller gets the general message instead.
  Error e;
  if (validate(p, d, &e) != Status::ok) return not_export();
  if (buf[20] > INT_MAX) return not_export();
  // Only the four limits are read by chance_new, so a bare struct stands in for a real spectrum. A
  // max_size of 0 becomes the largest possible size.
  PatternSpectrum like{};
  like.minsize = p.mine.min_size;
  like.maxsize = p.mine.max_size > 0 ? p.mine.max_size : PSP_MAXLIMIT;
  like.minsupp = static_cast<int>(buf[20]);
  like.maxsupp = PSP_MAXLIMIT;
  Chance *c = chance_new(p, &like);
  if (!c) return no_memory(err);
  c->done = static_cast<int64_t>(buf[1]);
  size_t pos = EXPORT_HEAD + static_cast<size_t>(nb);
  // The sum comes first and the maxima second, in the order chance_export writes them.
  for (PatternSpectrum *psp : {c->sum, c->max}) {
    if (pos >= len) {
      chance_delete(c);
      return not_export();
    }
    uint64_t n = buf[pos++];
    // Dividing what is left avoids the overflow that 3 * n could have with a made-up n. With 10
    // words left, up to 3 cells are accepted.
    if (n > (len - pos) / 3) {
      chance_delete(c);
      return not_export();
    }
    for (uint64_t i = 0; i < n; ++i, pos += 3) {
      // Size and support are ints in the spectrum and must fit; the count in the third word may
      // use all 64 bits.
      if (buf[pos] > INT_MAX || buf[pos + 1] > INT_MAX) {
        chance_delete(c);
        return not_export();
      }
      if (psp_setfrq(psp, static_cast<int>(buf[pos]), static_cast<int>(buf[pos + 1]),
                     buf[pos + 2]) < 0) {
        chance_delete(c);
        return no_memory(err);
      }
    }
  }
  // The cells must use up the words exactly, so an export with something appended is refused too.
  if (pos != len) {
    chance_delete(c);
    return not_export();
  }
  *out = c;
  return done(err);
}

// ---------------------------------------------------------------- allocation

void *alloc_resize(void *p, size_t size) { return mem_realloc(p, size); }
void alloc_free(void *p) { mem_free(p); }
void alloc_fail(long n) { mem_fail(n); }
long alloc_live() { return mem_live(); }
bool alloc_injected() { return mem_injected(); }

// ---------------------------------------------------------------- stopping

void abort_all() { sig_abort(1); }

// Interrupt keeps the SigCall in raw storage, and this check breaks the build if the type outgrows
// it or needs a stricter alignment.
static_assert(sizeof(SigCall) <= 16 && alignof(SigCall) <= 8, "Interrupt holds a SigCall");

Interrupt::Interrupt() { new (call_) SigCall(); }

Interrupt::~Interrupt() {
  // The storage was declared as something other than a SigCall, so launder is needed to get a
  // valid pointer to the object that the constructor placed there.
  auto *call = std::launder(reinterpret_cast<SigCall *>(call_));
  call->end();
  // An object made by placement new is not destroyed by the compiler, so the destructor has to be
  // called by hand.
  call->~SigCall();
}

bool abort_raised() { return sig_aborted() != 0; }

}  // namespace vandrel
