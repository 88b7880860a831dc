// Tests of the engine's front door: the train builder's checks, the table of parameters and its
// messages in each door's spelling, mining against the brute-force reference with item order,
// the pattern bound and the callback stop, and seeded surrogate runs that must not depend on
// threads, search variant or shard split, with the chance result's merge and export.
#include "engine/api.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "tests/support/alloc.h"
#include "util/sigint.h"
#include "tests/support/setref.h"

namespace {

using namespace vandrel;

using Cells = std::map<std::pair<int, int>, uint64_t>;

// Owns trains built from d.
struct Input {
  Trains *t = nullptr;
  explicit Input(const Data &d) {
    std::vector<const double *> ptr;
    std::vector<int> len;
    for (auto &v : d) {
      ptr.push_back(v.data());
      len.push_back(static_cast<int>(v.size()));
    }
    Error e;
    EXPECT_EQ(trains_create(static_cast<int>(d.size()), ptr.data(), len.data(), Door::python, &t,
                            &e),
              Status::ok)
        << e.message;
  }
  ~Input() { trains_delete(t); }
};

struct Mined {
  Status status;
  std::map<std::vector<int>, int> patterns;
  std::vector<std::vector<int>> order;  // in delivery order
};

Mined run_mine(const Trains *t, const MineParams &p, int stop_after = -1) {
  struct Ctx {
    Mined *m;
    int stop_after;
  };
  Mined m;
  Ctx ctx{&m, stop_after};
  Error e;
  m.status = mine(t, p, Door::python, [](const int *items, int n, int supp, void *data) {
    auto *c = static_cast<Ctx *>(data);
    std::vector<int> v(items, items + n);
    c->m->patterns[v] = supp;
    c->m->order.push_back(v);
    return c->stop_after >= 0 && static_cast<int>(c->m->order.size()) >= c->stop_after ? 1 : 0;
  }, &ctx, &e);
  return m;
}

Cells walk_cells(void (*walker)(const Chance *, CellFn *, void *), const Chance *c) {
  Cells cells;
  walker(c, [](int z, int s, uint64_t n, void *d) { (*static_cast<Cells *>(d))[{z, s}] = n; },
         &cells);
  return cells;
}

Cells spectrum_cells(const Spectrum *s) {
  Cells cells;
  spectrum_walk(s, [](int z, int s, uint64_t n, void *d) { (*static_cast<Cells *>(d))[{z, s}] = n; },
                &cells);
  return cells;
}

// Data whose trains' event counts are not in input order, so that the repository search's
// renumbering by descending count changes every item id.
Data fixture(unsigned seed, int n = 6) {
  std::mt19937 rng(seed);
  Data d = random_data(rng, n, 8, 0.3, 0);
  for (int i = 0; i < n; ++i)  // train i gets i extra events: counts grow with the index
    for (int k = 0; k < i; ++k) d[i].push_back(19.5 + 0.01 * k + 0.1 * i);
  return d;
}

// ---------------------------------------------------------------- trains

// A time that is not finite would end a train early or defeat the sorting: the builder must
// refuse it and say which train and index.
TEST(ApiTrains, RejectsNonFiniteTimesNamingTheirPlace) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (double bad : {nan, inf, -inf}) {
    std::vector<double> a = {1, 2}, b = {3, 4, bad};
    const double *ptr[] = {a.data(), b.data()};
    int len[] = {2, 3};
    Trains *t = reinterpret_cast<Trains *>(1);
    Error e;
    EXPECT_EQ(trains_create(2, ptr, len, Door::python, &t, &e), Status::bad_argument);
    EXPECT_EQ(t, nullptr);
    EXPECT_NE(std::string(e.message).find("train 1, time 2"), std::string::npos) << e.message;
  }
  Trains *t = trains_new();
  ASSERT_NE(t, nullptr);
  Error e;
  EXPECT_EQ(trains_push(t, 2, 1.5, Door::command, &e), Status::ok);
  EXPECT_EQ(trains_push(t, 0, inf, Door::command, &e), Status::bad_argument);
  EXPECT_EQ(trains_push(t, 2, 0.5, Door::command, &e), Status::ok);
  EXPECT_EQ(trains_count(t), 3);
  EXPECT_EQ(trains_length(t, 0), 0);
  EXPECT_EQ(trains_length(t, 2), 2);
  trains_delete(t);
}

