// Item set reporter: the one sink for every candidate pattern of the miners. It keeps the
// current pattern on an item stack with perfect extensions, applies the size, support and
// border limits and the closed/maximal/generator tests, counts per size and into an attached
// pattern spectrum, and hands every reported set to a callback.
#pragma once
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>

struct ItemBase;
struct SymbolTable;
struct PatternSpectrum;
struct ClosedMaxFilter;
struct ItemSetReporter;

// Target codes (argument of isr_settarg; of several bits the highest wins: 8, 4, 2, 1).
constexpr int ISR_SETS     = 0;  // all sets that pass the limits
constexpr int ISR_ALL      = 0;  // same as ISR_SETS
constexpr int ISR_FREQUENT = 0;  // same as ISR_SETS
constexpr int ISR_CLOSED   = 1;  // no proper superset has the same support
constexpr int ISR_MAXIMAL  = 2;  // no proper superset passes the support limit
constexpr int ISR_GENERAS  = 4;  // generators: no proper subset has the same support
constexpr int ISR_RULES    = 8;  // accepted and stored, reported like ISR_SETS

// Mode bits (argument of isr_settarg, stored in mode).
constexpr int ISR_NOFILTER    = 0x10;  // build no filter/generator table: caller decides itself
constexpr int ISR_CLOSUREONLY = 0x20;  // report a set only together with all its perfect exts.
constexpr int ISR_SORTKEYS    = 0x40;  // sort the items (in order) before the generator lookup
constexpr int ISR_REPEATABLE  = 0x80;  // an item may occur more than once (sequences)

// Values of outmode.
constexpr int ISR_OUT_COUNT = -1;  // nothing to do per set but count
constexpr int ISR_OUT_CHECK = 0;   // every set goes through the per-set step
constexpr int ISR_OUT_FAST  = 1;   // fast text output

constexpr int ISR_MARK     = INT_MIN;  // bit 31 of a marks cell: item in the set or registered
constexpr int ISR_CNTMASK  = INT_MAX;  // low 31 bits of a marks cell: perfect-extension count
constexpr size_t ISR_GENBUCKETS = 1048575;  // initial bucket count of the generator table
constexpr int ISR_SUFFIXMAX = 64;      // room of the formatted support suffix

// Report callback: called once per reported set; the set is items[0..count-1], its support
// supports[count] and its weight weights[count]. Must not change the stack. A callback that
// cannot take the set (no memory) sets cberr nonzero: reporting stops and returns -1.
using IsrReportFn = void(ItemSetReporter *isr, void *data);
// Evaluation hook: returns a measure of the current set.
using IsrEvalFn = double(ItemSetReporter *isr, void *data);
// Rule report hook (no rule output exists in this system; the slot is kept).
using IsrRuleFn = void(ItemSetReporter *isr, void *data, int item, int body, int head);

