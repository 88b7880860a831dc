// Occurrence lists of ordered patterns and the reduction of trains to them: the ordered filter
// and repository searches carry, level by level, where the current pattern occurs and copies of
// the trains cut down to the events that can still take part. Pure functions on caller memory.
#pragma once
#include "data/train.h"

// An occurrence list is a sequence of (start, end) pairs ended by (+inf, +inf): one pair per
// greedy occurrence prefix of the pattern, start = time of its first item's event, end = time
// of the event chosen for its last item; starts ascend and ends never decrease. The universal
// list (-inf, +inf) stands for the pattern of no items. Reduced trains are packed trains
// (trn_packsize) written through *mem; `first` maps an item to its first position in the
// current pattern (-1: not in it). A null entry of src is skipped; n < 1 writes nothing.

// Writes to dst the occurrence list of the pattern of src extended at its end by trn and
// returns its number of pairs. dst needs one pair more than src has pairs (than trn has events
// when src is universal).
int trn_seqisect(double *dst, const double *src, const Train *trn, double width);
// Writes to dst the item of src and its events inside [a, a + width] of an occurrence start a
// of occ (with keep nonzero also events at most width before the end of the first pair whose
// window reaches them); returns the number retained.
int trn_seqfiltx(Train *dst, const Train *src, const double *occ, int keep, double width);
// Reduces the trains of a pattern src[0..n) to occ as packed trains at *mem, pointers in dst;
// returns their number, or -1 as soon as one keeps fewer than smin events (*mem then unmoved).
int tna_seqfilt(Train **dst, Train **src, int n, const double *occ, int smin, char **mem,
                double width);
// As tna_seqfilt, but with first given, a train whose item stands at an earlier position k is
// not reduced again: dst receives dst[k].
int tna_seqfiltx(Train **dst, Train **src, int n, const double *occ, int smin, const int *first,
                 double width, char **mem);
// Reduces candidate trains src[0..n) to occ (keep as for trn_seqfiltx), keeping in dst, in
// order, those with at least smin events; returns their number. Never fails.
int tna_seqred(Train **dst, Train **src, int n, const double *occ, int smin, int keep,
               double width, char **mem);
// As tna_seqred with keep 0, but with first given, a candidate whose item is in the pattern is
// not reduced: dst receives seq[first[item]] (the pattern's train reduced to the same occ).
int tna_seqredx(Train **dst, Train **src, int n, const double *occ, int smin, const int *first,
                double width, Train **seq, char **mem);