// A batch with a bad time must add nothing; a reorder that is not a permutation must change
// nothing, and a valid one must move every train with its times.
TEST(ApiTrains, AppendAndReorder) {
  Trains *t = trains_new();
  ASSERT_NE(t, nullptr);
  Error e;
  const double a[] = {3, 1, 2}, bad[] = {4, NAN}, c[] = {7};
  ASSERT_EQ(trains_append(t, 0, a, 3, Door::java, &e), Status::ok);
  ASSERT_EQ(trains_append(t, 2, c, 1, Door::java, &e), Status::ok);
  EXPECT_EQ(trains_append(t, 0, bad, 2, Door::java, &e), Status::bad_argument);
  EXPECT_EQ(trains_length(t, 0), 3);
  EXPECT_EQ(trains_length(t, 1), 0);
  auto contents = [&] {
    std::vector<std::vector<double>> v;
    for (int i = 0; i < trains_count(t); ++i)
      v.emplace_back(trains_times(t, i), trains_times(t, i) + trains_length(t, i));
    return v;
  };
  auto before = contents();
  for (std::vector<int> order : {std::vector<int>{0, 0, 1}, {0, 1, 3}, {-1, 1, 2}}) {
    EXPECT_EQ(trains_reorder(t, order.data(), Door::java, &e), Status::bad_argument);
    EXPECT_EQ(contents(), before);
  }
  const int order[] = {2, 0, 1};
  ASSERT_EQ(trains_reorder(t, order, Door::java, &e), Status::ok);
  std::vector<std::vector<double>> want = {{7}, {3, 1, 2}, {}};
  EXPECT_EQ(contents(), want);
  trains_delete(t);
}

// The builder and a mining run must release everything when any allocation fails.
TEST(ApiTrains, ExhaustedMemoryLeavesNothing) {
  Data d = fixture(3);
  alloc_sweep([&] {
    std::vector<const double *> ptr;
    std::vector<int> len;
    for (auto &v : d) ptr.push_back(v.data()), len.push_back(static_cast<int>(v.size()));
    Trains *t = nullptr;
    Error e;
    Status s = trains_create(static_cast<int>(d.size()), ptr.data(), len.data(), Door::java, &t, &e);
    if (s != Status::ok) {
      EXPECT_EQ(s, Status::no_memory);
      EXPECT_EQ(t, nullptr);
      return;
    }
    MineParams p;
    p.width = 0.3;
    Status m = mine(t, p, Door::java, [](const int *, int, int, void *) { return 0; }, nullptr, &e);
    EXPECT_TRUE(m == Status::ok || m == Status::no_memory) << status_text(m);
    trains_delete(t);
  });
}

// ---------------------------------------------------------------- parameters

// The words of a message (runs of letters, digits and '_').
std::vector<std::string> words(const std::string &s) {
  std::vector<std::string> out(1);
  for (char ch : s) {
    if (std::isalnum(static_cast<unsigned char>(ch)) || ch == '_') out.back() += ch;
    else if (!out.back().empty()) out.emplace_back();
  }
  return out;
}

struct BadSetting {
  const char *names[3];  // the name each door must show
  void (*spoil)(SurrogateParams &);
};

