// Sorting, searching, selection and block moves for every element type of arrays.h. Each
// algorithm is written once as a template over an access policy (how elements are held, copied
// and compared); the exported functions only bind a policy to an array.
#include "util/arrays.h"

#include <cassert>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "util/mem.h"

namespace {

// ---------------------------------------------------------------- access policies
// A sequence S offers: Val (holds one element), get(v, i), put(i, v), copy(dst, src),
// swap(i, j), and the comparisons gt_ii(i, j) (a[i] > a[j]), gt_vi(v, i), gt_iv(i, v),
// eq_vi(v, i), eq_ii(i, j). Positions are absolute within the array.

// Order of plain values. Floating-point values order NaN above +infinity, all NaNs equal, so
// that the order is a strict weak order whatever the values: the sorts move NaNs behind the
// rest first (may_nan, nan) and compare the rest with the built-in operators; equality and
// the three-way comparison of the searches take NaN into account directly.
template <class T> bool veq(T a, T b) {
  if constexpr (std::is_floating_point_v<T>) return a == b || (a != a && b != b);
  else return a == b;
}
template <class T> bool vgt(T a, T b) {
  if constexpr (std::is_floating_point_v<T>) return a > b || (a != a && b == b);
  else return a > b;
}
template <class T> bool vnan(T a) {
  if constexpr (std::is_floating_point_v<T>) return a != a;
  else return false;
}

template <class T> struct Natural {
  static constexpr bool may_nan = std::is_floating_point_v<T>;
  bool nan(T a) const { return vnan(a); }
  bool gt(T a, T b) const { return a > b; }
  bool eq(T a, T b) const { return veq(a, b); }
};
// Order of pointers by a comparison function.
struct ByFn {
  static constexpr bool may_nan = false;
  bool nan(void *) const { return false; }
  CMPFN *cmp;
  void *data;
  bool gt(void *a, void *b) const { return cmp(a, b, data) > 0; }
  bool eq(void *a, void *b) const { return cmp(a, b, data) == 0; }
};
// Order of indices by the plain keys they select.
template <class I, class K> struct ByKey {
  static constexpr bool may_nan = std::is_floating_point_v<K>;
  const K *key;
  bool nan(I a) const { return vnan(key[a]); }
  bool gt(I a, I b) const { return key[a] > key[b]; }
  bool eq(I a, I b) const { return veq(key[a], key[b]); }
};
// Order of indices by the pointer keys they select, compared by a function.
template <class I> struct ByPtrKey {
  static constexpr bool may_nan = false;
  bool nan(I) const { return false; }
  void *const *key;
  CMPFN *cmp;
  void *data;
  bool gt(I a, I b) const { return cmp(key[a], key[b], data) > 0; }
  bool eq(I a, I b) const { return cmp(key[a], key[b], data) == 0; }
};
// Order of indices by a function on the indices themselves.
template <class I, class F> struct ByIndex {
  static constexpr bool may_nan = false;
  bool nan(I) const { return false; }
  F *cmp;
  void *data;
  bool gt(I a, I b) const { return cmp(a, b, data) > 0; }
  bool eq(I a, I b) const { return cmp(a, b, data) == 0; }
};

// Array of elements of type T ordered by the key policy K.
template <class T, class K> struct Seq {
  T *a;
  K key;
  using Val = T;
  static constexpr bool may_nan = K::may_nan;
  bool nan_at(size_t i) const { return key.nan(a[i]); }
  void get(Val &v, size_t i) const { v = a[i]; }
  void put(size_t i, const Val &v) const { a[i] = v; }
  void copy(size_t d, size_t s) const { a[d] = a[s]; }
  void swap(size_t i, size_t j) const {
    T t = a[i];
    a[i] = a[j];
    a[j] = t;
  }
  bool gt_ii(size_t i, size_t j) const { return key.gt(a[i], a[j]); }
  bool gt_vi(const Val &v, size_t i) const { return key.gt(v, a[i]); }
  bool gt_iv(size_t i, const Val &v) const { return key.gt(a[i], v); }
  bool eq_vi(const Val &v, size_t i) const { return key.eq(v, a[i]); }
  bool eq_ii(size_t i, size_t j) const { return key.eq(a[i], a[j]); }
};

// Scratch area for one object element.
struct ObjVal {
  alignas(std::max_align_t) unsigned char b[OBJ_MAXSIZE];
};
// Array of objects of sz bytes ordered by a comparison function on their addresses.
struct ObjSeq {
  unsigned char *a;
  size_t sz;
  CMPFN *cmp;
  void *data;
  using Val = ObjVal;
  static constexpr bool may_nan = false;
  bool nan_at(size_t) const { return false; }
  unsigned char *at(size_t i) const { return a + i * sz; }
  void get(Val &v, size_t i) const { memcpy(v.b, at(i), sz); }
  void put(size_t i, const Val &v) const { memcpy(at(i), v.b, sz); }
  void copy(size_t d, size_t s) const { memmove(at(d), at(s), sz); }
  void swap(size_t i, size_t j) const {
    ObjVal t;
    memcpy(t.b, at(i), sz);
    memmove(at(i), at(j), sz);
    memcpy(at(j), t.b, sz);
  }
  bool gt_ii(size_t i, size_t j) const { return cmp(at(i), at(j), data) > 0; }
  bool gt_vi(const Val &v, size_t i) const { return cmp(v.b, at(i), data) > 0; }
  bool gt_iv(size_t i, const Val &v) const { return cmp(at(i), v.b, data) > 0; }
  bool eq_vi(const Val &v, size_t i) const { return cmp(v.b, at(i), data) == 0; }
  bool eq_ii(size_t i, size_t j) const { return cmp(at(i), at(j), data) == 0; }
};

template <class T> Seq<T, Natural<T>> plain(T *a) { return {a, {}}; }

// ---------------------------------------------------------------- sorting
template <class S> void reverse(const S &s, size_t n) {
  if (n < 2) return;
  for (size_t i = 0, j = n - 1; i < j; ++i, --j) s.swap(i, j);
}

// Orders first and last of [lo, hi], takes the median of first, middle and last as pivot t and
// partitions. Afterwards either r < l (crossed: [lo, r] <= t <= [l, hi]) or l == r on an element
// equal to t.
template <class S>
void partition(const S &s, size_t lo, size_t hi, typename S::Val &t, size_t &l, size_t &r) {
  l = lo;
  r = hi;
  if (s.gt_ii(l, r)) s.swap(l, r);
  size_t m = lo + (hi - lo + 1) / 2;
  if (s.gt_ii(l, m)) s.get(t, l);
  else if (s.gt_ii(m, r)) s.get(t, r);
  else s.get(t, m);
  // The ordered first and last element stop the two scans for an order that is consistent;
  // the bounds keep a comparison that is not from running off the section.
  for (;;) {
    do ++l; while (l < hi && s.gt_vi(t, l));
    do --r; while (r > lo && s.gt_iv(r, t));
    if (l >= r) break;
    s.swap(l, r);
  }
}

// Quicksort core on the section [lo, lo + n), n >= 2. Only the smaller part recurses, so the
// depth stays logarithmic.
template <class S> void qrec(const S &s, size_t lo, size_t n) {
  typename S::Val t;
  do {
    size_t hi = lo + n - 1, l, r;
    partition(s, lo, hi, t, l, r);
    if (l == r) {  // met on a pivot-equal element: leave the run of such elements in place
      do ++l; while (l < hi && s.eq_vi(t, l));
      do --r; while (r > lo && s.eq_vi(t, r));
    }
    size_t nl = r - lo + 1, nr = hi - l + 1;
    if (nl <= nr) {
      if (nl >= 2) qrec(s, lo, nl);
      lo = l;
      n = nr;
    } else {
      if (nr >= 2) qrec(s, l, nr);
      n = nl;
    }
  } while (n >= 2);
}

// One insertion-sort pass: each element is shifted left while its predecessor is greater.
template <class S> void inssort(const S &s, size_t n) {
  typename S::Val t;
  for (size_t i = 1; i < n; ++i) {
    if (!s.gt_ii(i - 1, i)) continue;
    s.get(t, i);
    size_t j = i;
    do s.copy(j, j - 1); while (--j > 0 && s.gt_iv(j - 1, t));
    s.put(j, t);
  }
}

// Moves the elements with a NaN key behind all others (they sort last and are all equal);
// returns the number of the others.
template <class S> size_t nan_last(const S &s, size_t n) {
  if constexpr (!S::may_nan) return n;
  size_t m = n;
  for (size_t i = 0; i < m;)
    if (s.nan_at(i)) s.swap(i, --m);
    else ++i;
  return m;
}

template <class S> void qsort(const S &s, size_t n, int dir) {
  if (n < 2) return;
  size_t m = nan_last(s, n);
  if (m >= 2) {
    qrec(s, 0, m);
    inssort(s, m);
  }
  if (dir < 0) reverse(s, n);
}

// Sifts the element at i down the max-heap [0, last].
template <class S> void sift(const S &s, size_t i, size_t last) {
  typename S::Val t;
  s.get(t, i);
  for (;;) {
    size_t k = 2 * i + 1;
    if (k > last) break;
    if (k < last && s.gt_ii(k + 1, k)) ++k;
    if (!s.gt_iv(k, t)) break;
    s.copy(i, k);
    i = k;
  }
  s.put(i, t);
}

template <class S> void heapsort(const S &s, size_t n, int dir) {
  if (n < 2) return;
  size_t m = nan_last(s, n);
  if (m >= 2) {
    for (size_t i = m / 2; i-- > 0;) sift(s, i, m - 1);
    for (size_t r = m - 1; r > 0; --r) {
      s.swap(0, r);
      sift(s, 0, r - 1);
    }
  }
  if (dir < 0) reverse(s, n);
}

// Partial quicksort that only follows the part holding position k (k < n).
template <class S> void quantile(const S &s, size_t n, size_t k) {
  assert(k < n && "quantile position outside the array");
  size_t m = nan_last(s, n);
  if (k >= m) return;  // a NaN key belongs there, and every NaN is as good as another
  typename S::Val t;
  size_t lo = 0, hi = m - 1;
  while (hi > lo) {
    size_t l, r;
    partition(s, lo, hi, t, l, r);
    if (l == r) {  // this element alone separates the parts and is in its final place
      if (l == k) return;
      --r;
      ++l;
    }
    if (k <= r) hi = r;
    else if (k >= l) lo = l;
    else return;
  }
}

// ---------------------------------------------------------------- selection, unique, search
template <class S> void select(const S &s, size_t n, size_t k, RANDFN *rand) {
  if (n == 0) return;
  if (k > n - 1) k = n - 1;
  for (size_t p = 0; p < k; ++p) {
    size_t j = static_cast<size_t>(rand() * static_cast<double>(n - p));
    if (j > n - p - 1) j = n - p - 1;
    s.swap(p, p + j);
  }
}

// Keeps the first of every run of equal elements; removed(i) is told each dropped position
// before it can be overwritten.
template <class S, class R> size_t unique(const S &s, size_t n, R removed) {
  if (n < 2) return n;
  size_t d = 0;
  for (size_t i = 1; i < n; ++i) {
    if (s.eq_ii(d, i)) {
      removed(i);
      continue;
    }
    if (++d != i) s.copy(d, i);
  }
  return d + 1;
}
constexpr auto keep_all = [](size_t) {};

// c(m) compares the key with element m: negative, zero or positive.
template <class C> size_t bsearch(size_t n, C c) {
  size_t lo = 0, hi = n;
  while (lo < hi) {
    size_t m = (lo + hi) / 2;
    int r = c(m);
    if (r > 0) lo = m + 1;
    else if (r < 0) hi = m;
    else return m;
  }
  return ARR_NOTFOUND;
}

template <class C> size_t bisect(size_t n, C c) {
  size_t lo = 0, hi = n;  // finds the number of elements <= key
  while (lo < hi) {
    size_t m = (lo + hi) / 2;
    if (c(m) < 0) hi = m;
    else lo = m + 1;
  }
  return (lo > 0 && c(lo - 1) == 0) ? lo - 1 : lo;
}

template <class T> int cmp3(T a, T b) { return vgt(a, b) ? 1 : vgt(b, a) ? -1 : 0; }

// ---------------------------------------------------------------- block move
constexpr size_t MOVE_BUF = 1024;  // elements of the small scratch buffer

// [A (la elements) | B (lb elements)] -> [B | A], buffering the shorter run in buf.
void swap_runs(unsigned char *p, size_t la, size_t lb, size_t es, unsigned char *buf) {
  if (la <= lb) {
    memcpy(buf, p, la * es);
    memmove(p, p + la * es, lb * es);
    memcpy(p + lb * es, buf, la * es);
  } else {
    memcpy(buf, p + la * es, lb * es);
    memmove(p + lb * es, p, la * es);
    memcpy(p, buf, lb * es);
  }
}

// Exchanges two adjacent runs; a shorter run above the small buffer's size gets a buffer of its
// own, or, when that cannot be had, is carried over in steps of MOVE_BUF elements.
void rotate(unsigned char *p, size_t la, size_t lb, size_t es, unsigned char *small) {
  size_t m = la < lb ? la : lb;
  if (m == 0) return;
  if (m <= MOVE_BUF) {
    swap_runs(p, la, lb, es, small);
    return;
  }
  if (auto *big = static_cast<unsigned char *>(mem_malloc(m * es))) {
    swap_runs(p, la, lb, es, big);
    mem_free(big);
    return;
  }
  if (la <= lb) {  // move the tail of A behind B, piece by piece
    while (la > 0) {
      size_t c = la < MOVE_BUF ? la : MOVE_BUF;
      swap_runs(p + (la - c) * es, c, lb, es, small);
      la -= c;
    }
  } else {  // move the head of B before A, piece by piece
    while (lb > 0) {
      size_t c = lb < MOVE_BUF ? lb : MOVE_BUF;
      swap_runs(p, la, c, es, small);
      p += c * es;
      lb -= c;
    }
  }
}

template <size_t MaxEs> void move(void *array, size_t off, size_t n, size_t pos, size_t es) {
  if (n == 0 || (pos >= off && pos < off + n)) return;
  alignas(16) unsigned char small[MOVE_BUF * MaxEs];
  auto *a = static_cast<unsigned char *>(array);
  if (pos < off) rotate(a + pos * es, off - pos, n, es, small);  // [run | block]
  else rotate(a + off * es, n, pos + 1 - off - n, es, small);    // [block | run]
}

// ---------------------------------------------------------------- merge sort (ptr)
// Merges x and y into dst; on ties the element of x goes first.
void merge(void **dst, void **x, size_t nx, void **y, size_t ny, CMPFN *cmp, void *data) {
  while (nx > 0 && ny > 0) {
    if (cmp(*y, *x, data) < 0) { *dst++ = *y++; --ny; }
    else { *dst++ = *x++; --nx; }
  }
  while (nx-- > 0) *dst++ = *x++;
  while (ny-- > 0) *dst++ = *y++;
}

void msort(void **a, void **buf, size_t n, CMPFN *cmp, void *data) {
  if (n <= 8) {
    inssort(Seq<void *, ByFn>{a, {cmp, data}}, n);
    return;
  }
  size_t c1 = n / 4, c2 = n / 2, c3 = n / 2 + (n - n / 2) / 2;
  msort(a, buf, c1, cmp, data);
  msort(a + c1, buf + c1, c2 - c1, cmp, data);
  msort(a + c2, buf + c2, c3 - c2, cmp, data);
  msort(a + c3, buf + c3, n - c3, cmp, data);
  merge(buf, a, c1, a + c1, c2 - c1, cmp, data);
  merge(buf + c2, a + c2, c3 - c2, a + c3, n - c3, cmp, data);
  merge(a, buf, c2, buf + c2, n - c2, cmp, data);
}

}  // namespace

