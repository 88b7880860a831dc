// Sorting, searching, selection and block moves on plain arrays of every element type, and
// "index" variants that reorder an array of indices by the keys the indices point to. Every
// algorithm is written once (arrays.cpp); the named functions below are thin wrappers.
#pragma once
#include <cstddef>

// Compares two elements (ptr, obj) or two keys (index variants with pointer keys); negative,
// zero or positive like strcmp. data is the caller's pointer passed through.
typedef int CMPFN(const void *p1, const void *p2, void *data);
// Compares two indices themselves (index variants with key type c).
typedef int INTCMPFN(int i1, int i2, void *data);
typedef int LNGCMPFN(long i1, long i2, void *data);
typedef int DIFCMPFN(ptrdiff_t i1, ptrdiff_t i2, void *data);
// Returns a random number in [0, 1).
typedef double RANDFN(void);
// Applied to an element that an operation removes (unique) or to an entry's data (symtab).
typedef void OBJFN(void *obj);

// Largest element size of the obj members.
constexpr size_t OBJ_MAXSIZE = 256;
// Result of bsearch when the key does not occur (all bits set).
constexpr size_t ARR_NOTFOUND = static_cast<size_t>(-1);

// Contracts shared by every member below:
//  move(a, off, n, pos)   moves the block a[off..off+n-1] to pos, shifting the elements in
//                         between; pos inside the block: nothing; pos before the block: the
//                         block then starts at pos; pos after it: its last element lands on pos.
//  select(a, n, k, rand)  moves a uniform random sample of min(k, n-1) elements to the front.
//  shuffle(a, n, rand)    random permutation (select with k = n-1).
//  reverse(a, n)          reverses the order.
//  qsort(a, n, dir)       sorts ascending (quicksort), then reverses when dir < 0; n < 2: nothing.
//  heapsort(a, n, dir)    same contract, heapsort.
//  unique(a, n)           drops every element equal to its predecessor, returns the new count.
//  bsearch(key, a, n)     index of an element equal to key, or ARR_NOTFOUND.
//  bisect(key, a, n)      index of the last element equal to key, else number of smaller ones.
//  quantile(a, n, k)      reorders so that a[k] is what a full sort puts there, smaller-or-equal
//                         elements before, greater-or-equal after; returns a[k]. Needs k < n.
// Nothing allocates memory except ptr_mrgsort without a buffer and move for runs longer than
// 1024 elements (which falls back to stepwise moving when that allocation fails).

// --- 16-bit signed (sht) ---
void sht_move(short *array, size_t off, size_t n, size_t pos);  // block move
void sht_select(short *array, size_t n, size_t k, RANDFN *rand);  // random sample to front
void sht_shuffle(short *array, size_t n, RANDFN *rand);  // random permutation
void sht_reverse(short *array, size_t n);  // reverse order
void sht_qsort(short *array, size_t n, int dir);  // quicksort
void sht_heapsort(short *array, size_t n, int dir);  // heapsort
size_t sht_unique(short *array, size_t n);  // new count
size_t sht_bsearch(short key, const short *array, size_t n);  // index or ARR_NOTFOUND
size_t sht_bisect(short key, const short *array, size_t n);  // last equal / insert pos
short sht_quantile(short *array, size_t n, size_t k);  // element at k

// --- 32-bit signed (int) ---
void int_move(int *array, size_t off, size_t n, size_t pos);  // block move
void int_select(int *array, size_t n, size_t k, RANDFN *rand);  // random sample to front
void int_shuffle(int *array, size_t n, RANDFN *rand);  // random permutation
void int_reverse(int *array, size_t n);  // reverse order
void int_qsort(int *array, size_t n, int dir);  // quicksort
void int_heapsort(int *array, size_t n, int dir);  // heapsort
size_t int_unique(int *array, size_t n);  // new count
size_t int_bsearch(int key, const int *array, size_t n);  // index or ARR_NOTFOUND
size_t int_bisect(int key, const int *array, size_t n);  // last equal / insert pos
int int_quantile(int *array, size_t n, size_t k);  // element at k

// --- 64-bit signed (lng) ---
void lng_move(long *array, size_t off, size_t n, size_t pos);  // block move
void lng_select(long *array, size_t n, size_t k, RANDFN *rand);  // random sample to front
void lng_shuffle(long *array, size_t n, RANDFN *rand);  // random permutation
void lng_reverse(long *array, size_t n);  // reverse order
void lng_qsort(long *array, size_t n, int dir);  // quicksort
void lng_heapsort(long *array, size_t n, int dir);  // heapsort
size_t lng_unique(long *array, size_t n);  // new count
size_t lng_bsearch(long key, const long *array, size_t n);  // index or ARR_NOTFOUND
size_t lng_bisect(long key, const long *array, size_t n);  // last equal / insert pos
long lng_quantile(long *array, size_t n, size_t k);  // element at k

