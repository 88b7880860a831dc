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

namespace {

// Writes to out (words words) the positions below lim set in at least S of the index rows at
// the n marks: the candidates with at least S marks in common with the pattern, which are those
// whose bitset ANDed with the pattern's mask keeps S bits.
template <int S>
void at_least(uint64_t *out, const uint64_t *index, int words, const int *marks, int n,
              int lim) {
  int used = (lim + 63) / 64;
  for (int j = 0; j < used; ++j) {
    uint64_t al[S + 1] = {~uint64_t{0}};  // al[t]: set in at least t rows so far
    for (int r = 0; r < n; ++r) {
      uint64_t x = index[static_cast<size_t>(marks[r]) * words + j];
#pragma GCC unroll 8
      for (int t = S; t >= 1; --t) al[t] |= al[t - 1] & x;
    }
    out[j] = al[S];
  }
  if (lim & 63) out[used - 1] &= (uint64_t{1} << (lim & 63)) - 1;
  for (int j = used; j < words; ++j) out[j] = 0;
}

}  // namespace

void fbd_select(uint64_t *out, const uint64_t *index, int words, const int *marks, int n, int smin,
                int lim) {
  switch (smin) {
    case 1: return at_least<1>(out, index, words, marks, n, lim);
    case 2: return at_least<2>(out, index, words, marks, n, lim);
    case 3: return at_least<3>(out, index, words, marks, n, lim);
    case 4: return at_least<4>(out, index, words, marks, n, lim);
    case 5: return at_least<5>(out, index, words, marks, n, lim);
    case 6: return at_least<6>(out, index, words, marks, n, lim);
    case 7: return at_least<7>(out, index, words, marks, n, lim);
    default: return at_least<8>(out, index, words, marks, n, lim);
  }
}

int fbd_attach(Miner *m, Train *const *cands, int n, bool later) {
  m->fbd = nullptr;
  const size_t slots = static_cast<size_t>(m->trains->cnt);
  const auto words = static_cast<size_t>((m->maxlen + 63) / 64);
  size_t nev = 0;
  for (int i = 0; i < n; ++i) nev += static_cast<size_t>(cands[i]->cnt);
  // The index (a row of iwords words per event of a first item) for smin up to FBD_SMIN.
  const size_t iwords = (slots + 63) / 64;
  const size_t nindex = m->smin >= 1 && m->smin <= FBD_SMIN ? (64 * words + 1) * iwords : 0;
  size_t bytes = sizeof(FirstBounds) + ((slots + 1) * words + nindex) * sizeof(uint64_t) +
                 2 * slots * sizeof(Train *) + (nev + 1) * sizeof(FirstBounds::Event) +
                 (nev + 3 * slots + 64 * words) * sizeof(int) + slots;
  if (words == 0 || bytes > FBD_ROOM) return 0;
  auto *b = static_cast<FirstBounds *>(mem_malloc(bytes));
  if (!b) return -1;
  b->later = later;
  b->words = static_cast<int>(words);
  b->first = nullptr;
  b->bits = reinterpret_cast<uint64_t *>(b + 1);
  b->mask = b->bits + slots * words;
  b->index = nindex ? b->mask + words : nullptr;
  b->sel = nindex ? b->index + 64 * words * iwords : nullptr;
  b->iwords = static_cast<int>(iwords);
  b->slots = static_cast<int>(slots);
  b->pass = reinterpret_cast<Train **>(b->mask + words + nindex);
  b->wp = reinterpret_cast<double **>(b->pass + slots);
  b->ev = reinterpret_cast<FirstBounds::Event *>(b->wp + slots);
  b->place = reinterpret_cast<int *>(b->ev + nev + 1);
  b->at = b->place + nev;
  b->marks = b->at + slots;
  b->nev = static_cast<int>(nev);
  b->lix = b->marks + 64 * words;
  b->lixit = b->lix + slots;
  b->lixn = 0;
  b->lixok = false;
  for (size_t i = 0; i < slots; ++i) b->lix[i] = -1;
  b->nmarks = 0;
  b->inc = reinterpret_cast<uint8_t *>(b->lixit + slots);
  memset(b->inc, 0, slots);
  for (size_t i = 0; i < slots; ++i) b->wp[i] = &b->sink;
  size_t h = 0;
  for (int i = 0; i < n; ++i) {
    b->at[cands[i]->item] = static_cast<int>(h);
    for (int k = 0; k < cands[i]->cnt; ++k) b->ev[h++] = {cands[i]->times[k], cands[i]->item};
  }
  std::sort(b->ev, b->ev + nev,
            [](const FirstBounds::Event &x, const FirstBounds::Event &y) { return x.t < y.t; });
  b->ev[nev] = {INFINITY, 0};  // ends every scan that stops past the width
  // Equal times of one item may swap places; such events have the same neighbours.
  int *seen = reinterpret_cast<int *>(b->bits);  // scratch: events of each item placed so far
  for (size_t i = 0; i < slots; ++i) seen[i] = 0;
  for (size_t e = 0; e < nev; ++e) {
    int it = b->ev[e].item;
    b->place[b->at[it] + seen[it]++] = static_cast<int>(e);
  }
  // Room for the pair lists of the ordered searches: for some first item, over its events, the
  // events after each one within the width (each pair takes one of them).
  size_t most = 0;
  if (m->target & VDL_ORDERED) {
    size_t *sum = reinterpret_cast<size_t *>(b->wp);  // scratch: per slot, set again below
    for (size_t i = 0; i < slots; ++i) sum[i] = 0;
    const double w = fabs(m->width);
    size_t hi = 0;
    for (size_t e = 0; e < nev; ++e) {
      if (hi < e + 1) hi = e + 1;
      while (hi < nev && !(b->ev[hi].t - b->ev[e].t > w)) ++hi;
      sum[b->ev[e].item] += hi - e - 1;
    }
    for (size_t i = 0; i < slots; ++i) most = std::max(most, sum[i]);
    for (size_t i = 0; i < slots; ++i) b->wp[i] = &b->sink;
  }
  b->pairs = nullptr;
  b->pcap = 0;
  b->paired = false;
  size_t pbytes = slots * words * sizeof(uint64_t) + most * (2 * sizeof(double) + sizeof(int)) +
                  (2 * slots + 1) * sizeof(int);
  if (most > 0 && pbytes <= FBD_PAIRROOM) {
    b->pairs = static_cast<double *>(mem_malloc(pbytes));
    if (!b->pairs) {
      mem_free(b);
      return -1;
    }
    b->pcap = most;
    b->pbits = reinterpret_cast<uint64_t *>(b->pairs + 2 * most);
    b->pmark = reinterpret_cast<int *>(b->pbits + slots * words);
    b->poff = b->pmark + most;
    b->pseen = b->poff + slots + 1;
  }
  m->fbd = b;
  return 0;
}

