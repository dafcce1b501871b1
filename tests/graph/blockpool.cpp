// Audio blocks and block pools: size classes, the large list, reference counts, reuse
// order and the pool set.
#include "Audio/CAudioBlock.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using bvk::CAudioBlock;
using bvk::CAudioBlockPool;
using bvk::CAudioBlockPoolSet;

TEST(AudioBlockPool, SizeClassesAndTheLargeList) {
    CAudioBlockPool pool;
    const struct {
        uint32_t bytes, list, capacity;
    } cases[] = {{0, 0, 512},        {1, 0, 512},          {8, 0, 512},           {512, 0, 512},
                 {513, 1, 1024},     {65536, 127, 65536},  {65537, 128, 65537},   {100000, 128, 100000}};
    for (const auto& c : cases) {
        double* s = pool.allocBlock(c.bytes);
        ASSERT_NE(s, nullptr);
        const CAudioBlock* h = CAudioBlock::header(s);
        EXPECT_EQ(h->listIndex, c.list) << c.bytes;
        EXPECT_EQ(h->capacity, c.capacity) << c.bytes;
        EXPECT_EQ(h->refCount, 1u);
        EXPECT_EQ(h->pool, &pool);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(s) % 16, 0u);
        for (uint32_t i = 0; i < c.capacity / 8; ++i) s[i] = 1.0;  // the whole capacity is usable
        CAudioBlock::release(s);
    }
    // Each release made the block the next one of its list; the 65,537-byte block was too
    // small for the last request and is gone.
    EXPECT_EQ(pool.freeCount(0), 1);
    EXPECT_EQ(pool.freeCount(1), 1);
    EXPECT_EQ(pool.freeCount(127), 1);
    EXPECT_EQ(pool.freeCount(CAudioBlock::largeList), 1);
    EXPECT_EQ(pool.freeCount(), 4);
}

TEST(AudioBlockPool, FreeListsAreLastInFirstOut) {
    CAudioBlockPool pool;
    double* a = pool.allocBlock(800);
    double* b = pool.allocBlock(800);
    CAudioBlock::release(a);
    CAudioBlock::release(b);
    EXPECT_EQ(pool.allocBlock(1024), b);
    EXPECT_EQ(pool.allocBlock(600), a);
    EXPECT_NE(pool.allocBlock(1024), a);
    EXPECT_EQ(pool.freeCount(), 0);
}

TEST(AudioBlockPool, ReferenceCounts) {
    CAudioBlockPool pool;
    double* s = pool.allocBlock(64);
    CAudioBlock::addRef(s);
    CAudioBlock::addRef(s);
    CAudioBlock::release(s);
    CAudioBlock::release(s);
    EXPECT_EQ(pool.freeCount(), 0);
    EXPECT_EQ(CAudioBlock::header(s)->refCount, 1u);
    double* slot = s;
    CAudioBlock::releaseRef(&slot);
    EXPECT_EQ(pool.freeCount(0), 1);
    EXPECT_EQ(CAudioBlock::header(s)->refCount, 1u);
    double* none = nullptr;
    CAudioBlock::releaseRef(&none);
    EXPECT_EQ(pool.freeCount(), 1);
}

TEST(AudioBlockPool, LargeBlockThatIsTooSmallIsFreedNotReused) {
    CAudioBlockPool pool;
    double* small = pool.allocBlock(70000);
    CAudioBlock::release(small);
    double* big = pool.allocBlock(80000);
    EXPECT_EQ(CAudioBlock::header(big)->capacity, 80000u);
    EXPECT_EQ(pool.freeCount(CAudioBlock::largeList), 0);
    CAudioBlock::release(big);
    EXPECT_EQ(pool.allocBlock(75000), big);
    CAudioBlock::release(big);
}

TEST(AudioBlockPool, NewBlockLimitMakesOnlyNewBlocksFail) {
    CAudioBlockPool pool;
    double* a = pool.allocBlock(100);
    CAudioBlock::release(a);
    CAudioBlockPool::setNewBlockLimit(1);
    EXPECT_EQ(pool.allocBlock(100), a);  // from the list: not counted
    double* b = pool.allocBlock(100);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(pool.allocBlock(100), nullptr);
    EXPECT_EQ(pool.allocBlock(100000), nullptr);
    CAudioBlockPool::setNewBlockLimit(-1);
    double* c = pool.allocBlock(100);
    EXPECT_NE(c, nullptr);
    for (double* s : {a, b, c}) CAudioBlock::release(s);
}

TEST(AudioBlockPoolSet, PoolsAreCreatedOnDemandAndFreedWithTheirBlocks) {
    CAudioBlockPoolSet set;
    set.init();
    CAudioBlockPool* p3 = set.getPool(3);
    ASSERT_NE(p3, nullptr);
    EXPECT_EQ(set.poolCount(), 4);
    EXPECT_EQ(set.getPool(3), p3);
    CAudioBlockPool* p0 = set.getPool(0);
    EXPECT_NE(p0, p3);
    EXPECT_EQ(set.getPool(-1), nullptr);
    CAudioBlock::release(p0->allocBlock(10));
    CAudioBlock::release(p3->allocBlock(200000));
    set.freeAll();  // the leak checker sees any block left behind
    EXPECT_EQ(set.poolCount(), 0);
    EXPECT_NE(set.getPool(0), nullptr);
}

}  // namespace
