// Tests of the array operations: every sort against the standard library on random data for
// several element types and both directions, the exact order quicksort leaves equal keys in,
// searches, selection, block moves (also without memory) and the index variants.
#include "util/arrays.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "tests/support/alloc.h"
#include "util/mem.h"

namespace {

std::mt19937_64 rng(12345);
double urand() { return std::uniform_real_distribution<double>(0.0, 1.0)(rng); }

// Random values from a small range, so that equal keys are common.
template <class T> std::vector<T> random_values(size_t n, int range) {
  std::vector<T> v(n);
  std::uniform_int_distribution<int> d(0, range - 1);
  for (auto &x : v) x = static_cast<T>(d(rng)) - (std::is_signed_v<T> ? T(range / 2) : T(0));
  return v;
}

// The typed members of one element type, gathered so that one test body covers them all.
template <class T> struct Ops;
#define OPS(P, T)                                                                               \
  template <> struct Ops<T> {                                                                   \
    static constexpr auto qsort = P##_qsort, heapsort = P##_heapsort;                           \
    static constexpr auto unique = P##_unique, quantile = P##_quantile;                         \
    static constexpr auto bsearch = P##_bsearch, bisect = P##_bisect;                           \
    static constexpr auto move = P##_move, select = P##_select, reverse = P##_reverse;          \
  };
OPS(sht, short)
OPS(int, int)
OPS(lng, long)
OPS(siz, size_t)
OPS(flt, float)
OPS(dbl, double)
#undef OPS
// dif shares its type with lng on this platform; checked separately below.

template <class T> class TypedArrays : public ::testing::Test {};
using ElemTypes = ::testing::Types<short, int, long, size_t, float, double>;
TYPED_TEST_SUITE(TypedArrays, ElemTypes);

const size_t sizes[] = {0, 1, 2, 3, 4, 5, 8, 17, 100, 1000};

// Catches any sort that leaves an element out of order, loses or duplicates one, or ignores
// the direction, for both quicksort and heapsort.
TYPED_TEST(TypedArrays, SortsMatchStdSort) {
  using T = TypeParam;
  for (auto sort : {Ops<T>::qsort, Ops<T>::heapsort})
    for (size_t n : sizes)
      for (int range : {3, 1000})
        for (int dir : {+1, -1}) {
          auto v = random_values<T>(n, range), ref = v;
          std::sort(ref.begin(), ref.end());
          if (dir < 0) std::reverse(ref.begin(), ref.end());
          sort(v.data(), n, dir);
          EXPECT_EQ(v, ref) << "n " << n << " range " << range << " dir " << dir;
        }
}

// Catches a quantile selection that puts the wrong element at k or leaves a smaller element
// behind it / a greater one before it.
TYPED_TEST(TypedArrays, QuantileMatchesNthElement) {
  using T = TypeParam;
  for (size_t n : {1, 2, 3, 7, 100, 1000})
    for (int range : {2, 1000})
      for (size_t k : {size_t(0), n / 3, n / 2, n - 1}) {
        auto v = random_values<T>(n, range), ref = v;
        std::sort(ref.begin(), ref.end());
        T q = Ops<T>::quantile(v.data(), n, k);
        EXPECT_EQ(q, ref[k]);
        EXPECT_EQ(v[k], ref[k]);
        for (size_t i = 0; i < n; ++i) {
          if (i < k) {
            EXPECT_LE(v[i], v[k]);
          } else if (i > k) {
            EXPECT_GE(v[i], v[k]);
          }
        }
        std::sort(v.begin(), v.end());
        EXPECT_EQ(v, ref) << "elements lost";
      }
}

// Catches unique keeping a duplicate, dropping a distinct value, or changing tiny arrays.
TYPED_TEST(TypedArrays, UniqueMatchesStdUnique) {
  using T = TypeParam;
  for (size_t n : sizes) {
    auto v = random_values<T>(n, 5);
    std::sort(v.begin(), v.end());
    auto ref = v;
    ref.erase(std::unique(ref.begin(), ref.end()), ref.end());
    size_t m = Ops<T>::unique(v.data(), n);
    v.resize(m);
    EXPECT_EQ(v, ref);
  }
}

// Catches a binary search that misses a present key, reports a missing one, or a bisection
// that returns anything but the last index of a run / the insertion position.
TYPED_TEST(TypedArrays, SearchesMatchReference) {
  using T = TypeParam;
  for (size_t n : sizes) {
    auto v = random_values<T>(n, 8);
    std::sort(v.begin(), v.end());
    for (int r = -1; r <= 8; ++r) {
      T key = static_cast<T>(r) - (std::is_signed_v<T> ? T(4) : T(0));
      if (!std::is_signed_v<T> && r < 0) continue;
      auto lo = std::lower_bound(v.begin(), v.end(), key);
      auto up = std::upper_bound(v.begin(), v.end(), key);
      size_t b = Ops<T>::bsearch(key, v.data(), n);
      if (lo == up) EXPECT_EQ(b, ARR_NOTFOUND);
      else EXPECT_EQ(v[b], key);
      size_t bis = Ops<T>::bisect(key, v.data(), n);
      EXPECT_EQ(bis, lo == up ? size_t(lo - v.begin()) : size_t(up - v.begin()) - 1);
    }
  }
}

// Catches reverse/move/select mishandling element widths other than double.
TYPED_TEST(TypedArrays, ReverseMoveSelectKeepElements) {
  using T = TypeParam;
  auto v = random_values<T>(50, 1000), ref = v;
  Ops<T>::reverse(v.data(), 50);
  std::reverse(ref.begin(), ref.end());
  EXPECT_EQ(v, ref);
  Ops<T>::move(v.data(), 10, 5, 40);
  std::rotate(ref.begin() + 10, ref.begin() + 15, ref.begin() + 41);
  EXPECT_EQ(v, ref);
  Ops<T>::select(v.data(), 50, 20, urand);
  std::sort(v.begin(), v.end());
  std::sort(ref.begin(), ref.end());
  EXPECT_EQ(v, ref);
}

// Records with a key and a tag, to see where equal keys end up.
struct Rec {
  int key;
  char tag;
};
int rec_cmp(const void *a, const void *b, void *) {
  int x = static_cast<const Rec *>(a)->key, y = static_cast<const Rec *>(b)->key;
  return (x > y) - (x < y);
}
std::string tags_of(const std::vector<Rec *> &v) {
  std::string s;
  for (auto *r : v) s += r->tag;
  return s;
}
std::vector<Rec> make_recs(const std::vector<int> &keys) {
  std::vector<Rec> recs;
  for (size_t i = 0; i < keys.size(); ++i) recs.push_back({keys[i], char('a' + i)});
  return recs;
}

// Quicksort order of equal keys, traced by hand through the pivot choice, the partition and
// the skipping of the pivot-equal run. Catches any deviation in those steps (a different pivot,
// scans that start elsewhere, a missing or wrong equal-run skip, a stable sort in disguise).
struct EqualCase {
  std::vector<int> keys;
  int dir;
  const char *order;
};
const EqualCase equal_cases[] = {
    {{1, 1, 1}, +1, "abc"},       // meet on the middle, run skipped, nothing moves
    {{1, 1, 1}, -1, "cba"},       // then reversed
    {{2, 1, 2, 1}, +1, "dbca"},   // first/last swap, then partition around the 2s
    {{2, 1, 2, 1}, -1, "acbd"},
    {{1, 1, 1, 1, 1}, +1, "adcbe"},  // equal elements are swapped by the scans
    {{3, 1, 2}, +1, "bca"},
    {{0, 0, 1, 0}, +1, "abdc"},
    {{0, 0, 1, 0, 0}, +1, "adebc"},  // the pivot is the smaller of middle and last
    {{0, 0, 1, 0, 0}, -1, "cbeda"},
    {{0, 0, 0, 0, 1, 1, 1}, +1, "adcbefg"},  // the 0s beside the meeting point stay put
};

TEST(ArraysQsort, EqualKeysEndInTheTracedOrder) {
  for (const auto &c : equal_cases) {
    auto recs = make_recs(c.keys);
    std::vector<Rec *> p;
    for (auto &r : recs) p.push_back(&r);
    ptr_qsort(reinterpret_cast<void **>(p.data()), p.size(), c.dir, rec_cmp, nullptr);
    EXPECT_EQ(tags_of(p), c.order) << "ptr_qsort, case " << c.order;
    // The object and the index members run the same algorithm and must agree.
    auto objs = recs;
    obj_qsort(objs.data(), objs.size(), sizeof(Rec), c.dir, rec_cmp, nullptr);
    std::string s;
    for (auto &r : objs) s += r.tag;
    EXPECT_EQ(s, c.order) << "obj_qsort";
    std::vector<int> idx(c.keys.size());
    std::iota(idx.begin(), idx.end(), 0);
    i2i_qsort(idx.data(), idx.size(), c.dir, c.keys.data());
    s.clear();
    for (int i : idx) s += char('a' + i);
    EXPECT_EQ(s, c.order) << "i2i_qsort";
  }
}

// Catches pointer, object and index sorts that misapply the comparison function, on larger
// random data with many ties (only the keys can be compared with std::sort here).
TEST(ArraysQsort, ComparisonMembersSortByKey) {
  for (size_t n : sizes)
    for (int dir : {+1, -1}) {
      auto keys = random_values<int>(n, 7);
      auto recs = make_recs(keys);
      auto want = keys;
      std::sort(want.begin(), want.end());
      if (dir < 0) std::reverse(want.begin(), want.end());
      auto check = [&](const std::vector<int> &got, const char *what) {
        EXPECT_EQ(got, want) << what << " n " << n << " dir " << dir;
      };
      for (auto sort : {ptr_qsort, ptr_heapsort}) {
        std::vector<Rec *> p;
        for (auto &r : recs) p.push_back(&r);
        sort(reinterpret_cast<void **>(p.data()), n, dir, rec_cmp, nullptr);
        std::vector<int> got;
        for (auto *r : p) got.push_back(r->key);
        check(got, "ptr");
      }
      for (auto sort : {obj_qsort, obj_heapsort}) {
        auto o = recs;
        sort(o.data(), n, sizeof(Rec), dir, rec_cmp, nullptr);
        std::vector<int> got;
        for (auto &r : o) got.push_back(r.key);
        check(got, "obj");
      }
    }
}

// Index variants: the index array must become a permutation ordering the keys. Catches index
// members that compare indices instead of keys or move keys instead of indices.
template <class I, class K>
void check_index_sort(void (*sort)(I *, size_t, int, const K *), const char *what) {
  for (size_t n : sizes)
    for (int dir : {+1, -1}) {
      auto keys = random_values<K>(n, 9);
      auto orig = keys;
      std::vector<I> idx(n);
      std::iota(idx.begin(), idx.end(), I(0));
      sort(idx.data(), n, dir, keys.data());
      EXPECT_EQ(keys, orig) << what << ": keys changed";
      auto sorted = idx;
      std::sort(sorted.begin(), sorted.end());
      for (size_t i = 0; i < n; ++i) ASSERT_EQ(sorted[i], I(i)) << what << ": not a permutation";
      for (size_t i = 1; i < n; ++i) {
        if (dir >= 0) EXPECT_LE(keys[idx[i - 1]], keys[idx[i]]) << what;
        else EXPECT_GE(keys[idx[i - 1]], keys[idx[i]]) << what;
      }
    }
}

TEST(ArraysIndex, SortsOrderKeys) {
  check_index_sort<int, int>(i2i_qsort, "i2i_qsort");
  check_index_sort<int, double>(i2d_heapsort, "i2d_heapsort");
  check_index_sort<int, size_t>(i2z_qsort, "i2z_qsort");
  check_index_sort<long, float>(l2f_qsort, "l2f_qsort");
  check_index_sort<long, long>(l2l_heapsort, "l2l_heapsort");
  check_index_sort<ptrdiff_t, ptrdiff_t>(x2x_qsort, "x2x_qsort");
  check_index_sort<ptrdiff_t, double>(x2d_heapsort, "x2d_heapsort");
  check_index_sort<int, long>(i2l_qsort, "i2l_qsort");
  check_index_sort<int, ptrdiff_t>(i2x_heapsort, "i2x_heapsort");
  check_index_sort<long, int>(l2i_qsort, "l2i_qsort");
}

// The x2 members must leave exactly the order of the l2 members (ties included), and the p and c
// key kinds must agree with the plain key members. Catches a variant wired to another algorithm.
const std::vector<int> *cur_keys;
int idx_cmp_lng(long a, long b, void *) {
  int x = (*cur_keys)[a], y = (*cur_keys)[b];
  return (x > y) - (x < y);
}
int idx_cmp_int(int a, int b, void *data) { return idx_cmp_lng(a, b, data); }
int int_ptr_cmp(const void *a, const void *b, void *) {
  int x = *static_cast<const int *>(a), y = *static_cast<const int *>(b);
  return (x > y) - (x < y);
}
TEST(ArraysIndex, KeyKindsAndIndexTypesAgree) {
  for (int dir : {+1, -1}) {
    auto keys = random_values<int>(300, 6);
    cur_keys = &keys;
    std::vector<void *> pkeys;
    for (auto &k : keys) pkeys.push_back(&k);
    std::vector<int> base(300);
    std::iota(base.begin(), base.end(), 0);
    std::vector<long> lb(base.begin(), base.end());
    std::vector<ptrdiff_t> xb(base.begin(), base.end());
    for (bool heap : {false, true}) {
      auto a = base, b = base, c = base;
      auto l1 = lb, l2 = lb;
      auto x1 = xb, x2 = xb;
      (heap ? i2i_heapsort : i2i_qsort)(a.data(), 300, dir, keys.data());
      (heap ? i2p_heapsort : i2p_qsort)(b.data(), 300, dir, pkeys.data(), int_ptr_cmp, nullptr);
      (heap ? i2c_heapsort : i2c_qsort)(c.data(), 300, dir, idx_cmp_int, nullptr);
      EXPECT_EQ(a, b);
      EXPECT_EQ(a, c);
      (heap ? l2i_heapsort : l2i_qsort)(l1.data(), 300, dir, keys.data());
      (heap ? l2c_heapsort : l2c_qsort)(l2.data(), 300, dir, idx_cmp_lng, nullptr);
      (heap ? x2i_heapsort : x2i_qsort)(x1.data(), 300, dir, keys.data());
      (heap ? x2p_heapsort : x2p_qsort)(x2.data(), 300, dir, pkeys.data(), int_ptr_cmp, nullptr);
      EXPECT_EQ(std::vector<long>(a.begin(), a.end()), l1);
      EXPECT_EQ(l1, l2);
      EXPECT_EQ(std::vector<ptrdiff_t>(l1.begin(), l1.end()), x1);
      EXPECT_EQ(x1, x2);
    }
  }
}

// Index searches and quantile look through the index into the keys. Catches searching the index
// values themselves.
TEST(ArraysIndex, SearchAndQuantileUseKeys) {
  std::vector<double> keys = {5.0, 1.0, 3.0, 3.0, 9.0};
  std::vector<int> idx = {1, 2, 3, 0, 4};  // keys in ascending order
  EXPECT_EQ(i2d_bsearch(9.0, idx.data(), 5, keys.data()), 4u);
  EXPECT_EQ(i2d_bsearch(4.0, idx.data(), 5, keys.data()), ARR_NOTFOUND);
  EXPECT_EQ(i2d_bisect(3.0, idx.data(), 5, keys.data()), 2u);
  EXPECT_EQ(i2d_bisect(4.0, idx.data(), 5, keys.data()), 3u);
  std::vector<long> lidx(idx.begin(), idx.end());
  EXPECT_EQ(l2d_bisect(0.0, lidx.data(), 5, keys.data()), 0u);
  std::vector<void *> pk;
  for (auto &k : keys) pk.push_back(&k);
  auto dcmp = [](const void *a, const void *b, void *) {
    double x = *static_cast<const double *>(a), y = *static_cast<const double *>(b);
    return (x > y) - (x < y);
  };
  double five = 5.0;
  EXPECT_EQ(i2p_bsearch(&five, idx.data(), 5, pk.data(), dcmp, nullptr), 3u);
  EXPECT_EQ(i2p_bisect(&five, idx.data(), 5, pk.data(), dcmp, nullptr), 3u);
  std::vector<int> shuffled = {4, 0, 3, 1, 2};
  int at = i2d_quantile(shuffled.data(), 5, keys.data(), 3);
  EXPECT_EQ(keys[at], 5.0);
  std::vector<ptrdiff_t> xs = {4, 0, 3, 1, 2};
  EXPECT_EQ(keys[x2d_quantile(xs.data(), 5, keys.data(), 0)], 1.0);
}

// Edge cases of the plain searches that callers rely on (dbl_bisect finds a table slot).
TEST(ArraysSearch, BisectAndBsearchEdges) {
  const double a[] = {1, 2, 2, 2, 5};
  EXPECT_EQ(dbl_bisect(2.0, a, 5), 3u);  // last of the run
  EXPECT_EQ(dbl_bisect(0.5, a, 5), 0u);  // smaller than all
  EXPECT_EQ(dbl_bisect(9.0, a, 5), 5u);  // greater than all
  EXPECT_EQ(dbl_bisect(3.0, a, 5), 4u);  // insertion position
  EXPECT_EQ(dbl_bsearch(3.0, a, 5), ARR_NOTFOUND);
  EXPECT_EQ(dbl_bsearch(3.0, a, 0), ARR_NOTFOUND);
  EXPECT_EQ(dbl_bisect(3.0, a, 0), 0u);
  EXPECT_EQ(a[dbl_bsearch(2.0, a, 5)], 2.0);
}

// Block moves against std::rotate for targets before, inside and after the block, short and
// long runs (long runs allocate), and the same with every allocation failing (stepwise path).
// Catches off-by-one targets, moves inside the block that change something, and a fallback that
// scrambles the data or leaks.
struct MoveCase {
  size_t n, off, len, pos;
};
const MoveCase move_cases[] = {
    {10, 3, 2, 0},        {10, 3, 2, 9},     {10, 3, 3, 4},   {10, 3, 3, 5},
    {10, 0, 10, 3},       {10, 4, 1, 4},     {10, 2, 3, 5},   {10, 5, 3, 4},
    {6000, 100, 1500, 5000}, {6000, 3000, 2900, 10}, {6000, 10, 4000, 5999},
    {9000, 0, 2500, 8999}, {9000, 6000, 2999, 100}, {5000, 1000, 3000, 4999},
};
TEST(ArraysMove, MatchesRotateWithAndWithoutMemory) {
  for (const auto &c : move_cases)
    for (bool fail : {false, true}) {
      std::vector<double> v(c.n), ref;
      std::iota(v.begin(), v.end(), 0.0);
      ref = v;
      if (c.pos < c.off)
        std::rotate(ref.begin() + c.pos, ref.begin() + c.off, ref.begin() + c.off + c.len);
      else if (c.pos >= c.off + c.len)
        std::rotate(ref.begin() + c.off, ref.begin() + c.off + c.len, ref.begin() + c.pos + 1);
      long live = mem_live();
      if (fail) mem_fail(1);
      dbl_move(v.data(), c.off, c.len, c.pos);
      bool hit = mem_injected();
      mem_fail(0);
      EXPECT_EQ(mem_live(), live);
      EXPECT_EQ(v, ref) << "n " << c.n << " off " << c.off << " len " << c.len << " pos "
                        << c.pos << (fail ? " without memory" : "");
      // Only a shorter run above 1024 elements may ask for memory.
      size_t run = c.pos < c.off                ? c.off - c.pos
                   : c.pos >= c.off + c.len ? c.pos + 1 - c.off - c.len
                                            : 0;
      if (fail) {
        EXPECT_EQ(hit, std::min(run, c.len) > 1024 && run > 0);
      }
    }
}

// Object moves carry whole records, also with the stepwise fallback.
TEST(ArraysMove, ObjectsMoveAsWholes) {
  std::vector<Rec> v(3000), ref;
  for (size_t i = 0; i < v.size(); ++i) v[i] = {int(i), char(i)};
  ref = v;
  std::rotate(ref.begin() + 100, ref.begin() + 1300, ref.begin() + 2900);
  mem_fail(1);
  obj_move(v.data(), 1300, 1600, sizeof(Rec), 100);
  EXPECT_TRUE(mem_injected());
  mem_fail(0);
  for (size_t i = 0; i < v.size(); ++i) {
    ASSERT_EQ(v[i].key, ref[i].key) << i;
    ASSERT_EQ(v[i].tag, ref[i].tag) << i;
  }
}

// Selection with a scripted random sequence: k >= n behaves as n - 1, k = 0 changes nothing,
// and the swaps are p <-> p + floor(r (n - p)). Catches a wrong draw formula or a missing cut.
std::vector<double> script;
size_t script_pos;
double scripted() { return script[script_pos++ % script.size()]; }
TEST(ArraysSelect, ScriptedDraws) {
  script = {0.99, 0.0, 0.5, 0.999999};
  auto run = [](size_t k) {
    std::vector<double> v = {0, 1, 2, 3, 4};
    script_pos = 0;
    dbl_select(v.data(), v.size(), k, scripted);
    return std::make_pair(v, script_pos);
  };
  // p=0: j = floor(.99*5)=4 -> swap 0,4; p=1: j=0; p=2: j=floor(.5*3)=1 -> swap 2,3;
  // p=3: j = floor(.999999*2) = 1 -> swap 3,4.
  auto [v4, d4] = run(4);
  EXPECT_EQ(v4, (std::vector<double>{4, 1, 3, 0, 2}));
  EXPECT_EQ(d4, 4u);
  EXPECT_EQ(run(99), run(4));  // k cut to n - 1
  auto [v0, d0] = run(0);
  EXPECT_EQ(v0, (std::vector<double>{0, 1, 2, 3, 4}));
  EXPECT_EQ(d0, 0u);
  std::vector<double> s = {0, 1, 2, 3, 4};
  script_pos = 0;
  dbl_shuffle(s.data(), 5, scripted);
  EXPECT_EQ(s, v4);  // shuffle is select with n - 1
  std::vector<double> empty;
  dbl_shuffle(empty.data(), 0, scripted);  // must not draw or touch anything
  double one = 7;
  script_pos = 0;
  dbl_shuffle(&one, 1, scripted);
  EXPECT_EQ(script_pos, 0u);
}

// A random generator returning values close to 1 must not push j past the array end.
double almost_one() { return 0.9999999999999999; }
TEST(ArraysSelect, DrawNearOneStaysInside) {
  std::vector<int> v(1000);
  std::iota(v.begin(), v.end(), 0);
  int_select(v.data(), v.size(), 999, almost_one);
  std::sort(v.begin(), v.end());
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(v[i], i);
}

// Merge sort against std::stable_sort (ties keep their order; descending is the reversal), with
// an own buffer, a given buffer, and the failure of the buffer allocation (array unchanged).
TEST(ArraysMrgsort, StableAndFailsCleanly) {
  for (size_t n : sizes)
    for (int dir : {+1, -1})
      for (bool given : {false, true}) {
        auto keys = random_values<int>(n, 5);
        auto recs = make_recs(keys);
        std::vector<Rec *> p, ref;
        for (auto &r : recs) p.push_back(&r);
        ref = p;
        std::stable_sort(ref.begin(), ref.end(), [](Rec *a, Rec *b) { return a->key < b->key; });
        if (dir < 0) std::reverse(ref.begin(), ref.end());
        std::vector<void *> buf(n);
        int r = ptr_mrgsort(reinterpret_cast<void **>(p.data()), n, dir, rec_cmp, nullptr,
                            given ? buf.data() : nullptr);
        EXPECT_EQ(r, 0);
        EXPECT_EQ(p, ref) << "n " << n << " dir " << dir;
      }
  // Without memory for its own buffer: -1 and nothing moved; a given buffer needs no memory.
  auto recs = make_recs(random_values<int>(100, 5));
  std::vector<Rec *> p;
  for (auto &r : recs) p.push_back(&r);
  auto before = p;
  alloc_sweep([&] {
    int r = ptr_mrgsort(reinterpret_cast<void **>(p.data()), p.size(), 1, rec_cmp, nullptr,
                        nullptr);
    if (mem_injected()) {
      EXPECT_EQ(r, -1);
      EXPECT_EQ(p, before);
    } else {
      EXPECT_EQ(r, 0);
    }
  });
  std::vector<void *> buf(p.size());
  p = before;
  mem_fail(1);
  EXPECT_EQ(ptr_mrgsort(reinterpret_cast<void **>(p.data()), p.size(), 1, rec_cmp, nullptr,
                        buf.data()), 0);
  EXPECT_FALSE(mem_injected());
  mem_fail(0);
}

// ptr_unique and obj_unique keep the first of each run and hand every dropped element to the
// deletion function. Catches deleting a kept element or skipping one.
std::vector<char> deleted;
void del_rec(void *p) { deleted.push_back(static_cast<Rec *>(p)->tag); }
TEST(ArraysUnique, DeletionFunctionSeesDroppedElements) {
  auto recs = make_recs({1, 1, 2, 3, 3, 3});
  std::vector<Rec *> p;
  for (auto &r : recs) p.push_back(&r);
  deleted.clear();
  size_t m = ptr_unique(reinterpret_cast<void **>(p.data()), p.size(), rec_cmp, nullptr, del_rec);
  p.resize(m);
  EXPECT_EQ(tags_of(p), "acd");
  EXPECT_EQ(std::string(deleted.begin(), deleted.end()), "bef");
  auto o = recs;
  deleted.clear();
  m = obj_unique(o.data(), o.size(), sizeof(Rec), rec_cmp, nullptr, del_rec);
  ASSERT_EQ(m, 3u);
  EXPECT_EQ(std::string({o[0].tag, o[1].tag, o[2].tag}), "acd");
  EXPECT_EQ(std::string(deleted.begin(), deleted.end()), "bef");
  EXPECT_EQ(ptr_unique(reinterpret_cast<void **>(p.data()), 1, rec_cmp, nullptr, del_rec), 1u);
  EXPECT_EQ(dbl_unique(nullptr, 0), 0u);
}

// Pointer/object searches and quantile go through the comparison function with the key first.
TEST(ArraysSearch, ComparisonMembers) {
  auto recs = make_recs({1, 3, 3, 3, 8});
  std::vector<Rec *> p;
  for (auto &r : recs) p.push_back(&r);
  Rec k3{3, '?'}, k5{5, '?'};
  auto *pa = reinterpret_cast<void *const *>(p.data());
  EXPECT_EQ(ptr_bisect(&k3, pa, 5, rec_cmp, nullptr), 3u);
  EXPECT_EQ(ptr_bisect(&k5, pa, 5, rec_cmp, nullptr), 4u);
  EXPECT_EQ(ptr_bsearch(&k5, pa, 5, rec_cmp, nullptr), ARR_NOTFOUND);
  EXPECT_EQ(p[ptr_bsearch(&k3, pa, 5, rec_cmp, nullptr)]->key, 3);
  EXPECT_EQ(obj_bisect(&k3, recs.data(), 5, sizeof(Rec), rec_cmp, nullptr), 3u);
  EXPECT_EQ(obj_bsearch(&k5, recs.data(), 5, sizeof(Rec), rec_cmp, nullptr), ARR_NOTFOUND);
  std::reverse(p.begin(), p.end());
  auto *q = static_cast<Rec *>(
      ptr_quantile(reinterpret_cast<void **>(p.data()), 5, 4, rec_cmp, nullptr));
  EXPECT_EQ(q->key, 8);
  auto o = recs;
  std::reverse(o.begin(), o.end());
  q = static_cast<Rec *>(obj_quantile(o.data(), 5, sizeof(Rec), 0, rec_cmp, nullptr));
  EXPECT_EQ(q->key, 1);
  EXPECT_EQ(q, &o[0]);
}

// dif members (same width as lng) sort and search like the rest.
TEST(ArraysDif, SortAndSearch) {
  auto v = random_values<ptrdiff_t>(200, 10), ref = v;
  dif_qsort(v.data(), v.size(), -1);
  std::sort(ref.rbegin(), ref.rend());
  EXPECT_EQ(v, ref);
  dif_reverse(v.data(), v.size());
  EXPECT_EQ(v[dif_bisect(v[100], v.data(), v.size())], v[100]);
  EXPECT_EQ(dif_quantile(v.data(), v.size(), 0), ref.back());
}

}  // namespace

