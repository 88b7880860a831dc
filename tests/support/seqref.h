// Brute-force reference for ordered patterns (permutations and sequences): support by the greedy
// scan written out on index vectors, with a check that its occurrences are valid and share no
// event; every frequent pattern by plain enumeration, closed and maximal patterns by
// order-preserving containment, random data with injected ordered groups, and a harness that
// mines through the miner's public calls and collects what is reported.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "data/tract.h"
#include "data/train.h"
#include "engine/vandrel.h"
#include "report/report.h"
#include "util/mem.h"
#include "util/sigint.h"

using SeqTrains = std::vector<std::vector<double>>;  // sorted event times per item
using SeqPattern = std::vector<int>;
using SeqResult = std::map<SeqPattern, int>;         // pattern -> support

// One occurrence: the index of the event each position takes in its item's train.
using SeqOcc = std::vector<size_t>;

// The occurrences the greedy scan counts for the pattern pat over trains (at least two
// positions): from the current event of the first position chain the earliest strictly later
// events; when the chain fits into |width| it is an occurrence, and its events are used up:
// with width >= 0 every position continues behind the event it took, and behind every event of
// its item taken in the occurrence; with width < 0 behind the occurrence's last time. A chain
// that does not fit drops its start.
inline std::vector<SeqOcc> ref_seqoccs(const SeqTrains &trains, const SeqPattern &pat,
                                       double width) {
  size_t n = pat.size();
  double w = std::fabs(width);
  std::vector<size_t> at(n, 0);
  std::vector<SeqOcc> occs;
  auto ev = [&](size_t k) -> const std::vector<double> & { return trains[pat[k]]; };
  while (at[0] < ev(0).size()) {
    double f = ev(0)[at[0]];
    for (size_t k = 1; k < n; ++k) {
      while (at[k] < ev(k).size() && ev(k)[at[k]] <= f) ++at[k];
      if (at[k] == ev(k).size()) return occs;
      f = ev(k)[at[k]];
    }
    if (f - ev(0)[at[0]] > w) {
      ++at[0];
      continue;
    }
    occs.push_back(at);
    const SeqOcc &o = occs.back();
    for (size_t k = 0; k < n; ++k) {
      double past = f;  // width < 0: the occurrence's last time
      if (width >= 0) {
        at[k] = o[k] + 1;
        bool rep = false;
        past = ev(k)[o[k]];
        for (size_t j = 0; j < n; ++j)
          if (j != k && pat[j] == pat[k]) {
            rep = true;
            past = std::max(past, ev(j)[o[j]]);
          }
        if (!rep) continue;  // one event on is enough for an item at one position
      }
      while (at[k] < ev(k).size() && ev(k)[at[k]] <= past) ++at[k];
    }
  }
  return occs;
}

// Support of the pattern pat: the train's size for one item, else the greedy count.
inline int ref_seqsupp(const SeqTrains &trains, const SeqPattern &pat, double width) {
  if (pat.size() == 1) return static_cast<int>(trains[pat[0]].size());
  return static_cast<int>(ref_seqoccs(trains, pat, width).size());
}

// Empty when occs are occurrences of pat (times strictly increasing within |width|) of which
// no two take the same event, else what is wrong.
inline std::string ref_seqcheck(const SeqTrains &trains, const SeqPattern &pat, double width,
                                const std::vector<SeqOcc> &occs) {
  std::set<std::pair<int, size_t>> used;  // (item, event index)
  for (size_t i = 0; i < occs.size(); ++i) {
    const SeqOcc &o = occs[i];
    for (size_t k = 0; k < pat.size(); ++k) {
      if (!used.insert({pat[k], o[k]}).second)
        return "occurrence " + std::to_string(i) + " reuses an event of position " +
               std::to_string(k);
      double t = trains[pat[k]][o[k]];
      if (k > 0 && !(t > trains[pat[k - 1]][o[k - 1]]))
        return "occurrence " + std::to_string(i) + " is not increasing";
    }
    if (trains[pat.back()][o.back()] - trains[pat[0]][o[0]] > std::fabs(width))
      return "occurrence " + std::to_string(i) + " leaves the window";
  }
  return "";
}

// Whether the pattern has any occurrence (strictly increasing times within |width|); this is
// inherited by every prefix, so the enumeration may stop where it fails.
inline bool ref_occurs(const SeqTrains &trains, const SeqPattern &pat, double width) {
  double w = std::fabs(width);
  for (double a : trains[pat[0]]) {
    double f = a;
    bool ok = true;
    for (size_t k = 1; k < pat.size() && ok; ++k) {
      auto &t = trains[pat[k]];
      auto it = std::upper_bound(t.begin(), t.end(), f);
      if (it == t.end()) ok = false;
      else f = *it;
    }
    if (ok && f - a <= w) return true;
  }
  return false;
}