// Every door must reject the same bad setting with the same message, only the parameter names
// spelled in its own convention; no message may name an engine variable.
TEST(ApiParams, SameMessagePerDoorWithTheDoorsNames) {
  const BadSetting cases[] = {
      {{"--width", "width", "width"}, [](SurrogateParams &p) { p.mine.width = -1; }},
      {{"--width", "width", "width"}, [](SurrogateParams &p) { p.mine.width = NAN; }},
      {{"--min-size", "min_size", "minSize"}, [](SurrogateParams &p) { p.mine.min_size = 0; }},
      {{"--min-support", "min_support", "minSupport"},
       [](SurrogateParams &p) { p.mine.min_support = 0; }},
      {{"--max-size", "max_size", "maxSize"}, [](SurrogateParams &p) { p.mine.max_size = 1; }},
      {{"--max-patterns", "max_patterns", "maxPatterns"},
       [](SurrogateParams &p) { p.mine.max_patterns = -1; }},
      {{"--target", "target", "target"},
       [](SurrogateParams &p) { p.mine.target = static_cast<Target>(7); }},
      {{"--count", "count", "count"}, [](SurrogateParams &p) { p.count = 0; }},
      {{"--jitter", "jitter", "jitter"}, [](SurrogateParams &p) { p.jitter = -0.5; }},
      {{"--jitter", "jitter", "jitter"}, [](SurrogateParams &p) { p.jitter = 0; }},
      {{"--jitter", "jitter", "jitter"}, [](SurrogateParams &p) {
         p.mine.width = 0;  // the default jitter is a multiple of the width
       }},
      {{"--block-length", "block_length", "blockLength"},
       [](SurrogateParams &p) { p.method = Method::block_permute; }},
      {{"--block-length", "block_length", "blockLength"},
       [](SurrogateParams &p) { p.block = 2; }},  // given to a method that does not use it
      {{"--t-start", "t_start", "tStart"}, [](SurrogateParams &p) { p.t_start = 5, p.t_stop = 5; }},
      {{"--threads", "threads", "threads"}, [](SurrogateParams &p) { p.threads = -1; }},
  };
  const Door doors[] = {Door::command, Door::python, Door::java};
  for (const BadSetting &c : cases) {
    SurrogateParams p;
    p.mine.width = 0.01;
    p.method = Method::dither;
    c.spoil(p);
    std::string first;
    for (int k = 0; k < 3; ++k) {
      Error e;
      ASSERT_EQ(validate(p, doors[k], &e), Status::bad_argument) << c.names[0];
      std::string msg = e.message;
      EXPECT_EQ(msg.rfind(c.names[k], 0), 0u) << msg;  // the message opens with the name
      for (const std::string &word : words(msg))
        for (const char *engine : {"zmin", "zmax", "supp", "cnt", "smpls", "delta", "sigma"})
          EXPECT_NE(word, engine) << msg;
      // Replacing the door's names by the Python ones gives the same text.
      for (int q = 0; q < param_count; ++q) {
        std::string own = param_name(static_cast<Param>(q), doors[k]);
        std::string py = param_name(static_cast<Param>(q), Door::python);
        for (size_t at; (at = msg.find(own)) != std::string::npos && own != py;)
          msg.replace(at, own.size(), py);
      }
      // Value names differ only in case and '-' versus '_'.
      for (char &ch : msg) ch = ch == '-' ? '_' : static_cast<char>(std::tolower(ch));
      if (k == 0) first = msg;
      else EXPECT_EQ(msg, first);
    }
  }
  SurrogateParams good;
  good.mine.width = 0.01;
  Error e;
  EXPECT_EQ(validate(good, Door::java, &e), Status::ok) << e.message;
}

// Raw values checked before they fit a record (a negative seed, a fractional count) get the
// table's message; values at the bounds pass.
TEST(ApiParams, RawValuesAgainstTheTable) {
  struct Case {
    Param p;
    double v;
    bool ok;
  } cases[] = {
      {Param::seed, -5, false},        {Param::seed, 0, true},
      {Param::count, 2.5, false},      {Param::count, 1, true},
      {Param::min_size, 2147483647, true}, {Param::min_size, 2147483648.0, false},
      {Param::width, INFINITY, false}, {Param::t_start, -INFINITY, true},
      {Param::threads, 256, true},     {Param::threads, 257, false},
  };
  for (const Case &c : cases) {
    Error e;
    Status s = check_value(c.p, c.v, Door::java, &e);
    EXPECT_EQ(s == Status::ok, c.ok) << param_name(c.p, Door::java) << " " << c.v;
    if (!c.ok) {
      EXPECT_EQ(std::string(e.message).rfind(param_name(c.p, Door::java), 0), 0u) << e.message;
    }
  }
}

