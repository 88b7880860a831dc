// Support bounds on the first item's events for the filter searches and the ordered repository
// search: per item a bitset over the events of the pattern's first item, marking those it has
// an event within the width of, so that candidates that can no longer take part in a frequent
// pattern are dropped before their trains are reduced.
//
// Every occurrence of a pattern extended by an item (a set pattern, or an ordered one extended
// at its end or by an insertion anywhere) holds its own event of the first item, one that takes
// part in an occurrence of the pattern, and an event of the added item within the width of it
// (appended to an ordered pattern: later than it). A candidate near fewer than smin of those
// events of the first item thus extends the pattern to nothing frequent, and leaves its support
// unchanged nowhere.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>

#include "engine/vandrel.h"

struct FirstBounds {
  bool later;          // only events later than the first item's count (candidates appended)
  int words;           // 64-bit words per bitset
  const Train *first;  // the first item's train, as the top level holds it
  uint64_t *bits;      // per train slot a bitset over the first item's events
  uint64_t *mask;      // the first item's events that take part in the current pattern
  Train **pass;        // the candidates that pass, in order
  // For smin up to FBD_SMIN (else null): per event of the first item a bitset over the train
  // slots (iwords words) marking the items near it, scratch for the selected slots and the
  // mask's events.
  uint64_t *index;
  uint64_t *sel;
  int *marks;
  int iwords;
  int slots;
  // Every event of the top level's candidates in time order (nev of them), and per item where
  // its events stand there (place[at[item] + k] for its k-th event), so that the events near
  // one event of a first item are found at once for all candidates.
  struct Event {
    double t;
    int item;
  } *ev;
  int *at;
  int *place;
  int nev;        // events in the list, which ends with one at +inf
  // The positions of the mask's events in ascending order (nmarks of them), listed when the
  // mask is set: for an ordered pattern the first item's event of each occurrence, pair by pair.
  int nmarks;
  // Per train slot where a reduction over the event list writes that item's next event, and 1
  // for the items being reduced, 0 for the others (whose events go to sink).
  double **wp;
  uint8_t *inc;
  double sink;
  // The occurrences of the first item followed by each item (fbd_pairs): pairs of item it at
  // pairs[2 * poff[it]] up to poff[it + 1], the position of each pair's first event among the
  // first item's events at pmark[poff[it]...]; room for pcap pairs (0: not made), paired while
  // they are those of the current first item.
  double *pairs;
  int *pmark;
  int *poff;
  int *pseen;
  uint64_t *pbits;  // per train slot a bitset (words words) of the first events of its pairs
  size_t pcap;
  bool paired;
  // Per train slot the position of its item among the candidates of the level below the first
  // item (-1: none), made when that level first tests its candidates (lixn of them, items listed
  // in lixit), so that the items selected over the index are found without a pass over all.
  int *lix;
  int *lixit;
  int lixn;
  bool lixok;
};

// Largest room of the bounds; beyond it (very long trains, many of them) a search runs without.
constexpr size_t FBD_ROOM = size_t{32} << 20;
// Largest room of the pair lists; beyond it (many events in a window) they are not made.
constexpr size_t FBD_PAIRROOM = size_t{16} << 20;
// Largest smin for which candidates are selected over an index: counting to smin over the rows
// of a mask's events costs smin operations per row and word.
constexpr int FBD_SMIN = 8;

// Writes to out (words words) the positions below lim set in at least smin (1..FBD_SMIN) of the
// rows index + marks[r] * words for r < n: over an index of bitsets read the other way round,
// the bitsets with at least smin events of the marks in common with a mask.
void fbd_select(uint64_t *out, const uint64_t *index, int words, const int *marks, int n, int smin,
                int lim);