namespace {

// The order doubles sort by: NaN above +infinity, all NaNs equal.
bool total_less(double a, double b) {
  if (std::isnan(a)) return false;
  return std::isnan(b) || a < b;
}

// Doubles with NaNs, infinities and signed zeros: a plain a > b is no strict weak order there,
// so a sort leaves them unsorted and a partition relying on sentinels runs off the array. Every
// double member must sort, select and search by the total order, and dbl_cmp must be it.
TEST(ArraysDouble, NaNsSortAboveInfinity) {
  const double NaN = std::nan(""), INF = INFINITY;
  struct Cmp { double a, b; int want; };
  for (Cmp c : {Cmp{1, 2, -1}, Cmp{2, 1, 1}, Cmp{NaN, INF, 1}, Cmp{INF, NaN, -1}, Cmp{NaN, NaN, 0},
                Cmp{-0.0, 0.0, 0}, Cmp{-INF, NaN, -1}, Cmp{NaN, -1e308, 1}})
    EXPECT_EQ(dbl_cmp(c.a, c.b), c.want) << c.a << " vs " << c.b;
  std::uniform_int_distribution<int> pick(0, 9);
  for (size_t n : {2, 3, 5, 17, 100, 1000})
    for (int round = 0; round < 4; ++round) {
      std::vector<double> v(n);
      for (auto &x : v) {
        int p = pick(rng);
        x = p < 3 ? NaN : p == 3 ? INF : p == 4 ? -INF : p == 5 ? -0.0 : static_cast<double>(pick(rng));
      }
      std::vector<double> want = v;
      std::stable_sort(want.begin(), want.end(), total_less);
      auto same = [&](const std::vector<double> &got, const char *what) {
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < n; ++i)
          ASSERT_EQ(dbl_cmp(got[i], want[i]), 0) << what << " n " << n << " at " << i;
      };
      std::vector<double> q = v, h = v, d = v;
      dbl_qsort(q.data(), n, 1);
      same(q, "qsort");
      dbl_heapsort(h.data(), n, 1);
      same(h, "heapsort");
      dbl_qsort(d.data(), n, -1);
      std::reverse(d.begin(), d.end());
      same(d, "qsort descending");
      std::vector<int> idx(n);
      std::iota(idx.begin(), idx.end(), 0);
      i2d_qsort(idx.data(), n, 1, v.data());
      std::vector<double> byidx;
      for (int i : idx) byidx.push_back(v[static_cast<size_t>(i)]);
      same(byidx, "i2d_qsort");
      for (size_t k : {size_t{0}, n / 2, n - 1}) {
        std::vector<double> s = v;
        EXPECT_EQ(dbl_cmp(dbl_quantile(s.data(), n, k), want[k]), 0) << "quantile " << k;
      }
      size_t at = dbl_bsearch(NaN, q.data(), n);
      bool has_nan = std::isnan(want[n - 1]);
      EXPECT_EQ(at != ARR_NOTFOUND, has_nan);
      if (has_nan) {
        EXPECT_TRUE(std::isnan(q[at]));
      }
      EXPECT_EQ(dbl_unique(q.data(), n),
                static_cast<size_t>(std::unique(want.begin(), want.end(),
                                                [](double a, double b) { return dbl_cmp(a, b) == 0; }) -
                                    want.begin()));
    }
}

