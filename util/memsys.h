// Object pool: hands out objects of one fixed size carved from large blocks and takes them
// back onto a free list. Clearing makes every object unused at once, which is how the prefix
// trees are emptied cheaply; a heap call happens only once per block.
#pragma once
#include <cstddef>

// Growth step of the state stack while its capacity is at most this.
constexpr size_t MS_STACKSTEP = 32;

// One saved allocation state (ms_push / ms_pop).
struct MemState {
  void **next;     // next unused object at the time of the push
  void **current;  // block carved from at the time of the push
  size_t used;     // objects handed out at the time of the push
};

struct MemSystem {
  size_t objwords;    // object size in 8-byte words
  size_t blockwords;  // block size in words: objects per block * objwords + 2
  size_t used;        // objects currently handed out
  size_t peak;        // largest used since creation or the last clear
  void **freelist;    // released objects, linked through their first word
  void **next;        // next unused object in the current block; null when exhausted/none
  void **current;     // block objects are carved from
  void **blocks;      // all blocks, newest first; word 0 links to the older, word 1 to the newer
  int err;            // -1 after a block could not be allocated; 0 otherwise
  size_t stkcap;      // capacity of the state stack
  size_t stkcnt;      // number of saved states
  MemState *states;   // saved states, oldest first
  void **oldest;      // first block allocated (the end of the blocks chain); null without blocks
};

// Returns an empty pool (no block yet) for objects of objsize bytes, count per block, or null
// when memory is exhausted. Objects get at least one word, blocks at least one object.
MemSystem *ms_create(size_t objsize, size_t count);
// Releases all blocks, the state stack and the pool; null is ignored.
void ms_delete(MemSystem *pool);
// Returns an unused object, or null when a new block cannot be allocated (err is then -1 and
// the pool stays usable).
void *ms_alloc(MemSystem *pool);
// Returns obj (handed out by this pool) to the free list. Objects are not checked.
void ms_free(MemSystem *pool, void *obj);
// Makes every object unused, resets used, peak, err and the state stack; with release
// nonzero also frees all blocks but the oldest. Allocation then restarts at the oldest block
// and walks the kept blocks in allocation order before it allocates a new one.
void ms_clear(MemSystem *pool, int release);
// Saves the allocation state. Returns the number of saved states, or -1 when memory is
// exhausted (nothing saved).
long ms_push(MemSystem *pool);
// Restores the last saved state: every object carved since the matching push becomes unused.
// The free list is emptied, so no object can be handed out twice (objects freed since the
// push are reclaimed only by the next clear). Returns the number of states left, or -1 when
// none was saved (nothing changes).
long ms_pop(MemSystem *pool);
