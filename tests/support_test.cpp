// Tests of synchronous support counting: the dispatcher and its code paths against each other
// and against a plain earliest-ending-window reference.
#include "engine/support.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/trains.h"

namespace {

// Runs every path that applies to the data and returns their counts (support first).
struct Counts {
  int disp, lin, heap, leap, two;
};
Counts all_paths(const std::vector<Times> &ts, double width) {
  TrainList tl(ts);
  int n = static_cast<int>(ts.size());
  std::vector<const double *> cur(ts.size());  // exactly n entries: overruns show under ASan
  Counts c{support(tl.ptrs.data(), n, cur.data(), width), -1, -1, -1, -1};
  if (n >= 2) {
    c.lin = supportn(tl.ptrs.data(), n, cur.data(), width);
    c.heap = supporth(tl.ptrs.data(), n, cur.data(), width);
    c.leap = supportl(tl.ptrs.data(), n, cur.data(), width);
    if (n == 2) c.two = support2(tl.ptrs.data(), cur.data(), width);
  }
  // support must leave the trains alone
  for (size_t i = 0; i < ts.size(); ++i) {
    EXPECT_EQ(train_times(tl.ptrs[i]), ts[i]);
    EXPECT_EQ(tl.ptrs[i]->item, static_cast<int>(i));
  }
  return c;
}

void expect_paths(const std::vector<Times> &ts, double width, int want, const char *what) {
  Counts c = all_paths(ts, width);
  EXPECT_EQ(c.disp, want) << what << " (dispatcher), width " << width;
  if (ts.size() >= 2) {
    EXPECT_EQ(c.lin, want) << what << " (linear path), width " << width;
    EXPECT_EQ(c.heap, want) << what << " (heap path), width " << width;
    EXPECT_EQ(c.leap, want) << what << " (leapfrog path), width " << width;
  }
  if (ts.size() == 2) {
    EXPECT_EQ(c.two, want) << what << " (two-train path), width " << width;
  }
}

struct Case {
  const char *what;
  std::vector<Times> trains;
  double width;
  int want;
};

std::vector<Times> twenty_at_three() {
  std::vector<Times> v;
  for (int i = 0; i < 20; ++i) {
    Times t;
    for (int j = 0; j <= i % 4; ++j) t.push_back(0.1 * i + j * 0.7 - 3.0);  // unrelated, early
    t.push_back(3.0);
    v.push_back(t);
  }
  return v;
}

// Hand cases with known supports: catch a wrong discard rule (dropping the later instead of
// the earlier event), a strict instead of closed window, occurrences forbidden to overlap in
// time for positive widths, a single train not counted by events, and empty trains not giving 0.
TEST(Support, KnownCases) {
  double tiny = std::nextafter(1.0, 2.0);
  const Case cases[] = {
      {"drop too-early events", {{1.0, 2.0, 5.0}, {1.2, 4.0, 5.1}}, 0.5, 2},
      {"overlapping occurrences", {{1.0, 1.05}, {1.1, 1.12}}, 0.2, 2},
      {"negative width: disjoint in time", {{1.0, 1.05}, {1.1, 1.12}}, -0.2, 1},
      {"one train", {{1, 2, 3, 4, 5, 6, 7}}, 0.0, 7},
      {"one train, negative width", {{1, 1, 1, 2, 3, 4, 4}}, -1.0, 7},
      {"equal times, width 0", {{1, 2, 2, 3}, {1, 2, 2, 3}}, 0.0, 4},
      {"equal times, width 0, three trains", {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}}, 0.0, 3},
      {"smallest difference, width 0", {{1.0}, {tiny}}, 0.0, 0},
      {"window of exactly width", {{1.0, 3.0}, {1.5, 3.5}, {1.25, 5.0}}, 0.5, 1},
      {"empty train", {{1, 2}, {}}, 1.0, 0},
      {"empty train among many", {{1}, {1}, {1}, {}}, 1.0, 0},
      {"twenty trains meet at 3.0", twenty_at_three(), 0.0, 1},
  };
  for (const auto &c : cases) expect_paths(c.trains, c.width, c.want, c.what);
}

// Random data, many shapes: any disagreement between the paths (heap tie rule, incremental
// maximum, rebuild after an occurrence, negative-width skip) or with the reference shows here.
TEST(Support, PathsAgreeWithReference) {
  const int sizes[] = {2, 3, 4, 7, 14, 15, 16, 20, 33};
  const double widths[] = {0.0, 0.3, 1.0, 2.5, 10.0, -0.3, -1.0, -2.5};
  int nonzero = 0;
  for (uint32_t seed = 1; seed <= 40; ++seed)
    for (int n : sizes) {
      TrainGen g;
      g.trains = n;
      g.maxev = 12;
      g.span = 30.0;
      g.grid = (seed % 3 == 0) ? 0.5 : 0.0;  // many equal times
      g.groups = 2;
      g.groupsize = n;
      g.occ = 4;
      g.jitter = (seed % 2) ? 0.0 : 0.8;
      if (seed % 7 == 0) g.maxev = 0;  // trains with group events only (or none)
      auto ts = random_trains(seed * 101 + static_cast<uint32_t>(n), g);
      for (double w : widths) {
        int want = ref_support(ts, w);
        nonzero += want > 0;
        expect_paths(ts, w, want, "random");
      }
    }
  EXPECT_GT(nonzero, 500) << "random data too sparse to exercise occurrences";
}

}  // namespace
