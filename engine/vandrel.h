// The miner: the parameters of one kind of mining run, the attached train set and reporter,
// and the six depth-first searches for frequent synchronous patterns (basic, filter and
// repository search, each for set patterns and for ordered patterns) behind one dispatch.
#pragma once
#include <cstddef>

#include "data/train.h"
#include "report/report.h"

struct SortedFilter;
struct SeqRepository;
struct Miner;
struct FirstBounds;

// ---------------------------------------------------------------- codes

// Target: low byte = what to find, bits above it = pattern kind (neither bit: set patterns).
constexpr int VDL_ALL      = 0;      // all frequent patterns
constexpr int VDL_CLOSED   = 1;      // closed patterns
constexpr int VDL_MAXIMAL  = 2;      // maximal patterns
constexpr int VDL_TARGMASK = 0xff;   // low byte of the target: the closed/maximal code
constexpr int VDL_PERMUT   = 0x100;  // permutation patterns (every item at most once, ordered)
constexpr int VDL_SEQUENCE = 0x200;  // sequence patterns (items may repeat)
constexpr int VDL_ORDERED  = VDL_PERMUT | VDL_SEQUENCE;

// Search variants (algo).
constexpr int VDL_BASIC  = 0;  // basic search
constexpr int VDL_FILTER = 1;  // filter search: trains reduced to the pattern's windows
constexpr int VDL_REPO   = 2;  // repository search: closedness/maximality from a repository

// Option flags (mode).
constexpr int VDL_PERFECT  = 0x20;   // set aside perfect extensions (set searches)
constexpr int VDL_REORDER  = 0x40;   // filter search: re-sort candidates by descending count
constexpr int VDL_PROJTREE = 0x100;  // ordered repository: projected tree per prefix item
constexpr int VDL_BASETREE = 0x200;  // ordered repository: base tree only
constexpr int VDL_SORTED   = 0x400;  // repository searches: select closed/maximal at the end

// Flag of vdl_data: keep the item numbering (surrogates derived from data mined before).
constexpr int VDL_NORECODE = 0x01;

// 2147483647: no upper limit of sizes and supports; the support of the empty pattern.
constexpr int VDL_NOLIMIT = 2147483647;

// How a repository search hands over the reporter's current pattern: returns 0 or more, or a
// negative value when memory is exhausted. max is the largest support of the pattern's frequent
// extensions (unused by the repositories of this system).
using RepFn = int(Miner *miner, int max);

// ---------------------------------------------------------------- records

// Parameters and shared working areas of one mining run. The working areas (work, pex, clo,
// last, repfn, cmf, cmx, fbd) are set by a running search and null between runs.
struct Miner {
  int target;                 // low byte VDL_ALL/CLOSED/MAXIMAL, plus VDL_PERMUT/VDL_SEQUENCE
  double width;               // largest distance between the events of one occurrence
  int smin;                   // minimum support, at least 1
  int zmin;                   // minimum pattern size (handed to the reporter)
  int zmax;                   // maximum pattern size (handed to the reporter)
  int algo;                   // VDL_BASIC, VDL_FILTER or VDL_REPO (others run the basic search)
  int mode;                   // option flags VDL_PERFECT ...
  TrainSet *trains;           // the data, owned once attached
  ItemSetReporter *reporter;  // the reporter, owned once attached
  int psupp;                  // support of the pattern with all its perfect-extension candidates
  int maxlen;                 // largest cnt of the trains entering a filter/repository search
  const double **work;        // cursor scratch of the support counters
  Train **pex;                // perfect-extension candidates of a set search
  Train **clo;                // closedness/maximality test trains (ordered: pattern copy)
  int *last;                  // sequence searches: first position of every item, -1 if absent
  RepFn *repfn;               // null = report directly, else report2cmf or report2cmx
  SortedFilter *cmf;          // sorted filter of a repository search with VDL_SORTED
  SeqRepository *cmx;         // repository of the ordered repository search
  FirstBounds *fbd;           // support bounds of a filter or ordered repository search
  void *keep[2];              // large working blocks the set repository search keeps from one
  size_t keepcap[2];          // run to the next (surrogates), and their sizes; freed with the miner
};

// One recursion level of the filter and repository searches: its reduced trains packed in mem,
// all in one block with the arrays and the window list.
struct FilterLevel {
  Train **set;     // the pattern's trains reduced to this level's windows
  Train **cands;   // candidate trains reduced to this level's windows
  Train **clo;     // closedness/maximality test trains reduced to this level's windows
  char *mem;       // start of this level's packed trains; null at the top level
  size_t memsize;  // bytes the next level needs for its packed trains
  double *wins;    // window list (ordered searches: occurrence list) of the level's pattern
};

// ---------------------------------------------------------------- miner