// Names decode in any door's spelling and come back in each door's own.
TEST(ApiParams, NamesInEveryDoorsSpelling) {
  Method m{};
  for (const char *n : {"block-permute", "block_permute", "BLOCK_PERMUTE"}) {
    ASSERT_TRUE(parse(n, &m)) << n;
    EXPECT_EQ(m, Method::block_permute);
  }
  EXPECT_STREQ(name_of(Method::block_permute, Door::command), "block-permute");
  EXPECT_STREQ(name_of(Method::block_permute, Door::java), "BLOCK_PERMUTE");
  Search s{};
  EXPECT_TRUE(parse("auto", &s));
  EXPECT_EQ(s, Search::automatic);
  Target t = Target::all;
  EXPECT_FALSE(parse("closd", &t));
  EXPECT_EQ(t, Target::all);
}

// ---------------------------------------------------------------- mining

// Every search variant must give the reference's patterns with items named by input position
// and in ascending order, whatever the repository search renumbered.
TEST(ApiMine, AllSearchesMatchTheReferenceWithItemsAscending) {
  for (unsigned seed : {1u, 2u, 3u})
    for (Target target : {Target::all, Target::closed, Target::maximal}) {
      Data d = fixture(seed);
      Query q;
      q.target = static_cast<int>(target);
      q.width = 0.3;
      q.smin = 2;
      q.zmin = 2;
      Result want = ref_mine(d, q);
      Input in(d);
      for (Search s : {Search::basic, Search::filter, Search::repository, Search::automatic}) {
        MineParams p;
        p.width = 0.3;
        p.target = target;
        p.search = s;
        Mined got = run_mine(in.t, p);
        ASSERT_EQ(got.status, Status::ok);
        std::map<std::vector<int>, int> ref(want.begin(), want.end());
        EXPECT_EQ(got.patterns, ref) << name_of(s) << " " << name_of(target) << " seed " << seed;
        for (auto &v : got.order) EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
      }
    }
}

// Ordered patterns come in time order: train 2 fires before train 0, which fires before 1.
TEST(ApiMine, OrderedPatternsInTimeOrder) {
  Data d = {{1.02, 5.02, 9.02}, {1.04, 5.04, 9.04}, {1.0, 5.0, 9.0}};
  Input in(d);
  for (Kind k : {Kind::permutation, Kind::sequence})
    for (Search s : {Search::basic, Search::filter, Search::repository}) {
      MineParams p;
      p.width = 0.05;
      p.kind = k;
      p.search = s;
      p.min_size = 3;
      p.max_size = 3;
      p.min_support = 3;
      Mined got = run_mine(in.t, p);
      ASSERT_EQ(got.status, Status::ok);
      EXPECT_EQ(got.patterns.count({2, 0, 1}), 1u) << name_of(k) << " " << name_of(s);
      EXPECT_EQ(got.patterns.size(), 1u);
    }
}

// The automatic choice for ordered patterns (the repository search with the sorted filter for
// closed and maximal ones) and every explicit search must find what the basic search finds.
// Catches a job whose mode bits make the chosen search select other patterns.
TEST(ApiMine, OrderedSearchesAgreeWithTheBasicSearch) {
  for (unsigned seed : {1u, 2u, 3u})
    for (Kind k : {Kind::permutation, Kind::sequence})
      for (Target target : {Target::all, Target::closed, Target::maximal}) {
        Input in(fixture(seed));
        MineParams p;
        p.width = 0.3;
        p.kind = k;
        p.target = target;
        p.search = Search::basic;
        Mined want = run_mine(in.t, p);
        ASSERT_EQ(want.status, Status::ok);
        ASSERT_FALSE(want.patterns.empty());
        for (Search s : {Search::filter, Search::repository, Search::automatic}) {
          p.search = s;
          Mined got = run_mine(in.t, p);
          ASSERT_EQ(got.status, Status::ok);
          EXPECT_EQ(got.patterns, want.patterns)
              << name_of(k) << " " << name_of(target) << " " << name_of(s) << " seed " << seed;
        }
      }
}