void fbd_detach(Miner *m) {
  if (m->fbd) mem_free(m->fbd->pairs);
  mem_free(m->fbd);
  m->fbd = nullptr;
}

void fbd_first(FirstBounds *b, const Train *a, Train *const *cands, int n, double width) {
  const double w = fabs(width);
  const int W = b->words;
  b->first = a;
  for (int i = 0; i < b->lixn; ++i) b->lix[b->lixit[i]] = -1;
  b->lixn = 0;
  b->lixok = false;
  for (int i = 0; i < n; ++i)
    if (cands[i])
      memset(b->bits + static_cast<size_t>(cands[i]->item) * W, 0,
             static_cast<size_t>(W) * sizeof(uint64_t));
  const FirstBounds::Event *ev = b->ev;
  const int *pl = b->place + b->at[a->item];
  const int IW = b->iwords;
  if (b->index) memset(b->index, 0, static_cast<size_t>(a->cnt) * IW * sizeof(uint64_t));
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
  // The index: per event of a the items that mark it, the bitsets read the other way round.
  if (b->index)
    for (int i = 0; i < n; ++i) {
      if (!cands[i]) continue;
      int it = cands[i]->item;
      fbd_index_add(b->index, IW, b->bits + static_cast<size_t>(it) * W, W, it);
    }
}

void fbd_pairs(FirstBounds *b, double width) {
  b->paired = false;
  if (!b->pcap) return;
  const double w = fabs(width);
  const Train *a = b->first;
  const FirstBounds::Event *ev = b->ev;
  const int *pl = b->place + b->at[a->item];
  const int S = b->slots;
  int *off = b->poff, *seen = b->pseen;
  // Twice over the events after each of a's within the width, in time order: the first of an
  // item later than a's event is its earliest; first count per item, then place.
  for (int i = 0; i <= S; ++i) off[i] = 0;
  for (int i = 0; i < S; ++i) seen[i] = -1;
  for (int q = 0; q < a->cnt; ++q) {
    const double s = a->times[q];
    for (int g = pl[q] + 1; !(ev[g].t - s > w); ++g) {
      int it = ev[g].item;
      if (ev[g].t > s && seen[it] != q) {
        seen[it] = q;
        ++off[it + 1];
      }
    }
  }
  for (int i = 0; i < S; ++i) off[i + 1] += off[i];
  assert(static_cast<size_t>(off[S]) <= b->pcap && "the room counts every event in a window");
  for (int i = 0; i < S; ++i) seen[i] = -1;
  const int W = b->words;
  memset(b->pbits, 0, static_cast<size_t>(S) * W * sizeof(uint64_t));
  for (int q = 0; q < a->cnt; ++q) {
    const double s = a->times[q];
    for (int g = pl[q] + 1; !(ev[g].t - s > w); ++g) {
      int it = ev[g].item;
      if (ev[g].t > s && seen[it] != q) {
        seen[it] = q;
        b->pbits[static_cast<size_t>(it) * W + (q >> 6)] |= uint64_t{1} << (q & 63);
        int k = off[it]++;
        b->pairs[2 * k] = s;
        b->pairs[2 * k + 1] = ev[g].t;
        b->pmark[k] = q;
      }
    }
  }
  for (int i = S; i > 0; --i) off[i] = off[i - 1];  // placing moved every start to the end
  off[0] = 0;
  b->paired = true;
}