// Returns a new miner with the target, smin, algo and mode normalised, or null when memory is
// exhausted. supp is truncated toward zero (at least 1, at most 2147483647).
Miner *vdl_create(int target, int zmin, int zmax, int algo, int mode, double width, double supp);
// Releases the miner; with deldata nonzero also the attached reporter and the attached train
// set with its item base.
void vdl_delete(Miner *miner, int deldata);
// Returns the miner's kept block slot (0 or 1) with room for at least size bytes, grown when
// smaller (contents undefined); null when memory is exhausted (the slot is then empty). The
// block lives until the next larger request for the slot or until the miner is deleted, so that
// runs of one miner do not allocate (and map) their largest blocks anew.
void *vdl_keep(Miner *m, int slot, size_t size);
// Attaches and sorts the train set and, for the repository variant without VDL_NORECODE in
// flags, renumbers the items by descending number of events. Returns 0, or -1 when memory is
// exhausted (the set stays attached, sorted, in its old numbering).
int vdl_data(Miner *miner, TrainSet *trains, int flags);
// Attaches the reporter and sets its support and size limits and its target. Returns 0, or -1
// when the reporter cannot build its filter (it stays attached).
int vdl_report(Miner *miner, ItemSetReporter *reporter);
// Runs the search chosen by algo and target. Returns 0, or -1 when memory is exhausted or the
// abort flag was raised (patterns delivered before stay delivered).
int vdl_mine(Miner *miner);

// ---------------------------------------------------------------- jobs
// The one way every front end (Java binding, command, Python module, surrogate workers)
// prepares and runs a mining job; front ends keep only their conversions and errors.

// A mining job decoded into engine codes.
struct VdlJob {
  int target;         // VDL_ALL/CLOSED/MAXIMAL, plus VDL_PERMUT or VDL_SEQUENCE
  double width;       // window width, >= 0
  double supp;        // minimum support (truncated toward zero by vdl_create)
  int zmin;           // minimum pattern size, >= 1
  int zmax;           // maximum pattern size; VDL_NOLIMIT for none
  int algo;           // VDL_BASIC, VDL_FILTER or VDL_REPO
  int mode;           // option flags VDL_PERFECT ...
  const int *border;  // border[z]: minimum support of patterns of size z; may be null
  int nborder;        // entries of border (sizes at or beyond it are unrestricted)
};

// Flag of vdl_prepare: count the patterns into a new spectrum instead of reporting them.
constexpr int VDL_SPECTRUM = 0x02;

// Flag of vdl_prepare: tns is a surrogate set sharing its source's item base, whose times change
// between runs: a failure releases tns but keeps the item base, and the reporter is sized for
// any times with the same counts (a sequence may be as long as all events, or zmax, allow).
constexpr int VDL_SURROGATE = 0x04;

// Returns a miner ready for vdl_run: tns attached (sorted, recoded unless VDL_NORECODE), a
// reporter sized for the data with the job's limits, target and border, and either a new
// spectrum attached (VDL_SPECTRUM in flags) or fn(isr, data) installed as report callback.
// Returns null when memory is exhausted; nothing is left allocated, tns included (the miner
// owns tns from the call on).
Miner *vdl_prepare(const VdlJob *job, TrainSet *tns, int flags, IsrReportFn *fn, void *data);
// Loads new times of the same shape into a prepared miner (sorted, numbering kept) and empties
// the reporter's closed/maximal filter of the patterns of earlier data, so that the next
// vdl_run mines them afresh. Returns 0, or -1 when memory is exhausted.
int vdl_reload(Miner *miner, TrainSet *tns);
// Releases a prepared miner with its reporter, spectrum and train set, and the train set's
// item base too when delbase is nonzero; null is ignored.
void vdl_release(Miner *miner, int delbase);
// Mines with a prepared miner. Returns 0, or -1 when memory is exhausted (also when an attached
// spectrum failed to grow, which would make it silently incomplete) or the abort flag was raised.
int vdl_run(Miner *miner);
// The spectrum attached to a prepared miner's reporter, or null.
PatternSpectrum *vdl_spectrum(Miner *miner);

// ---------------------------------------------------------------- set searches
// Each returns 0 or more, or a negative value on lack of memory, reporter error or abort; all
// memory a search allocates is released on every way out.

// Basic search: support counted on the full trains.
int vdl_basic(Miner *miner);
// Filter search: trains reduced level by level to the windows of the current pattern.
int vdl_filter(Miner *miner);
// Repository search: closedness/maximality decided by the reporter's filter or a sorted filter.
int vdl_cmrepo(Miner *miner);

// One level of the basic search: pattern[0..depth) has support supp (VDL_NOLIMIT when empty),
// cands[0..n) may extend it, npex pex and nclo clo entries are inherited.
int rec_basic(Miner *miner, Train **pattern, int depth, int npex, int nclo, Train **cands, int n,
              int supp);
// One level of the filter search on the pattern, n candidates and test list of level.
int rec_filter(Miner *miner, FilterLevel *level, int depth, int npex, int nclo, int n, int supp);
// Reports the pattern together with the subsets of the npex perfect-extension candidates that
// keep it closed/maximal; psupp holds the support of the pattern with all candidates.
int pexcube(Miner *miner, Train **pattern, int depth, int nclo, int npex, int supp);
// One level of the repository search on the pattern and n candidates of level.
int rec_cmrepo(Miner *miner, FilterLevel *level, int depth, int n);

// Stores the reporter's current pattern and support in the sorted filter when its size lies
// in zmin..zlimit. Returns 0, or -1 when memory is exhausted.
int report2cmf(Miner *miner, int max);

// ---------------------------------------------------------------- ordered searches

// Basic search for permutation or sequence patterns.
int vdl_seqbasic(Miner *miner);
// Filter search for permutation or sequence patterns.
int vdl_seqfilter(Miner *miner);
// Repository search for permutation or sequence patterns.
int vdl_seqrepo(Miner *miner);
// Stores the reporter's current pattern in the sequence repository when its size lies in
// zmin..zlimit. Returns 0 or more, or a negative value when memory is exhausted.
int report2cmx(Miner *miner, int max);
