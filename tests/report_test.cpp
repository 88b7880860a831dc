// Tests of the item set reporter: configuration, the item stack, the reporting decision on
// all its paths, the closed/maximal/generator targets against brute force, and allocation
// failures in every creating or growing operation.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "filters/clomax.h"
#include "report/report.h"
#include "spectrum/patspec.h"
#include "tests/support/alloc.h"
#include "tests/support/report_ref.h"
#include "util/sigint.h"
#include "util/symtab.h"

namespace {

// Reporter over its own item base; both are deleted together.
struct Rep {
  ItemSetReporter *isr = nullptr;
  explicit Rep(int n, int max = 0, const std::vector<int> &freqs = {}, int total = 0) {
    ItemBase *base = ref_base(n, freqs, total);
    if (base) isr = isr_createx(base, max);
    if (!isr && base) ib_delete(base);
  }
  ~Rep() {
    if (isr) isr_delete(isr, 1);
  }
  ItemSetReporter *operator->() const { return isr; }
};

std::vector<uint64_t> counts(const ItemSetReporter *isr) {
  return std::vector<uint64_t>(isr->sizecounts, isr->sizecounts + isr->capacity + 1);
}

uint64_t binom(int n, int k) {
  uint64_t b = 1;
  for (int j = 1; j <= k; ++j) b = b * (n - j + 1) / j;
  return b;
}

// A wrong capacity (the request not raised to the item count) or a wrong base for the item
// logarithms would show here.
TEST(ReportCreate, CapacityAndItemLogs) {
  struct Case { int n, max, cap; };
  for (Case c : {Case{5, 2, 5}, Case{5, 9, 9}, Case{0, 0, 0}, Case{3, 3, 3}}) {
    Rep r(c.n, c.max);
    ASSERT_NE(r.isr, nullptr);
    EXPECT_EQ(r->capacity, c.cap) << c.n << " items, max " << c.max;
    EXPECT_EQ(r->items - r->marks, c.cap + c.n + 1);
    EXPECT_EQ(r->pextop, r->items);
    isr_check(r.isr);
  }
  Rep r(3, 0, {4, 0, 1}, 8);
  EXPECT_EQ(r->supports[0], 8);
  EXPECT_EQ(r->weights[0], 8.0);
  EXPECT_DOUBLE_EQ(r->itemlogs[0], -1.0);
  EXPECT_DOUBLE_EQ(r->itemlogs[1], 0.0);
  EXPECT_DOUBLE_EQ(r->itemlogs[2], -3.0);
  Rep z(2, 0, {4, 2}, 0);  // no total: plain log2 of the frequency
  EXPECT_DOUBLE_EQ(z->itemlogs[0], 2.0);
  EXPECT_DOUBLE_EQ(z->itemlogs[1], 1.0);
  for (int i = 0; i <= r->capacity; ++i) EXPECT_EQ(r->names[i], nullptr);
}

// Wrong precedence of the target bits, a missing closure-only bit, or a filter built despite
// the no-filter bit would show here.
TEST(ReportTarget, DecodingAndFilterConstruction) {
  struct Case { int target, mode, order; int stored, smode; bool filter, gentab; int cmlimit; };
  const Case cases[] = {
      {0, 0, -1, ISR_SETS, 0, false, false, INT_MAX},
      {1, 0, -1, ISR_CLOSED, 0x20, true, false, INT_MAX},
      {2, 0, -1, ISR_MAXIMAL, 0x20, true, false, 0},
      {3, 0, -1, ISR_MAXIMAL, 0x20, true, false, 0},
      {4, 0x40, -1, ISR_GENERAS, 0x40, false, true, INT_MAX},
      {6, 0, 1, ISR_GENERAS, 0, false, true, INT_MAX},
      {8, 0, -1, ISR_RULES, 0, false, false, INT_MAX},
      {12, 0, -1, ISR_RULES, 0, false, false, INT_MAX},
      {1, 0x10, -1, ISR_CLOSED, 0x30, false, false, INT_MAX},
      {2, 0x90, -1, ISR_MAXIMAL, 0xb0, false, false, INT_MAX},
  };
  for (const Case &c : cases) {
    Rep r(4);
    ASSERT_EQ(isr_settarg(r.isr, c.target, c.mode, c.order), 0);
    SCOPED_TRACE(testing::Message() << "target " << c.target << " mode " << c.mode);
    EXPECT_EQ(r->target, c.stored);
    EXPECT_EQ(r->mode, c.smode);
    EXPECT_EQ(r->filter != nullptr, c.filter);
    EXPECT_EQ(r->gentab != nullptr, c.gentab);
    EXPECT_EQ(r->cmlimit, c.cmlimit);
    if (c.filter || c.gentab) {
      EXPECT_EQ(r->order, c.order < 0 ? -1 : 1);
    }
    if (c.filter) {
      EXPECT_EQ(r->filter->order, c.order < 0 ? -1 : 1);
    }
    // A repeated call replaces the filter.
    ASSERT_EQ(isr_settarg(r.isr, 0, 0, -1), 0);
    EXPECT_EQ(r->filter, nullptr);
    EXPECT_EQ(r->gentab, nullptr);
  }
}

// zlimit must allow one item more than zmax for the closed and maximal targets only, and
// never overflow for an unlimited zmax.
TEST(ReportSetup, SizeLimitForTheMiner) {
  struct Case { int target, zmax, zlimit; };
  for (Case c : {Case{1, 5, 6}, Case{1, INT_MAX, INT_MAX}, Case{2, 5, 6}, Case{0, 5, 5},
                 Case{4, 5, 5}, Case{8, 3, 3}}) {
    Rep r(4);
    ASSERT_EQ(isr_settarg(r.isr, c.target, 0x10, -1), 0);
    isr_setsize(r.isr, 1, c.zmax);
    EXPECT_EQ(r->zlimit, INT_MAX);
    ASSERT_EQ(isr_setup(r.isr), 0);
    EXPECT_EQ(r->zlimit, c.zlimit) << "target " << c.target << " zmax " << c.zmax;
    EXPECT_STREQ(r->line, "");
    EXPECT_EQ(r->linepos[0], r->line);
  }
}

// outmode must switch to per-set work whenever a border, callback or evaluator needs it, and
// back to counting when they are removed.
TEST(ReportSetup, OutputMode) {
  Rep r(3);
  EXPECT_EQ(r->outmode, ISR_OUT_COUNT);
  isr_setrepo(r.isr, ref_record, nullptr);
  EXPECT_EQ(r->outmode, ISR_OUT_CHECK);
  isr_setrepo(r.isr, nullptr, nullptr);
  EXPECT_EQ(r->outmode, ISR_OUT_COUNT);
  ASSERT_EQ(isr_setbdr(r.isr, 2, 3), 3);
  EXPECT_EQ(r->outmode, ISR_OUT_CHECK);
  isr_clrbdr(r.isr);
  EXPECT_EQ(r->outmode, ISR_OUT_COUNT);
  isr_seteval(r.isr, [](ItemSetReporter *, void *) { return 1.0; }, nullptr, 1, 0.5);
  EXPECT_EQ(r->outmode, ISR_OUT_CHECK);
  ASSERT_EQ(isr_setup(r.isr), 0);
  EXPECT_EQ(r->outmode, ISR_OUT_CHECK);
}

// With a text output file open, outmode must pick the fast path only for the plain line
// format; closing must write out the buffer and fall back to counting.
TEST(ReportSetup, OutputModeWithTextFile) {
  char path[] = "/tmp/report_testXXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  Rep r(3);
  r->file = fdopen(fd, "w");
  ASSERT_NE(r->file, nullptr);
  r->buf = static_cast<char *>(mem_malloc(16));
  ASSERT_NE(r->buf, nullptr);
  std::memcpy(r->buf, "1 0 (4)\n", 8);
  r->next = r->buf + 8;
  r->end = r->buf + 16;
  struct Case { int zmin, zmax; const char *infofmt, *sep; int outmode; };
  const Case cases[] = {
      {1, INT_MAX, " (%a)", " ", ISR_OUT_FAST},  {0, INT_MAX, " (%d)", " ", ISR_OUT_FAST},
      {2, INT_MAX, " (%a)", " ", ISR_OUT_CHECK}, {1, 9, " (%a)", " ", ISR_OUT_CHECK},
      {1, INT_MAX, " (%S)", " ", ISR_OUT_CHECK}, {1, INT_MAX, " (%a)", ",", ISR_OUT_CHECK}};
  for (const Case &c : cases) {
    r->infofmt = c.infofmt;
    r->separator = c.sep;
    isr_setsize(r.isr, c.zmin, c.zmax);
    EXPECT_EQ(r->outmode, c.outmode) << c.zmin << " " << c.zmax << " '" << c.infofmt << "'";
  }
  ASSERT_EQ(isr_setbdr(r.isr, 1, 1), 1);
  EXPECT_EQ(r->outmode, ISR_OUT_CHECK);
  r->separator = " ";
  isr_clrbdr(r.isr);
  EXPECT_EQ(r->outmode, ISR_OUT_FAST);
  EXPECT_EQ(isr_close(r.isr), 0);
  EXPECT_EQ(r->file, nullptr);
  EXPECT_EQ(r->outmode, ISR_OUT_COUNT);
  EXPECT_EQ(isr_close(r.isr), 0);  // nothing open
  FILE *f = std::fopen(path, "r");
  ASSERT_NE(f, nullptr);
  char text[16] = {0};
  EXPECT_EQ(std::fread(text, 1, sizeof text, f), 8u);
  EXPECT_STREQ(text, "1 0 (4)\n");
  std::fclose(f);
  unlink(path);
}

// The border must grow by exactly the stated steps, zero every new cell and track the
// highest size set.
TEST(ReportBorder, GrowthSteps) {
  struct Step { int size, supp, cap, cnt; };
  const Step steps[] = {{40, 7, 41, 41}, {41, 2, 61, 42}, {3, 5, 61, 42},
                        {73, 1, 91, 74}, {300, 4, 301, 301}, {301, 9, 451, 302}};
  Rep r(3);
  std::vector<int> want;
  for (const Step &s : steps) {
    ASSERT_EQ(isr_setbdr(r.isr, s.size, s.supp), s.supp);
    EXPECT_EQ(r->bordercap, s.cap) << "size " << s.size;
    EXPECT_EQ(r->bordercnt, s.cnt) << "size " << s.size;
    if (static_cast<int>(want.size()) < s.cap) want.resize(s.cap, 0);
    want[s.size] = s.supp;
    EXPECT_EQ(std::vector<int>(r->border, r->border + r->bordercap), want);
  }
  Rep small(3);
  ASSERT_EQ(isr_setbdr(small.isr, 0, 1), 1);
  EXPECT_EQ(small->bordercap, 32);
  ASSERT_EQ(isr_setbdr(small.isr, 32, 1), 1);
  EXPECT_EQ(small->bordercap, 64);
}

// Pushes the items of a set, reports it and pops it again; returns whether it was counted.
bool report_set(ItemSetReporter *isr, const std::vector<int> &items, int supp) {
  uint64_t before = isr->reported;
  isr_remove(isr, isr->count);  // isr_iset may have left a set on the stack
  for (int i : items) EXPECT_EQ(isr_addnc(isr, i, supp), 1);
  EXPECT_EQ(isr_report(isr), 0);
  isr_remove(isr, isr->count);
  return isr->reported > before;
}

// Reports a set with isr_iset; returns whether it was counted.
bool iset_set(ItemSetReporter *isr, const std::vector<int> &items, int supp) {
  uint64_t before = isr->reported;
  EXPECT_EQ(isr_iset(isr, items.data(), static_cast<int>(items.size()), supp, 0.0, 0.0), 0);
  return isr->reported > before;
}

// The border must be applied the same way by the stack path and the array path: sizes at or
// beyond its length are unrestricted in both; a negative border value restricts nothing and
// is not taken for a failure.
TEST(ReportBorder, SameDecisionOnBothPaths) {
  struct Case { std::vector<int> items; int supp; bool reported; };
  const Case cases[] = {
      {{3, 2}, 9, false}, {{3, 2}, 10, true}, {{4, 3, 1}, 1, true},
      {{4}, 1, true},     {{4, 2, 1, 0}, 2, true}, {{1, 0}, 0, false},  // below minsupp
  };
  Rep r(5);
  ASSERT_EQ(isr_setbdr(r.isr, 2, 10), 10);  // border of length 3
  ASSERT_EQ(r->bordercnt, 3);
  RefRecorder rec;
  isr_setrepo(r.isr, ref_record, &rec);
  ASSERT_EQ(isr_setup(r.isr), 0);
  for (const Case &c : cases) {
    EXPECT_EQ(report_set(r.isr, c.items, c.supp), c.reported) << "stack, supp " << c.supp;
    EXPECT_EQ(iset_set(r.isr, c.items, c.supp), c.reported) << "array, supp " << c.supp;
  }

  Rep n(4);
  int res = isr_setbdr(n.isr, 2, -5);
  EXPECT_GE(res, 0) << "a negative border value must not read as a failure";
  EXPECT_EQ(n->bordercnt, 3);
  ASSERT_EQ(isr_setup(n.isr), 0);
  EXPECT_TRUE(report_set(n.isr, {3, 1}, 1));
  EXPECT_TRUE(iset_set(n.isr, {3, 1}, 1));
  EXPECT_EQ(n->sizecounts[2], 2u);
}

// isr_iset must apply the size and support limits, hand the array to the callback through
// the stack, and leave that set on the stack.
TEST(ReportIset, LimitsAndCallback) {
  Rep r(6);
  isr_setsize(r.isr, 2, 3);
  isr_setsupp(r.isr, 3, 8);
  RefRecorder rec;
  isr_setrepo(r.isr, ref_record, &rec);
  ASSERT_EQ(isr_setup(r.isr), 0);
  ASSERT_EQ(isr_addnc(r.isr, 5, 9), 1);  // an unrelated set on the stack is replaced
  ASSERT_EQ(isr_addpex(r.isr, 4), 0);
  struct Case { std::vector<int> items; int supp; bool reported; };
  const Case cases[] = {{{5, 2}, 3, true}, {{5, 2}, 2, false}, {{5, 2}, 9, false},
                        {{5}, 4, false},   {{5, 3, 1, 0}, 4, false}, {{4, 3, 1}, 8, true}};
  for (const Case &c : cases) EXPECT_EQ(iset_set(r.isr, c.items, c.supp), c.reported);
  ASSERT_EQ(rec.sets.size(), 2u);
  EXPECT_EQ(rec.sets[0], (std::vector<int>{5, 2}));
  EXPECT_EQ(rec.supps[0], 3);
  EXPECT_EQ(rec.sets[1], (std::vector<int>{4, 3, 1}));
  EXPECT_EQ(rec.supps[1], 8);
  EXPECT_EQ(std::vector<int>(r->items, r->items + r->count), (std::vector<int>{4, 3, 1}));
  EXPECT_EQ(r->supports[r->count], 8);
  isr_check(r.isr);
}

// Attaching must use the limits in force, never replace an attached spectrum, and hand
// ownership over on detaching.
TEST(ReportSpectrum, AttachAndDetach) {
  Rep r(4);
  isr_setsize(r.isr, 2, 5);
  isr_setsupp(r.isr, 3, 100);
  ASSERT_EQ(isr_addpsp(r.isr, nullptr), 0);
  PatternSpectrum *psp = r->spectrum;
  ASSERT_NE(psp, nullptr);
  EXPECT_EQ(psp_minsize(psp), 2);
  EXPECT_EQ(psp_maxsize(psp), 5);
  EXPECT_EQ(psp_minsupp(psp), 3);
  EXPECT_EQ(psp_maxsupp(psp), 100);
  PatternSpectrum *other = psp_create(1, 3, 1, 10);
  EXPECT_EQ(isr_addpsp(r.isr, other), 1);
  EXPECT_EQ(isr_addpsp(r.isr, nullptr), 1);
  EXPECT_EQ(r->spectrum, psp);
  psp_delete(other);

  EXPECT_EQ(isr_rempsp(r.isr, 0), psp);
  EXPECT_EQ(r->spectrum, nullptr);
  EXPECT_EQ(isr_rempsp(r.isr, 0), nullptr);
  long live = mem_live();
  isr_delete(r.isr, 1);
  r.isr = nullptr;
  EXPECT_LT(mem_live(), live);
  EXPECT_EQ(psp_minsize(psp), 2);  // still valid: the reporter did not delete it
  psp_delete(psp);

  Rep d(4);
  ASSERT_EQ(isr_addpsp(d.isr, nullptr), 0);
  live = mem_live();
  EXPECT_EQ(isr_rempsp(d.isr, 1), nullptr);
  EXPECT_LT(mem_live(), live);
}

// Perfect extensions must be bound to the level they were registered at, refused when
// already marked or for the generator target, and unmarked when their level is popped.
TEST(ReportStack, PushRegisterPop) {
  Rep r(8);
  ASSERT_EQ(isr_setup(r.isr), 0);
  int *boundary = r->items;
  ASSERT_EQ(isr_addnc(r.isr, 7, 10), 1);
  ASSERT_EQ(isr_addpex(r.isr, 2), 0);
  ASSERT_EQ(isr_addpex(r.isr, 1), 0);
  EXPECT_EQ(isr_addpex(r.isr, 7), -1);  // in the set
  EXPECT_EQ(isr_addpex(r.isr, 2), -1);  // already registered
  ASSERT_EQ(isr_addnc(r.isr, 5, 8), 1);
  ASSERT_EQ(isr_addpex(r.isr, 3), 0);
  isr_check(r.isr);
  EXPECT_EQ(r->items - r->pextop, 3);
  EXPECT_EQ(r->pextop[0], 3);  // newest on top
  EXPECT_EQ(r->marks[1] & ISR_CNTMASK, 2);
  EXPECT_EQ(r->marks[2] & ISR_CNTMASK, 1);
  EXPECT_EQ(r->supports[1], 10);
  EXPECT_EQ(r->supports[2], 8);
  isr_remove(r.isr, 1);
  isr_check(r.isr);
  EXPECT_EQ(r->items - r->pextop, 2);
  EXPECT_EQ(r->marks[3] & ISR_MARK, 0);
  EXPECT_EQ(r->marks[5] & ISR_MARK, 0);
  ASSERT_EQ(isr_addpex(r.isr, 0), 0);  // item 0 after level 1 was reopened
  isr_remove(r.isr, 1);
  isr_check(r.isr);
  EXPECT_EQ(r->count, 0);
  EXPECT_EQ(r->pextop, boundary);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(r->marks[i] & ISR_MARK, 0) << "item " << i;

  // Perfect extensions of level 0 survive emptying the stack.
  ASSERT_EQ(isr_addpex(r.isr, 6), 0);
  ASSERT_EQ(isr_addnc(r.isr, 4, 3), 1);
  isr_remove(r.isr, r->count);
  EXPECT_EQ(r->items - r->pextop, 1);
  EXPECT_NE(r->marks[6] & ISR_MARK, 0);
  isr_check(r.isr);

  Rep g(4);
  ASSERT_EQ(isr_settarg(g.isr, ISR_GENERAS, 0, -1), 0);
  ASSERT_EQ(isr_setup(g.isr), 0);
  EXPECT_EQ(isr_addpex(g.isr, 1), -1);
  ASSERT_EQ(isr_addwgt(g.isr, 2, 5, 5.0), 1);
  EXPECT_EQ(isr_addpex(g.isr, 1), -1);
  EXPECT_EQ(g->pextop, g->items);
  EXPECT_EQ(g->marks[1] & ISR_MARK, 0);
}

// The combination walk must hand the sets over in its stated order, perfect extensions
// appended oldest first, whether they were registered on one level or on several.
TEST(ReportWalk, OrderOfTheSets) {
  for (bool split : {false, true}) {
    Rep r(6);
    RefRecorder rec;
    isr_setrepo(r.isr, ref_record, &rec);
    ASSERT_EQ(isr_setup(r.isr), 0);
    const int S = 5, p = 3, q = 1;
    if (split) {  // p on level 0, q on level 1
      ASSERT_EQ(isr_addpex(r.isr, p), 0);
    }
    ASSERT_EQ(isr_addnc(r.isr, S, 4), 1);
    if (!split) {
      ASSERT_EQ(isr_addpex(r.isr, p), 0);
    }
    ASSERT_EQ(isr_addpex(r.isr, q), 0);
    ASSERT_EQ(isr_report(r.isr), 0);
    const std::vector<std::vector<int>> want = {{S, p, q}, {S, p}, {S, q}, {S}};
    EXPECT_EQ(rec.sets, want) << (split ? "two levels" : "one level");
    for (int s : rec.supps) EXPECT_EQ(s, 4);
    EXPECT_EQ(r->count, 1);
    EXPECT_EQ(r->items[0], S);
    isr_check(r.isr);
  }
  // Closure only: the one set S + P, extensions appended oldest first.
  Rep r(6);
  RefRecorder rec;
  ASSERT_EQ(isr_settarg(r.isr, 0, ISR_CLOSUREONLY, -1), 0);
  isr_setrepo(r.isr, ref_record, &rec);
  ASSERT_EQ(isr_setup(r.isr), 0);
  ASSERT_EQ(isr_addpex(r.isr, 4), 0);
  ASSERT_EQ(isr_addnc(r.isr, 5, 4), 1);
  ASSERT_EQ(isr_addpex(r.isr, 2), 0);
  ASSERT_EQ(isr_addpex(r.isr, 0), 0);
  ASSERT_EQ(isr_report(r.isr), 0);
  EXPECT_EQ(rec.sets, (std::vector<std::vector<int>>{{5, 4, 2, 0}}));
  EXPECT_EQ(r->count, 1);
}

// Counting the combinations of many perfect extensions must not overflow in the binomial
// arithmetic: with 64 extensions b * (k - j + 1) exceeds 64 bits although C(64, j) does not.
TEST(ReportCount, ManyPerfectExtensionsCountExactly) {
  const int k = 64;
  Rep r(k + 1);
  ASSERT_EQ(isr_settarg(r.isr, 0, 0, -1), 0);
  ASSERT_EQ(isr_setup(r.isr), 0);
  ASSERT_EQ(r->outmode, ISR_OUT_COUNT);
  ASSERT_EQ(isr_addnc(r.isr, k, 3), 1);
  for (int i = 0; i < k; ++i) ASSERT_EQ(isr_addpex(r.isr, i), 0);
  ASSERT_EQ(isr_report(r.isr), 0);
  uint64_t c = 1;  // C(64, j), exact in 64 bits for every j
  for (int j = 0; j <= k; ++j) {
    if (j > 0) c = static_cast<uint64_t>(static_cast<unsigned __int128>(c) * (k - j + 1) / j);
    EXPECT_EQ(r->sizecounts[1 + j], c) << "size " << 1 + j;
  }
  EXPECT_EQ(r->sizecounts[33], 1832624140942590534ull);
}

// Stack state that isr_report must leave untouched.
struct StackState {
  std::vector<int> cells;  // perfect extensions and items
  std::vector<int> marks;
  int count;
  explicit StackState(const ItemSetReporter *isr, int n)
      : cells(isr->pextop, isr->items + isr->count),
        marks(isr->marks, isr->marks + n),
        count(isr->count) {}
  bool operator==(const StackState &) const = default;
};

// The arithmetic count must give the same per-size counters, total and spectrum as
// enumerating every combination, for any limits; the walk must see every combination once,
// and both paths must leave the stack as they found it. The closure-only mode likewise.
TEST(ReportCount, ArithmeticMatchesWalk) {
  std::mt19937 rng(4711);
  const int n = 12;
  for (int trial = 0; trial < 400; ++trial) {
    int c = rng() % 4, k = rng() % 8, mode = (trial % 4 == 3) ? ISR_CLOSUREONLY : 0;
    int zmin = 1 + rng() % (c + k + 1);
    int zmax = (rng() % 4 == 0) ? INT_MAX : zmin + static_cast<int>(rng() % (c + k + 2)) - 1;
    int supp = 1 + rng() % 40;
    SCOPED_TRACE(testing::Message() << "count " << c << " k " << k << " zmin " << zmin
                                    << " zmax " << zmax << " mode " << mode);
    Rep a(n), b(n);
    RefRecorder rec;
    for (ItemSetReporter *isr : {a.isr, b.isr}) {
      ASSERT_EQ(isr_settarg(isr, 0, mode, -1), 0);
      isr_setsize(isr, zmin, zmax);
      ASSERT_EQ(isr_addpsp(isr, nullptr), 0);
    }
    isr_setrepo(b.isr, ref_record, &rec);
    ASSERT_EQ(isr_setup(a.isr), 0);
    ASSERT_EQ(isr_setup(b.isr), 0);
    a->supports[0] = b->supports[0] = supp;  // the support of S when S is empty
    ASSERT_EQ(a->outmode, ISR_OUT_COUNT);
    ASSERT_EQ(b->outmode, ISR_OUT_CHECK);
    std::vector<int> order(n);
    for (int i = 0; i < n; ++i) order[i] = n - 1 - i;
    std::shuffle(order.begin(), order.end(), rng);
    std::vector<int> plan(c + 1);  // perfect extensions registered per level
    for (int lvl = 0, left = k; lvl <= c; ++lvl) {
      plan[lvl] = (lvl == c) ? left : static_cast<int>(rng() % (left + 1));
      left -= plan[lvl];
    }
    uint32_t base = 0, pexmask = 0;
    for (ItemSetReporter *isr : {a.isr, b.isr}) {
      int next = 0;
      for (int lvl = 0; lvl <= c; ++lvl) {
        for (int j = 0; j < plan[lvl]; ++j) {
          ASSERT_EQ(isr_addpex(isr, order[next]), 0);
          if (isr == a.isr) pexmask |= 1u << order[next];
          ++next;
        }
        if (lvl < c) {
          ASSERT_EQ(isr_addnc(isr, order[next], supp), 1);
          if (isr == a.isr) base |= 1u << order[next];
          ++next;
        }
      }
    }
    StackState sa(a.isr, n), sb(b.isr, n);
    ASSERT_EQ(isr_report(a.isr), 0);
    ASSERT_EQ(isr_report(b.isr), 0);
    EXPECT_TRUE(StackState(a.isr, n) == sa);
    EXPECT_TRUE(StackState(b.isr, n) == sb);
    isr_check(a.isr);
    isr_check(b.isr);
    EXPECT_EQ(counts(a.isr), counts(b.isr));
    EXPECT_EQ(a->reported, b->reported);
    EXPECT_EQ(ref_cells(a->spectrum), ref_cells(b->spectrum));

    // Independent expectation: S + Q for the subsets Q of P that fit the limits.
    uint64_t want = 0;
    for (int j = 0; j <= k; ++j) {
      if (mode && j != k) continue;
      if (c + j >= zmin && c + j <= zmax) want += mode ? 1 : binom(k, j);
    }
    EXPECT_EQ(a->reported, want);
    EXPECT_EQ(rec.masks.size(), want);
    std::set<uint32_t> seen;
    for (auto &[m, s] : rec.masks) {
      EXPECT_EQ(m & base, base);
      EXPECT_EQ(m & ~(base | pexmask), 0u);
      EXPECT_EQ(s, supp);
      EXPECT_TRUE(seen.insert(m).second) << "set handed over twice";
    }
  }
}

// The worked examples: count 2 with three perfect extensions.
TEST(ReportCount, Examples) {
  struct Case { int zmin, zmax; std::vector<uint64_t> sizes; uint64_t reported; };
  const Case cases[] = {{1, INT_MAX, {0, 0, 1, 3, 3, 1}, 8}, {4, 4, {0, 0, 0, 0, 3, 0}, 3}};
  for (const Case &c : cases) {
    Rep r(5);
    isr_setsize(r.isr, c.zmin, c.zmax);
    ASSERT_EQ(isr_setup(r.isr), 0);
    ASSERT_EQ(isr_addnc(r.isr, 4, 6), 1);
    ASSERT_EQ(isr_addnc(r.isr, 3, 6), 1);
    for (int p : {2, 1, 0}) ASSERT_EQ(isr_addpex(r.isr, p), 0);
    ASSERT_EQ(isr_report(r.isr), 0);
    EXPECT_EQ(counts(r.isr), c.sizes);
    EXPECT_EQ(r->reported, c.reported);
  }
}

// Closed, maximal and all frequent sets found through the reporter's own filter (or the
// combination walk) must equal the brute-force sets, each reported once, whether the miner
// registers perfect extensions or not, on the callback path and on the counting path. A border
// must judge every reported set at its own size (each combination, or the closure), not at the
// size of the set on the stack.
TEST(ReportFilter, MatchesBruteForce) {
  struct Case { int kind; bool pex; int zmin, zmax; std::vector<int> border; };
  const Case cases[] = {{1, false, 1, INT_MAX, {}}, {1, true, 1, INT_MAX, {}},
                        {1, true, 2, 3, {}},        {1, false, 1, 2, {}},
                        {2, false, 1, INT_MAX, {}}, {2, true, 1, INT_MAX, {}},
                        {2, true, 2, 3, {}},        {0, true, 1, INT_MAX, {}},
                        {0, true, 2, 4, {}},        {0, false, 1, 3, {}},
                        {0, true, 1, INT_MAX, {0, 0, 4, 3}}, {0, true, 2, 4, {0, 0, 0, 5}},
                        {1, true, 1, INT_MAX, {0, 0, 3, 5}}, {2, true, 1, INT_MAX, {0, 4, 4}}};
  std::mt19937 rng(99);
  for (const Case &c : cases) {
    for (int trial = 0; trial < 25; ++trial) {
      int n = 3 + rng() % 5, smin = 1 + rng() % 3;
      RefDb db = ref_random_db(rng, n, 6 + rng() % 8, 0.3 + 0.1 * (rng() % 5));
      SCOPED_TRACE(testing::Message() << "kind " << c.kind << " pex " << c.pex << " zmax "
                                      << c.zmax << " border " << c.border.size() << " trial "
                                      << trial);
      RefMap want = ref_sets(db, c.kind, smin, c.zmin, c.zmax, c.border);
      for (bool cb : {true, false}) {
        Rep r(n);
        ASSERT_EQ(isr_settarg(r.isr, c.kind, 0, -1), 0);
        isr_setsupp(r.isr, smin, INT_MAX);
        isr_setsize(r.isr, c.zmin, c.zmax);
        for (size_t z = 0; z < c.border.size(); ++z)
          ASSERT_EQ(isr_setbdr(r.isr, static_cast<int>(z), c.border[z]), c.border[z]);
        RefRecorder rec;
        if (cb) isr_setrepo(r.isr, ref_record, &rec);
        ASSERT_EQ(isr_setup(r.isr), 0);
        ASSERT_EQ(ref_mine(r.isr, db, smin, c.pex), 0);
        EXPECT_EQ(r->count, 0);
        std::vector<uint64_t> sizes(r->capacity + 1, 0);
        for (auto &[m, s] : want) sizes[ref_size(m)] += 1;
        EXPECT_EQ(counts(r.isr), sizes) << (cb ? "callback" : "counting");
        if (cb) {
          EXPECT_EQ(ref_map(rec.masks), want);
          EXPECT_EQ(rec.masks.size(), want.size()) << "a set was reported twice";
        }
      }
    }
  }
}

// Sets that the size or support limits reject must still be recorded in the filter, so that
// they hide their subsets: a superset one item beyond zmax, or below minsupp for the maximal
// target, keeps the subset from being reported.
TEST(ReportFilter, RecordingPrecedesLimits) {
  struct Case { int target, zmax, minsupp, supersupp, subsupp; bool subreported; };
  const Case cases[] = {
      {ISR_CLOSED, 1, 1, 7, 7, false},  // {3, 2} beyond zmax has the support of {3}
      {ISR_CLOSED, 1, 1, 7, 9, true},   // higher support than every recorded superset
      {ISR_MAXIMAL, INT_MAX, 5, 3, 6, false},
      {ISR_MAXIMAL, 1, 1, 2, 6, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "target " << c.target << " zmax " << c.zmax);
    Rep r(4);
    ASSERT_EQ(isr_settarg(r.isr, c.target, 0, -1), 0);
    isr_setsupp(r.isr, c.minsupp, INT_MAX);
    isr_setsize(r.isr, 1, c.zmax);
    ASSERT_EQ(isr_setup(r.isr), 0);
    ASSERT_EQ(isr_addnc(r.isr, 3, c.subsupp), 1);
    ASSERT_EQ(isr_addnc(r.isr, 2, c.supersupp), 1);
    ASSERT_EQ(isr_report(r.isr), 0);
    EXPECT_EQ(r->reported, 0u);
    isr_remove(r.isr, 1);
    ASSERT_EQ(isr_report(r.isr), 0);
    EXPECT_EQ(r->reported, c.subreported ? 1u : 0u);
    isr_remove(r.isr, 1);
  }
}

// The filter's initial record of the empty set (support 0) must not count as a superset: when
// every frequent item is a perfect extension of the empty set, its closure is the one closed and
// the one maximal set. Catches the maximal target losing that set.
TEST(ReportFilter, ClosureOfTheEmptySet) {
  const std::vector<std::vector<uint32_t>> dbs = {{3, 3, 3}, {7, 7, 3, 7}, {3, 3, 3, 1}};
  for (int kind : {ISR_CLOSED, ISR_MAXIMAL}) {
    for (bool pex : {false, true}) {
      for (const auto &tracts : dbs) {
        RefDb db;
        db.n = 3;
        db.tracts = tracts;
        SCOPED_TRACE(testing::Message() << "kind " << kind << " pex " << pex << " "
                                        << tracts.size() << " transactions");
        RefMap want = ref_sets(db, kind, 1, 1, INT_MAX);
        Rep r(db.n);
        ASSERT_EQ(isr_settarg(r.isr, kind, 0, -1), 0);
        RefRecorder rec;
        isr_setrepo(r.isr, ref_record, &rec);
        ASSERT_EQ(isr_setup(r.isr), 0);
        ASSERT_EQ(ref_mine(r.isr, db, 1, pex), 0);
        EXPECT_EQ(ref_map(rec.masks), want);
        EXPECT_EQ(rec.masks.size(), want.size());
      }
    }
  }
}

// Generators found through the generator table must equal the brute-force generators, with
// keys in stack order or sorted in either direction; a push whose support equals that of a
// one-smaller subset is refused.
TEST(ReportGenerators, MatchBruteForce) {
  struct Case { int mode, order; };
  std::mt19937 rng(5);
  for (Case c : {Case{0, -1}, Case{ISR_SORTKEYS, -1}, Case{ISR_SORTKEYS, 1}}) {
    for (int trial = 0; trial < 20; ++trial) {
      int n = 3 + rng() % 5, smin = 1 + rng() % 2;
      RefDb db = ref_random_db(rng, n, 6 + rng() % 8, 0.4 + 0.1 * (rng() % 4));
      SCOPED_TRACE(testing::Message() << "mode " << c.mode << " order " << c.order
                                      << " trial " << trial);
      Rep r(n);
      ASSERT_EQ(isr_settarg(r.isr, ISR_GENERAS, c.mode, c.order), 0);
      isr_setsupp(r.isr, smin, INT_MAX);
      RefRecorder rec;
      isr_setrepo(r.isr, ref_record, &rec);
      ASSERT_EQ(isr_setup(r.isr), 0);
      ASSERT_EQ(ref_genmine(r.isr, db, smin), 0);
      EXPECT_EQ(ref_map(rec.masks), ref_sets(db, 4, smin, 1, INT_MAX));
    }
  }
  // {a} 5, {b} 4, then {a, b} 4 has the support of {b}: refused, nothing pushed.
  Rep r(3);
  ASSERT_EQ(isr_settarg(r.isr, ISR_GENERAS, 0, -1), 0);
  ASSERT_EQ(isr_setup(r.isr), 0);
  ASSERT_EQ(isr_addwgt(r.isr, 1, 4, 0.0), 1);
  isr_remove(r.isr, 1);
  ASSERT_EQ(isr_addwgt(r.isr, 2, 5, 0.0), 1);
  EXPECT_EQ(isr_addwgt(r.isr, 1, 4, 0.0), 0);
  EXPECT_EQ(r->count, 1);
  EXPECT_EQ(r->marks[1] & ISR_MARK, 0);
  EXPECT_EQ(isr_addwgt(r.isr, 0, 3, 2.5), 0);  // {0} was never recorded
  isr_remove(r.isr, 1);
  ASSERT_EQ(isr_addwgt(r.isr, 0, 3, 2.5), 1);
  EXPECT_EQ(r->weights[1], 2.5);
}

// Keys of different length or with any differing item must compare unequal.
TEST(ReportGenerators, KeyComparison) {
  const int a[] = {3, 7, 5, 2}, b[] = {3, 7, 5, 2}, c[] = {3, 7, 4, 2}, d[] = {2, 7, 5};
  EXPECT_EQ(is_cmp(a, b, nullptr), 0);
  EXPECT_EQ(is_hash(a, 0), is_hash(b, 0));
  EXPECT_NE(is_cmp(a, c, nullptr), 0);
  EXPECT_NE(is_cmp(a, d, nullptr), 0);
  EXPECT_NE(is_hash(a, 0), is_hash(c, 0));
}

// --- allocation failures ---

// A failed creation must return null and leak nothing; a created reporter must work.
TEST(ReportAlloc, Creation) {
  ItemBase *base = ref_base(6);
  ASSERT_NE(base, nullptr);
  long runs = alloc_sweep([&] {
    ItemSetReporter *isr = isr_createx(base, 9);
    EXPECT_EQ(isr == nullptr, mem_injected());
    if (!isr) return;
    EXPECT_EQ(isr_addnc(isr, 5, 3), 1);
    EXPECT_EQ(isr_addpex(isr, 4), 0);
    EXPECT_EQ(isr_report(isr), 0);
    EXPECT_EQ(isr->reported, 2u);
    isr_delete(isr, 0);
  });
  EXPECT_GT(runs, 5);
  ib_delete(base);
}

// A failed border growth must return -1 and keep the border as it was; later settings and the
// border's effect on reporting must be unaffected.
TEST(ReportAlloc, Border) {
  ItemBase *base = ref_base(6);
  ASSERT_NE(base, nullptr);
  int growfail = 0;
  alloc_sweep([&] {
    ItemSetReporter *isr = isr_createx(base, 0);
    if (!isr) return;
    std::vector<int> want;
    for (int size : {1, 40, 2, 80, 200}) {
      std::vector<int> old(isr->border, isr->border + isr->bordercap);
      int cap = isr->bordercap, cnt = isr->bordercnt, mode = isr->outmode;
      int r = isr_setbdr(isr, size, size + 1);
      if (r < 0) {
        ++growfail;
        EXPECT_EQ(isr->bordercap, cap);
        EXPECT_EQ(isr->bordercnt, cnt);
        EXPECT_EQ(isr->outmode, mode);
        EXPECT_EQ(std::vector<int>(isr->border, isr->border + isr->bordercap), old);
        continue;
      }
      EXPECT_EQ(r, size + 1);
      if (static_cast<int>(want.size()) <= size) want.resize(size + 1, 0);
      want[size] = size + 1;
    }
    for (int z = 0; z < static_cast<int>(want.size()); ++z) EXPECT_EQ(isr->border[z], want[z]);
    if (isr_setup(isr) == 0 && want.size() > 2) {
      // {5, 4} needs support 3 where size 2 was set.
      EXPECT_EQ(report_set(isr, {5, 4}, 2), want[2] <= 2);
      EXPECT_TRUE(report_set(isr, {5, 4}, 3));
    }
    isr_delete(isr, 0);
  });
  EXPECT_EQ(growfail, 4);  // every growth failed once
  ib_delete(base);
}

// Spectrum creation and growth failures: attaching returns -1 with no spectrum, counting
// returns -1 on the arithmetic, the walk and the closure-only counting path, while the
// closure-only path with per-set work returns 0 and leaves the failure in the error flag of
// that spectrum; the per-size counters stay consistent and nothing leaks.
TEST(ReportAlloc, Spectrum) {
  ItemBase *base = ref_base(8);
  ASSERT_NE(base, nullptr);
  // Expected without failures: sets reported, nonzero cells, and the cell (size, 1000).
  struct Case { bool walk, closure; uint64_t reported; size_t cells; int size; uint64_t top; };
  const Case cases[] = {{false, false, 16, 12, 3, 2}, {true, false, 16, 12, 3, 2},
                        {false, true, 4, 4, 4, 1},    {true, true, 4, 4, 4, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "walk " << c.walk << " closure " << c.closure);
    bool visible = !(c.walk && c.closure);  // whether isr_report returns the failure
    int reportfail = 0;
    alloc_sweep([&] {
      ItemSetReporter *isr = isr_createx(base, 0);
      if (!isr) return;
      RefRecorder rec;
      if (isr_settarg(isr, 0, c.closure ? ISR_CLOSUREONLY : 0, -1) < 0) ADD_FAILURE();
      if (c.walk) isr_setrepo(isr, ref_record, &rec);
      int r = isr_addpsp(isr, nullptr);
      EXPECT_EQ(r < 0, isr->spectrum == nullptr);
      if (r < 0) {
        EXPECT_TRUE(mem_injected());
      }
      bool failed = false;
      for (int supp : {3, 200, 90, 1000}) {
        EXPECT_EQ(isr_addnc(isr, 7, supp), 1);
        EXPECT_EQ(isr_addnc(isr, 6, supp), 1);
        EXPECT_EQ(isr_addpex(isr, 5), 0);
        EXPECT_EQ(isr_addpex(isr, 4), 0);
        bool before = mem_injected();
        int res = isr_report(isr);
        bool grewfail = mem_injected() && !before;
        if (!visible) {
          EXPECT_EQ(res, 0);
          if (grewfail) {
            EXPECT_TRUE(psp_error(isr->spectrum));
          }
          res = grewfail ? -1 : 0;
        }
        if (res < 0) {
          reportfail += !failed;
          failed = true;
          EXPECT_NE(isr->spectrum, nullptr);
          EXPECT_TRUE(psp_error(isr->spectrum));
        }
        isr_remove(isr, 2);
        isr_check(isr);
      }
      uint64_t sum = 0;
      for (int z = 0; z <= isr->capacity; ++z) sum += isr->sizecounts[z];
      EXPECT_EQ(sum, isr->reported);
      if (!mem_injected()) {
        EXPECT_FALSE(failed);
        EXPECT_EQ(isr->reported, c.reported);
        auto cells = ref_cells(isr->spectrum);
        EXPECT_EQ(cells.size(), c.cells);
        EXPECT_EQ((cells[{c.size, 1000}]), c.top);
      }
      isr_delete(isr, 0);
    });
    EXPECT_GE(reportfail, c.closure ? 1 : 3) << "spectrum growth inside isr_report was not swept";
  }
  ib_delete(base);
}

// Reporting arrays under allocation failures, with a closed filter (which the pushes for the
// callback pass through) and a spectrum: a failed growth of that spectrum or a failed push
// returns -1, the callback never sees a partial or foreign set, the counters, the stack and the
// filter depth stay consistent, and nothing leaks.
TEST(ReportAlloc, IsetWithFilterAndSpectrum) {
  ItemBase *base = ref_base(6);
  ASSERT_NE(base, nullptr);
  const std::vector<std::pair<std::vector<int>, int>> sets = {
      {{5, 3, 1}, 200}, {{4}, 1000}, {{5, 4, 3, 2, 1, 0}, 3}, {{2, 0}, 90}, {{5, 3, 1}, 7}};
  int isetfail = 0;
  alloc_sweep([&] {
    ItemSetReporter *isr = isr_createx(base, 0);
    if (!isr) return;
    RefRecorder rec;
    int r = isr_settarg(isr, ISR_CLOSED, 0, -1);
    isr_setrepo(isr, ref_record, &rec);
    if (r == 0) r = isr_addpsp(isr, nullptr);
    if (r == 0) r = isr_setup(isr);
    size_t done = 0;
    for (; r == 0 && done < sets.size(); ++done) {
      auto &[items, supp] = sets[done];
      r = isr_iset(isr, items.data(), static_cast<int>(items.size()), supp, 0.0, 0.0);
      isetfail += r < 0;
    }
    EXPECT_EQ(r < 0, mem_injected());
    uint64_t sum = 0;
    for (int z = 0; z <= isr->capacity; ++z) sum += isr->sizecounts[z];
    EXPECT_EQ(sum, isr->reported);
    EXPECT_LE(isr->reported, done);
    isr_check(isr);
    if (isr->filter) {
      EXPECT_EQ(isr->filter->depth, isr->count);
    }
    ASSERT_LE(rec.sets.size(), sets.size());
    for (size_t i = 0; i < rec.sets.size(); ++i) {
      EXPECT_EQ(rec.sets[i], sets[i].first);
      EXPECT_EQ(rec.supps[i], sets[i].second);
    }
    if (!mem_injected()) {
      EXPECT_EQ(rec.sets.size(), sets.size());
      auto cells = ref_cells(isr->spectrum);
      EXPECT_EQ(cells.size(), sets.size());
      EXPECT_EQ((cells[{6, 3}]), 1u);
    }
    isr_delete(isr, 0);
  });
  EXPECT_GE(isetfail, 3) << "failures inside isr_iset were not swept";
  ib_delete(base);
}

// A whole closed/maximal run under allocation failures: the reporter's creation, filter,
// line buffer, and the filter's pushes and updates inside isr_report. Every failure must
// surface as the failure code, leave a balanced stack, report nothing wrong and leak nothing.
TEST(ReportAlloc, ClosedMaximalRun) {
  std::mt19937 rng(17);
  RefDb db = ref_random_db(rng, 6, 12, 0.5);
  for (int kind : {1, 2}) {
    for (bool pex : {false, true}) {
      RefMap want = ref_sets(db, kind, 2, 1, INT_MAX);
      ItemBase *base = ref_base(db.n);
      ASSERT_NE(base, nullptr);
      int minefail = 0;
      ref_report_failures = 0;
      alloc_sweep([&] {
        ItemSetReporter *isr = isr_createx(base, 0);
        if (!isr) return;
        RefRecorder rec;
        int r = isr_settarg(isr, kind, 0, -1);
        if (r < 0) {
          EXPECT_EQ(isr->filter, nullptr);
          EXPECT_EQ(isr->target, kind);
        }
        isr_setsupp(isr, 2, INT_MAX);
        isr_setrepo(isr, ref_record, &rec);
        if (r == 0) r = isr_setup(isr);
        if (r == 0) {
          r = ref_mine(isr, db, 2, pex);
          minefail += r < 0;
        }
        EXPECT_EQ(r < 0, mem_injected());
        EXPECT_EQ(isr->count, 0);
        if (isr->filter) {
          EXPECT_EQ(isr->filter->depth, 0);
        }
        isr_check(isr);
        for (auto &[m, s] : rec.masks) EXPECT_EQ(want.count(m), 1u) << "wrong set " << m;
        if (r == 0) {
          EXPECT_EQ(ref_map(rec.masks), want);
        }
        isr_delete(isr, 0);
      });
      EXPECT_GE(minefail, 3) << "failures inside the filter were not swept";
      EXPECT_GE(ref_report_failures, 1) << "cm_update inside isr_report was not swept";
      ib_delete(base);
    }
  }
}

// Generator runs under allocation failures: the table's creation and every insertion must
// fail with -1, push nothing and leak nothing.
TEST(ReportAlloc, GeneratorRun) {
  std::mt19937 rng(23);
  RefDb db = ref_random_db(rng, 5, 10, 0.5);
  RefMap want = ref_sets(db, 4, 1, 1, INT_MAX);
  ItemBase *base = ref_base(db.n);
  ASSERT_NE(base, nullptr);
  int minefail = 0;
  alloc_sweep([&] {
    ItemSetReporter *isr = isr_createx(base, 0);
    if (!isr) return;
    RefRecorder rec;
    isr_setrepo(isr, ref_record, &rec);
    int r = isr_settarg(isr, ISR_GENERAS, 0, -1);
    if (r < 0) {
      EXPECT_EQ(isr->gentab, nullptr);
    }
    if (r == 0) r = isr_setup(isr);
    if (r == 0) {
      r = ref_genmine(isr, db, 1);
      minefail += r < 0;
    }
    EXPECT_EQ(r < 0, mem_injected());
    EXPECT_EQ(isr->count, 0);
    isr_check(isr);
    for (auto &[m, s] : rec.masks) EXPECT_EQ(want.count(m), 1u);
    if (r == 0) {
      EXPECT_EQ(ref_map(rec.masks), want);
    }
    isr_delete(isr, 0);
  });
  EXPECT_GE(minefail, 5) << "generator insertions were not swept";
  ib_delete(base);
}

}  // namespace