// The bound stops after exactly max_patterns with limit_reached; a bound the run does not
// exceed changes nothing; a callback asking to stop ends the search at once.
TEST(ApiMine, PatternBoundAndCallbackStop) {
  Data d = fixture(5, 8);
  Input in(d);
  MineParams p;
  p.width = 0.3;
  p.target = Target::all;
  p.min_size = 1;
  Mined all = run_mine(in.t, p);
  ASSERT_EQ(all.status, Status::ok);
  size_t n = all.order.size();
  ASSERT_GT(n, 4u);
  struct Case {
    int64_t bound;
    Status status;
    size_t delivered;
  } cases[] = {{3, Status::limit_reached, 3},
               {static_cast<int64_t>(n) - 1, Status::limit_reached, n - 1},
               {static_cast<int64_t>(n), Status::ok, n},
               {0, Status::ok, n}};
  for (const Case &c : cases) {
    p.max_patterns = c.bound;
    Mined got = run_mine(in.t, p);
    EXPECT_EQ(got.status, c.status) << c.bound;
    EXPECT_EQ(got.order.size(), c.delivered) << c.bound;
  }
  p.max_patterns = 0;
  Mined stopped = run_mine(in.t, p, 2);
  EXPECT_EQ(stopped.status, Status::callback_failed);
  EXPECT_EQ(stopped.order.size(), 2u);
}

// The spectrum counts what mine delivers, cell by cell.
TEST(ApiMine, SpectrumCountsTheMinedPatterns) {
  Data d = fixture(7);
  Input in(d);
  for (Target target : {Target::all, Target::closed}) {
    MineParams p;
    p.width = 0.3;
    p.target = target;
    Mined got = run_mine(in.t, p);
    Cells want;
    for (auto &[items, supp] : got.patterns) ++want[{static_cast<int>(items.size()), supp}];
    Spectrum *s = nullptr;
    Error e;
    ASSERT_EQ(spectrum(in.t, p, Door::python, &s, &e), Status::ok);
    EXPECT_EQ(spectrum_cells(s), want);
    EXPECT_EQ(spectrum_scale(s), 1.0);
    spectrum_delete(s);
  }
}

// ---------------------------------------------------------------- surrogates

struct Outcome {
  Status status;
  Cells sum, max;
  int64_t done;
  uint64_t seed;
};

Outcome run_surrogates(const Trains *t, SurrogateParams p) {
  Outcome o{};
  Chance *c = nullptr;
  Error e;
  o.status = surrogates(t, p, Door::python, &c, &e);
  if (c) {
    o.sum = walk_cells(chance_walk, c);
    o.max = walk_cells(chance_walk_max, c);
    o.done = chance_count(c);
    o.seed = chance_seed(c);
    chance_delete(c);
  }
  return o;
}

SurrogateParams base_params(Method m, Kind k = Kind::set) {
  SurrogateParams p;
  p.mine.width = 0.3;
  p.mine.target = Target::all;
  p.mine.kind = k;
  p.mine.min_size = 2;
  p.count = 12;
  p.method = m;
  p.jitter = 0.5;
  if (m == Method::block_permute) p.block = 2.0;
  p.seed = 987654321;
  return p;
}

