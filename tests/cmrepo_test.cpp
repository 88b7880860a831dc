// Tests of the repository search: names after the internal renumbering, the two repositories
// on the hand cases that tell them apart from a plain search, the post-order of reports that
// the repositories rely on, and the hand-over into the sorted filter.
#include <gtest/gtest.h>

#include <string>

#include "filters/cmfilter.h"
#include "spectrum/patspec.h"
#include "tests/support/alloc.h"
#include "tests/support/setref.h"
#include "util/mem.h"

static const Variant kRepos[] = {{"repo", VDL_REPO, 0}, {"repo+sorted", VDL_REPO, VDL_SORTED}};

// Reports as internal ids (in push order) and as names.
struct IdRun {
  std::vector<std::vector<int>> ids;
  Result names;
  bool renamed = false;  // some reported id differs from its item's name
};
static void record_ids(ItemSetReporter *isr, void *data) {
  auto *run = static_cast<IdRun *>(data);
  std::vector<int> ids(isr->items, isr->items + isr->count);
  Pattern p;
  for (int id : ids) {
    p.push_back(item_name(isr, id));
    run->renamed |= p.back() != id;
  }
  std::sort(p.begin(), p.end());
  run->ids.push_back(ids);
  run->names[p] = isr->supports[isr->count];
}

static IdRun mine_ids(const Data &d, const Query &q, const Variant &v) {
  IdRun run;
  Miner *m = vdl_create(q.target, q.zmin, q.zmax, v.algo, v.mode, q.width, q.smin);
  TrainSet *tns = make_trains(d);
  EXPECT_EQ(vdl_data(m, tns, 0), 0);
  ItemSetReporter *isr = isr_createx(tns->base, static_cast<int>(d.size()));
  EXPECT_EQ(vdl_report(m, isr), 0);
  isr_setrepo(isr, record_ids, &run);
  EXPECT_EQ(isr_setup(isr), 0);
  EXPECT_EQ(vdl_mine(m), 0);
  vdl_delete(m, 1);
  return run;
}

// Every set variant on d must report the patterns of want, each once.
static void variants_match(const Data &d, const Query &q, const Result &want, int round) {
  for (const Variant &v : set_variants()) {
    MineRun run = mine(d, q, v.algo, v.mode);
    int dups = 0;
    Result got = as_result(run, &dups);
    ASSERT_EQ(run.rc, 0) << v.name;
    EXPECT_EQ(dups, 0) << v.name;
    ASSERT_EQ(got, want) << v.name << " round " << round << " target " << q.target << " z "
                         << q.zmin << ".." << q.zmax << " smin " << q.smin;
  }
}

// Counts grow with the name, so the renumbering by descending count reverses the ids; the
// reporter must still deliver the original names. Catches results in internal ids.
TEST(RepoSearch, ReportsOriginalNames) {
  const Data d = {{1.0, 4.0}, {1.1, 4.1, 7.0}, {1.2, 4.2, 7.1, 9.0}, {0.9, 4.05, 7.05, 9.1, 11}};
  for (int target : {VDL_ALL, VDL_CLOSED, VDL_MAXIMAL}) {
    Query q;
    q.target = target;
    q.width = 0.5;
    q.smin = 2;
    Result want = ref_mine(d, q);
    for (const Variant &v : kRepos) {
      IdRun run = mine_ids(d, q, v);
      EXPECT_EQ(run.names, want) << v.name << " target " << target;
      EXPECT_TRUE(run.renamed) << "the fixture must renumber";
    }
  }
}

// Closed target: a single train is one closed pattern; two trains with identical times give
// only the pair, since each single train has the pair's support. Maximal target: only the
// pair. Catches a repository that does not see the pair before the single trains.
TEST(RepoSearch, IdenticalTrainsGiveOnlyThePair) {
  const Data one = {{1.0, 2.0, 3.0}};
  const Data two = {{1.0, 2.0, 3.0}, {1.0, 2.0, 3.0}};
  for (const Variant &v : kRepos) {
    for (int target : {VDL_CLOSED, VDL_MAXIMAL}) {
      Query q;
      q.target = target;
      q.width = 0.0;
      q.smin = 1;
      EXPECT_EQ(mine_ids(one, q, v).names, (Result{{{0}, 3}})) << v.name;
      EXPECT_EQ(mine_ids(two, q, v).names, (Result{{{0, 1}, 3}})) << v.name;
    }
  }
}

