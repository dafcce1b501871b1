#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "Audio/Blocks/CAudioBlock.h"
#include "Core/Objects/CCheckedObject.h"
#include "Platform/CMemPool.h"
#include "support/AllocCounter.h"

using bvk::CAudioBlock;
using bvk::CAudioBlockPool;
using bvk::CAudioBlockPoolSet;

namespace {

// A pool set with pool 0, freed at the end of the test.
struct PoolFixture : ::testing::Test {
  CAudioBlockPoolSet set;
  CAudioBlockPool* pool = nullptr;
  void SetUp() override {
    set.init();
    pool = set.getPool(0);
  }
  void TearDown() override { set.freeAll(); }
};

bool onFreeList(const CAudioBlockPool& pool, const void* block) {
  for (const void* p = pool.freeLists[CAudioBlock::getListIndex(block)]; p;) {
    if (p == block) return true;
    std::memcpy(&p, p, sizeof p);
  }
  return false;
}

}  // namespace

TEST_F(PoolFixture, SizeClassesAndCapacities) {
  struct Case {
    uint32_t bytes, list, capacity;
  } cases[] = {
      {0, 0, 512},            // a zero request is served as one byte
      {1, 0, 512},        {8, 0, 512},         {512, 0, 512},       {513, 1, 1024},
      {4096, 7, 4096},    {4097, 8, 4608},     {65535, 127, 65536}, {65536, 127, 65536},
      {65537, 128, 65537}, {200000, 128, 200000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    double* b = pool->allocBlock(c.bytes);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 16, 0u);
    EXPECT_EQ(CAudioBlock::getListIndex(b), c.list);
    EXPECT_EQ(CAudioBlock::getCapacity(b), c.capacity);
    EXPECT_EQ(CAudioBlock::getRefCount(b), 1u);
    EXPECT_EQ(CAudioBlock::header(b)->pool, pool);
    std::memset(b, 0x5A, c.capacity);  // the whole capacity is usable
    CAudioBlock::release(b);
    EXPECT_TRUE(onFreeList(*pool, b));
    EXPECT_EQ(CAudioBlock::getRefCount(b), 1u);
  }
}

TEST_F(PoolFixture, FreeListsAreLastInFirstOut) {
  double* a = pool->allocBlock(4096);
  double* b = pool->allocBlock(4000);  // same class
  double* other = pool->allocBlock(8192);
  EXPECT_NE(a, b);
  CAudioBlock::release(a);
  CAudioBlock::release(b);
  CAudioBlock::release(other);
  EXPECT_EQ(pool->countFree(7), 2u);
  EXPECT_EQ(pool->allocBlock(3585), b);  // released last, handed out first
  EXPECT_EQ(pool->allocBlock(4096), a);
  EXPECT_EQ(pool->countFree(7), 0u);
  EXPECT_EQ(pool->countFree(15), 1u);  // another class is not touched
  // Allocate, release, allocate again: the same block.
  double* c = pool->allocBlock(100);
  CAudioBlock::release(c);
  EXPECT_EQ(pool->allocBlock(100), c);
  for (double* p : {a, b, c}) CAudioBlock::release(p);
}

TEST_F(PoolFixture, ReferenceCountsDecideWhenABlockReturns) {
  double* b = pool->allocBlock(2048);
  CAudioBlock::addRef(b);
  CAudioBlock::addRef(b);
  EXPECT_EQ(CAudioBlock::getRefCount(b), 3u);
  CAudioBlock::release(b);
  CAudioBlock::release(b);
  EXPECT_EQ(CAudioBlock::getRefCount(b), 1u);
  EXPECT_FALSE(onFreeList(*pool, b));
  CAudioBlock::release(b);
  EXPECT_TRUE(onFreeList(*pool, b));
  EXPECT_EQ(CAudioBlock::getRefCount(b), 1u);

  // releaseRef: a null holder changes nothing; a set one releases and keeps its value.
  double* none = nullptr;
  const uint32_t freeBefore = pool->countFreeAll();
  CAudioBlock::releaseRef(&none);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(pool->countFreeAll(), freeBefore);
  double* held = pool->allocBlock(2048);
  EXPECT_EQ(held, b);
  CAudioBlock::releaseRef(&held);
  EXPECT_EQ(held, b);
  EXPECT_TRUE(onFreeList(*pool, b));
}