// Fields other modules read directly (one thread; no locks):
//   count, items, supports   current set, its items and per-level supports (miners, callbacks,
//                            the sorted filter's report2cmf); miners may set supports[0]
//   weights                  per-level weights; miners may set weights[0]
//   zmin, zlimit             size range the miners build and the sorted filter stores
//   base                     item ids to names (Java binding)
//   spectrum                 the attached spectrum (spectrum generation merges it)
//   reported, sizecounts     counts of reported sets, in total and per size
struct ItemSetReporter {
  ItemBase *base;            // item base of the item ids; read by the miners and the Java binding
  int target;                // stored target code (ISR_SETS ... ISR_RULES)
  int mode;                  // mode bits (ISR_NOFILTER ...)
  int zmin;                  // smallest size reported; read by the sorted filter
  int zmax;                  // largest size reported
  int zlimit;                // largest size the miner should build; read by every miner
  int capacity;              // largest set the reporter can hold
  int minsupp;               // smallest support reported
  int maxsupp;               // largest support reported
  int *border;               // per-size minimum support, null when no border is set
  int bordercnt;             // number of sizes the border covers
  int bordercap;             // allocated border cells
  int count;                 // items in the current set; read by every miner
  int written;               // leading items whose names are already in the line buffer
  int *marks;                // item marks (bit 31) and per-level perfect-extension counters
  int *pextop;               // top (most recent) of the perfect-extension stack
  int *items;                // items of the current set; read by the miners and the callback
  int *supports;             // support by stack level; read by miners/callback, [0] writable
  double *weights;           // weight by stack level; [0] writable by the miner
  double *itemlogs;          // log2(item frequency / base total) per item
  ClosedMaxFilter *filter;   // closed/maximal filter or null
  SymbolTable *gentab;       // generators found so far or null
  int cmlimit;               // 0 for the maximal target, INT_MAX otherwise
  int order;                 // item order of the filter and of sorted keys (+1/-1)
  int *keybuf;               // capacity+1 ints of scratch (sorted sets, generator keys)
  IsrEvalFn *evaluator;      // optional evaluation hook
  void *evaldata;            // its data
  int evalsign;              // direction +1/-1
  double evalmin;            // threshold (negated for direction -1)
  double evalres;            // last evaluation result
  IsrReportFn *callback;     // report callback or null
  void *cbdata;              // its data
  IsrRuleFn *rulecb;         // rule report hook, null
  void *ruledata;            // its data
  const char *header;        // written at the start of every line; ""
  const char *separator;     // between two item names; " "
  const char *implication;   // implication sign of rule output; " <- "
  const char *weightfmt;     // item weight format; ":%w"
  const char *infofmt;       // information part after the names; " (%a)"
  int fast;                  // format flag: nonzero when infofmt allows fast output
  char *fmtbuf;              // format buffer, null until the writer needs one
  char **names;              // per-item output names, all null after creation
  size_t namemax;            // longest name length
  size_t namesum;            // sum of name lengths
  char *namebuf;             // the text of all names (isr_setnames), owned
  uint64_t reported;         // sets reported so far (at most PSP_SATURATED); read by the miners and tests
  uint64_t *sizecounts;      // capacity+1 counters of sets reported per size (saturating); read by callers
  PatternSpectrum *spectrum; // attached spectrum or null (owned); read by spectrum generation
  FILE *file;                // text output file or null
  const char *name;          // its name
  char *buf, *next, *end;    // its write buffer: start, next free position, end
  FILE *tidfile;             // transaction-identifier output file or null
  const char *tidname;       // its name
  char *tidbuf, *tidnext, *tidend;  // its write buffer
  char **ints;               // names of the integers intlo..inthi, or null
  int intlo, inthi;          // range of the integer names
  int outmode;               // ISR_OUT_COUNT, ISR_OUT_CHECK or ISR_OUT_FAST
  int sulen;                 // length of the formatted support suffix
  char sinfo[ISR_SUFFIXMAX]; // formatted support suffix of fast output
  char *line;                // text line buffer
  char **linepos;            // capacity+1 ends of the names of the first k items
  int cberr;                 // set nonzero by the callback when it failed; 0 after creation
};

// Returns a reporter over base able to hold max(max, item count) items, or null when memory
// is exhausted; nothing is left allocated. base is not owned.
ItemSetReporter *isr_createx(ItemBase *base, int max);
// Deletes the reporter with its filter, generator table and attached spectrum, and base too
// when delbase is nonzero. Returns 0, or the first nonzero status of closing an output file.
int isr_delete(ItemSetReporter *isr, int delbase);

// Stores the decoded target and mode and rebuilds the filter or generator table. Returns 0,
// or -1 when memory is exhausted (target and mode stay stored, no filter exists).
int isr_settarg(ItemSetReporter *isr, int target, int mode, int order);
// Sets the support limits minsupp and maxsupp.
void isr_setsupp(ItemSetReporter *isr, int min, int max);
// Sets the size limits zmin and zmax.
void isr_setsize(ItemSetReporter *isr, int min, int max);
// Sets the minimum support of sets of size items (size >= 0). A negative supp is stored as
// 0, which restricts nothing. Returns the stored value (>= 0), or -1 when memory is
// exhausted (the border is then unchanged).
int isr_setbdr(ItemSetReporter *isr, int size, int supp);
// Removes the border.
void isr_clrbdr(ItemSetReporter *isr);
// Installs the report callback (null removes it).
void isr_setrepo(ItemSetReporter *isr, IsrReportFn *callback, void *data);
// Installs the evaluation hook: sets with fn(isr, data) * sign below thresh * sign are
// not reported (sign = +1 for dir >= 0, else -1).
void isr_seteval(ItemSetReporter *isr, IsrEvalFn *fn, void *data, int dir, double thresh);
// Installs the rule report hook.
void isr_setrule(ItemSetReporter *isr, IsrRuleFn *fn, void *data);
// Attaches psp, or with psp null a new spectrum over the limits in force now. Returns 0,
// 1 when a spectrum is already attached (nothing changes), -1 when memory is exhausted.
int isr_addpsp(ItemSetReporter *isr, PatternSpectrum *psp);
// Detaches and returns the attached spectrum (null if none); del nonzero: deletes it, null.
PatternSpectrum *isr_rempsp(ItemSetReporter *isr, int del);
// Prepares the line buffer and zlimit; call after the last setter, on an empty stack.
// Returns 0, or -1 when memory is exhausted.
int isr_setup(ItemSetReporter *isr);
// Zeroes reported and the per-size counters and clears an attached spectrum.
void isr_reset(ItemSetReporter *isr);