// Random data in which some trains are exact copies of others (channels that fire together):
// every variant must still match the reference. Catches folded twins that change a support,
// hide a closed or maximal pattern, or let the size limits cut the wrong patterns.
TEST(RepoSearch, TwinTrainsMatchReference) {
  std::mt19937 rng(2626);
  auto pick = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
  int twins = 0;
  for (int round = 0; round < 80; ++round) {
    double width = round % 3 ? 0.5 : 0.0;
    Data d = random_data(rng, pick(2, 5), 5, width, round % 2 ? 0.25 : 0.0);
    for (int c = pick(1, 3); c > 0; --c) {  // copies, some of copies
      d.push_back(d[static_cast<size_t>(pick(0, static_cast<int>(d.size()) - 1))]);
      std::shuffle(d.back().begin(), d.back().end(), rng);
      ++twins;
    }
    for (int target : {VDL_ALL, VDL_CLOSED, VDL_MAXIMAL})
      for (auto [zmin, zmax] : {std::pair{1, INT_MAX}, {1, 2}, {2, 3}}) {
        Query q;
        q.target = target;
        q.zmin = zmin;
        q.zmax = zmax;
        q.width = width;
        q.smin = pick(1, 3);
        variants_match(d, q, ref_mine(d, q), round);
        if (HasFatalFailure()) return;
      }
  }
  EXPECT_GT(twins, 80);
}

// Eight to ten channels that record one unit, each event within the width of the unit's own
// (some exact copies, one channel missing an event in some rounds), alone or beside a train or
// two of their own: every subset of the channels is frequent. Every variant, the repository search
// handing such data to a search with perfect extensions among them, must match the reference
// for every target, also under size limits. Catches a search that misses, adds or repeats a
// pattern of the channels, a closedness decided by the wrong repository, or a wrong choice of
// data to hand over.
TEST(RepoSearch, NearIdenticalChannelsMatchReference) {
  std::mt19937 rng(5150);
  auto pick = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
  auto unif = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
  for (int round = 0; round < 12; ++round) {
    const double width = 0.3;
    Data d(static_cast<size_t>(round % 3 ? pick(1, 2) : 0));
    for (auto &t : d)
      for (int k = pick(4, 8); k > 0; --k) t.push_back(unif(0, 20));
    std::vector<double> unit;
    for (int k = pick(5, 8); k > 0; --k) unit.push_back(unif(0, 20));
    if (!d.empty())
      for (int i = 0; i < 3; ++i) d[0].push_back(unit[static_cast<size_t>(i)] + 0.1);
    int copies = round < 4 ? 8 : round < 8 ? 9 : 10;
    for (int c = 0; c < copies; ++c) {
      std::vector<double> t = unit;
      if (c % 3 != 2)  // every third channel an exact copy
        for (auto &x : t) x += unif(0, round % 2 ? width : 0.5 * width);
      if (round % 4 == 3 && c == 0) t.pop_back();  // a channel that misses an event
      std::shuffle(t.begin(), t.end(), rng);
      d.push_back(t);
    }
    for (int target : {VDL_ALL, VDL_CLOSED, VDL_MAXIMAL})
      for (auto [zmin, zmax] : {std::pair{1, INT_MAX}, {2, 4}}) {
        Query q;
        q.target = target;
        q.zmin = zmin;
        q.zmax = zmax;
        q.width = width;
        q.smin = pick(2, 3);
        Result want = ref_mine(d, q);
        if (zmax == INT_MAX) {
          ASSERT_FALSE(want.empty());
        }
        variants_match(d, q, want, round);
        if (HasFatalFailure()) return;
      }
  }
}

