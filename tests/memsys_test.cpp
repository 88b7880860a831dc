// Tests of the object pool: carving from blocks, the free list, clearing with and without
// releasing blocks, saved allocation states, and exhausted memory.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "tests/support/alloc.h"
#include "util/mem.h"
#include "util/memsys.h"

namespace {

constexpr size_t kNodes = 4095;

// An off-by-one in the end-of-block test hands out an object past the block or wastes one.
TEST(MemSystem, CarvesAFullBlockBeforeTheNext) {
  MemSystem *pool = ms_create(24, kNodes);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->objwords, 3u);
  EXPECT_EQ(pool->blockwords, kNodes * 3 + 2);
  long base = mem_live();
  std::vector<char *> objs;
  for (size_t k = 0; k < kNodes; ++k) objs.push_back(static_cast<char *>(ms_alloc(pool)));
  EXPECT_EQ(mem_live(), base + 1);
  char *first = objs.front();
  for (size_t k = 0; k < kNodes; ++k) EXPECT_EQ(objs[k], first + 24 * k);
  void *more = ms_alloc(pool);
  EXPECT_EQ(mem_live(), base + 2);
  EXPECT_EQ(static_cast<void **>(more), pool->blocks + 2);
  EXPECT_EQ(pool->used, kNodes + 1);
  EXPECT_EQ(pool->peak, kNodes + 1);
  ms_delete(pool);
  EXPECT_EQ(mem_live(), base - 1);  // the pool record went too
}

// A free list that loses or misorders released objects makes the pool grow without bound.
TEST(MemSystem, ReusesFreedObjectsFirst) {
  MemSystem *pool = ms_create(16, 8);
  void *a = ms_alloc(pool), *b = ms_alloc(pool), *c = ms_alloc(pool);
  ms_free(pool, a);
  ms_free(pool, c);
  EXPECT_EQ(pool->used, 1u);
  EXPECT_EQ(ms_alloc(pool), c);
  EXPECT_EQ(ms_alloc(pool), a);
  EXPECT_NE(ms_alloc(pool), b);
  EXPECT_EQ(pool->peak, 4u);
  ms_delete(pool);
}

// Clearing must make every object unused; with release it must free all blocks but the oldest
// and restart there, without release keep all blocks and hand them out again, oldest first,
// before a new block is allocated.
TEST(MemSystem, ClearRestartsAllocation) {
  for (int release : {1, 0}) {
    SCOPED_TRACE(release);
    long base = mem_live();
    MemSystem *pool = ms_create(8, 4);
    void *oldest = ms_alloc(pool);
    for (int k = 1; k < 10; ++k) ms_alloc(pool);  // three blocks
    ms_free(pool, oldest);
    EXPECT_EQ(mem_live(), base + 4);
    void **newest = pool->blocks;
    ms_clear(pool, release);
    EXPECT_EQ(pool->used, 0u);
    EXPECT_EQ(pool->peak, 0u);
    EXPECT_EQ(pool->freelist, nullptr);
    if (release) {
      EXPECT_EQ(mem_live(), base + 2);
      EXPECT_EQ(pool->blocks[0], nullptr);
      EXPECT_EQ(pool->blocks[1], nullptr);
      EXPECT_EQ(ms_alloc(pool), oldest);
    } else {
      EXPECT_EQ(mem_live(), base + 4);
      EXPECT_EQ(ms_alloc(pool), oldest);
      for (int k = 1; k < 8; ++k) ms_alloc(pool);
      EXPECT_EQ(ms_alloc(pool), newest + 2);  // the kept blocks in allocation order
      for (int k = 9; k < 12; ++k) ms_alloc(pool);
      EXPECT_EQ(mem_live(), base + 4);
      ms_alloc(pool);  // all kept blocks full: a fourth block
      EXPECT_EQ(mem_live(), base + 5);
    }
    EXPECT_EQ(pool->used, release ? 1u : 13u);
    ms_delete(pool);
    EXPECT_EQ(mem_live(), base);
  }
}

