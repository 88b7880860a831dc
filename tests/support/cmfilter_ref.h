// Test helpers for the sorted closed/maximal filter: the brute-force selection over a plain list
// of stored patterns, the quadratic selection pass over a filter's records (the reference for the
// report order), and a recording report function.
#pragma once
#include <algorithm>
#include <set>
#include <vector>

#include "filters/cmfilter.h"
#include "tests/support/cm4seqs_ref.h"
#include "util/arrays.h"

// Closed selection: the distinct (pattern, support) pairs that no other stored pattern with the
// same support contains; sorted.
inline std::vector<PatSupp> ref_cmf_closed(const std::vector<PatSupp> &recs) {
  std::set<PatSupp> uniq(recs.begin(), recs.end());
  std::vector<PatSupp> out;
  for (auto &r : uniq) {
    bool dom = false;
    for (auto &s : uniq)
      dom = dom || (&s != &r && s.second == r.second && ref_contains(s.first, r.first));
    if (!dom) out.push_back(r);
  }
  return out;
}

// Maximal selection: the distinct patterns that no other stored pattern contains; sorted.
inline std::vector<Pat> ref_cmf_maximal(const std::vector<PatSupp> &recs) {
  std::set<Pat> uniq;
  for (auto &r : recs) uniq.insert(r.first);
  std::vector<Pat> out;
  for (auto &p : uniq) {
    bool dom = false;
    for (auto &q : uniq) dom = dom || (&q != &p && ref_contains(q, p));
    if (!dom) out.push_back(p);
  }
  return out;
}

// Report function that records every pattern; the call with number fail (0 = first) returns
// -7 instead.
struct CmfRec {
  std::vector<PatSupp> got;
  long calls = 0, fail = -1;
  static int fn(void *data, const int *items, int n, int supp) {
    auto *x = static_cast<CmfRec *>(data);
    if (x->calls++ == x->fail) return -7;
    x->got.emplace_back(Pat(items, items + n), supp);
    return 0;
  }
  std::vector<PatSupp> sorted() const {
    auto v = got;
    std::sort(v.begin(), v.end());
    return v;
  }
};

// The selection pass done the plain way: pointers to the records in chain order, sorted as the
// passes sort them (closed: by support ascending, then each run of equal support by size
// descending; maximal: by size descending), each record compared with every earlier kept record
// of its run (closed) or of all (maximal). Returns the report sequence.
inline std::vector<PatSupp> ref_cmf_pass(SortedFilter *f, bool maximal) {
  std::vector<CmfRecord *> arr;
  for (CmfBlock *b = f->cur; b; b = b->next)
    for (char *p = reinterpret_cast<char *>(b + 1); p < b->fill;) {
      auto *r = reinterpret_cast<CmfRecord *>(p);
      arr.push_back(r);
      p += (8 + 4 * static_cast<size_t>(r->n) + 7) / 8 * 8;
    }
  auto pat = [](const CmfRecord *r) { return Pat(cmf_items(r), cmf_items(r) + r->n); };
  std::vector<PatSupp> out;
  auto select = [&](CmfRecord **a, size_t n) {
    std::vector<Pat> kept;
    for (size_t j = 0; j < n; ++j) {
      Pat p = pat(a[j]);
      bool drop = false;
      for (size_t i = 0; i < kept.size() && !drop; ++i) drop = ref_contains(kept[i], p);
      if (drop) continue;
      kept.push_back(p);
      out.emplace_back(p, a[j]->supp);
    }
  };
  void **parr = reinterpret_cast<void **>(arr.data());
  size_t n = arr.size();
  if (maximal) {
    ptr_qsort(parr, n, -1, cmpsize, nullptr);
    select(arr.data(), n);
    return out;
  }
  ptr_qsort(parr, n, +1, cmpsupp, nullptr);
  for (size_t i = 0; i < n;) {
    size_t j = i + 1;
    while (j < n && arr[j]->supp == arr[i]->supp) ++j;
    ptr_qsort(parr + i, j - i, -1, cmpsize, nullptr);
    select(arr.data() + i, j - i);
    i = j;
  }
  return out;
}

// Shapes of generated records for comparing the passes with the reference.
struct CmfGen {
  enum Kind { SET, PERM, SEQ };
  Kind kind;      // SET: items in one global order; PERM: no item twice; SEQ: repeats allowed
  int count;      // records
  int nitems;     // distinct items
  int minlen, maxlen;
  int nsupp;      // supports 1..nsupp
  int sub_pct;    // share of records that are a subsequence of an earlier one
  int scale;      // item id = scale * item (sparse or negative ids)
};

// Random records of the given shape; a derived record drops 1..all items of an earlier one and
// keeps its support half of the time. The records come out shuffled.
inline std::vector<PatSupp> cmf_gen_records(std::mt19937 &rng, const CmfGen &g) {
  std::vector<int> rank(static_cast<size_t>(g.nitems));
  for (int i = 0; i < g.nitems; ++i) rank[static_cast<size_t>(i)] = i;
  std::shuffle(rank.begin(), rank.end(), rng);
  auto pct = [&] { return std::uniform_int_distribution<int>(0, 99)(rng); };
  std::uniform_int_distribution<int> supp(1, g.nsupp), item(0, g.nitems - 1);
  std::vector<PatSupp> out;
  for (int i = 0; i < g.count; ++i) {
    if (!out.empty() && pct() < g.sub_pct) {
      const PatSupp &src = out[std::uniform_int_distribution<size_t>(0, out.size() - 1)(rng)];
      Pat p = src.first;
      int len = static_cast<int>(p.size());
      int del = std::uniform_int_distribution<int>(p.empty() ? 0 : 1, len)(rng);
      for (int d = 0; d < del; ++d, --len)
        p.erase(p.begin() + std::uniform_int_distribution<int>(0, len - 1)(rng));
      out.emplace_back(p, pct() < 50 ? src.second : supp(rng));
      continue;
    }
    int len = std::uniform_int_distribution<int>(g.minlen, g.maxlen)(rng);
    if (g.kind != CmfGen::SEQ) len = std::min(len, g.nitems);
    Pat p;
    if (g.kind == CmfGen::SEQ) {
      for (int k = 0; k < len; ++k) p.push_back(item(rng) * g.scale);
    } else {
      std::vector<int> all(static_cast<size_t>(g.nitems));
      for (int k = 0; k < g.nitems; ++k) all[static_cast<size_t>(k)] = k;
      std::shuffle(all.begin(), all.end(), rng);
      all.resize(static_cast<size_t>(len));
      auto before = [&](int a, int b) {
        return rank[static_cast<size_t>(a)] < rank[static_cast<size_t>(b)];
      };
      if (g.kind == CmfGen::SET) std::sort(all.begin(), all.end(), before);
      for (int x : all) p.push_back(x * g.scale);
    }
    out.emplace_back(p, supp(rng));
  }
  std::shuffle(out.begin(), out.end(), rng);
  return out;
}