// Forty channels that record one unit, each event within the width of the unit's own: all
// 2^40 - 1 patterns are frequent with the unit's support, the one closed and maximal pattern
// holds them all. A spectrum run of either repository variant must count C(40, z) patterns of
// each size z arithmetically and return at once. Catches a search that enumerates the subsets
// (it would not finish) or counts their combinations wrongly.
TEST(RepoSearch, SpectrumOfFortySynchronousChannels) {
  std::mt19937 rng(40);
  std::uniform_real_distribution<double> at(0.0, 100.0), jitter(0.0, 0.0005);
  std::vector<double> unit(200);
  for (auto &x : unit) x = at(rng);
  Data d(40, unit);
  for (auto &t : d)
    for (auto &x : t) x += jitter(rng);
  for (const Variant &v : kRepos)
    for (int target : {VDL_ALL, VDL_CLOSED, VDL_MAXIMAL}) {
      VdlJob job{target, 0.003, 3.0, 1, VDL_NOLIMIT, v.algo, v.mode, nullptr, 0};
      Miner *m = vdl_prepare(&job, make_trains(d), VDL_SPECTRUM, nullptr, nullptr);
      ASSERT_NE(m, nullptr);
      ASSERT_EQ(vdl_run(m), 0) << v.name;
      const PatternSpectrum *psp = vdl_spectrum(m);
      uint64_t binom = 1, total = 0;  // C(40, z)
      for (int z = 1; z <= 40; ++z) {
        binom = binom * static_cast<uint64_t>(41 - z) / static_cast<uint64_t>(z);
        uint64_t want = (target == VDL_ALL || z == 40) ? binom : 0;
        EXPECT_EQ(psp_getfrq(psp, z, 200), want) << v.name << " target " << target << " z " << z;
        for (int s = psp_rowmin(psp, z); s <= psp_rowmax(psp, z); ++s)
          total += psp_getfrq(psp, z, s);
      }
      EXPECT_EQ(total, target == VDL_ALL ? (uint64_t{1} << 40) - 1 : 1) << v.name;
      vdl_release(m, 1);
    }
}

// 3,000 channels with identical times plus two trains of their own: the default repository
// search must report the one closed (and maximal) pattern of all channels and the pair, and
// nothing of the channels under a size limit, instead of enumerating 2^3000 subsets (it would
// not finish). Catches a search that does not fold synchronous channels.
TEST(RepoSearch, ThousandsOfSynchronousChannels) {
  const int n = 3000;
  Data d(n, std::vector<double>{1.0, 2.5, 4.0, 7.0, 9.5});
  d.push_back({0.3, 3.3, 5.3, 8.3});
  d.push_back({0.31, 3.31, 5.31, 8.31, 12.0});
  Pattern all;
  for (int i = 0; i < n; ++i) all.push_back(i);
  for (int target : {VDL_CLOSED, VDL_MAXIMAL}) {
    Query q;
    q.target = target;
    q.width = 0.05;
    q.smin = 2;
    MineRun run = mine(d, q, VDL_REPO, 0);
    ASSERT_EQ(run.rc, 0);
    Result want{{all, 5}, {{n, n + 1}, 4}};
    if (target == VDL_CLOSED) want[{n + 1}] = 5;
    int dups = 0;
    EXPECT_EQ(as_result(run, &dups), want) << "target " << target;
    EXPECT_EQ(dups, 0);
    q.zmax = 10;  // every pattern of at most 10 channels has a superset of the same support
    run = mine(d, q, VDL_REPO, 0);
    ASSERT_EQ(run.rc, 0);
    want.erase(all);
    EXPECT_EQ(as_result(run, &dups), want) << "target " << target << " zmax 10";
  }
}