// --- pointer differences (dif) ---
void dif_move(ptrdiff_t *array, size_t off, size_t n, size_t pos);  // block move
void dif_select(ptrdiff_t *array, size_t n, size_t k, RANDFN *rand);  // random sample to front
void dif_shuffle(ptrdiff_t *array, size_t n, RANDFN *rand);  // random permutation
void dif_reverse(ptrdiff_t *array, size_t n);  // reverse order
void dif_qsort(ptrdiff_t *array, size_t n, int dir);  // quicksort
void dif_heapsort(ptrdiff_t *array, size_t n, int dir);  // heapsort
size_t dif_unique(ptrdiff_t *array, size_t n);  // new count
size_t dif_bsearch(ptrdiff_t key, const ptrdiff_t *array, size_t n);  // index or ARR_NOTFOUND
size_t dif_bisect(ptrdiff_t key, const ptrdiff_t *array, size_t n);  // last equal / insert pos
ptrdiff_t dif_quantile(ptrdiff_t *array, size_t n, size_t k);  // element at k

// --- sizes (siz) ---
void siz_move(size_t *array, size_t off, size_t n, size_t pos);  // block move
void siz_select(size_t *array, size_t n, size_t k, RANDFN *rand);  // random sample to front
void siz_shuffle(size_t *array, size_t n, RANDFN *rand);  // random permutation
void siz_reverse(size_t *array, size_t n);  // reverse order
void siz_qsort(size_t *array, size_t n, int dir);  // quicksort
void siz_heapsort(size_t *array, size_t n, int dir);  // heapsort
size_t siz_unique(size_t *array, size_t n);  // new count
size_t siz_bsearch(size_t key, const size_t *array, size_t n);  // index or ARR_NOTFOUND
size_t siz_bisect(size_t key, const size_t *array, size_t n);  // last equal / insert pos
size_t siz_quantile(size_t *array, size_t n, size_t k);  // element at k

// --- floats (flt) ---
void flt_move(float *array, size_t off, size_t n, size_t pos);  // block move
void flt_select(float *array, size_t n, size_t k, RANDFN *rand);  // random sample to front
void flt_shuffle(float *array, size_t n, RANDFN *rand);  // random permutation
void flt_reverse(float *array, size_t n);  // reverse order
void flt_qsort(float *array, size_t n, int dir);  // quicksort
void flt_heapsort(float *array, size_t n, int dir);  // heapsort
size_t flt_unique(float *array, size_t n);  // new count
size_t flt_bsearch(float key, const float *array, size_t n);  // index or ARR_NOTFOUND
size_t flt_bisect(float key, const float *array, size_t n);  // last equal / insert pos
float flt_quantile(float *array, size_t n, size_t k);  // element at k

// --- doubles (dbl) ---
void dbl_move(double *array, size_t off, size_t n, size_t pos);  // block move
void dbl_select(double *array, size_t n, size_t k, RANDFN *rand);  // random sample to front
void dbl_shuffle(double *array, size_t n, RANDFN *rand);  // random permutation
void dbl_reverse(double *array, size_t n);  // reverse order
void dbl_qsort(double *array, size_t n, int dir);  // quicksort
void dbl_heapsort(double *array, size_t n, int dir);  // heapsort
size_t dbl_unique(double *array, size_t n);  // new count
size_t dbl_bsearch(double key, const double *array, size_t n);  // index or ARR_NOTFOUND
size_t dbl_bisect(double key, const double *array, size_t n);  // last equal / insert pos
double dbl_quantile(double *array, size_t n, size_t k);  // element at k
// -1, 0 or 1 as a is below, equal to or above b in the order every dbl_ member sorts by: the
// usual one, with every NaN above +infinity and all NaNs equal (a strict weak order).
int dbl_cmp(double a, double b);