// A seed must fix the result whatever the thread count, the search variant (the repository
// search renumbers the trains) and the split into shards.
TEST(ApiSurrogates, SeedFixesTheResultAcrossThreadsSearchesAndShards) {
  Data d = fixture(11);
  Input in(d);
  for (Method m : {Method::uniform, Method::dither, Method::shift, Method::kernel,
                   Method::permute, Method::block_permute, Method::dead_time_dither})
    for (Kind k : {Kind::set, Kind::permutation}) {
      SurrogateParams p = base_params(m, k);
      p.threads = 1;
      p.mine.search = Search::basic;
      Outcome ref = run_surrogates(in.t, p);
      ASSERT_EQ(ref.status, Status::ok);
      ASSERT_EQ(ref.done, 12);
      ASSERT_FALSE(ref.sum.empty()) << name_of(m);
      for (int threads : {3, 8})
        for (Search s : {Search::basic, Search::filter, Search::repository}) {
          p.threads = threads;
          p.mine.search = s;
          Outcome o = run_surrogates(in.t, p);
          EXPECT_EQ(o.sum, ref.sum) << name_of(m) << " " << name_of(k) << " " << threads << " "
                                    << name_of(s);
          EXPECT_EQ(o.max, ref.max);
        }
      // Shards 0..4 and 5..11 merged give the whole run.
      p.threads = 2;
      p.count = 5;
      Chance *a = nullptr, *b = nullptr;
      Error e;
      ASSERT_EQ(surrogates(in.t, p, Door::python, &a, &e), Status::ok);
      p.first = 5;
      p.count = 7;
      p.mine.search = Search::filter;
      ASSERT_EQ(surrogates(in.t, p, Door::python, &b, &e), Status::ok);
      ASSERT_EQ(chance_merge(a, b, Door::python, &e), Status::ok) << e.message;
      EXPECT_EQ(walk_cells(chance_walk, a), ref.sum);
      EXPECT_EQ(walk_cells(chance_walk_max, a), ref.max);
      EXPECT_EQ(chance_count(a), 12);
      chance_delete(a);
      chance_delete(b);
    }
}

// Another seed must give another result, and a drawn seed, reported back, must repeat it.
TEST(ApiSurrogates, DrawnSeedIsReportedAndRepeats) {
  Data d = fixture(13);
  Input in(d);
  SurrogateParams p = base_params(Method::dither);
  Outcome a = run_surrogates(in.t, p);
  p.seed = 12345;
  Outcome b = run_surrogates(in.t, p);
  EXPECT_NE(a.sum, b.sum);
  p.seed = 0;
  Outcome drawn = run_surrogates(in.t, p);
  ASSERT_NE(drawn.seed, 0u);
  p.seed = drawn.seed;
  Outcome again = run_surrogates(in.t, p);
  EXPECT_EQ(again.sum, drawn.sum);
}

// The histogram of largest supports and exceed() must agree with the surrogates run one by one.
TEST(ApiSurrogates, LargestSupportHistogramMatchesSingleSurrogates) {
  Data d = fixture(17);
  Input in(d);
  SurrogateParams p = base_params(Method::dither);
  p.count = 10;
  Chance *all = nullptr;
  Error e;
  ASSERT_EQ(surrogates(in.t, p, Door::python, &all, &e), Status::ok);
  std::map<int, std::vector<int>> largest;  // size -> largest support of each surrogate
  for (int k = 0; k < 10; ++k) {
    SurrogateParams one = p;
    one.first = k;
    one.count = 1;
    Outcome o = run_surrogates(in.t, one);
    std::map<int, int> top;
    for (auto &[cell, n] : o.sum) top[cell.first] = std::max(top[cell.first], cell.second);
    for (int z = 2; z <= 6; ++z) largest[z].push_back(top.count(z) ? top[z] : 0);
  }
  for (int z = 2; z <= 6; ++z)
    for (int c = 0; c <= 8; ++c) {
      int64_t want = std::count_if(largest[z].begin(), largest[z].end(),
                                   [&](int m) { return m > 0 && m >= c; });
      EXPECT_EQ(chance_exceed(all, z, c), want) << "size " << z << " support " << c;
    }
  chance_delete(all);
}