// Lists the positions set in mask (words words) in marks (room for 64 * words); returns their
// number. A pattern's few marks lie a few to a word: each word's first three are taken
// without a branch on how many it has.
inline int fbd_marks(int *marks, const uint64_t *mask, int words) {
  int n = 0;
  for (int i = 0; i < words; ++i) {
    uint64_t b = mask[i];
    const int c = std::popcount(b);
    const uint64_t top = uint64_t{1} << 63;
    marks[n] = 64 * i + std::countr_zero(b | top);
    b &= b - 1;
    marks[n + 1] = 64 * i + std::countr_zero(b | top);
    b &= b - 1;
    marks[n + 2] = 64 * i + std::countr_zero(b | top);
    b &= b - 1;
    if (c > 3)
      for (int j = n + 3; b; b &= b - 1) marks[j++] = 64 * i + std::countr_zero(b);
    n += c;
  }
  return n;
}

// Sets position pos in the rows (iwords words each) of an index over the first item's events
// for the events marked in bits (words words): a bitset read the other way round.
inline void fbd_index_add(uint64_t *index, int iwords, const uint64_t *bits, int words, int pos) {
  const uint64_t ib = uint64_t{1} << (pos & 63);
  for (int t = 0; t < words; ++t)
    for (uint64_t x = bits[t]; x; x &= x - 1)
      index[static_cast<size_t>(64 * t + std::countr_zero(x)) * iwords + (pos >> 6)] |= ib;
}

// Sets the miner's fbd for the top level's candidates cands[0..n) (maxlen set), counting only
// later events if later is set: 0, or -1 when memory is exhausted. Leaves it null (no bounds)
// when it would take more than FBD_ROOM bytes.
int fbd_attach(Miner *m, Train *const *cands, int n, bool later);
// Releases the miner's fbd (null is ignored) and sets it to null.
void fbd_detach(Miner *m);
// Makes the bitsets of the non-null candidates cands[0..n) over the events of the first item a
// (a top-level candidate).
void fbd_first(FirstBounds *b, const Train *a, Train *const *cands, int n, double width);
// Makes the pair lists of the first item (b->paired) when they have room (ordered targets): for
// every event s of the first item and every item, the item's earliest event t > s when t - s is
// within the width. They are the occurrence lists that trn_seqisect gives for the first item's
// events followed by an item's train (full, or reduced to events within the width of the first
// item's).
void fbd_pairs(FirstBounds *b, double width);
// Writes the pair list of item (fbd_pairs made) to occ as an occurrence list, sets the marks to
// the positions of its first events and returns its number of pairs.
int fbd_take_pairs(FirstBounds *b, int item, double *occ);
// Whether the first item has at least smin events that start a pair of item x and one of item
// y (fbd_pairs made): every occurrence of the first item followed by x, y or y, x needs one.
inline bool fbd_pairs_meet(const FirstBounds *b, int x, int y, int smin) {
  const uint64_t *bx = b->pbits + static_cast<size_t>(x) * b->words;
  const uint64_t *by = b->pbits + static_cast<size_t>(y) * b->words;
  int c = 0;
  for (int t = 0; t < b->words; ++t) c += std::popcount(bx[t] & by[t]);
  return c >= smin;
}
// Sets the mask to the first item's events at the positions that the marks list.
void fbd_mask_marks(FirstBounds *b);
// Sets the mask to the first item's events that start the occurrences of occ (an ordered
// pattern's occurrence list, each start its own event) and lists their positions in marks.
void fbd_mask_starts(FirstBounds *b, const double *occ);
// Sets the mask to the first item's events that are in the train t (the first item's train
// reduced to a set pattern's windows) and lists their positions in marks.
void fbd_mask_train(FirstBounds *b, const Train *t);
// Writes to b->pass, in order, the non-null candidates of cands[0..n) near at least smin events
// of the mask (those of the first item's own item always); returns their number.
int fbd_pass(FirstBounds *b, Train *const *cands, int n, int smin);
// As fbd_pass for the candidates of the level below the first item (in ascending item order,
// the same array at every call while the first item stays, a null entry only where the
// candidate c being extended stands), found over lix, which the first call for a first item
// makes.
int fbd_pass_below(FirstBounds *b, Train *const *cands, int n, int smin, const Train *c);