// --- untyped pointers (ptr), ordered by cmp(a[i], a[j], data) ---
void ptr_move(void **array, size_t off, size_t n, size_t pos);  // block move
void ptr_select(void **array, size_t n, size_t k, RANDFN *rand);  // random sample to front
void ptr_shuffle(void **array, size_t n, RANDFN *rand);  // random permutation
void ptr_reverse(void **array, size_t n);  // reverse order
void ptr_qsort(void **array, size_t n, int dir, CMPFN *cmp, void *data);  // quicksort
void ptr_heapsort(void **array, size_t n, int dir, CMPFN *cmp, void *data);  // heapsort
// Stable merge sort through buffer (n pointers; null: allocated and freed here), reversed
// afterwards when dir < 0. Returns 0, or -1 when the buffer cannot be allocated (array unchanged).
int ptr_mrgsort(void **array, size_t n, int dir, CMPFN *cmp, void *data, void **buffer);
// Drops elements equal to their predecessor, calling del (if not null) on each; new count.
size_t ptr_unique(void **array, size_t n, CMPFN *cmp, void *data, OBJFN *del);
// cmp receives the key first and an array element second.
size_t ptr_bsearch(const void *key, void *const *array, size_t n, CMPFN *cmp, void *data);
size_t ptr_bisect(const void *key, void *const *array, size_t n, CMPFN *cmp, void *data);
void *ptr_quantile(void **array, size_t n, size_t k, CMPFN *cmp, void *data);  // element at k

// --- objects of size bytes each (obj), size <= OBJ_MAXSIZE, cmp receives element addresses ---
void obj_move(void *array, size_t off, size_t n, size_t size, size_t pos);  // block move
void obj_select(void *array, size_t n, size_t size, size_t k, RANDFN *rand);  // sample to front
void obj_shuffle(void *array, size_t n, size_t size, RANDFN *rand);  // permutation
void obj_reverse(void *array, size_t n, size_t size);  // reverse order
void obj_qsort(void *array, size_t n, size_t size, int dir, CMPFN *cmp, void *data);
void obj_heapsort(void *array, size_t n, size_t size, int dir, CMPFN *cmp, void *data);
// Drops objects equal to their predecessor, calling del (if not null) on each; new count.
size_t obj_unique(void *array, size_t n, size_t size, CMPFN *cmp, void *data, OBJFN *del);
size_t obj_bsearch(const void *key, const void *array, size_t n, size_t size, CMPFN *cmp,
                   void *data);
size_t obj_bisect(const void *key, const void *array, size_t n, size_t size, CMPFN *cmp,
                  void *data);
// Returns the address of the object at position k after the partial reordering.
void *obj_quantile(void *array, size_t n, size_t size, size_t k, CMPFN *cmp, void *data);

// --- index variants: reorder index[0..n-1] by array[index[i]] ---
// Index types i (int), l (long), x (ptrdiff_t; behaves exactly as l); key arrays i, l, x, z
// (size_t), f, d as the element types above; p: pointers compared by cmp; c: cmp on the indices.
// quantile returns the index standing at position k; bsearch/bisect return positions in index.

// index type int
void i2i_qsort(int *index, size_t n, int dir, const int *array);  // quicksort
void i2i_heapsort(int *index, size_t n, int dir, const int *array);  // heapsort
int i2i_quantile(int *index, size_t n, const int *array, size_t k);  // index at k
size_t i2i_bsearch(int key, const int *index, size_t n, const int *array);  // position
size_t i2i_bisect(int key, const int *index, size_t n, const int *array);  // position
void i2l_qsort(int *index, size_t n, int dir, const long *array);  // quicksort
void i2l_heapsort(int *index, size_t n, int dir, const long *array);  // heapsort
int i2l_quantile(int *index, size_t n, const long *array, size_t k);  // index at k
size_t i2l_bsearch(long key, const int *index, size_t n, const long *array);  // position
size_t i2l_bisect(long key, const int *index, size_t n, const long *array);  // position
void i2x_qsort(int *index, size_t n, int dir, const ptrdiff_t *array);  // quicksort
void i2x_heapsort(int *index, size_t n, int dir, const ptrdiff_t *array);  // heapsort
int i2x_quantile(int *index, size_t n, const ptrdiff_t *array, size_t k);  // index at k
size_t i2x_bsearch(ptrdiff_t key, const int *index, size_t n, const ptrdiff_t *array);  // position
size_t i2x_bisect(ptrdiff_t key, const int *index, size_t n, const ptrdiff_t *array);  // position
void i2z_qsort(int *index, size_t n, int dir, const size_t *array);  // quicksort
void i2z_heapsort(int *index, size_t n, int dir, const size_t *array);  // heapsort
int i2z_quantile(int *index, size_t n, const size_t *array, size_t k);  // index at k
size_t i2z_bsearch(size_t key, const int *index, size_t n, const size_t *array);  // position
size_t i2z_bisect(size_t key, const int *index, size_t n, const size_t *array);  // position
void i2f_qsort(int *index, size_t n, int dir, const float *array);  // quicksort
void i2f_heapsort(int *index, size_t n, int dir, const float *array);  // heapsort
int i2f_quantile(int *index, size_t n, const float *array, size_t k);  // index at k
size_t i2f_bsearch(float key, const int *index, size_t n, const float *array);  // position
size_t i2f_bisect(float key, const int *index, size_t n, const float *array);  // position
void i2d_qsort(int *index, size_t n, int dir, const double *array);  // quicksort
void i2d_heapsort(int *index, size_t n, int dir, const double *array);  // heapsort
int i2d_quantile(int *index, size_t n, const double *array, size_t k);  // index at k
size_t i2d_bsearch(double key, const int *index, size_t n, const double *array);  // position
size_t i2d_bisect(double key, const int *index, size_t n, const double *array);  // position
void i2p_qsort(int *index, size_t n, int dir, void *const *array, CMPFN *cmp, void *data);
void i2p_heapsort(int *index, size_t n, int dir, void *const *array, CMPFN *cmp, void *data);
size_t i2p_bsearch(const void *key, const int *index, size_t n, void *const *array, CMPFN *cmp,
                   void *data);
