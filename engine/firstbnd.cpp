// Support bounds on the first item's events: the bitsets, made in one sweep of a time-ordered
// list of all events per first item, and the test of a level's candidates against them.
#include "engine/firstbnd.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstring>

#include "data/train.h"
#include "data/tract.h"
#include "util/mem.h"

int fbd_attach(Miner *m, Train *const *cands, int n, bool later) {
  m->fbd = nullptr;
  const size_t slots = static_cast<size_t>(m->trains->cnt);
  const auto words = static_cast<size_t>((m->maxlen + 63) / 64);
  size_t nev = 0;
  for (int i = 0; i < n; ++i) nev += static_cast<size_t>(cands[i]->cnt);
  size_t bytes = sizeof(FirstBounds) + (slots + 1) * words * sizeof(uint64_t) +
                 slots * sizeof(Train *) + nev * sizeof(FirstBounds::Event) +
                 (nev + slots) * sizeof(int);
  if (words == 0 || bytes > FBD_ROOM) return 0;
  auto *b = static_cast<FirstBounds *>(mem_malloc(bytes));
  if (!b) return -1;
  b->later = later;
  b->words = static_cast<int>(words);
  b->first = nullptr;
  b->bits = reinterpret_cast<uint64_t *>(b + 1);
  b->mask = b->bits + slots * words;
  b->pass = reinterpret_cast<Train **>(b->mask + words);
  b->ev = reinterpret_cast<FirstBounds::Event *>(b->pass + slots);
  b->place = reinterpret_cast<int *>(b->ev + nev);
  b->at = b->place + nev;
  b->nev = static_cast<int>(nev);
  size_t h = 0;
  for (int i = 0; i < n; ++i) {
    b->at[cands[i]->item] = static_cast<int>(h);
    for (int k = 0; k < cands[i]->cnt; ++k) b->ev[h++] = {cands[i]->times[k], cands[i]->item};
  }
  std::sort(b->ev, b->ev + nev,
            [](const FirstBounds::Event &x, const FirstBounds::Event &y) { return x.t < y.t; });
  // Equal times of one item may swap places; such events have the same neighbours.
  int *seen = reinterpret_cast<int *>(b->bits);  // scratch: events of each item placed so far
  for (size_t i = 0; i < slots; ++i) seen[i] = 0;
  for (size_t e = 0; e < nev; ++e) {
    int it = b->ev[e].item;
    b->place[b->at[it] + seen[it]++] = static_cast<int>(e);
  }
  m->fbd = b;
  return 0;
}

void fbd_detach(Miner *m) {
  mem_free(m->fbd);
  m->fbd = nullptr;
}

void fbd_first(FirstBounds *b, const Train *a, Train *const *cands, int n, double width) {
  const double w = fabs(width);
  const int W = b->words;
  b->first = a;
  for (int i = 0; i < n; ++i)
    if (cands[i])
      memset(b->bits + static_cast<size_t>(cands[i]->item) * W, 0,
             static_cast<size_t>(W) * sizeof(uint64_t));
  const FirstBounds::Event *ev = b->ev;
  const int *pl = b->place + b->at[a->item];
  for (int q = 0; q < a->cnt; ++q) {
    double ta = a->times[q];
    uint64_t bit = uint64_t{1} << (q & 63);
    // The difference rule of the support counters: later minus earlier within the width.
    int g = pl[q];
    if (!b->later) {
      while (g > 0 && !(ta - ev[g - 1].t > w)) --g;
      for (; g < b->nev && !(ev[g].t - ta > w); ++g)
        b->bits[static_cast<size_t>(ev[g].item) * W + (q >> 6)] |= bit;
    } else {  // equal times may stand on either side of a's event, and do not count
      for (++g; g < b->nev && !(ev[g].t - ta > w); ++g)
        b->bits[static_cast<size_t>(ev[g].item) * W + (q >> 6)] |= ev[g].t > ta ? bit : 0;
    }
  }
}

void fbd_mask_starts(FirstBounds *b, const double *occ) {
  const Train *a = b->first;
  memset(b->mask, 0, static_cast<size_t>(b->words) * sizeof(uint64_t));
  // The starts are events of a in ascending order, each its own (equal times included).
  int j = 0;
  for (; !trn_isend(occ[0]); occ += 2) {
    while (j < a->cnt && a->times[j] < occ[0]) ++j;
    assert(j < a->cnt && a->times[j] == occ[0] && "an occurrence starts at an event of a");
    if (j >= a->cnt) break;
    b->mask[j >> 6] |= uint64_t{1} << (j & 63);
    ++j;
  }
}

void fbd_mask_train(FirstBounds *b, const Train *t) {
  const Train *a = b->first;
  memset(b->mask, 0, static_cast<size_t>(b->words) * sizeof(uint64_t));
  // t's events are events of a in ascending order, each its own (equal times included).
  int j = 0;
  for (int i = 0; i < t->cnt; ++i) {
    while (j < a->cnt && a->times[j] < t->times[i]) ++j;
    assert(j < a->cnt && a->times[j] == t->times[i] && "a reduced train keeps events of a");
    if (j >= a->cnt) break;
    b->mask[j >> 6] |= uint64_t{1} << (j & 63);
    ++j;
  }
}

int fbd_pass(FirstBounds *b, Train *const *cands, int n, int smin) {
  const Train *a = b->first;
  const int W = b->words;
  int k = 0;
  for (int i = 0; i < n; ++i) {
    Train *x = cands[i];
    if (!x) continue;
    if (x->item != a->item) {  // a repeated first item needs a second event of its own
      const uint64_t *bx = b->bits + static_cast<size_t>(x->item) * W;
      int c = 0;
      for (int t = 0; t < W; ++t) c += std::popcount(b->mask[t] & bx[t]);
      if (c < smin) continue;
    }
    b->pass[k++] = x;
  }
  return k;
}