int dbl_cmp(double a, double b) { return cmp3(a, b); }

// ---------------------------------------------------------------- plain element types
#define ARR_TYPED(P, T)                                                                           \
  void P##_move(T *a, size_t off, size_t n, size_t pos) {                                       \
    move<sizeof(T)>(a, off, n, pos, sizeof(T));                                                 \
  }                                                                                             \
  void P##_select(T *a, size_t n, size_t k, RANDFN *rand) { select(plain(a), n, k, rand); }     \
  void P##_shuffle(T *a, size_t n, RANDFN *rand) { select(plain(a), n, n - 1, rand); }          \
  void P##_reverse(T *a, size_t n) { reverse(plain(a), n); }                                    \
  void P##_qsort(T *a, size_t n, int dir) { qsort(plain(a), n, dir); }                          \
  void P##_heapsort(T *a, size_t n, int dir) { heapsort(plain(a), n, dir); }                    \
  size_t P##_unique(T *a, size_t n) { return unique(plain(a), n, keep_all); }                   \
  size_t P##_bsearch(T key, const T *a, size_t n) {                                             \
    return bsearch(n, [&](size_t m) { return cmp3(key, a[m]); });                               \
  }                                                                                             \
  size_t P##_bisect(T key, const T *a, size_t n) {                                              \
    return bisect(n, [&](size_t m) { return cmp3(key, a[m]); });                                \
  }                                                                                             \
  T P##_quantile(T *a, size_t n, size_t k) {                                                    \
    quantile(plain(a), n, k);                                                                   \
    return a[k];                                                                                \
  }