// Every pattern of at most zlim items with support >= smin; permutations never repeat an item.
inline SeqResult ref_frequent(const SeqTrains &trains, bool perm, double width, int smin,
                              int zlim) {
  SeqResult out;
  SeqPattern p;
  auto rec = [&](auto &self) -> void {
    if (static_cast<int>(p.size()) >= zlim) return;
    for (int i = 0; i < static_cast<int>(trains.size()); ++i) {
      if (perm && std::find(p.begin(), p.end(), i) != p.end()) continue;
      p.push_back(i);
      if (ref_occurs(trains, p, width)) {
        int s = ref_seqsupp(trains, p, width);
        if (s >= smin) out[p] = s;
        self(self);
      }
      p.pop_back();
    }
  };
  rec(rec);
  return out;
}

// Whether small is an order-preserving subsequence of big (gaps allowed).
inline bool ref_contains(const SeqPattern &big, const SeqPattern &small) {
  size_t i = 0;
  for (size_t k = 0; k < big.size() && i < small.size(); ++k)
    if (big[k] == small[i]) ++i;
  return i == small.size();
}

// Selects from all frequent patterns what a run reports. targ: 0 all, 1 closed, 2 maximal;
// sizes zmin..zmax (2147483647: none); patterns up to one item longer than zmax take part in the
// closed/maximal decision; border[z] is the least support of a reported pattern of size z
// (sizes beyond the border: no limit).
inline SeqResult ref_select(const SeqResult &all, int targ, int zmin, int zmax,
                            const std::vector<int> &border = {}) {
  const int nolim = 2147483647;
  long zlim = (targ != 0 && zmax != nolim) ? static_cast<long>(zmax) + 1 : zmax;
  SeqResult out;
  for (auto &[p, s] : all) {
    int z = static_cast<int>(p.size());
    if (z < zmin || z > zmax) continue;
    if (z < static_cast<int>(border.size()) && s < border[z]) continue;
    bool keep = true;
    if (targ != 0)
      for (auto &[q, t] : all)
        if (q.size() > p.size() && static_cast<long>(q.size()) <= zlim &&
            (targ == 2 || t >= s) && ref_contains(q, p)) {
          keep = false;
          break;
        }
    if (keep) out[p] = s;
  }
  return out;
}

// The patterns a mining run on trains must report.
inline SeqResult ref_mine(const SeqTrains &trains, bool perm, int targ, double width, int smin,
                          int zmin, int zmax, const std::vector<int> &border = {}) {
  // No frequent pattern is longer than the number of events in the data.
  int total = 0;
  for (auto &t : trains) total += static_cast<int>(t.size());
  return ref_select(ref_frequent(trains, perm, width, smin, total), targ, zmin, zmax, border);
}

// Random trains of n items on a coarse time grid (equal times are common) over [0, span), with
// a few copies of an ordered group (items in random order, repeats allowed when reps) injected
// with gaps that fit into a window of width w.
inline SeqTrains ref_random(std::mt19937 &g, int n, double span, double w, bool reps) {
  SeqTrains tr(n);
  std::uniform_real_distribution<double> u(0, 1);
  auto grid = [](double t) { return std::round(t * 20) / 20; };
  for (auto &t : tr) {
    int k = static_cast<int>(u(g) * 4);
    for (int j = 0; j < k; ++j) t.push_back(grid(u(g) * span));
  }
  int glen = 2 + static_cast<int>(u(g) * 3);
  SeqPattern grp;
  for (int k = 0; k < glen; ++k) grp.push_back(static_cast<int>(u(g) * n));
  if (!reps) {  // distinct items for a permutation group
    std::vector<int> ids(n);
    for (int i = 0; i < n; ++i) ids[i] = i;
    std::shuffle(ids.begin(), ids.end(), g);
    grp.assign(ids.begin(), ids.begin() + std::min(glen, n));
  }
  int copies = 2 + static_cast<int>(u(g) * 3);
  for (int c = 0; c < copies; ++c) {
    double t = grid(u(g) * span);
    for (int it : grp) {
      tr[it].push_back(t);
      t = grid(t + u(g) * w / static_cast<double>(grp.size()));
    }
  }
  for (auto &t : tr) std::sort(t.begin(), t.end());
  return tr;
}

// ---------------------------------------------------------------- selection and mining harness

// Parameters of one mining run through the miner's public calls.
struct SeqRun {
  int target = 0x100;  // low byte 0/1/2 plus 0x100 (permutations) or 0x200 (sequences)
  int algo = 0;
  int mode = 0;
  double width = 1.0;
  int smin = 1;
  int zmin = 1;
  int zmax = 2147483647;
  std::vector<int> border;
  int abort_after = -1;  // raise the abort flag in the callback of this report (0-based)
};

// What a run delivered: the result code, the patterns in report order (items by their original
// numbers) and the reporter's stack depth when the run returned.
struct SeqOut {
  int rc = 0;
  std::vector<std::pair<SeqPattern, int>> pats;
  int depth = 0;
  SeqResult map() const {
    SeqResult r;
    for (auto &[p, s] : pats) r[p] = s;
    return r;
  }
};