// Pushes item with support supp. Returns 1, or with a filter its non-positive result
// (-1 when memory is exhausted); nothing is pushed then.
int isr_addnc(ItemSetReporter *isr, int item, int supp);
// As isr_addnc, also storing the weight wgt of the enlarged set.
int isr_addncw(ItemSetReporter *isr, int item, int supp, double wgt);
// Pushes item unless the filter or the generator check refuses it. Returns 1 after pushing,
// 0 when refused, -1 when memory is exhausted (nothing pushed for 0 and -1).
int isr_addwgt(ItemSetReporter *isr, int item, int supp, double wgt);
// As isr_addwgt without storing a weight.
int isr_add(ItemSetReporter *isr, int item, int supp);
// Registers item as a perfect extension of the current set. Returns 0, or -1 when the item
// is already marked or the target is ISR_GENERAS (nothing changes).
int isr_addpex(ItemSetReporter *isr, int item);
// Registers the items 0..30 whose bits are set in mask as perfect extensions, each as
// isr_addpex does. Returns the number of items registered.
int isr_addpexpk(ItemSetReporter *isr, int mask);
// Pops n items (n <= count) together with the perfect extensions of their levels.
void isr_remove(ItemSetReporter *isr, int n);

// Reports the current set and its combinations with the perfect extensions, as the target,
// limits and mode ask. Returns 0 (reported or not), -1 when memory is exhausted in the
// filter or in an attached spectrum, when the callback has failed (cberr), or when the abort
// flag was raised during the walk over the perfect extensions' combinations (which then
// stops). Leaves the stack as it found it.
int isr_report(ItemSetReporter *isr);
// Reports the set items[0..n-1] with support supp (no perfect extensions, no closed/maximal
// test). Returns 0, or -1 when memory is exhausted (also in the callback, cberr). With a
// callback the set is left on the stack.
int isr_iset(ItemSetReporter *isr, const int *items, int n, int supp, double wgt,
             double eval);

// Generator check of S + item with support supp (S the current set); records it in gentab.
// Returns 1 when it is a generator, 0 when not, -1 when memory is exhausted.
int is_isgen(ItemSetReporter *isr, int item, int supp);
// Hash of a generator key: an int array whose first cell counts the items that follow.
size_t is_hash(const void *key, int type);
// Comparison of two generator keys: 0 when equal, 1 otherwise.
int is_cmp(const void *a, const void *b, void *data);

// ---------------------------------------------------------------- text output
// Every reported set can be written as a line: header, item names joined by the separator, the
// information part (infofmt) and a newline. Writes are buffered; write errors surface as the
// nonzero result of closing. Configure (isr_settext, isr_open) before isr_setup.

constexpr size_t ISR_BUFSIZE = 65536;  // bytes of a text output buffer
constexpr int ISR_PRECMAX = 32;        // largest precision of a number
constexpr int ISR_PRECDEF = 6;         // precision of a number when the format gives none

// Sets the header, separator, implication sign and information format; null keeps the current
// one. The strings are not copied and must outlive the reporter.
void isr_settext(ItemSetReporter *isr, const char *header, const char *sep, const char *imp,
                 const char *info);
// Prepares the output names of all items of the base: string names as they are, int names in
// decimal, others as the item id. Discards the line buffer (isr_setup must follow). Returns 0,
// or -1 when memory is exhausted (the previous names are kept).
int isr_setnames(ItemSetReporter *isr);
// Opens the text output: file when given (the reporter takes it over; standard output and error
// are only flushed at closing), else the file called name ("-" or null: standard output).
// Prepares the names when none are. No file may be open. Returns 0, -1 when memory is exhausted,
// -2 when the file cannot be opened (errno tells why); nothing is open then.
int isr_open(ItemSetReporter *isr, FILE *file, const char *name);
// Writes the information part of infofmt for supp, wgt and eval to the output buffer; returns
// the number of characters written (0 without an open file).
int isr_sinfo(ItemSetReporter *isr, int supp, double wgt, double eval);
// Writes n in decimal, or by its integer name when one exists; returns the characters written.
int isr_intout(ItemSetReporter *isr, int64_t n);
// Writes x with at most prec significant digits (fixed or exponent form); returns the
// characters written.
int isr_numout(ItemSetReporter *isr, int prec, double x);
// Writes the line of the current set (items[0..count-1], support supports[count]).
void isr_putsln(ItemSetReporter *isr);
// Writes the line of the set items[0..n-1] with support supp.
void isr_putiset(ItemSetReporter *isr, const int *items, int n, int supp, double wgt,
                 double eval);
// Fast text output of the current set S and its combinations with the k perfect extensions at
// pextop (outmode ISR_OUT_FAST): counts and writes every set; with ISR_CLOSUREONLY only S + P.
void isr_fastout(ItemSetReporter *isr, int k);

// Writes out and closes the text output file. Returns 0 when none was open or no error
// occurred, nonzero otherwise.
int isr_close(ItemSetReporter *isr);
// As isr_close for the transaction-identifier output file.
int isr_tidclose(ItemSetReporter *isr);

// Asserts the invariants of the item stack (marks, perfect-extension counters); for tests.
void isr_check(const ItemSetReporter *isr);
