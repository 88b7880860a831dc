// Test helpers for the sorted closed/maximal filter: the brute-force selection over a plain list
// of stored patterns and a recording report function.
#pragma once
#include <algorithm>
#include <set>
#include <vector>

#include "tests/support/cm4seqs_ref.h"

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