// A request whose class has no free block takes the smallest larger free block (which
// goes back to its own class); reserve leaves enough blocks of at least a size on the
// lists, so that any mix of smaller requests up to that count allocates nothing.
TEST_F(PoolFixture, EmptyClassesBorrowFromLargerOnesAndReserveCoversThem) {
  double* big = pool->allocBlock(32768);
  double* mid = pool->allocBlock(8192);
  CAudioBlock::release(big);
  CAudioBlock::release(mid);
  double* small = pool->allocBlock(100);
  EXPECT_EQ(small, mid);  // class 15 before class 63
  double* second = pool->allocBlock(5000);
  double* third = pool->allocBlock(5000);
  EXPECT_EQ(second, big);
  EXPECT_NE(third, big);  // nothing larger left: a new block
  CAudioBlock::release(small);
  EXPECT_EQ(pool->countFree(15), 1u);
  EXPECT_EQ(pool->blocksInUse(), 2u);
  EXPECT_EQ(pool->peakBlocksInUse(), 3u);
  CAudioBlock::release(second);
  CAudioBlock::release(third);
  EXPECT_EQ(pool->countFree(63), 1u);

  CAudioBlockPoolSet other;
  other.init();
  CAudioBlockPool* p = other.getPool(0);
  p->reserve(32768, 20);
  EXPECT_EQ(p->countFree(63), 20u);
  p->reserve(16384, 20);  // the larger blocks count
  EXPECT_EQ(p->countFreeAll(), 20u);
  p->restartPeak();
  std::vector<double*> held;
  held.reserve(20);
  {
    tarnotest::AllocScope scope;
    for (uint32_t bytes = 8; held.size() < 20; bytes = bytes * 3 % 32768 + 8) held.push_back(p->allocBlock(bytes));
    for (double* b : held) CAudioBlock::release(b);
    EXPECT_EQ(scope.allocations(), 0u);
  }
  EXPECT_EQ(p->peakBlocksInUse(), 20u);
  EXPECT_EQ(p->blocksInUse(), 0u);
  other.freeAll();
}

TEST_F(PoolFixture, LargeListTriesOnlyItsFirstBlock) {
  double* small = pool->allocBlock(70000);
  CAudioBlock::release(small);
  EXPECT_EQ(pool->countFree(CAudioBlockPool::largeList), 1u);
  // Too small: given back to the system, a new block of exactly the request.
  double* big = pool->allocBlock(80000);
  EXPECT_EQ(CAudioBlock::getCapacity(big), 80000u);
  EXPECT_EQ(pool->countFree(CAudioBlockPool::largeList), 0u);
  CAudioBlock::release(big);
  // Large enough: handed out as it is.
  double* again = pool->allocBlock(75000);
  EXPECT_EQ(again, big);
  EXPECT_EQ(CAudioBlock::getCapacity(again), 80000u);
  CAudioBlock::release(again);
}

TEST(AudioBlockPoolSet, PoolsOnFirstRequestAndOwnedExtras) {
  static int destroyed = 0;
  struct Owned : bvk::CCheckedObject {
    ~Owned() override { ++destroyed; }
  };

  CAudioBlockPoolSet set;
  set.init();
  EXPECT_EQ(set.getPoolCount(), 0);
  CAudioBlockPool* p3 = set.getPool(3);
  ASSERT_NE(p3, nullptr);
  EXPECT_EQ(set.getPoolCount(), 4);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(set.peekPool(i), nullptr);
  EXPECT_EQ(set.getPool(3), p3);
  EXPECT_EQ(set.getPoolCount(), 4);
  CAudioBlockPool* p0 = set.getPool(0);
  EXPECT_NE(p0, p3);
  EXPECT_EQ(set.getPool(-1), nullptr);
  // More pools than the inline room.
  EXPECT_NE(set.getPool(20), nullptr);
  EXPECT_EQ(set.getPoolCount(), 21);

  // Blocks on the free lists of every pool, owned records and objects: all freed
  // (the sanitizer build reports anything left behind).
  CAudioBlock::release(p3->allocBlock(100));
  CAudioBlock::release(p0->allocBlock(100000));
  for (int i = 0; i < 3; ++i)
    set.addRecord(static_cast<CAudioBlockPoolSet::CChainRecord*>(bvk::memAlloc(64)));
  set.addObject(2, new Owned);
  set.addObject(1, new Owned);
  set.freeAll();
  EXPECT_EQ(destroyed, 2);
  EXPECT_EQ(set.getPoolCount(), 0);
  // Usable again after freeAll.
  EXPECT_NE(set.getPool(1), nullptr);
  set.freeAll();
}