// A miner over trains, with its reporter collecting the patterns; every step's failure leaves
// ok false (and everything made so far is released by the destructor).
struct SeqMiner {
  Miner *m = nullptr;
  ItemSetReporter *isr = nullptr;
  bool ok = false;
  SeqOut out;
  int abort_after = -1;

  static void collect(ItemSetReporter *isr, void *data) {
    auto *self = static_cast<SeqMiner *>(data);
    SeqPattern p;
    for (int k = 0; k < isr->count; ++k)
      p.push_back(std::atoi(static_cast<const char *>(ib_name(isr->base, isr->items[k]))));
    self->out.pats.push_back({p, isr->supports[isr->count]});
    if (self->abort_after >= 0 && static_cast<int>(self->out.pats.size()) == self->abort_after + 1)
      sig_abort(1);
  }

  SeqMiner(const SeqTrains &trains, const SeqRun &run) {
    abort_after = run.abort_after;
    ItemBase *base = ib_create(0, 0);
    if (!base) return;
    TrainSet *tns = tns_create(base);
    if (!tns) { ib_delete(base); return; }
    for (size_t i = 0; i < trains.size(); ++i) {
      std::string name = std::to_string(i);
      Train *t = trn_create(static_cast<int>(i), trains[i].data(),
                            static_cast<int>(trains[i].size()));
      if (ib_add(base, name.c_str()) < 0 || !t || tns_add(tns, t) < 0) {
        trn_delete(t);
        tns_delete(tns, 1);
        return;
      }
    }
    m = vdl_create(run.target, run.zmin, run.zmax, run.algo, run.mode, run.width, run.smin);
    if (!m) { tns_delete(tns, 1); return; }
    if (vdl_data(m, tns, 0) < 0) return;
    int n = tns->cnt;
    if (run.target & 0x200) {
      n = tns_maxseq(tns, run.width);
      if (n < 0) return;
      n += 1;
    }
    isr = isr_createx(base, n);
    if (!isr) return;
    if (vdl_report(m, isr) < 0) return;
    for (int i = static_cast<int>(run.border.size()) - 1; i >= 0; --i)
      if (isr_setbdr(isr, i, run.border[static_cast<size_t>(i)]) < 0) return;
    isr_setrepo(isr, collect, this);
    if (isr_setup(isr) < 0) return;
    ok = true;
  }
  // Runs vdl_mine once; the delivered patterns replace those of an earlier run.
  const SeqOut &mine() {
    out = SeqOut{};
    out.rc = vdl_mine(m);
    out.depth = isr->count;
    return out;
  }
  ~SeqMiner() {
    if (m) vdl_delete(m, 1);
  }
  SeqMiner(const SeqMiner &) = delete;
  SeqMiner &operator=(const SeqMiner &) = delete;
};

// One complete run: miner, mining, release. rc -2 when the set-up failed.
inline SeqOut seq_mine(const SeqTrains &trains, const SeqRun &run) {
  SeqMiner sm(trains, run);
  if (!sm.ok) {
    SeqOut o;
    o.rc = -2;
    return o;
  }
  return sm.mine();
}

// Data with patterns of every kind, for the fault tests.
inline SeqTrains seq_fault_data() {
  return {{1.0, 3.0, 5.0, 7.2, 9.0}, {1.4, 3.3, 5.6, 7.5, 9.1}, {1.5, 3.6, 5.8, 7.9, 9.3},
          {1.2, 3.1, 6.0, 8.8, 9.2}};
}

// Mines tr with run on one miner while the 1st, 2nd, ... allocation fails, until a run injects
// nothing: every hit run must return -1, leak nothing and leave the reporter's stack empty, and
// the same miner must then mine want; the failure-free run must give want too. Returns the
// number of runs (the last one without a failure).
inline long seq_alloc_sweep(const SeqTrains &tr, const SeqRun &run, const SeqResult &want) {
  long base = mem_live(), n = 1;
  {
    SeqMiner sm(tr, run);
    EXPECT_TRUE(sm.ok);
    if (!sm.ok) return 0;
    long live = mem_live();
    for (;; ++n) {
      mem_fail(n);
      const SeqOut &o = sm.mine();
      bool hit = mem_injected();
      mem_fail(0);
      EXPECT_EQ(mem_live(), live) << "leak, allocation " << n;
      EXPECT_EQ(o.depth, 0);
      if (!hit) {
        EXPECT_EQ(o.rc, 0);
        EXPECT_EQ(o.map(), want);
        break;
      }
      EXPECT_EQ(o.rc, -1) << "allocation " << n;
      EXPECT_EQ(sm.mine().rc, 0);
      EXPECT_EQ(sm.out.map(), want) << "state left dirty by failure " << n;
    }
  }
  EXPECT_EQ(mem_live(), base);
  return n;
}