// Export and import must rebuild the same result, and the rebuilt one must merge with a shard;
// words that are not an export are refused.
TEST(ApiSurrogates, ExportImportRoundTripAndMergeChecks) {
  Data d = fixture(19);
  Input in(d);
  SurrogateParams p = base_params(Method::permute);
  std::vector<int> border = {0, 0, 3};
  p.mine.border = border.data();
  p.mine.nborder = 3;
  Chance *c = nullptr;
  Error e;
  ASSERT_EQ(surrogates(in.t, p, Door::python, &c, &e), Status::ok);
  size_t len = 0;
  EXPECT_EQ(chance_export(c, nullptr, 0, &len), Status::bad_argument);
  std::vector<uint64_t> words(len);
  ASSERT_EQ(chance_export(c, words.data(), words.size(), &len), Status::ok);
  Chance *back = nullptr;
  ASSERT_EQ(chance_import(words.data(), words.size(), Door::python, &back, &e), Status::ok)
      << e.message;
  EXPECT_EQ(walk_cells(chance_walk, back), walk_cells(chance_walk, c));
  EXPECT_EQ(walk_cells(chance_walk_max, back), walk_cells(chance_walk_max, c));
  EXPECT_EQ(chance_count(back), chance_count(c));
  EXPECT_EQ(chance_seed(back), chance_seed(c));
  EXPECT_EQ(chance_params(back).mine.nborder, 3);
  EXPECT_EQ(chance_params(back).mine.border[2], 3);
  EXPECT_EQ(chance_params(back).t_stop, chance_params(c).t_stop);
  // Another shard merges into the rebuilt result; another seed does not.
  SurrogateParams q = p;
  q.first = p.count;
  Chance *shard = nullptr, *other = nullptr;
  ASSERT_EQ(surrogates(in.t, q, Door::python, &shard, &e), Status::ok);
  EXPECT_EQ(chance_merge(back, shard, Door::python, &e), Status::ok) << e.message;
  EXPECT_EQ(chance_count(back), 2 * p.count);
  q.seed = p.seed + 1;
  ASSERT_EQ(surrogates(in.t, q, Door::python, &other, &e), Status::ok);
  EXPECT_EQ(chance_merge(back, other, Door::python, &e), Status::bad_argument);
  EXPECT_EQ(chance_count(back), 2 * p.count);
  // Cut, spoiled or lengthened words are refused.
  for (size_t cut : {size_t{0}, size_t{5}, len - 1}) {
    Chance *x = nullptr;
    EXPECT_EQ(chance_import(words.data(), cut, Door::python, &x, &e), Status::bad_argument);
    EXPECT_EQ(x, nullptr);
  }
  std::vector<uint64_t> spoiled = words;
  spoiled[12] = 99;  // no such method
  Chance *x = nullptr;
  EXPECT_EQ(chance_import(spoiled.data(), spoiled.size(), Door::python, &x, &e),
            Status::bad_argument);
  spoiled = words;
  spoiled.push_back(0);
  EXPECT_EQ(chance_import(spoiled.data(), spoiled.size(), Door::python, &x, &e),
            Status::bad_argument);
  chance_delete(c);
  chance_delete(back);
  chance_delete(shard);
  chance_delete(other);
}