// The repository search on d (all, closed and maximal patterns of any size) must deliver the
// reference's patterns and supports, each once; the reference must find some.
static void expect_repo_matches_reference(const Data &d, double width, int smin,
                                          const std::string &what) {
  for (int target : {VDL_ALL, VDL_CLOSED, VDL_MAXIMAL}) {
    Query q;
    q.target = target;
    q.width = width;
    q.smin = smin;
    Result want = ref_mine(d, q);
    ASSERT_FALSE(want.empty()) << what;
    MineRun run = mine(d, q, VDL_REPO, 0);
    ASSERT_EQ(run.rc, 0) << what;
    int dups = 0;
    EXPECT_EQ(as_result(run, &dups), want) << what << " target " << target;
    EXPECT_EQ(dups, 0) << what;
  }
}

// A train of 900,000 events makes the support bounds' bitsets and ranges too large, so the
// repository search runs on window lists at every level; with a copied train in the data this
// path must fold twins as well and match the reference. Catches faults in the search path that
// ordinary data never takes.
TEST(RepoSearch, LongTrainWithoutBoundsMatchesReference) {
  Data d(4);
  for (int i = 0; i < 900000; ++i) d[0].push_back(i * 0.001);
  std::mt19937 rng(900);
  std::uniform_int_distribution<int> at(0, 899999);
  for (int i = 0; i < 12; ++i) {
    double t = at(rng) * 0.001 + 0.0004;
    d[1].push_back(t);
    if (i % 2) d[2].push_back(t + 0.0003);
    if (i % 3) d[3].push_back(t - 0.0002);
  }
  d.push_back(d[1]);  // a twin
  expect_repo_matches_reference(d, 0.0005, 2, "long train");
}

// The repository search on d must report what the basic search does (which works on the full
// trains), each pattern once; returns the basic search's result.
static Result expect_repo_matches_basic(const Data &d, const Query &q, const std::string &what) {
  MineRun basic = mine(d, q, VDL_BASIC, 0);
  MineRun repo = mine(d, q, VDL_REPO, 0);
  EXPECT_EQ(basic.rc, 0) << what;
  EXPECT_EQ(repo.rc, 0) << what;
  int dups = 0;
  Result want = as_result(basic, &dups);
  EXPECT_EQ(as_result(repo, &dups), want) << what << " target " << q.target;
  EXPECT_EQ(dups, 0) << what;
  return want;
}

// Events crowded into a short stretch beside a few far outliers, so that the time-ordered event
// list the search builds puts most events into one bucket of its sort, which must still order
// them (or the windows near each event lose partners), and leaves most buckets empty.
TEST(RepoSearch, CrowdedTimesMatchReference) {
  std::mt19937 rng(4711);
  std::uniform_real_distribution<double> in(0.0, 4.0);
  for (int round = 0; round < 20; ++round) {
    Data d(6);
    for (auto &t : d)
      for (int i = 0; i < 30; ++i) t.push_back(in(rng));
    for (int i = 0; i < 25; ++i) {  // common occurrences of items 0..3
      double t = in(rng);
      for (int j = 0; j < 4; ++j) d[j].push_back(t + 0.001 * j);
    }
    d[round % 6].push_back(1e6 + round);
    d[(round + 3) % 6].push_back(-1e5);
    for (auto &t : d) std::sort(t.begin(), t.end());
    expect_repo_matches_reference(d, 0.01, 3, "round " + std::to_string(round));
  }
}

// Trains of 256 events, so that the bitsets over a first item's events span four words, whose
// only common occurrences are their events at a word's first and last bit (each train takes part
// in some of them, holding an event of its own elsewhere otherwise, so that every train's n-th
// event is the n-th of the others). Catches marks lost or misplaced at a word boundary.
TEST(RepoSearch, MarksAtBitsetWordEdgesMatchReference) {
  Data d(5);
  for (int idx = 0; idx < 256; ++idx)
    for (int j = 0; j < 5; ++j) {
      bool edge = idx % 64 == 0 || idx % 64 == 63;
      bool joins = edge && (idx / 32 + j) % 3 != 0;
      d[j].push_back(joins ? 10.0 * idx + 0.001 * j : 10.0 * idx + 3 + 0.7 * j);
    }
  for (int smin : {2, 3})
    expect_repo_matches_reference(d, 0.01, smin, "smin " + std::to_string(smin));
}

