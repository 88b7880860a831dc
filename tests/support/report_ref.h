// Test helpers for the item set reporter: a tiny transaction database over at most 16 items,
// brute-force reference results (frequent, closed, maximal, generator sets), small depth-first
// miners that drive a reporter the way the engine's searches do, and a recording callback.
#pragma once
#include <algorithm>
#include <climits>
#include <cstdint>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "data/tract.h"
#include "report/report.h"
#include "spectrum/patspec.h"
#include "util/symtab.h"

// Item base of n items named 0..n-1, with optional frequencies and total weight.
inline ItemBase *ref_base(int n, const std::vector<int> &freqs = {}, int total = 0) {
  ItemBase *base = ib_create(IB_INTNAMES, 0, st_inthash, st_intcmp, nullptr, nullptr);
  if (!base) return nullptr;
  for (int i = 0; i < n; ++i) {
    int64_t key = i;  // 8-byte name, the int in its first 4 bytes
    if (ib_add(base, &key) != i) {
      ib_delete(base);
      return nullptr;
    }
    if (i < static_cast<int>(freqs.size())) ib_data(base, i)->freq = freqs[i];
  }
  base->total = total;
  return base;
}

// Transactions as bit masks of items.
struct RefDb {
  int n = 0;
  std::vector<uint32_t> tracts;
  int supp(uint32_t set) const {
    int s = 0;
    for (uint32_t t : tracts) s += (t & set) == set;
    return s;
  }
};

inline RefDb ref_random_db(std::mt19937 &rng, int n, int ntracts, double density) {
  RefDb db;
  db.n = n;
  std::bernoulli_distribution bit(density);
  for (int t = 0; t < ntracts; ++t) {
    uint32_t m = 0;
    for (int i = 0; i < n; ++i)
      if (bit(rng)) m |= 1u << i;
    db.tracts.push_back(m);
  }
  return db;
}

// Reported sets as (item mask, support), kept in report order.
using RefSets = std::vector<std::pair<uint32_t, int>>;
// Map from item mask to support, order-free.
using RefMap = std::map<uint32_t, int>;

inline RefMap ref_map(const RefSets &sets) {
  RefMap m;
  for (auto &[mask, s] : sets) m[mask] = s;
  return m;
}

inline int ref_size(uint32_t m) { return __builtin_popcount(m); }

// Brute force: sets of the wanted kind with support >= smin and size in [zmin, zmax], whose
// support reaches border[size] where the border covers the size.
// kind: 0 all frequent, 1 closed, 2 maximal, 4 generators.
inline RefMap ref_sets(const RefDb &db, int kind, int smin, int zmin, int zmax,
                       const std::vector<int> &border = {}) {
  RefMap out;
  for (uint32_t m = 1; m < (1u << db.n); ++m) {
    int z = ref_size(m), s = db.supp(m);
    if (s < smin || z < zmin || z > zmax) continue;
    if (z < static_cast<int>(border.size()) && s < border[z]) continue;
    bool keep = true;
    if (kind == 1 || kind == 2) {
      for (int i = 0; i < db.n && keep; ++i) {
        if (m & (1u << i)) continue;
        int t = db.supp(m | (1u << i));
        if (kind == 1 ? t == s : t >= smin) keep = false;
      }
    } else if (kind == 4) {
      for (int i = 0; i < db.n && keep; ++i)
        if ((m & (1u << i)) && db.supp(m & ~(1u << i)) == s) keep = false;
    }
    if (keep) out[m] = s;
  }
  return out;
}

// Recording callback data: every set the reporter hands over, items in stack order.
struct RefRecorder {
  std::vector<std::vector<int>> sets;
  std::vector<int> supps;
  RefSets masks;
};

inline void ref_record(ItemSetReporter *isr, void *data) {
  auto *rec = static_cast<RefRecorder *>(data);
  std::vector<int> items(isr->items, isr->items + isr->count);
  uint32_t m = 0;
  for (int i : items) m |= 1u << i;
  rec->sets.push_back(items);
  rec->supps.push_back(isr->supports[isr->count]);
  rec->masks.emplace_back(m, isr->supports[isr->count]);
}