ARR_TYPED(sht, short)
ARR_TYPED(int, int)
ARR_TYPED(lng, long)
ARR_TYPED(dif, ptrdiff_t)
ARR_TYPED(siz, size_t)
ARR_TYPED(flt, float)
ARR_TYPED(dbl, double)

// ---------------------------------------------------------------- pointers
static Seq<void *, ByFn> byfn(void **a, CMPFN *cmp, void *data) { return {a, {cmp, data}}; }

void ptr_move(void **a, size_t off, size_t n, size_t pos) {
  move<sizeof(void *)>(a, off, n, pos, sizeof(void *));
}
void ptr_select(void **a, size_t n, size_t k, RANDFN *rand) { select(plain(a), n, k, rand); }
void ptr_shuffle(void **a, size_t n, RANDFN *rand) { select(plain(a), n, n - 1, rand); }
void ptr_reverse(void **a, size_t n) { reverse(plain(a), n); }
void ptr_qsort(void **a, size_t n, int dir, CMPFN *cmp, void *data) {
  qsort(byfn(a, cmp, data), n, dir);
}
void ptr_heapsort(void **a, size_t n, int dir, CMPFN *cmp, void *data) {
  heapsort(byfn(a, cmp, data), n, dir);
}
int ptr_mrgsort(void **a, size_t n, int dir, CMPFN *cmp, void *data, void **buffer) {
  if (n < 2) return 0;
  void **buf = buffer;
  if (!buf && !(buf = static_cast<void **>(mem_malloc(n * sizeof(void *))))) return -1;
  msort(a, buf, n, cmp, data);
  if (buf != buffer) mem_free(buf);
  if (dir < 0) reverse(plain(a), n);
  return 0;
}
size_t ptr_unique(void **a, size_t n, CMPFN *cmp, void *data, OBJFN *del) {
  if (!del) return unique(byfn(a, cmp, data), n, keep_all);
  return unique(byfn(a, cmp, data), n, [&](size_t i) { del(a[i]); });
}
size_t ptr_bsearch(const void *key, void *const *a, size_t n, CMPFN *cmp, void *data) {
  return bsearch(n, [&](size_t m) { return cmp(key, a[m], data); });
}
size_t ptr_bisect(const void *key, void *const *a, size_t n, CMPFN *cmp, void *data) {
  return bisect(n, [&](size_t m) { return cmp(key, a[m], data); });
}
void *ptr_quantile(void **a, size_t n, size_t k, CMPFN *cmp, void *data) {
  quantile(byfn(a, cmp, data), n, k);
  return a[k];
}