// One sub-block of a small graph: 8 channels, each produced into a fresh block, passed
// on through two holders (one of them shares the block), combined into a sum block,
// and everything released at the end.
namespace {

void runSubBlock(CAudioBlockPool& pool, uint32_t samples) {
  constexpr int channels = 8;
  double* produced[channels];
  for (int c = 0; c < channels; ++c) {
    produced[c] = pool.allocBlock(samples * 8);
    for (uint32_t i = 0; i < samples; ++i) produced[c][i] = c + i * 1e-3;
    CAudioBlock::addRef(produced[c]);  // a second consumer holds it
  }
  double* sum = pool.allocBlock(samples * 8);
  double* scratch = pool.allocBlock(samples * 16);
  for (uint32_t i = 0; i < samples; ++i) {
    double s = 0;
    for (int c = 0; c < channels; ++c) s += produced[c][i];
    sum[i] = s;
  }
  CAudioBlock::release(scratch);
  for (int c = 0; c < channels; ++c) {
    CAudioBlock::release(produced[c]);
    CAudioBlock::releaseRef(&produced[c]);
  }
  CAudioBlock::release(sum);
}

}  // namespace

TEST_F(PoolFixture, BlocksReturnToThePoolAfterEverySubBlock) {
  runSubBlock(*pool, 512);
  const uint32_t warm = pool->countFreeAll();
  EXPECT_EQ(warm, 10u);  // 8 channels, the sum and the scratch table
  for (int k = 0; k < 5; ++k) {
    runSubBlock(*pool, 512);
    EXPECT_EQ(pool->countFreeAll(), warm);
  }
  // Shorter sub-blocks fall into other classes: the pool grows once, then holds.
  runSubBlock(*pool, 100);
  const uint32_t grown = pool->countFreeAll();
  runSubBlock(*pool, 100);
  runSubBlock(*pool, 512);
  EXPECT_EQ(pool->countFreeAll(), grown);
}

TEST_F(PoolFixture, NoHeapCallsOnceWarm) {
  // The counter sees both roads to the system heap: operator new, and malloc behind the
  // framework's allocator (a fresh large block).
  {
    tarnotest::AllocScope scope;
    int* volatile p = new int(3);  // volatile: the pair may not be optimised away
    delete p;
    const uint64_t allocations = scope.allocations(), frees = scope.frees();
    EXPECT_EQ(allocations, 1u);
    EXPECT_EQ(frees, 1u);
  }
  {
    tarnotest::AllocScope scope;
    CAudioBlock::release(pool->allocBlock(300000));
    const uint64_t allocations = scope.allocations();
    EXPECT_GE(allocations, 1u);
  }

  for (uint32_t n : {512u, 64u, 4096u}) runSubBlock(*pool, n);  // warm-up
  tarnotest::AllocScope scope;
  for (int k = 0; k < 100; ++k)
    for (uint32_t n : {512u, 64u, 4096u}) runSubBlock(*pool, n);
  CAudioBlock::release(pool->allocBlock(250000));  // the large block kept above
  const uint64_t allocations = scope.allocations(), frees = scope.frees();
  EXPECT_EQ(allocations, 0u);
  EXPECT_EQ(frees, 0u);
}