size_t i2p_bisect(const void *key, const int *index, size_t n, void *const *array, CMPFN *cmp,
                  void *data);
void i2c_qsort(int *index, size_t n, int dir, INTCMPFN *cmp, void *data);  // cmp on indices
void i2c_heapsort(int *index, size_t n, int dir, INTCMPFN *cmp, void *data);  // cmp on indices

// index type long
void l2i_qsort(long *index, size_t n, int dir, const int *array);  // quicksort
void l2i_heapsort(long *index, size_t n, int dir, const int *array);  // heapsort
long l2i_quantile(long *index, size_t n, const int *array, size_t k);  // index at k
size_t l2i_bsearch(int key, const long *index, size_t n, const int *array);  // position
size_t l2i_bisect(int key, const long *index, size_t n, const int *array);  // position
void l2l_qsort(long *index, size_t n, int dir, const long *array);  // quicksort
void l2l_heapsort(long *index, size_t n, int dir, const long *array);  // heapsort
long l2l_quantile(long *index, size_t n, const long *array, size_t k);  // index at k
size_t l2l_bsearch(long key, const long *index, size_t n, const long *array);  // position
size_t l2l_bisect(long key, const long *index, size_t n, const long *array);  // position
void l2x_qsort(long *index, size_t n, int dir, const ptrdiff_t *array);  // quicksort
void l2x_heapsort(long *index, size_t n, int dir, const ptrdiff_t *array);  // heapsort
long l2x_quantile(long *index, size_t n, const ptrdiff_t *array, size_t k);  // index at k
size_t l2x_bsearch(ptrdiff_t key, const long *index, size_t n, const ptrdiff_t *array);  // position
size_t l2x_bisect(ptrdiff_t key, const long *index, size_t n, const ptrdiff_t *array);  // position
void l2z_qsort(long *index, size_t n, int dir, const size_t *array);  // quicksort
void l2z_heapsort(long *index, size_t n, int dir, const size_t *array);  // heapsort
long l2z_quantile(long *index, size_t n, const size_t *array, size_t k);  // index at k
size_t l2z_bsearch(size_t key, const long *index, size_t n, const size_t *array);  // position
size_t l2z_bisect(size_t key, const long *index, size_t n, const size_t *array);  // position
void l2f_qsort(long *index, size_t n, int dir, const float *array);  // quicksort
void l2f_heapsort(long *index, size_t n, int dir, const float *array);  // heapsort
long l2f_quantile(long *index, size_t n, const float *array, size_t k);  // index at k
size_t l2f_bsearch(float key, const long *index, size_t n, const float *array);  // position
size_t l2f_bisect(float key, const long *index, size_t n, const float *array);  // position
void l2d_qsort(long *index, size_t n, int dir, const double *array);  // quicksort
void l2d_heapsort(long *index, size_t n, int dir, const double *array);  // heapsort
long l2d_quantile(long *index, size_t n, const double *array, size_t k);  // index at k
size_t l2d_bsearch(double key, const long *index, size_t n, const double *array);  // position
size_t l2d_bisect(double key, const long *index, size_t n, const double *array);  // position
void l2p_qsort(long *index, size_t n, int dir, void *const *array, CMPFN *cmp, void *data);
void l2p_heapsort(long *index, size_t n, int dir, void *const *array, CMPFN *cmp, void *data);
size_t l2p_bsearch(const void *key, const long *index, size_t n, void *const *array, CMPFN *cmp,
                   void *data);