// Number of failed isr_report calls seen by the miners below (to check that a sweep reached
// the reporting decision itself).
inline int ref_report_failures = 0;

inline int ref_report(ItemSetReporter *isr) {
  int r = isr_report(isr);
  ref_report_failures += r < 0;
  return r;
}

// Depth-first miner in descending item order, each set reported after its subtree (as the
// repository search does). With pex, candidates that keep the support are registered as
// perfect extensions instead of being searched (as the basic search does), also on the level
// at the size limit, so that the sets recorded there carry them. Returns the first
// negative reporter result, else 0; the stack is balanced on every way out.
inline int ref_rec(ItemSetReporter *isr, const RefDb &db, int smin, uint32_t set,
                   const std::vector<int> &cands, int s, bool pex) {
  std::vector<int> rest, rs;
  for (int c : cands) {
    int t = db.supp(set | (1u << c));
    if (t < smin) continue;
    if (pex && t == s) {
      isr_addpex(isr, c);
    } else {
      rest.push_back(c);
      rs.push_back(t);
    }
  }
  if (isr->count >= isr->zlimit) return 0;  // perfect extensions still count at the limit
  for (int k = static_cast<int>(rest.size()) - 1; k >= 0; --k) {
    int r = isr_addnc(isr, rest[k], rs[k]);
    if (r < 0) return r;
    std::vector<int> sub(rest.begin(), rest.begin() + k);
    r = ref_rec(isr, db, smin, set | (1u << rest[k]), sub, rs[k], pex);
    if (r < 0) {
      isr_remove(isr, 1);
      return r;
    }
    r = ref_report(isr);
    isr_remove(isr, 1);
    if (r < 0) return r;
  }
  return 0;
}

inline int ref_mine(ItemSetReporter *isr, const RefDb &db, int smin, bool pex) {
  int N = static_cast<int>(db.tracts.size());
  isr->supports[0] = N;
  std::vector<int> all;
  for (int i = 0; i < db.n; ++i) all.push_back(i);
  int r = ref_rec(isr, db, smin, 0, all, N, pex);
  if (r < 0) return r;
  return ref_report(isr);  // the empty set, with the perfect extensions of level 0
}

// Miner for the generator target: items in ascending order, the children of an item being the
// siblings visited before it, so every one-smaller subset of a set is pushed (and recorded in
// the generator table) before the set itself. Items that keep the support are skipped (they
// cannot be registered as perfect extensions for this target); pushes go through isr_addwgt.
inline int ref_genrec(ItemSetReporter *isr, const RefDb &db, int smin, uint32_t set,
                      const std::vector<int> &cands, int s) {
  std::vector<int> done;
  for (int c : cands) {
    int t = db.supp(set | (1u << c));
    if (t < smin || t == s) continue;
    int r = isr_addwgt(isr, c, t, t);
    if (r < 0) return r;
    if (r == 0) continue;
    if (isr->count < isr->zlimit) {
      r = ref_genrec(isr, db, smin, set | (1u << c), done, t);
      if (r < 0) {
        isr_remove(isr, 1);
        return r;
      }
    }
    r = ref_report(isr);
    isr_remove(isr, 1);
    if (r < 0) return r;
    done.push_back(c);
  }
  return 0;
}

inline int ref_genmine(ItemSetReporter *isr, const RefDb &db, int smin) {
  int N = static_cast<int>(db.tracts.size());
  isr->supports[0] = N;
  std::vector<int> all;
  for (int i = 0; i < db.n; ++i) all.push_back(i);
  return ref_genrec(isr, db, smin, 0, all, N);
}

// All nonzero cells of a spectrum.
inline std::map<std::pair<int, int>, uint64_t> ref_cells(const PatternSpectrum *psp) {
  std::map<std::pair<int, int>, uint64_t> cells;
  if (!psp) return cells;
  for (int z = psp_min(psp); z <= psp_max(psp); ++z)
    for (int s = psp_rowmin(psp, z); s <= psp_rowmax(psp, z); ++s)
      if (uint64_t f = psp_getfrq(psp, z, s)) cells[{z, s}] = f;
  return cells;
}