// ---------------------------------------------------------------- objects
static ObjSeq objs(void *a, size_t size, CMPFN *cmp = nullptr, void *data = nullptr) {
  assert(size <= OBJ_MAXSIZE && "object elements are at most OBJ_MAXSIZE bytes");
  return {static_cast<unsigned char *>(a), size, cmp, data};
}

void obj_move(void *a, size_t off, size_t n, size_t size, size_t pos) {
  assert(size <= OBJ_MAXSIZE && "object elements are at most OBJ_MAXSIZE bytes");
  move<OBJ_MAXSIZE>(a, off, n, pos, size);
}
void obj_select(void *a, size_t n, size_t size, size_t k, RANDFN *rand) {
  select(objs(a, size), n, k, rand);
}
void obj_shuffle(void *a, size_t n, size_t size, RANDFN *rand) {
  select(objs(a, size), n, n - 1, rand);
}
void obj_reverse(void *a, size_t n, size_t size) { reverse(objs(a, size), n); }
void obj_qsort(void *a, size_t n, size_t size, int dir, CMPFN *cmp, void *data) {
  qsort(objs(a, size, cmp, data), n, dir);
}
void obj_heapsort(void *a, size_t n, size_t size, int dir, CMPFN *cmp, void *data) {
  heapsort(objs(a, size, cmp, data), n, dir);
}
size_t obj_unique(void *a, size_t n, size_t size, CMPFN *cmp, void *data, OBJFN *del) {
  ObjSeq s = objs(a, size, cmp, data);
  if (!del) return unique(s, n, keep_all);
  return unique(s, n, [&](size_t i) { del(s.at(i)); });
}
size_t obj_bsearch(const void *key, const void *a, size_t n, size_t size, CMPFN *cmp, void *data) {
  auto *b = static_cast<const unsigned char *>(a);
  return bsearch(n, [&](size_t m) { return cmp(key, b + m * size, data); });
}
size_t obj_bisect(const void *key, const void *a, size_t n, size_t size, CMPFN *cmp, void *data) {
  auto *b = static_cast<const unsigned char *>(a);
  return bisect(n, [&](size_t m) { return cmp(key, b + m * size, data); });
}
void *obj_quantile(void *a, size_t n, size_t size, size_t k, CMPFN *cmp, void *data) {
  ObjSeq s = objs(a, size, cmp, data);
  quantile(s, n, k);
  return s.at(k);
}

