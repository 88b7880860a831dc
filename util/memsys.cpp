// Object pool: fixed-size objects carved from blocks of many objects, with a free list for
// released ones. A block is a link to the next older block, a link to the next newer block,
// then its objects; the newest block heads the chain.
#include "util/memsys.h"

#include "util/mem.h"

MemSystem *ms_create(size_t objsize, size_t count) {
  auto *pool = static_cast<MemSystem *>(mem_calloc(1, sizeof(MemSystem)));
  if (!pool) return nullptr;
  // An object must hold the free-list link; a block must hold an object.
  pool->objwords = objsize ? (objsize + 7) / 8 : 1;
  pool->blockwords = (count ? count : 1) * pool->objwords + 2;
  return pool;
}

void ms_delete(MemSystem *pool) {
  if (!pool) return;
  for (void **b = pool->blocks; b;) {
    void **older = static_cast<void **>(b[0]);
    mem_free(b);
    b = older;
  }
  mem_free(pool->states);
  mem_free(pool);
}

void *ms_alloc(MemSystem *pool) {
  if (pool->freelist) {
    void **obj = pool->freelist;
    pool->freelist = static_cast<void **>(*obj);
    pool->used++;
    return obj;
  }
  if (!pool->next) {
    if (pool->current && pool->current[1]) {
      // A restored state may point into an older block: carve on in the next newer one.
      pool->current = static_cast<void **>(pool->current[1]);
    } else {
      auto **b = static_cast<void **>(mem_malloc(pool->blockwords * sizeof(void *)));
      if (!b) {
        pool->err = -1;
        return nullptr;
      }
      b[0] = pool->blocks;
      b[1] = nullptr;
      if (pool->blocks) pool->blocks[1] = b;
      else pool->oldest = b;
      pool->blocks = pool->current = b;
    }
    pool->next = pool->current + 2;
  }
  void **obj = pool->next;
  size_t left = static_cast<size_t>(pool->current + pool->blockwords - obj) - pool->objwords;
  pool->next = left >= pool->objwords ? obj + pool->objwords : nullptr;
  if (++pool->used > pool->peak) pool->peak = pool->used;
  return obj;
}

void ms_free(MemSystem *pool, void *obj) {
  auto **o = static_cast<void **>(obj);
  *o = pool->freelist;
  pool->freelist = o;
  pool->used--;
}

void ms_clear(MemSystem *pool, int release) {
  if (release && pool->blocks) {
    while (pool->blocks[0]) {
      void **b = pool->blocks;
      pool->blocks = static_cast<void **>(b[0]);
      mem_free(b);
    }
    pool->blocks[1] = nullptr;
  }
  // Restart at the oldest block: the newer links lead through all kept blocks, so a pool that
  // is filled and cleared over and over needs no more blocks than its largest fill.
  pool->current = pool->oldest;
  pool->next = pool->oldest ? pool->oldest + 2 : nullptr;
  pool->freelist = nullptr;
  pool->used = pool->peak = 0;
  pool->err = 0;
  pool->stkcnt = 0;
}

long ms_push(MemSystem *pool) {
  if (pool->stkcnt >= pool->stkcap) {
    size_t cap = pool->stkcap + (pool->stkcap <= MS_STACKSTEP ? MS_STACKSTEP : pool->stkcap / 2);
    auto *s = static_cast<MemState *>(mem_realloc(pool->states, cap * sizeof(MemState)));
    if (!s) return -1;
    pool->states = s;
    pool->stkcap = cap;
  }
  pool->states[pool->stkcnt++] = {pool->next, pool->current, pool->used};
  return static_cast<long>(pool->stkcnt);
}

long ms_pop(MemSystem *pool) {
  if (pool->stkcnt == 0) return -1;
  const MemState &s = pool->states[--pool->stkcnt];
  pool->next = s.next;
  pool->current = s.current;
  pool->used = s.used;
  // Objects carved since the push are unused again; a free-list entry may be one of them,
  // and handing it out from both places would give one object to two owners.
  pool->freelist = nullptr;
  return static_cast<long>(pool->stkcnt);
}
