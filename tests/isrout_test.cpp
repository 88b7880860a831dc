// Tests of the reporter's text output: the information format, integer and number formatting
// (against the standard library's %g where the two must agree), the line of a set with header
// and separator, the fast path against the general path, buffering, closing and write errors.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "data/tract.h"
#include "report/report.h"
#include "spectrum/patspec.h"
#include "tests/support/alloc.h"
#include "tests/support/report_ref.h"
#include "util/mem.h"

namespace {

// Reporter over its own item base whose text output goes to a memory stream.
struct Out {
  ItemSetReporter *isr = nullptr;
  char *text = nullptr;
  size_t size = 0;
  FILE *mem = nullptr;
  // Int names 0..n-1, or the given string names.
  explicit Out(int n, const std::vector<const char *> &names = {}, int max = 0) {
    ItemBase *base;
    if (names.empty()) {
      base = ref_base(n);
    } else {
      base = ib_create(0, 0);
      for (const char *s : names)
        if (base && ib_add(base, s) < 0) ib_delete(base), base = nullptr;
    }
    if (base) isr = isr_createx(base, max);
    if (!isr && base) ib_delete(base);
  }
  ~Out() {
    if (isr) isr_delete(isr, 1);
    std::free(text);
  }
  ItemSetReporter *operator->() const { return isr; }
  // Opens the memory stream as output and sets the reporter up.
  void open() {
    mem = open_memstream(&text, &size);
    ASSERT_NE(mem, nullptr);
    ASSERT_EQ(isr_open(isr, mem, "mem"), 0);
    ASSERT_EQ(isr_setup(isr), 0);
  }
  // Closes the output and returns everything written.
  std::string close() {
    EXPECT_EQ(isr_close(isr), 0);
    return std::string(text ? text : "", size);
  }
};

// Output of one formatting call on an open reporter.
template <class F> std::string written(Out &o, F fn, int *ret = nullptr) {
  o.open();
  int r = fn(o.isr);
  if (ret) *ret = r;
  return o.close();
}

// A wrong conversion, a precision that is not read or not capped, a lost percent sign or a
// format end in the middle of a conversion would show here.
TEST(IsrOutInfo, Conversions) {
  struct Case { const char *fmt; int supp, base, count; double wgt, wbase, eval; std::string want; };
  char cap[64];
  std::snprintf(cap, sizeof cap, "%.32g", 1.0 / 3);
  const Case cases[] = {
      {" (%a)", 7, 1, 0, 0, 1, 0, " (7)"},
      {"%3s", 1, 3, 0, 0, 1, 0, "0.333"},
      {"%S%%", 1, 3, 0, 0, 1, 0, "33.3333%"},
      {"%x|%X", 1, 4, 0, 0, 1, 0, "0.25|25"},
      {"%i:%q:%Q", 5, 12, 3, 0, 1, 0, "3:12:12"},
      {"%2a %d", 123, 1, 0, 0, 1, 0, "123 123"},  // integers ignore the precision
      {"%w %W %1w", 0, 1, 0, 2.25, 1, 0, "2.25 225 2"},
      {"%r %R %z", 0, 5, 0, 1.5, 3, 0, "0.5 50 7.5"},
      {"%e %p %E %P", 0, 1, 0, 0, 1, 0.125, "0.125 0.125 12.5 12.5"},
      {"%40s", 1, 3, 0, 0, 1, 0, cap},  // precision capped at 32
      {"%y %5y", 1, 1, 0, 0, 1, 0, "%y %5y"},
      {"%%%", 1, 1, 0, 0, 1, 0, "%%"},
      {"x%12", 1, 1, 0, 0, 1, 0, "x%12"},
      {"%123a", 4, 1, 0, 0, 1, 0, "%123a"},  // only two digits of precision: '3' ends it
      {"", 1, 1, 0, 0, 1, 0, ""},
      {"%s", 3, 0, 0, 0, 1, 0, "3"},  // a base that is not positive counts as 1
  };
  for (const Case &c : cases) {
    Out o(3);
    ASSERT_NE(o.isr, nullptr);
    o->infofmt = c.fmt;
    o->supports[0] = c.base;
    o->weights[0] = c.wbase;
    int n = -1;
    std::string got = written(o, [&](ItemSetReporter *isr) {
      isr->count = c.count;  // isr_setup cleared it
      int r = isr_sinfo(isr, c.supp, c.wgt, c.eval);
      isr->count = 0;
      return r;
    }, &n);
    EXPECT_EQ(got, c.want) << "format '" << c.fmt << "'";
    EXPECT_EQ(n, static_cast<int>(got.size())) << "format '" << c.fmt << "'";
  }
  Out o(1);  // without an open file nothing is written
  EXPECT_EQ(isr_sinfo(o.isr, 1, 1, 1), 0);
}

// A sign lost on the most negative value, a wrong digit order or names not used in their range
// would show here.
TEST(IsrOutInt, DecimalAndNames) {
  const int64_t values[] = {0, 7, -7, 1234567890123LL, INT64_MAX, INT64_MIN, INT64_MIN + 1};
  for (int64_t v : values) {
    Out o(1);
    ASSERT_NE(o.isr, nullptr);
    int n = -1;
    std::string got = written(o, [&](ItemSetReporter *isr) { return isr_intout(isr, v); }, &n);
    EXPECT_EQ(got, std::to_string(v));
    EXPECT_EQ(n, static_cast<int>(got.size()));
  }
  Out o(1);
  auto **ints = static_cast<char **>(mem_malloc(3 * sizeof(char *)));  // owned by the reporter
  ASSERT_NE(ints, nullptr);
  static char two[] = "two", three[] = "three", four[] = "four";
  ints[0] = two, ints[1] = three, ints[2] = four;
  o->ints = ints, o->intlo = 2, o->inthi = 4;
  std::string got = written(o, [](ItemSetReporter *isr) {
    for (int64_t v : {1, 2, 3, 4, 5, -3}) isr_intout(isr, v), isr_intout(isr, 0);
    return 0;
  });
  EXPECT_EQ(got, "10two0three0four050-30");
}

std::string numout(int prec, double x) {
  Out o(1);
  int n = -1;
  std::string s = written(o, [&](ItemSetReporter *isr) { return isr_numout(isr, prec, x); }, &n);
  EXPECT_EQ(n, static_cast<int>(s.size()));
  return s;
}

// Wrong rounding (not half to even, a carry that does not reach the integer part or the
// exponent), a wrong switch between fixed and exponent form or a special value written wrongly
// would show here.
TEST(IsrOutNum, Cases) {
  struct Case { int prec; double x; const char *want; };
  const Case cases[] = {
      {6, 1234567, "1.23457e+06"}, {6, 0.0005, "5e-04"},     {6, 0.5, "0.5"},
      {1, 2.5, "2"},               {1, 3.5, "4"},            {1, 0.25, "0.2"},
      {1, 0.75, "0.8"},            {6, 999999.7, "1e+06"},   {6, 999999.4, "999999"},
      {3, 9.9996, "10"},           {1, 9.6, "1e+01"},        {2, 0.996, "1"},
      {6, 9.9999996e-3, "0.01"},   {3, 9.9996e9, "1e+10"},   {6, 123.456, "123.456"},
      {6, 0, "0"},                 {6, -0.0, "0"},           {6, -2.5, "-2.5"},
      {6, 1e-310, "0"},            {6, -1e-310, "-0"},       {6, NAN, "nan"},
      {6, INFINITY, "inf"},        {6, -INFINITY, "-inf"},   {3, 1e100, "1e+100"},
      {6, 1.5e-300, "1.5e-300"},   {6, 1e-5, "1e-05"},       {0, 7.0, "7"},
      {6, 1.7976931348623157e308, "1.79769e+308"},           {6, 0.001, "0.001"},
      {2, 100, "1e+02"},           {6, 100000, "100000"},    {6, 2.0, "2"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(numout(c.prec, c.x), c.want) << "precision " << c.prec << ", x " << c.x;
  // Above 11 digits the standard library formats.
  for (double x : {1.0 / 3, 1234567.891234567, 2.5e-7, 6.02214076e23}) {
    char want[64];
    std::snprintf(want, sizeof want, "%.*g", 15, x);
    EXPECT_EQ(numout(15, x), want);
  }
}

// Whether the digits after the first prec significant ones of x lie so close to a tie that the
// repeated multiplication may round otherwise than the exact decimal expansion.
bool near_tie(double x, int prec) {
  char s[64];
  std::snprintf(s, sizeof s, "%.25e", x);
  std::string d;
  for (char *p = s; *p && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') d += *p;
  std::string rest = d.substr(static_cast<size_t>(prec), 6);
  return rest == "499999" || rest == "500000";
}

// Numbers in the ranges where both write the same form must come out as %g writes them: a digit
// lost or produced twice by the scaling or the digit loop would show here.
TEST(IsrOutNum, AgreesWithPrintfG) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> mant(1.0, 10.0);
  int compared = 0;
  for (int prec = 1; prec <= 11; ++prec) {
    for (int e = -300; e <= 300; e += (e >= -4 && e <= prec + 2) ? 1 : 7) {
      if (e == -4) continue;  // %g writes [1e-4, 1e-3) in fixed form, this writer does not
      for (int k = 0; k < 20; ++k) {
        double x = mant(rng) * std::pow(10.0, e);
        if (x >= 1e-4 && x < 1e-3) continue;
        if (near_tie(x, prec)) continue;
        char want[64];
        std::snprintf(want, sizeof want, "%.*g", prec, x);
        ASSERT_EQ(numout(prec, x), want) << "precision " << prec << ", x " << x;
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, 10000);
}

// Lines of pushed sets: header, names joined by the separator, information part; a stale line
// prefix after popping, names of the wrong items or a wrong order of the perfect-extension
// combinations would show here.
TEST(IsrOutLine, HeaderSeparatorAndCombinations) {
  Out o(4, {"a", "bb", "ccc", "d"});
  ASSERT_NE(o.isr, nullptr);
  isr_settext(o.isr, "> ", ", ", nullptr, " [%a %i]");
  o.open();
  EXPECT_EQ(o->outmode, ISR_OUT_CHECK);
  isr_addnc(o.isr, 1, 5);
  isr_report(o.isr);           // bb
  isr_addnc(o.isr, 0, 4);
  isr_addpex(o.isr, 3);        // older
  isr_addpex(o.isr, 2);        // newer
  isr_report(o.isr);           // bb a + {d, ccc}
  isr_remove(o.isr, 1);
  isr_addnc(o.isr, 2, 3);
  isr_report(o.isr);           // bb ccc
  isr_remove(o.isr, 2);
  const int set[] = {3, 0};
  isr_iset(o.isr, set, 2, 9, 0, 0);
  EXPECT_EQ(o.close(),
            "> bb [5 1]\n"
            "> bb, a, d, ccc [4 4]\n"
            "> bb, a, d [4 3]\n"
            "> bb, a, ccc [4 3]\n"
            "> bb, a [4 2]\n"
            "> bb, ccc [3 2]\n"
            "> d, a [9 2]\n");
}

// The closure-only path writes the set with all its perfect extensions once; the fast path must
// do the same.
TEST(IsrOutLine, ClosureOnly) {
  for (bool fast : {false, true}) {
    Out o(4, {"w", "x", "y", "z"});
    ASSERT_NE(o.isr, nullptr);
    ASSERT_EQ(isr_settarg(o.isr, ISR_CLOSED, ISR_NOFILTER, -1), 0);
    if (!fast) isr_setrepo(o.isr, [](ItemSetReporter *, void *) {}, nullptr);
    o.open();
    EXPECT_EQ(o->outmode, fast ? ISR_OUT_FAST : ISR_OUT_CHECK);
    isr_addnc(o.isr, 3, 6);
    isr_addpex(o.isr, 0);
    isr_addpex(o.isr, 2);
    isr_addnc(o.isr, 1, 6);
    ASSERT_EQ(isr_report(o.isr), 0);
    isr_remove(o.isr, 1);
    ASSERT_EQ(isr_report(o.isr), 0);
    isr_remove(o.isr, 1);
    EXPECT_EQ(o.close(), "z x w y (6)\nz w y (6)\n") << (fast ? "fast" : "general");
    EXPECT_EQ(o->reported, 2u);
  }
}

// Mining random data through the fast path and through the general path (forced by a recording
// callback) must write the same lines in the same order and count the same; the general path's
// lines must be exactly the sets its callback saw.
TEST(IsrOutFast, SameLinesAsGeneralPath) {
  std::mt19937 rng(11);
  for (int round = 0; round < 60; ++round) {
    int n = 3 + static_cast<int>(rng() % 6);
    RefDb db = ref_random_db(rng, n, 6 + static_cast<int>(rng() % 10), 0.4 + 0.1 * (rng() % 4));
    int smin = 1 + static_cast<int>(rng() % 3);
    bool closed = rng() % 2;
    std::string text[2];
    uint64_t reported[2];
    std::vector<uint64_t> spec[2];
    RefRecorder rec;
    for (int general = 0; general < 2; ++general) {
      Out o(n);
      ASSERT_NE(o.isr, nullptr);
      if (closed) {
        ASSERT_EQ(isr_settarg(o.isr, ISR_CLOSED, ISR_NOFILTER, -1), 0);
      }
      isr_setsupp(o.isr, smin, INT_MAX);
      ASSERT_EQ(isr_addpsp(o.isr, nullptr), 0);
      if (general) isr_setrepo(o.isr, ref_record, &rec);
      o.open();
      ASSERT_EQ(o->outmode, general ? ISR_OUT_CHECK : ISR_OUT_FAST);
      ASSERT_EQ(ref_mine(o.isr, db, smin, true), 0);
      reported[general] = o->reported;
      for (int z = 0; z <= n; ++z)
        for (int s = 0; s <= 16; ++s) spec[general].push_back(psp_getfrq(o->spectrum, z, s));
      text[general] = o.close();
    }
    EXPECT_EQ(text[0], text[1]) << "round " << round;
    EXPECT_EQ(reported[0], reported[1]);
    EXPECT_EQ(spec[0], spec[1]);
    std::string want;
    for (size_t i = 0; i < rec.sets.size(); ++i) {
      for (size_t k = 0; k < rec.sets[i].size(); ++k)
        want += (k ? " " : "") + std::to_string(rec.sets[i][k]);
      want += " (" + std::to_string(rec.supps[i]) + ")\n";
    }
    EXPECT_EQ(text[1], want) << "round " << round;
  }
}

// More output than one buffer holds must arrive whole and in order (a buffer not written out
// when full, or written twice, would show here).
TEST(IsrOutFile, BufferFlushesWhenFull) {
  Out o(2, {"left-name", "right-name"});
  ASSERT_NE(o.isr, nullptr);
  o.open();
  isr_addnc(o.isr, 0, 1);
  isr_addnc(o.isr, 1, 1);
  std::string want;
  for (int s = 1; s <= 20000; ++s) {  // well past ISR_BUFSIZE bytes
    o->supports[2] = s;
    isr_report(o.isr);
    want += "left-name right-name (" + std::to_string(s) + ")\n";
  }
  EXPECT_GT(want.size(), 4 * ISR_BUFSIZE);
  EXPECT_EQ(o.close(), want);
}

// A write error must surface as the nonzero result of closing; a file that cannot be opened is
// reported and leaves nothing open; closing twice returns 0 the second time.
TEST(IsrOutFile, OpenAndCloseErrors) {
  Out full(1, {"x"});
  ASSERT_NE(full.isr, nullptr);
  ASSERT_EQ(isr_open(full.isr, nullptr, "/dev/full"), 0);
  ASSERT_EQ(isr_setup(full.isr), 0);
  isr_addnc(full.isr, 0, 1);
  isr_report(full.isr);
  EXPECT_NE(isr_close(full.isr), 0);
  EXPECT_EQ(full->file, nullptr);
  EXPECT_EQ(isr_close(full.isr), 0);

  Out bad(1, {"x"});
  ASSERT_NE(bad.isr, nullptr);
  EXPECT_EQ(isr_open(bad.isr, nullptr, "/nonexistent-dir/out.txt"), -2);
  EXPECT_EQ(bad->file, nullptr);
  EXPECT_EQ(isr_close(bad.isr), 0);
}

// Opening prepares the names and the setup sizes the line for them; every allocation failing
// in turn must return -1 and leak nothing.
TEST(IsrOutFile, AllocationFailures) {
  alloc_sweep([] {
    ItemBase *base = ib_create(0, 0);
    if (!base) return;
    for (const char *s : {"alpha", "b", "gamma"})
      if (ib_add(base, s) < 0) return ib_delete(base);
    ItemSetReporter *isr = isr_createx(base, 0);
    if (!isr) return ib_delete(base);
    char *text = nullptr;
    size_t size = 0;
    FILE *mem = open_memstream(&text, &size);
    int r = isr_open(isr, mem, "mem");
    if (r == 0) r = isr_setup(isr);
    if (r != 0) {
      EXPECT_EQ(r, -1);
      if (!isr->file) std::fclose(mem);
    } else {
      isr_addnc(isr, 2, 4);
      isr_addnc(isr, 0, 3);
      isr_report(isr);
    }
    EXPECT_EQ(isr_delete(isr, 1), 0);
    if (r == 0) {
      EXPECT_EQ(std::string(text, size), "gamma alpha (3)\n");
    }
    std::free(text);
  });
}

}  // namespace