// More than 64 trains (too many for the brute-force reference), so that the index over a
// level's candidates spans several words: the repository search must report what the basic
// search does, which works on the full trains without bounds. Catches candidates lost or added
// at a word boundary of the index, and wrong positions beyond the first word.
TEST(RepoSearch, ManyTrainsMatchBasicSearch) {
  std::mt19937 rng(130);
  std::uniform_real_distribution<double> at(0.0, 20.0);
  Data d(140);
  for (int g = 0; g < 6; ++g)  // assemblies whose items lie across the index's words
    for (int o = 0; o < 5; ++o) {
      double t = at(rng);
      for (int j = 0; j < 5; ++j) d[(g * 23 + j * 29) % 140].push_back(t + 0.0001 * j);
    }
  for (auto &t : d) {  // equal counts, so that the items keep their order in the search
    while (t.size() < 45) t.push_back(at(rng));
    std::sort(t.begin(), t.end());
  }
  for (int target : {VDL_ALL, VDL_CLOSED, VDL_MAXIMAL}) {
    Query q;
    q.target = target;
    q.width = 0.01;
    q.smin = 2;
    EXPECT_GT(expect_repo_matches_basic(d, q, "").size(), 1000u);
  }
}

// Dense trains with assemblies of seven items, so that the patterns of three items below a
// first item have tens of marks and the levels below them count on mark masks: some events
// come in close doublets (several events of a train near one mark, one event near two marks),
// others lie near a mark but too far from each other (marks the pattern cannot use). The
// repository search must report what the reference does, and with a negative width what the
// basic search does. Catches marks taken as clean that are not, spans kept wrongly down the
// levels, and marks without an occurrence dropped while a pattern below can still use them.
TEST(RepoSearch, DenseAssembliesOnMarkMasksMatchReference) {
  std::mt19937 rng(2718);
  std::uniform_real_distribution<double> at(0.0, 3.0), off(-0.004, 0.004);
  std::bernoulli_distribution doublet(0.2);
  for (int round = 0; round < 3; ++round) {
    Data d(10);
    for (auto &t : d)
      for (int i = 0; i < 120; ++i) {
        double x = at(rng);
        t.push_back(x);
        if (doublet(rng)) t.push_back(x + 0.0015);
      }
    for (int g = 0; g < 3; ++g)  // assemblies of seven, 14 occurrences each, spread by jitter
      for (int o = 0; o < 14; ++o) {
        double x = at(rng);
        for (int j = 0; j < 7; ++j) d[(g * 3 + j + round) % 10].push_back(x + off(rng));
      }
    for (auto &t : d) std::sort(t.begin(), t.end());
    for (int smin : {3, 9})
      expect_repo_matches_reference(d, 0.005, smin,
                                    "round " + std::to_string(round) + " smin " + std::to_string(smin));
    for (int target : {VDL_ALL, VDL_CLOSED, VDL_MAXIMAL}) {
      Query q;
      q.target = target;
      q.width = -0.005;
      q.smin = 4;
      EXPECT_FALSE(expect_repo_matches_basic(d, q, "round " + std::to_string(round)).empty());
    }
  }
}

// A negative width asks for occurrences disjoint in time, which the brute-force reference does
// not count; the basic search counts them on the full trains, so the repository search, which
// counts on cut-down trains, must report the same patterns and supports. Catches cut-down
// trains that lose or add an event that changes a disjoint count.
TEST(RepoSearch, NegativeWidthMatchesBasicSearch) {
  std::mt19937 rng(4242);
  int nonempty = 0;
  for (int round = 0; round < 60; ++round) {
    double w = round % 2 ? 0.5 : 1.0;
    Data d = random_data(rng, 3 + round % 5, 6, w, round % 3 ? 0.0 : 0.25);
    if (round % 4 == 0) d.push_back(d[0]);  // a twin
    for (int target : {VDL_ALL, VDL_CLOSED, VDL_MAXIMAL}) {
      Query q;
      q.target = target;
      q.width = -w;
      q.smin = 1 + round % 3;
      nonempty += !expect_repo_matches_basic(d, q, "round " + std::to_string(round)).empty();
    }
  }
  EXPECT_GT(nonempty, 100);
}

