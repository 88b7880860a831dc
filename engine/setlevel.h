// Level blocks of the set filter and repository searches: one allocation per recursion level
// holding the FilterLevel record, its window list, its train arrays and its packed trains.
// Header-only, since both searches build without a module of their own for it.
#pragma once
#include <cmath>
#include <cstddef>

#include "data/train.h"
#include "engine/support.h"
#include "engine/vandrel.h"
#include "util/mem.h"

// Entries of each part of a level block. Every part is a multiple of 8 bytes, so all parts and
// the packed trains behind them stay aligned.
struct LevelRoom {
  int wins;      // windows (the terminator is added)
  size_t set;    // pattern trains
  size_t cands;  // candidate trains
  size_t clo;    // test trains (0: the level keeps no test list, clo is null)
  size_t extra;  // further pointers for the caller, after the test list
  size_t mem;    // bytes of packed trains
};

// Bytes of a level block with room r.
inline size_t lvl_bytes(const LevelRoom &r) {
  return sizeof(FilterLevel) + 2 * (static_cast<size_t>(r.wins) + 1) * sizeof(double) +
         (r.set + r.cands + r.clo + r.extra) * sizeof(Train *) + r.mem;
}

// Lays out the block blk (at least lvl_bytes(r) bytes) as the record, the window list, set,
// cands, clo, the extra pointers (stored in *extra when given) and the packed trains; memsize is
// r.mem. Returns the record.
inline FilterLevel *lvl_place(void *blk, const LevelRoom &r, void ***extra = nullptr) {
  size_t off_wins = sizeof(FilterLevel);
  size_t off_set = off_wins + 2 * (static_cast<size_t>(r.wins) + 1) * sizeof(double);
  size_t off_cands = off_set + r.set * sizeof(Train *);
  size_t off_clo = off_cands + r.cands * sizeof(Train *);
  size_t off_extra = off_clo + r.clo * sizeof(Train *);
  size_t off_mem = off_extra + r.extra * sizeof(void *);
  char *b = static_cast<char *>(blk);
  auto *lv = reinterpret_cast<FilterLevel *>(b);
  lv->wins = reinterpret_cast<double *>(b + off_wins);
  lv->set = reinterpret_cast<Train **>(b + off_set);
  lv->cands = reinterpret_cast<Train **>(b + off_cands);
  lv->clo = r.clo ? reinterpret_cast<Train **>(b + off_clo) : nullptr;
  if (extra) *extra = reinterpret_cast<void **>(b + off_extra);
  lv->mem = b + off_mem;
  lv->memsize = r.mem;
  return lv;
}

// Returns a level block with room r, laid out by lvl_place. Returns null when memory is
// exhausted.
inline FilterLevel *lvl_alloc(const LevelRoom &r, void ***extra = nullptr) {
  void *blk = mem_malloc(lvl_bytes(r));
  return blk ? lvl_place(blk, r, extra) : nullptr;
}

// Makes lv the top level of a search on tns: the single window (-inf, +inf), no packed trains
// of its own, and as room for the next level every train of the set with all its events.
inline void lvl_top(FilterLevel *lv, const TrainSet *tns) {
  lv->wins[0] = -INFINITY;
  lv->wins[1] = lv->wins[2] = lv->wins[3] = INFINITY;
  lv->mem = nullptr;
  size_t room = 0;
  for (int i = 0; i < tns->cnt; ++i)
    if (tns->trns[i]) room += trn_packsize(tns->trns[i]->cnt);
  lv->memsize = room;
}

// Selects, in slot order, every train of the miner's set with at least smin events as a
// candidate of the top level and sets maxlen to the largest such count (0 if none); returns the
// number selected.
inline int lvl_cands(Miner *m, FilterLevel *top) {
  const TrainSet *tns = m->trains;
  int k = 0;
  m->maxlen = 0;
  for (int i = 0; i < tns->cnt; ++i) {
    Train *t = tns->trns[i];
    if (!t || t->cnt < m->smin) continue;
    top->cands[k++] = t;
    if (t->cnt > m->maxlen) m->maxlen = t->cnt;
  }
  return k;
}

// Puts cand at position depth of lv's pattern, writes the extended pattern's windows and its
// reduced trains into child (packed at *mem) and returns its support; 0 when too few of the
// candidate's events lie in lv's windows or a pattern train keeps fewer than smin events.
inline int lvl_extend(Miner *m, FilterLevel *lv, FilterLevel *child, int depth, Train *cand,
                      char **mem) {
  if (trn_isect(child->wins, lv->wins, cand, std::fabs(m->width)) < m->smin) return 0;
  lv->set[depth] = cand;
  if (tna_filter(child->set, lv->set, depth + 1, child->wins, m->smin, mem) < 0) return 0;
  return support(child->set, depth + 1, m->work, m->width);
}