// A tree emptied by clearing and rebuilt over and over (the closed/maximal filters do this on
// every backtrack) must not need more blocks than its largest fill; resuming only in the newest
// block would add a block per cycle once the tree outgrows one block.
TEST(MemSystem, RepeatedClearsReuseTheKeptBlocks) {
  long base = mem_live();
  MemSystem *pool = ms_create(8, 4);
  for (int cycle = 0; cycle < 20; ++cycle) {
    std::set<void *> objs;
    for (int k = 0; k < 10; ++k) objs.insert(ms_alloc(pool));
    EXPECT_EQ(objs.size(), 10u);
    EXPECT_EQ(mem_live(), base + 4) << "cycle " << cycle;  // pool and three blocks
    ms_clear(pool, 0);
  }
  ms_delete(pool);
  EXPECT_EQ(mem_live(), base);
}

// A pop must hand out again exactly the objects carved since its push, continue through the
// newer blocks already allocated, and never hand one object out twice through the free list.
TEST(MemSystem, PopRestoresTheSavedState) {
  long base = mem_live();
  MemSystem *pool = ms_create(8, 4);
  EXPECT_EQ(ms_pop(pool), -1);
  EXPECT_EQ(pool->used, 0u);
  ms_alloc(pool);
  EXPECT_EQ(ms_push(pool), 1);
  std::vector<void *> after;
  for (int k = 0; k < 9; ++k) after.push_back(ms_alloc(pool));  // into two newer blocks
  ms_free(pool, after[2]);
  long blocks = mem_live();
  EXPECT_EQ(ms_pop(pool), 0);
  EXPECT_EQ(pool->used, 1u);
  std::set<void *> again;
  for (int k = 0; k < 9; ++k) {
    void *p = ms_alloc(pool);
    EXPECT_EQ(p, after[k]) << k;
    again.insert(p);
  }
  EXPECT_EQ(again.size(), 9u);
  EXPECT_EQ(mem_live(), blocks);
  EXPECT_EQ(ms_pop(pool), -1);
  ms_delete(pool);
  EXPECT_EQ(mem_live(), base);
}

// The state stack grows by 32 while small and by half beyond; a failed growth saves nothing.
TEST(MemSystem, StateStackGrowth) {
  MemSystem *pool = ms_create(8, 4);
  std::vector<size_t> caps;
  for (int k = 0; k < 150; ++k) {
    EXPECT_EQ(ms_push(pool), k + 1);
    if (caps.empty() || caps.back() != pool->stkcap) caps.push_back(pool->stkcap);
  }
  EXPECT_EQ(caps, (std::vector<size_t>{32, 64, 96, 144, 216}));
  ms_clear(pool, 0);
  EXPECT_EQ(ms_pop(pool), -1);
  ms_delete(pool);
}

// Exhausted memory at any block, state or pool allocation must be reported, leave the pool
// usable and leak nothing.
TEST(MemSystem, FailureSweep) {
  alloc_sweep([] {
    MemSystem *pool = ms_create(8, 16);
    if (!pool) {
      EXPECT_TRUE(mem_injected());
      return;
    }
    size_t got = 0;
    for (int k = 0; k < 100; ++k) {
      if (k == 40 && ms_push(pool) < 0) {
        EXPECT_EQ(pool->stkcnt, 0u);
      }
      if (ms_alloc(pool)) {
        ++got;
      } else {
        EXPECT_EQ(pool->err, -1);
      }
    }
    EXPECT_EQ(pool->used, got);
    EXPECT_EQ(got, mem_injected() && pool->err ? 99u : 100u);
    ms_clear(pool, 1);
    EXPECT_EQ(pool->err, 0);
    EXPECT_NE(ms_alloc(pool), nullptr);
    ms_delete(pool);
  });
}

}  // namespace
