// Trains of event times, train sets indexed by item id, and the window lists through which the
// set searches shrink trains to the stretches where a pattern can still occur. Every array of
// event times ends with +infinity; loops stop there, never at a count.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>

struct ItemBase;

// ---------------------------------------------------------------- train record

// One item's event times in a single block: this header, then size + 1 doubles. times[cnt] is
// +infinity at all times.
struct Train {
  int item;        // item id; equals the train's slot in its train set
  int size;        // capacity in event times, sentinel excluded (unused in packed trains)
  int cnt;         // number of stored event times
  double times[];  // size + 1 entries (cnt + 1 in packed trains)
};
static_assert(sizeof(Train) % alignof(double) == 0, "packed trains must stay aligned for doubles");

// Bytes taken by a packed train of cnt events: the header plus cnt + 1 doubles. The header is a
// multiple of alignof(double), so the next packed train starts aligned.
constexpr size_t trn_packsize(int cnt) {
  return sizeof(Train) + (static_cast<size_t>(cnt) + 1) * sizeof(double);
}

// Returns the train after a packed train (where the next packed one starts).
inline Train *trn_packnext(Train *trn) {
  return reinterpret_cast<Train *>(reinterpret_cast<char *>(trn) + trn_packsize(trn->cnt));
}

// True for the sentinel (or any value past the largest finite double).
inline bool trn_isend(double t) { return t > 1.7976931348623157e308; }

// Restores a binary min-heap of cursors into event times, keyed by the time under each cursor,
// below position i of h[0..n): the right child is taken only if strictly earlier than the left,
// and the moving cursor stops at the first child that is not earlier than it.
inline void tna_sift(const double **h, int n, int i) {
  const double *x = h[i];
  for (int c = 2 * i + 1; c < n; c = 2 * i + 1) {
    if (c + 1 < n && *h[c + 1] < *h[c]) ++c;
    if (!(*h[c] < *x)) break;
    h[i] = h[c];
    i = c;
  }
  h[i] = x;
}

// Returns a new train of capacity n (copying n times from src when given, else empty), or null
// when memory is exhausted.
Train *trn_create(int item, const double *src, int n);
// Releases a train created by trn_create, trn_resize or trn_clone; null is ignored.
void trn_delete(Train *trn);
// Returns the train with capacity size (possibly moved; cnt truncated to size), or null when
// memory is exhausted (trn then stays valid and unchanged).
Train *trn_resize(Train *trn, int size);
// Returns a new train of capacity trn->cnt with the same item and times, or null.
Train *trn_clone(const Train *trn);
// Copies item, cnt, times and sentinel of src into dst, which must have room for src->cnt times.
void trn_copy(Train *dst, const Train *src);
// Appends t; returns 0, or -1 when the train is full (it is then unchanged).
int trn_add(Train *trn, double t);
// Compares two Train pointers by item (null = item 2147483647); -1, 0 or +1. Fits ptr_qsort.
int trn_cmp(const void *a, const void *b, void *data = nullptr);
// Compares two Train pointers by cnt (null = cnt -1); -1, 0 or +1. Fits ptr_qsort.
int trn_cmpsz(const void *a, const void *b, void *data = nullptr);
// Keeps in place only the times in [lo, hi]; returns the new cnt.
int trn_filter(Train *trn, double lo, double hi);

// ---------------------------------------------------------------- window lists and reductions
// A window list is an ascending sequence of disjoint (lo, hi) pairs ended by (+inf, +inf); the
// list of the empty pattern is (-inf, +inf). Reductions write packed trains through *mem and
// allocate nothing.

// Writes to dst the windows of the pattern of src extended by trn (w >= 0) and returns the
// number of events of trn inside a window of src. dst needs room for trn->cnt + 1 pairs.
int trn_isect(double *dst, const double *src, const Train *trn, double w);
// Writes to dst the item of src and its events inside a window of wins, with the sentinel;
// returns the new cnt (dst->size is left alone).
int trn_filterx(Train *dst, const Train *src, const double *wins);
// Reduces the non-null trains of src[0..n) to wins as packed trains at *mem, pointers in dst;
// returns their number, or -1 as soon as one keeps fewer than smin events (*mem then unmoved).
int tna_filter(Train **dst, Train **src, int n, const double *wins, int smin, char **mem);
// Like tna_filter, but drops the trains that keep fewer than smin events; returns the number kept.
int tna_reduce(Train **dst, Train **src, int n, const double *wins, int smin, char **mem);

// ---------------------------------------------------------------- train set

// The trains of one data set, slot i holding the train of item id i, with caches of derived
// values that every change of event times resets.
struct TrainSet {
  ItemBase *base;  // item names and ids
  int maxcnt;      // largest cnt of a train added with tns_add
  int64_t total;   // number of event times over all trains
  double tmin;     // cached earliest time; +inf = unknown
  double tmax;     // cached latest time; -inf = unknown
  double seqwd;    // width for which maxseq is cached; 0 = nothing cached
  int maxseq;      // cached tns_maxseq result for seqwd
  int cnt;         // number of slots (highest item id + 1)
  int size;        // capacity of trns
  Train **trns;    // the slots; null only where tns_add skipped ids
  double *pts;     // cached list of all event times (tns_points), owned
  double **buf;    // scratch cursors, one per slot, created on demand by surrogates, owned
};