// An abort during the run returns the surrogates completed, counted; progress comes in
// increasing values ending at the total when the run completes.
TEST(ApiSurrogates, AbortKeepsCompletedSurrogatesAndProgressIncreases) {
  Data d = fixture(23);
  Input in(d);
  for (int threads : {1, 4}) {
    struct Seen {
      std::vector<int64_t> values;
      int64_t stop_at;
    } seen{{}, 5};
    SurrogateParams p = base_params(Method::dither);
    p.count = 400;
    p.threads = threads;
    p.progress = [](int64_t done, int64_t, void *data) {
      auto *s = static_cast<Seen *>(data);
      s->values.push_back(done);
      if (done >= s->stop_at) abort_all();
    };
    p.progress_data = &seen;
    Chance *c = nullptr;
    Error e;
    EXPECT_EQ(surrogates(in.t, p, Door::python, &c, &e), Status::aborted);
    ASSERT_NE(c, nullptr);
    EXPECT_GE(chance_count(c), 5);
    EXPECT_LT(chance_count(c), 400);
    EXPECT_TRUE(std::is_sorted(seen.values.begin(), seen.values.end()));
    EXPECT_EQ(std::adjacent_find(seen.values.begin(), seen.values.end()), seen.values.end());
    chance_delete(c);
    // The flag is cleared when the call ends: the next run completes.
    seen.values.clear();
    seen.stop_at = 1 << 30;
    p.count = 30;
    ASSERT_EQ(surrogates(in.t, p, Door::python, &c, &e), Status::ok);
    EXPECT_EQ(chance_count(c), 30);
    EXPECT_EQ(seen.values.back(), 30);
    chance_delete(c);
  }
}

// A run started while another call's abort is still stopping that call must not be stopped by
// it: its worker threads see requests as the run's own thread does. The second run starts in
// the gap between the aborted call reading its state and committing its end.
TEST(ApiSurrogates, RunStartedDuringAnotherCallsAbortCompletesOnWorkers) {
  Data d = fixture(29);
  static Input *in;
  static Status late;
  static int64_t late_done;
  static std::atomic<int> once;
  Input input(d);
  in = &input;
  late = Status::bad_argument;
  late_done = 0;
  once = 0;
  sig_endhook = [] {
    if (once.exchange(1)) return;
    std::thread t([] {
      SurrogateParams q = base_params(Method::dither);
      q.count = 20;
      q.threads = 3;
      Outcome o = run_surrogates(in->t, q);
      late = o.status;
      late_done = o.done;
    });
    t.join();
  };
  SurrogateParams p = base_params(Method::dither);
  p.count = 400;
  p.threads = 2;
  p.progress = [](int64_t done, int64_t, void *) {
    if (done >= 3) abort_all();
  };
  Outcome first = run_surrogates(in->t, p);
  sig_endhook = nullptr;
  EXPECT_EQ(first.status, Status::aborted);
  EXPECT_EQ(once.load(), 1);
  EXPECT_EQ(late, Status::ok);
  EXPECT_EQ(late_done, 20);
}

// A surrogate run must release everything when any allocation fails.
TEST(ApiSurrogates, ExhaustedMemoryLeavesNothing) {
  Data d = fixture(29, 4);
  Input in(d);
  SurrogateParams p = base_params(Method::kernel);
  p.count = 3;
  p.threads = 2;
  alloc_sweep([&] {
    Chance *c = nullptr;
    Error e;
    Status s = surrogates(in.t, p, Door::python, &c, &e);
    EXPECT_TRUE(s == Status::ok || s == Status::no_memory) << status_text(s);
    EXPECT_EQ(c != nullptr, s == Status::ok);
    chance_delete(c);
  });
}

// ---------------------------------------------------------------- estimation

// The estimate's seed fixes the complex estimate and is reported when drawn; counts come with
// the 1 / equiv scale.
TEST(ApiEstimate, SeedAndScale) {
  Data d = fixture(31);
  Input in(d);
  EstimateParams p;
  p.mine.width = 0.3;
  p.alpha = 1.0;
  p.samples = 200;
  p.equiv = 100;
  Spectrum *a = nullptr, *b = nullptr;
  Error e;
  ASSERT_EQ(estimate(in.t, p, Door::python, &a, &e), Status::ok) << e.message;
  ASSERT_NE(spectrum_seed(a), 0u);
  p.seed = spectrum_seed(a);
  ASSERT_EQ(estimate(in.t, p, Door::python, &b, &e), Status::ok);
  EXPECT_EQ(spectrum_cells(a), spectrum_cells(b));
  EXPECT_DOUBLE_EQ(spectrum_scale(a), 0.01);
  spectrum_delete(a);
  spectrum_delete(b);
}

}  // namespace
