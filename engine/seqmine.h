// Internals of the ordered-pattern searches (permutation and sequence patterns) shared by the
// basic, filter and repository variants: support counting, the insertion test, the run length
// bound and the search level blocks. The entry points are declared in engine/vandrel.h.
#pragma once
#include <cstddef>

#include "engine/vandrel.h"

struct CmsRepOps;

// Returns the support of the ordered pattern trns[0..n) (the same item may stand at several
// positions, by one train or differently reduced ones): greedy occurrences within |width| that
// share no event; after each, every position moves on by one event, a repeated item's positions
// past that item's latest event in it (width >= 0), or every position past the occurrence's last
// event (width < 0). work is scratch room for n entries; allocates nothing. For n < 2 returns
// trns[0]->cnt.
int seqsupp(Train **trns, int n, const double **work, double width);

// Returns -1 when seq[0..n) with support supp is closed (maximal) for the miner's target, 0 when
// not: no one-item extension at the end (largest support max) or insertion of a non-null
// candidate of cands[0..ncands) at an earlier position reaches supp (smin). Uses clo and work.
int seqclomax(Miner *m, Train **seq, int n, Train **cands, int ncands, int supp, int max);

// Returns the run length bound of an ordered search: the number of train slots for permutation
// patterns, the larger of that and tns_maxseq + 1 for sequences; -1 when memory is exhausted.
int seq_runlen(Miner *m);

// One level of the basic search: seq[0..depth) has support supp; cands[0..ncands) holds the
// candidate trains (null while in the current permutation). Negative on failure or abort.
int rec_seqbasic(Miner *m, Train **seq, int depth, Train **cands, int ncands, int supp);
// One level of the filter search for sequence / permutation patterns on lvl's pattern
// set[0..depth) with support supp and its ncands candidates. Negative on failure or abort.
int rec_seqfilter(Miner *m, FilterLevel *lvl, int depth, int ncands, int supp);
int rec_pmtfilter(Miner *m, FilterLevel *lvl, int depth, int ncands, int supp);
// One level of the repository search for sequence / permutation patterns. Negative on failure
// or abort.
int rec_seqrepo(Miner *m, FilterLevel *lvl, int depth, int ncands);
int rec_pmtrepo(Miner *m, FilterLevel *lvl, int depth, int ncands);

// The candidates of lvl (ncands of them) to reduce for its pattern extended by c at depth, with
// occurrence list occ: all of them, or with the miner's bounds those that pass (the first item's
// bitsets are made when depth is 0). Stores their number in *n.
Train **seq_reducible(Miner *m, FilterLevel *lvl, int ncands, int depth, const Train *c,
                      const double *occ, int *n);

// Returns the root level of a filter or repository search in one block with room for nslots
// candidates and, behind the level, 2 * len pointers for the miner's clo and work (set there);
// mem null, memsize the room of all trains packed, wins universal. Null when memory is exhausted.
// Release with mem_free.
FilterLevel *seq_root(Miner *m, int nslots, int len);
// Returns a child level for a level at depth with ncands candidates: occurrence list of maxlen+1
// pairs, pattern room depth+2, ncands candidates, memsize + extra bytes of packed trains. Null
// when memory is exhausted. Release with mem_free.
FilterLevel *seq_child(const FilterLevel *lvl, int depth, int ncands, int maxlen, size_t extra);
// Reduces the candidates src[0..n) into child's candidates for the pattern extended at depth,
// whose occurrence list child holds, as tna_seqred (first null; keep as there) or tna_seqredx
// (first given, keep 0) do; with the miner's bounds over their event list, which needs
// seq_reducible called for that occurrence list first. Returns the number kept.
int seq_reduce(Miner *m, FilterLevel *child, int depth, Train **src, int n, int keep,
               const int *first, char **mem);

// Reduces the candidates src[0..n) of a pattern (their trains reduced to its parent's
// occurrences, or full) to its occurrence list occ as tna_seqred (first null) or tna_seqredx
// do, from the bounds' time-ordered event list: needs the miner's bounds with the first item
// set and marks listed for occ (fbd_mask_starts). Needs room for all of src's trains at *mem.
int seq_sweep_reduce(Miner *m, Train **dst, Train **src, int n, const double *occ, int keep,
                     const int *first, Train **seq, char **mem);

// Puts c at position depth of lvl's pattern, writes the extended pattern's occurrences and
// reduced trains into child (packed at *p) and returns its support; 0 when a cheap bound or a
// reduction already shows it is below smin.
int seq_extend(Miner *m, FilterLevel *lvl, FilterLevel *child, int depth, Train *c, bool perm,
               char **p);
// Collects into cands, in slot order, the trains with at least smin events; returns their number
// and sets the miner's maxlen to their largest cnt (0 if none).
int seq_cands(Miner *m, Train **cands);

// The reporter operations through which a SeqTree reports its patterns.
extern const CmsRepOps seq_repops;