namespace {

// Callback that counts its calls and, at call number stop_at (1-based), either raises the
// abort flag or fails as a collector out of memory does.
struct Stopper {
  long calls = 0, stop_at = 0;
  bool abort = false;
  static void fn(ItemSetReporter *isr, void *data) {
    auto *s = static_cast<Stopper *>(data);
    if (++s->calls != s->stop_at) return;
    if (s->abort) sig_abort(1);
    else isr->cberr = -1;
  }
};

}  // namespace

// The walk over the 2^k combinations of k perfect extensions stops at the first set after the
// abort flag is raised or the callback fails, and isr_report returns -1 with the stack as it
// was; so do the closure-only path and a plain set (for the callback's failure). Catches a walk
// that goes on for 2^40 sets after an abort or after its collector ran out of memory.
TEST(ReportWalk, StopsOnAbortAndCallbackFailure) {
  struct Case {
    const char *what;
    int pex;           // perfect extensions registered
    bool closureonly;  // report only S + P
    bool abort;        // abort (else the callback fails)
    long stop_at;
  };
  const Case cases[] = {
      {"walk, abort", 40, false, true, 3},
      {"walk, callback failure", 40, false, false, 3},
      {"walk, abort at the first set", 40, false, true, 1},
      {"closure only, callback failure", 5, true, false, 1},
      {"plain set, callback failure", 0, false, false, 1},
  };
  for (const Case &c : cases) {
    Rep r(48);
    Stopper st;
    st.stop_at = c.stop_at;
    st.abort = c.abort;
    if (c.closureonly) {
      ASSERT_EQ(isr_settarg(r.isr, 0, ISR_CLOSUREONLY, -1), 0);
    }
    isr_setrepo(r.isr, Stopper::fn, &st);
    ASSERT_EQ(isr_setup(r.isr), 0);
    ASSERT_EQ(isr_addnc(r.isr, 47, 4), 1);
    for (int i = 0; i < c.pex; ++i) ASSERT_EQ(isr_addpex(r.isr, i), 0);
    StackState before(r.isr, 48);
    EXPECT_EQ(isr_report(r.isr), -1) << c.what;
    EXPECT_EQ(st.calls, c.stop_at) << c.what;
    EXPECT_TRUE(StackState(r.isr, 48) == before) << c.what;
    isr_check(r.isr);
    sig_abort(0);
  }
}