int fbd_take_pairs(FirstBounds *b, int item, double *occ) {
  const int lo = b->poff[item], n = b->poff[item + 1] - lo;
  memcpy(occ, b->pairs + 2 * lo, 2 * static_cast<size_t>(n) * sizeof(double));
  occ[2 * n] = occ[2 * n + 1] = INFINITY;
  memcpy(b->marks, b->pmark + lo, static_cast<size_t>(n) * sizeof(int));
  b->nmarks = n;
  return n;
}

void fbd_mask_marks(FirstBounds *b) {
  memset(b->mask, 0, static_cast<size_t>(b->words) * sizeof(uint64_t));
  for (int r = 0; r < b->nmarks; ++r)
    b->mask[b->marks[r] >> 6] |= uint64_t{1} << (b->marks[r] & 63);
}

namespace {

// Sets the mask to the events of the first item at the times t[0], t[stride], ... up to the
// end mark: events of the first item in ascending order, each its own (equal times included).
void mask_times(FirstBounds *b, const double *t, int stride) {
  const Train *a = b->first;
  memset(b->mask, 0, static_cast<size_t>(b->words) * sizeof(uint64_t));
  int j = 0, n = 0;
  for (; !trn_isend(*t); t += stride) {
    // Deep patterns start few occurrences far apart: gallop, then bisect the last step.
    int hi = j;
    for (int step = 1; hi < a->cnt && a->times[hi] < *t; step <<= 1) {
      j = hi + 1;
      hi += step;
    }
    j = static_cast<int>(std::lower_bound(a->times + j, a->times + std::min(hi, a->cnt), *t) -
                         a->times);
    assert(j < a->cnt && a->times[j] == *t && "the times are events of the first item");
    if (j >= a->cnt) break;
    b->mask[j >> 6] |= uint64_t{1} << (j & 63);
    b->marks[n++] = j;
    ++j;
  }
  b->nmarks = n;
}

}  // namespace

void fbd_mask_starts(FirstBounds *b, const double *occ) { mask_times(b, occ, 2); }

void fbd_mask_train(FirstBounds *b, const Train *t) { mask_times(b, t->times, 1); }

int fbd_pass_below(FirstBounds *b, Train *const *cands, int n, int smin, const Train *c) {
  if (!b->index) return fbd_pass(b, cands, n, smin);
  if (!b->lixok) {
    for (int i = 0; i < n; ++i) {
      const int it = cands[i] ? cands[i]->item : c->item;
      b->lix[it] = i;
      b->lixit[b->lixn++] = it;
    }
    b->lixok = true;
  }
  const int a = b->first->item;
  fbd_select(b->sel, b->index, b->iwords, b->marks, b->nmarks, smin, b->slots);
  b->sel[a >> 6] |= uint64_t{1} << (a & 63);  // the first item's own train always passes
  int k = 0;
  for (int j = 0; j < b->iwords; ++j)
    for (uint64_t x = b->sel[j]; x; x &= x - 1) {
      int i = b->lix[64 * j + std::countr_zero(x)];
      if (i >= 0 && cands[i]) b->pass[k++] = cands[i];
    }
  return k;
}

int fbd_pass(FirstBounds *b, Train *const *cands, int n, int smin) {
  const Train *a = b->first;
  const int W = b->words;
  int k = 0;
  if (b->index) {
    // The items near at least smin events of the mask, counted over the index rows of those
    // events, the same as the bitsets' common counts would give.
    int nm = b->nmarks;  // listed with the mask
    fbd_select(b->sel, b->index, b->iwords, b->marks, nm, smin, b->slots);
    for (int i = 0; i < n; ++i) {
      Train *x = cands[i];
      if (!x) continue;
      b->pass[k] = x;  // stored in any case, kept by moving on: most are dropped
      k += x->item == a->item || ((b->sel[x->item >> 6] >> (x->item & 63)) & 1);
    }
    return k;
  }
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