// Returns an empty set over base (or over a new item base of its own when base is null), or
// null when memory is exhausted; nothing is left allocated.
TrainSet *tns_create(ItemBase *base);
// Releases the set with its trains and caches, and the item base too when delbase is nonzero.
void tns_delete(TrainSet *tns, int delbase);
// Places trn into slot trn->item and takes it over; returns 0, -1 when memory is exhausted or
// -2 when the slot is occupied (trn then stays the caller's, the set unchanged).
int tns_add(TrainSet *tns, Train *trn);
// Sorts the times of every train (dir >= 0 ascending, < 0 descending); returns the slot count.
int tns_sort(TrainSet *tns, int dir);
// Keeps only the times in [lo, hi] in every train and recounts total; resets the caches.
void tns_filter(TrainSet *tns, double lo, double hi);
// Returns the earliest event time (+inf without events), cached unless force is nonzero.
double tns_min(TrainSet *tns, int force);
// Returns the latest event time (-inf without events), cached unless force is nonzero.
double tns_max(TrainSet *tns, int force);
// Returns the largest number of events in one window [t, t + |width|] starting at an event
// time t, or -1 when memory is exhausted (the caches are then unchanged).
int tns_maxseq(TrainSet *tns, double width);
// Returns the cached list of all times, slot by slot, total entries and +inf; null when memory
// is exhausted.
const double *tns_points(TrainSet *tns);
// Renumbers the items by number of events (dir as for ib_recode) and moves every train to the
// slot of its new id; returns 0, or -1 when memory is exhausted (the slots are then unchanged).
int tns_recode(TrainSet *tns, int dir);
// Copies every train of src into the train in the same slot of dst (which has the same slots
// with enough room); takes tmin and tmax from src, drops dst's point list. Returns dst.
TrainSet *tns_copy(TrainSet *dst, const TrainSet *src);
// Returns a copy over the same (shared) item base, each train sized to its count, or null when
// memory is exhausted; nothing is left allocated.
TrainSet *tns_clone(const TrainSet *tns);

// ---------------------------------------------------------------- surrogates
// Randomised copies of a train set that keep some statistics of the data (events per train,
// pooled times, rate profile) and destroy the fine coordination between trains. Every method
// writes into dst (a set of the same shape as src, rewritten in place) or, with dst null, into
// a new set over src's item base; it returns the destination, or null when memory is exhausted
// (a destination the call created is then released, a passed one is left in an unspecified
// state). Jittered times wrap around into the window [beg, end) (length 1 when end <= beg).

struct RandomGen;

// Surrogate method numbers (indices into sur_tab).
constexpr int SUR_IDENT   = 0;  // identity: the data themselves
constexpr int SUR_RANDOM  = 1;  // uniform times in the window, counts kept
constexpr int SUR_DITHER  = 2;  // every event jittered on its own
constexpr int SUR_SHIFT   = 3;  // every train shifted by one jitter
constexpr int SUR_KERNEST = 4;  // slots drawn from the pooled events, jittered
constexpr int SUR_PERMUTE = 5;  // pooled events dealt anew to the trains, jittered
constexpr int SUR_PERMBLK = 6;  // as SUR_PERMUTE within blocks of length delta
constexpr int SUR_CNT     = 7;  // methods 0 .. 6: the ones the native interface accepts
constexpr int SUR_DEADTIME = 7;  // every event moved within its gaps, keeping a dead time
constexpr int SUR_ALL     = 8;  // all methods, the engine's own included

// A surrogate method; SUR_PERMBLK takes the block length (> 0) as delta, SUR_DEADTIME the dead
// time (<= 0 or NaN: each train's own shortest interval).
typedef TrainSet *SURRFN(TrainSet *src, RandomGen *rng, TrainSet *dst, double beg, double end,
                         double delta);

// The surrogate methods, indexed by method number.
extern SURRFN *const sur_tab[SUR_ALL];

// Returns dst untouched if given, else a clone of src (draws nothing).
TrainSet *tns_ident(TrainSet *src, RandomGen *rng, TrainSet *dst, double beg, double end,
                    double delta);
// Replaces every time by beg + u * L (one uniform draw per event).
TrainSet *tns_random(TrainSet *src, RandomGen *rng, TrainSet *dst, double beg, double end,
                     double delta);
// Jitters every time by its own draw of the density.
TrainSet *tns_dither(TrainSet *src, RandomGen *rng, TrainSet *dst, double beg, double end,
                     double delta);
// Jitters every train as a whole by one draw (drawn for empty trains too).
TrainSet *tns_shift(TrainSet *src, RandomGen *rng, TrainSet *dst, double beg, double end,
                    double delta);
// Fills every slot with a jittered copy of a uniformly chosen pooled event. Builds src's point
// list on first use: callers on several threads must build it (tns_points) beforehand.
TrainSet *tns_kernest(TrainSet *src, RandomGen *rng, TrainSet *dst, double beg, double end,
                      double delta);
// Shuffles the pooled events and deals them back to the trains, jittered.
TrainSet *tns_permute(TrainSet *src, RandomGen *rng, TrainSet *dst, double beg, double end,
                      double delta);
// Shuffles the pooled events within every block of length delta among the trains that have
// events in it, jittered; src's trains must be sorted ascending.
TrainSet *tns_permblk(TrainSet *src, RandomGen *rng, TrainSet *dst, double beg, double end,
                      double delta);
// Moves every event uniformly within [t - J, t + J] (J the generator's width; the density is not
// used) cut to its gaps: at least min(d, original interval) after the previous event's new time
// and before the next event's original time, d the dead time delta (<= 0 or NaN: the train's
// shortest interval), and inside [beg, end]. So every interval of the surrogate is at least
// min(d, the original interval), order and counts are kept, nothing wraps around. One uniform
// draw per event in train and time order; src's trains must be sorted ascending.
TrainSet *tns_deadtime(TrainSet *src, RandomGen *rng, TrainSet *dst, double beg, double end,
                       double delta);
