// Synchronous support of a set pattern: the number of greedy, event-disjoint occurrences of one
// event per train within a window of the given width. The innermost loop of set mining; it
// allocates nothing and keeps its state in a caller-provided cursor array.
#pragma once
#include "data/train.h"

// Returns the support (>= 0) of the pattern formed by trains[0..n), n >= 1. cursors is scratch
// room for n entries. A negative width w means window |w| with occurrences disjoint in time.
int support(Train **trains, int n, const double **cursors, double width);

// The code paths behind support, visible so that tests can compare them on the same data; each
// gives the same count as support for any n >= 2 (the trains must all have events).
// Two trains, two cursors.
int support2(Train **trains, const double **cursors, double width);
// Any n >= 2: linear scan for the earliest current time (support uses it for 3..14 trains).
int supportn(Train **trains, int n, const double **cursors, double width);
// Any n >= 2: cursors kept as a binary min-heap.
int supporth(Train **trains, int n, const double **cursors, double width);
// Any n >= 2: leapfrogging cursors, each jumping past every event earlier than the latest
// current time minus the width (support uses it for 3 or more trains).
int supportl(Train **trains, int n, const double **cursors, double width);
