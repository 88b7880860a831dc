// The train record: one item's event times in one block, always closed by +infinity, with
// creation, resizing, copying, comparison and in-place filtering.
#include "data/train.h"

#include <cassert>
#include <climits>
#include <cstring>

#include "util/mem.h"

static constexpr double INF = INFINITY;

// Bytes of a train block with room for size times and the sentinel.
static size_t block_size(int size) { return trn_packsize(size); }

// Without src the capacity is n but cnt stays 0, so the sentinel goes into the first entry and
// trn_add can fill the train.
Train *trn_create(int item, const double *src, int n) {
  assert(n >= 0 && "a train cannot have negative capacity");
  auto *trn = static_cast<Train *>(mem_malloc(block_size(n)));
  if (!trn) return nullptr;
  trn->item = item;
  trn->size = n;
  trn->cnt = 0;
  if (src) {
    if (n > 0) memcpy(trn->times, src, static_cast<size_t>(n) * sizeof(double));
    trn->cnt = n;
  }
  trn->times[trn->cnt] = INF;
  return trn;
}

void trn_delete(Train *trn) { mem_free(trn); }

Train *trn_resize(Train *trn, int size) {
  assert(size >= 0 && "a train cannot have negative capacity");
  if (size == trn->size) return trn;
  auto *p = static_cast<Train *>(mem_realloc(trn, block_size(size)));
  if (!p) return nullptr;
  p->size = size;
  // Growing needs no repair, since the sentinel moves along with the times. Shrinking 5 events to
  // 3 cuts the old sentinel off, so a new one goes into times[3], the extra entry of the smaller
  // block.
  if (p->cnt > size) {
    p->cnt = size;
    p->times[size] = INF;
  }
  return p;
}

// Spare capacity is not carried over: the clone is exactly full, and trn_add on it returns -1
// until it is resized.
Train *trn_clone(const Train *trn) {
  Train *c = trn_create(trn->item, trn->times, trn->cnt);
  return c;
}

void trn_copy(Train *dst, const Train *src) {
  assert(dst->size >= src->cnt && "destination train too small");
  dst->item = src->item;
  dst->cnt = src->cnt;
  // The extra entry copies the sentinel along; dst keeps its own capacity.
  memmove(dst->times, src->times, (static_cast<size_t>(src->cnt) + 1) * sizeof(double));
}

int trn_add(Train *trn, double t) {
  if (trn->cnt >= trn->size) return -1;
  trn->times[trn->cnt++] = t;
  trn->times[trn->cnt] = INF;
  return 0;
}

int trn_cmp(const void *a, const void *b, void *) {
  int x = a ? static_cast<const Train *>(a)->item : INT_MAX;
  int y = b ? static_cast<const Train *>(b)->item : INT_MAX;
  return (x > y) - (x < y);
}

int trn_cmpsz(const void *a, const void *b, void *) {
  // Null counts as -1, so it sorts before even an empty train.
  int x = a ? static_cast<const Train *>(a)->cnt : -1;
  int y = b ? static_cast<const Train *>(b)->cnt : -1;
  return (x > y) - (x < y);
}

// Times 1, 4, 6, 9 with the range [2, 6] become 4, 6, +infinity, and 2 is returned. The write
// position never passes the read position, and the capacity stays as it was. A NaN fails both
// comparisons and is dropped.
int trn_filter(Train *trn, double lo, double hi) {
  double *d = trn->times;
  for (const double *s = trn->times; !trn_isend(*s); ++s)
    if (*s >= lo && *s <= hi) *d++ = *s;
  *d = INF;
  trn->cnt = static_cast<int>(d - trn->times);
  return trn->cnt;
}