// All frequent patterns: each is reported after every reported pattern of its subtree (its
// supersets whose added items all come after its last pushed item), and items are pushed in
// descending id order. The reporter's filter relies on both. Catches pre-order reporting and
// candidates tried in the wrong order.
TEST(RepoSearch, ReportsInPostOrderWithDescendingItems) {
  std::mt19937 rng(3);
  Data d = random_data(rng, 7, 5, 1.0, 0.0);
  Query q;
  q.smin = 2;
  IdRun run = mine_ids(d, q, kRepos[0]);
  ASSERT_GT(run.ids.size(), 10u);
  for (size_t i = 0; i < run.ids.size(); ++i) {
    const auto &p = run.ids[i];
    for (size_t k = 1; k < p.size(); ++k) ASSERT_GT(p[k - 1], p[k]);
    for (size_t j = i + 1; j < run.ids.size(); ++j) {
      const auto &s = run.ids[j];
      bool below = s.size() > p.size() && std::equal(p.begin(), p.end(), s.begin());
      EXPECT_FALSE(below) << "a pattern of the subtree reported after its root";
    }
  }
}

// report2cmf stores the reporter's current pattern with its support exactly when its size lies
// in zmin..zlimit (zlimit = zmax + 1 for a closed target); a full filter makes it fail with
// -1. Catches patterns of the extra size level dropped (they decide closedness at zmax) or
// patterns below zmin stored.
TEST(RepoSearch, HandOverIntoTheSortedFilter) {
  TrainSet *tns = make_trains({{1}, {1}, {1}, {1}, {1}});
  Miner *m = vdl_create(VDL_CLOSED, 2, 3, VDL_REPO, VDL_SORTED, 1.0, 1.0);
  ASSERT_EQ(vdl_data(m, tns, VDL_NORECODE), 0);
  ItemSetReporter *isr = isr_createx(tns->base, 5);
  ASSERT_EQ(vdl_report(m, isr), 0);
  ASSERT_EQ(isr_setup(isr), 0);
  ASSERT_EQ(isr->zlimit, 4);
  m->cmf = cmf_create(CMF_DEFBLOCK);
  ASSERT_NE(m->cmf, nullptr);
  const int sizes_stored[] = {0, 0, 1, 2, 3, 3};  // count stored after pushing 1..5 items
  for (int z = 1; z <= 5; ++z) {
    ASSERT_EQ(isr_addnc(isr, 5 - z, 10 - z), 1);
    EXPECT_EQ(report2cmf(m, -1), 0);
    EXPECT_EQ(m->cmf->count, static_cast<uint64_t>(sizes_stored[z])) << "size " << z;
  }
  // The last stored record is the pattern of 4 items with its support.
  const CmfRecord *rec = nullptr;
  for (char *p = reinterpret_cast<char *>(m->cmf->cur + 1); p < m->cmf->cur->fill;) {
    rec = reinterpret_cast<const CmfRecord *>(p);
    p += (8 + 4 * static_cast<size_t>(rec->n) + 7) & ~size_t{7};
  }
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->n, 4);
  EXPECT_EQ(rec->supp, 6);
  EXPECT_EQ(std::vector<int>(cmf_items(rec), cmf_items(rec) + 4), (std::vector<int>{4, 3, 2, 1}));
  isr_remove(isr, 2);
  // A record too large for the rest of the block gets a block of its own: make that fail.
  m->cmf->cur->fill = m->cmf->end;
  mem_fail(1);
  EXPECT_EQ(report2cmf(m, -1), -1);
  EXPECT_TRUE(mem_injected());
  mem_fail(0);
  isr_remove(isr, isr->count);
  cmf_delete(m->cmf);
  m->cmf = nullptr;
  vdl_delete(m, 1);
}