// Comparison functions that are no order at all (always "greater", always "less", random
// answers) must leave the sorts and selections inside their array: the result is a permutation
// of the input, and no comparison ever sees the guard elements around it.
struct Guarded {
  int value;
  bool guard;
};
std::mt19937 chaos(7);
bool touched_guard = false;
int chaos_cmp(const void *a, const void *b, void *data) {
  auto *x = static_cast<const Guarded *>(a), *y = static_cast<const Guarded *>(b);
  if (x->guard || y->guard) touched_guard = true;
  switch (*static_cast<int *>(data)) {
    case 0: return 1;
    case 1: return -1;
    case 2: return static_cast<int>(chaos() % 3) - 1;
    default: return x->value < y->value ? 1 : -1;  // never equal, and wrong both ways round
  }
}

TEST(ArraysQsort, InconsistentComparisonStaysInTheArray) {
  for (int mode = 0; mode < 4; ++mode)
    for (size_t n : {2, 3, 4, 9, 64, 500}) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << " n " << n);
      Guarded guard{-1, true};
      std::vector<Guarded> recs(n);
      for (size_t i = 0; i < n; ++i) recs[i] = {static_cast<int>(i % 5), false};
      // Pointer members: the pointers live between guard pointers.
      std::vector<void *> buf(n + 4, &guard);
      void **a = buf.data() + 2;
      for (size_t i = 0; i < n; ++i) a[i] = &recs[i];
      auto permutation = [&] {
        std::vector<void *> got(a, a + n), want;
        for (auto &r : recs) want.push_back(&r);
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        return got == want;
      };
      touched_guard = false;
      ptr_qsort(a, n, 1, chaos_cmp, &mode);
      EXPECT_TRUE(permutation()) << "ptr_qsort";
      ptr_heapsort(a, n, -1, chaos_cmp, &mode);
      EXPECT_TRUE(permutation()) << "ptr_heapsort";
      ptr_quantile(a, n, n / 2, chaos_cmp, &mode);
      EXPECT_TRUE(permutation()) << "ptr_quantile";
      EXPECT_FALSE(touched_guard) << "a pointer member compared outside its array";
      // Object members: the objects themselves lie between guard objects.
      std::vector<Guarded> objs(n + 4, guard);
      for (size_t i = 0; i < n; ++i) objs[i + 2] = recs[i];
      touched_guard = false;
      obj_qsort(objs.data() + 2, n, sizeof(Guarded), 1, chaos_cmp, &mode);
      obj_quantile(objs.data() + 2, n, sizeof(Guarded), n - 1, chaos_cmp, &mode);
      EXPECT_FALSE(touched_guard) << "an object member compared outside its array";
      int sum = 0, guards = 0;
      for (auto &o : objs) o.guard ? ++guards : sum += o.value;
      EXPECT_EQ(guards, 4);
      int want = 0;
      for (auto &r : recs) want += r.value;
      EXPECT_EQ(sum, want);
    }
}

}  // namespace