namespace {

// Binomial coefficients by Pascal's triangle, each stopping at 2^64 - 1: the counts a
// saturating count must give (a sum of non-negative terms saturates exactly when it exceeds).
std::vector<uint64_t> sat_binomials(int k) {
  std::vector<uint64_t> row{1};
  for (int m = 1; m <= k; ++m) {
    std::vector<uint64_t> next(static_cast<size_t>(m) + 1, 1);
    for (int j = 1; j < m; ++j) {
      uint64_t a = row[static_cast<size_t>(j) - 1], b = row[static_cast<size_t>(j)];
      next[static_cast<size_t>(j)] = a > UINT64_MAX - b ? UINT64_MAX : a + b;
    }
    row.swap(next);
  }
  return row;
}

// Counts of the combinations of many perfect extensions beyond 64 bits: every per-size count,
// spectrum cell, the total and the spectrum's sums must be exact where they fit and 2^64 - 1
// where they do not, never wrapped (3000 extensions give C(3000, 7) ~ 4.3e20 at size 8); the
// falling half of the coefficients (C(3000, 2994) = C(3000, 6)) fits again and must be exact.
TEST(ReportCount, CountsBeyond64BitsSaturate) {
  struct Case { int k, zmin, zmax; };
  const Case cases[] = {{68, 1, INT_MAX}, {70, 30, 40}, {200, 1, INT_MAX}, {3000, 1, INT_MAX},
                        {3000, 2990, INT_MAX}, {3000, 1, 12}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "k " << c.k << " sizes " << c.zmin << ".." << c.zmax);
    const std::vector<uint64_t> want = sat_binomials(c.k);
    Rep r(c.k + 1);
    ASSERT_EQ(isr_settarg(r.isr, 0, 0, -1), 0);
    isr_setsize(r.isr, c.zmin, c.zmax);
    ASSERT_EQ(isr_addpsp(r.isr, nullptr), 0);
    ASSERT_EQ(isr_setup(r.isr), 0);
    ASSERT_EQ(r->outmode, ISR_OUT_COUNT);
    ASSERT_EQ(isr_addnc(r.isr, c.k, 3), 1);  // the set S of one item, support 3
    for (int i = 0; i < c.k; ++i) ASSERT_EQ(isr_addpex(r.isr, i), 0);
    ASSERT_EQ(isr_report(r.isr), 0);
    uint64_t total = 0;
    for (int j = 0; j <= c.k; ++j) {
      int z = 1 + j;
      uint64_t w = (z >= c.zmin && z <= c.zmax) ? want[static_cast<size_t>(j)] : 0;
      ASSERT_EQ(r->sizecounts[z], w) << "size " << z;
      ASSERT_EQ(psp_getfrq(r->spectrum, z, 3), w) << "spectrum, size " << z;
      if (z >= c.zmin && z <= c.zmax) {
        ASSERT_EQ(r->spectrum->rows[z - r->spectrum->minsize].sum, w) << "row sum " << z;
      }
      total = total > UINT64_MAX - w ? UINT64_MAX : total + w;
    }
    EXPECT_EQ(r->reported, total);
    EXPECT_EQ(psp_total(r->spectrum), total);
    // A count added to a saturated size stays saturated instead of wrapping to 0.
    if (want[7] == UINT64_MAX && c.zmin <= 8 && c.zmax >= 8) {
      ASSERT_EQ(isr_report(r.isr), 0);
      EXPECT_EQ(r->sizecounts[8], UINT64_MAX);
      EXPECT_EQ(psp_getfrq(r->spectrum, 8, 3), UINT64_MAX);
      EXPECT_EQ(r->sizecounts[7], psp_getfrq(r->spectrum, 7, 3));
    }
  }
}

}  // namespace