size_t l2p_bisect(const void *key, const long *index, size_t n, void *const *array, CMPFN *cmp,
                  void *data);
void l2c_qsort(long *index, size_t n, int dir, LNGCMPFN *cmp, void *data);  // cmp on indices
void l2c_heapsort(long *index, size_t n, int dir, LNGCMPFN *cmp, void *data);  // cmp on indices

// index type ptrdiff_t
void x2i_qsort(ptrdiff_t *index, size_t n, int dir, const int *array);  // quicksort
void x2i_heapsort(ptrdiff_t *index, size_t n, int dir, const int *array);  // heapsort
ptrdiff_t x2i_quantile(ptrdiff_t *index, size_t n, const int *array, size_t k);  // index at k
size_t x2i_bsearch(int key, const ptrdiff_t *index, size_t n, const int *array);  // position
size_t x2i_bisect(int key, const ptrdiff_t *index, size_t n, const int *array);  // position
void x2l_qsort(ptrdiff_t *index, size_t n, int dir, const long *array);  // quicksort
void x2l_heapsort(ptrdiff_t *index, size_t n, int dir, const long *array);  // heapsort
ptrdiff_t x2l_quantile(ptrdiff_t *index, size_t n, const long *array, size_t k);  // index at k
size_t x2l_bsearch(long key, const ptrdiff_t *index, size_t n, const long *array);  // position
size_t x2l_bisect(long key, const ptrdiff_t *index, size_t n, const long *array);  // position
void x2x_qsort(ptrdiff_t *index, size_t n, int dir, const ptrdiff_t *array);  // quicksort
void x2x_heapsort(ptrdiff_t *index, size_t n, int dir, const ptrdiff_t *array);  // heapsort
ptrdiff_t x2x_quantile(ptrdiff_t *index, size_t n, const ptrdiff_t *array, size_t k);  // index at k
size_t x2x_bsearch(ptrdiff_t key, const ptrdiff_t *index, size_t n, const ptrdiff_t *array);
size_t x2x_bisect(ptrdiff_t key, const ptrdiff_t *index, size_t n, const ptrdiff_t *array);
void x2z_qsort(ptrdiff_t *index, size_t n, int dir, const size_t *array);  // quicksort
void x2z_heapsort(ptrdiff_t *index, size_t n, int dir, const size_t *array);  // heapsort
ptrdiff_t x2z_quantile(ptrdiff_t *index, size_t n, const size_t *array, size_t k);  // index at k
size_t x2z_bsearch(size_t key, const ptrdiff_t *index, size_t n, const size_t *array);  // position
size_t x2z_bisect(size_t key, const ptrdiff_t *index, size_t n, const size_t *array);  // position
void x2f_qsort(ptrdiff_t *index, size_t n, int dir, const float *array);  // quicksort
void x2f_heapsort(ptrdiff_t *index, size_t n, int dir, const float *array);  // heapsort
ptrdiff_t x2f_quantile(ptrdiff_t *index, size_t n, const float *array, size_t k);  // index at k
size_t x2f_bsearch(float key, const ptrdiff_t *index, size_t n, const float *array);  // position
size_t x2f_bisect(float key, const ptrdiff_t *index, size_t n, const float *array);  // position
void x2d_qsort(ptrdiff_t *index, size_t n, int dir, const double *array);  // quicksort
void x2d_heapsort(ptrdiff_t *index, size_t n, int dir, const double *array);  // heapsort
ptrdiff_t x2d_quantile(ptrdiff_t *index, size_t n, const double *array, size_t k);  // index at k
size_t x2d_bsearch(double key, const ptrdiff_t *index, size_t n, const double *array);  // position
size_t x2d_bisect(double key, const ptrdiff_t *index, size_t n, const double *array);  // position
void x2p_qsort(ptrdiff_t *index, size_t n, int dir, void *const *array, CMPFN *cmp, void *data);
void x2p_heapsort(ptrdiff_t *index, size_t n, int dir, void *const *array, CMPFN *cmp, void *data);
size_t x2p_bsearch(const void *key, const ptrdiff_t *index, size_t n, void *const *array,
                   CMPFN *cmp, void *data);
size_t x2p_bisect(const void *key, const ptrdiff_t *index, size_t n, void *const *array,
                  CMPFN *cmp, void *data);
void x2c_qsort(ptrdiff_t *index, size_t n, int dir, DIFCMPFN *cmp, void *data);  // cmp on indices
void x2c_heapsort(ptrdiff_t *index, size_t n, int dir, DIFCMPFN *cmp, void *data);