// ---------------------------------------------------------------- index variants
#define ARR_INDEX(P, I, K)                                                                        \
  void P##_qsort(I *x, size_t n, int dir, const K *key) {                                       \
    qsort(Seq<I, ByKey<I, K>>{x, {key}}, n, dir);                                               \
  }                                                                                             \
  void P##_heapsort(I *x, size_t n, int dir, const K *key) {                                    \
    heapsort(Seq<I, ByKey<I, K>>{x, {key}}, n, dir);                                            \
  }                                                                                             \
  I P##_quantile(I *x, size_t n, const K *key, size_t k) {                                      \
    quantile(Seq<I, ByKey<I, K>>{x, {key}}, n, k);                                              \
    return x[k];                                                                                \
  }                                                                                             \
  size_t P##_bsearch(K v, const I *x, size_t n, const K *key) {                                 \
    return bsearch(n, [&](size_t m) { return cmp3(v, key[x[m]]); });                            \
  }                                                                                             \
  size_t P##_bisect(K v, const I *x, size_t n, const K *key) {                                  \
    return bisect(n, [&](size_t m) { return cmp3(v, key[x[m]]); });                             \
  }

#define ARR_INDEX_PC(P, I, F)                                                                     \
  void P##p_qsort(I *x, size_t n, int dir, void *const *key, CMPFN *cmp, void *data) {          \
    qsort(Seq<I, ByPtrKey<I>>{x, {key, cmp, data}}, n, dir);                                    \
  }                                                                                             \
  void P##p_heapsort(I *x, size_t n, int dir, void *const *key, CMPFN *cmp, void *data) {       \
    heapsort(Seq<I, ByPtrKey<I>>{x, {key, cmp, data}}, n, dir);                                 \
  }                                                                                             \
  size_t P##p_bsearch(const void *v, const I *x, size_t n, void *const *key, CMPFN *cmp,         \
                      void *data) {                                                             \
    return bsearch(n, [&](size_t m) { return cmp(v, key[x[m]], data); });                      \
  }                                                                                             \
  size_t P##p_bisect(const void *v, const I *x, size_t n, void *const *key, CMPFN *cmp,          \
                     void *data) {                                                              \
    return bisect(n, [&](size_t m) { return cmp(v, key[x[m]], data); });                        \
  }                                                                                             \
  void P##c_qsort(I *x, size_t n, int dir, F *cmp, void *data) {                                \
    qsort(Seq<I, ByIndex<I, F>>{x, {cmp, data}}, n, dir);                                       \
  }                                                                                             \
  void P##c_heapsort(I *x, size_t n, int dir, F *cmp, void *data) {                             \
    heapsort(Seq<I, ByIndex<I, F>>{x, {cmp, data}}, n, dir);                                    \
  }

#define ARR_INDEX_ALL(C, I, F)                                                                    \
  ARR_INDEX(C##2i, I, int)                                                                      \
  ARR_INDEX(C##2l, I, long)                                                                     \
  ARR_INDEX(C##2x, I, ptrdiff_t)                                                                \
  ARR_INDEX(C##2z, I, size_t)                                                                   \
  ARR_INDEX(C##2f, I, float)                                                                    \
  ARR_INDEX(C##2d, I, double)                                                                   \
  ARR_INDEX_PC(C##2, I, F)

ARR_INDEX_ALL(i, int, INTCMPFN)
ARR_INDEX_ALL(l, long, LNGCMPFN)
ARR_INDEX_ALL(x, ptrdiff_t, DIFCMPFN)
