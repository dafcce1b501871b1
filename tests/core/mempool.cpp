#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <random>
#include <thread>
#include <vector>

#include "AllocCounter.h"
#include "Core/Memory/CBvkMemAllocator.h"
#include "Platform/CMemPool.h"

using bvk::CMemPool;

namespace {

uint64_t storedLargeSize(const void* block) {
  uint64_t n;
  std::memcpy(&n, static_cast<const unsigned char*>(block) - 9, sizeof n);
  return n;
}

// Pops every block left on a record's free list; returns how many there were.
size_t drainFreeList(CMemPool& pool, std::vector<void*>* out = nullptr) {
  size_t count = 0;
  while (void* p = pool.freeList.pop()) {
    if (out) out->push_back(p);
    ++count;
  }
  return count;
}

}  // namespace

TEST(MemPool, SizeClassesTagsAndStoredSizes) {
  struct Case {
    size_t n;
    unsigned tag;
    uint64_t size;  // class capacity, or the stored request of a large block
  } cases[] = {
      {0, 0, 16},        {1, 0, 16},          {16, 0, 16},         {17, 1, 32},
      {32, 1, 32},       {33, 2, 48},         {4079, 254, 4080},   {4080, 254, 4080},
      {4081, 255, 4081}, {4096, 255, 4096},   {100000, 255, 100000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    void* p = bvk::memAlloc(c.n);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    EXPECT_EQ(CMemPool::tagOf(p), c.tag);
    EXPECT_EQ(CMemPool::blockSize(p), c.size);
    if (c.tag == 255) {
      EXPECT_EQ(storedLargeSize(p), c.n);
    }
    std::memset(p, 0xA5, static_cast<size_t>(c.size));  // the whole size is usable
    bvk::memFree(p);
  }
  // Called directly, the large path takes any size, small ones included.
  void* p = bvk::memAllocLarge(100);
  EXPECT_EQ(CMemPool::tagOf(p), 255u);
  EXPECT_EQ(storedLargeSize(p), 100u);
  bvk::memFree(p);
}

TEST(MemPool, ClassRecordsAndRefillGrowth) {
  // Stride and maximum refill count by class, and the block counts of successive
  // refills, observed as one returned block plus what lands on the free list.
  const std::vector<uint64_t> upTo627 = {4, 6, 9, 14, 22, 35, 56, 91, 147, 238, 386, 627, 627};
  const std::vector<uint64_t> upTo386 = {4, 6, 9, 14, 22, 35, 56, 91, 147, 238, 386, 386};
  const std::vector<uint64_t> upTo91 = {4, 6, 9, 14, 22, 35, 56, 91, 91};
  const std::vector<uint64_t> upTo56 = {4, 6, 9, 14, 22, 35, 56, 56};
  struct Case {
    uint8_t number;
    uint64_t stride, maxRefill;
    const std::vector<uint64_t>* counts;
  } cases[] = {
      {0, 32, 512, &upTo627},     {13, 240, 512, &upTo627},  {14, 256, 256, &upTo386},
      {29, 496, 256, &upTo386},   {30, 512, 64, &upTo91},    {61, 1008, 64, &upTo91},
      {62, 1024, 48, &upTo56},    {254, 4096, 48, &upTo56},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.number));
    CMemPool pool(c.number);
    EXPECT_EQ(pool.blockStride, c.stride);
    EXPECT_EQ(pool.maxRefillCount, c.maxRefill);
    EXPECT_EQ(pool.refillCount, 4u);
    EXPECT_EQ(pool.capacity(), 16u * (c.number + 1u));
    // The global table holds the same records.
    EXPECT_EQ(bvk::memPools[c.number].blockStride, c.stride);
    EXPECT_EQ(bvk::memPools[c.number].maxRefillCount, c.maxRefill);
    EXPECT_EQ(bvk::memPools[c.number].classNumber, c.number);

    void* previousChunk = nullptr;
    for (uint64_t expected : *c.counts) {
      unsigned char* first = static_cast<unsigned char*>(pool.allocSlow());
      unsigned char* chunk = static_cast<unsigned char*>(pool.chunkList);
      ASSERT_NE(chunk, nullptr);
      void* link;
      std::memcpy(&link, chunk, sizeof link);
      EXPECT_EQ(link, previousChunk);
      previousChunk = chunk;
      EXPECT_EQ(first, reinterpret_cast<unsigned char*>((reinterpret_cast<uintptr_t>(chunk) + 25) & ~uintptr_t(15)));
      EXPECT_EQ(first[-1], c.number);

      std::vector<void*> rest;
      EXPECT_EQ(1 + drainFreeList(pool, &rest), expected);
      // Pushed one by one in chunk order, so they come back last first.
      for (size_t i = 0; i < rest.size(); ++i) {
        unsigned char* b = static_cast<unsigned char*>(rest[i]);
        EXPECT_EQ(b, first + (rest.size() - i) * c.stride);
        EXPECT_EQ(b[-1], c.number);
      }
      // The whole chunk lies within refill count x stride + 24 bytes.
      EXPECT_LE(first + expected * c.stride - 16, chunk + expected * c.stride + 24);
    }
    pool.freeChunks();
    EXPECT_EQ(pool.chunkList, nullptr);
    EXPECT_TRUE(pool.freeList.isEmpty());
    // After its chunks are gone the record starts over with a fresh chunk.
    void* again = pool.alloc();
    EXPECT_NE(again, nullptr);
    EXPECT_EQ(CMemPool::tagOf(again), c.number);
    pool.freeChunks();
  }
}

TEST(MemPool, FirstAllocationsOfAClassCutFourThenSixThenNine) {
  // The same growth seen only through alloc and the free list of a fresh record.
  CMemPool pool(5);
  std::vector<size_t> freeAfterRefill;
  void* chunk = nullptr;
  for (int i = 0; i < 19; ++i) {
    pool.alloc();
    if (pool.chunkList != chunk) {
      chunk = pool.chunkList;
      std::vector<void*> parked;
      freeAfterRefill.push_back(drainFreeList(pool, &parked));
      for (auto it = parked.rbegin(); it != parked.rend(); ++it) pool.release(*it);
    }
  }
  EXPECT_EQ(freeAfterRefill, (std::vector<size_t>{3, 5, 8}));
  EXPECT_TRUE(pool.freeList.isEmpty());
  pool.freeChunks();
}

TEST(MemPool, FreedBlocksComeBackLastInFirstOut) {
  for (size_t n : {size_t(24), size_t(1000), size_t(4080)}) {
    SCOPED_TRACE(n);
    void* a = bvk::memAlloc(n);
    void* b = bvk::memAlloc(n);
    EXPECT_NE(a, b);
    bvk::memFree(a);
    bvk::memFree(b);
    EXPECT_EQ(bvk::memAlloc(n), b);
    EXPECT_EQ(bvk::memAlloc(n), a);
    // Another size of the same class shares the list.
    bvk::memFree(a);
    EXPECT_EQ(bvk::memAlloc((n + 15) / 16 * 16 - 7), a);
    bvk::memFree(a);
    bvk::memFree(b);
  }
}

// Two mutexes in pooled blocks, locked one inside the other, then freed; the blocks come
// back in swapped roles and the new mutexes are locked the other way round. They are
// new mutexes with no order between them yet: in the ThreadSanitizer tree the pool ends
// the mutexes of a block it takes back, as the system heap's free does, and without
// that the run reports this as a lock-order inversion.
TEST(MemPool, AMutexInAReusedBlockIsANewMutex) {
  using Mutex = std::recursive_mutex;
  const size_t n = 3000;  // a class nothing else in this program uses
  void* first = bvk::memAlloc(n);
  void* second = bvk::memAlloc(n);
  auto lockNested = [](void* outer, void* inner) {
    Mutex* a = new (outer) Mutex;
    Mutex* b = new (inner) Mutex;
    {
      std::lock_guard<Mutex> x(*a);
      std::lock_guard<Mutex> y(*b);
    }
    a->~Mutex();
    b->~Mutex();
  };
  lockNested(first, second);
  bvk::memFree(first);
  bvk::memFree(second);
  void* again = bvk::memAlloc(n);
  void* againToo = bvk::memAlloc(n);
  ASSERT_EQ(again, second);
  ASSERT_EQ(againToo, first);
  lockNested(again, againToo);
  bvk::memFree(again);
  bvk::memFree(againToo);
}

TEST(MemPool, ReallocationKeepsOnlyExactSizes) {
  struct Case {
    size_t from;  // 0 with fromNull: a null block
    bool fromNull;
    bool viaLarge;  // old block from memAllocLarge
    size_t to;
    bool same;
    size_t copied;
    unsigned tag;
  } cases[] = {
      {0, true, false, 40, false, 0, 2},
      {0, true, false, 5000, false, 0, 255},
      {32, false, false, 32, true, 32, 1},
      {32, false, false, 20, false, 20, 1},  // same class, other size: a new block
      {32, false, false, 33, false, 32, 2},
      {20, false, false, 32, true, 32, 1},   // compared against the class capacity
      {4080, false, false, 4081, false, 4080, 255},
      {5000, false, false, 5000, true, 5000, 255},
      {5000, false, false, 5001, false, 5000, 255},
      {5000, false, false, 100, false, 100, 6},
      {100, false, true, 100, true, 100, 255},
      {100, false, true, 112, false, 100, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
    unsigned char* p = nullptr;
    size_t oldSize = 0;
    if (!c.fromNull) {
      p = static_cast<unsigned char*>(c.viaLarge ? bvk::memAllocLarge(c.from) : bvk::memAlloc(c.from));
      oldSize = static_cast<size_t>(CMemPool::blockSize(p));
      for (size_t i = 0; i < oldSize; ++i) p[i] = static_cast<unsigned char>(i * 7 + 1);
    }
    unsigned char* q = static_cast<unsigned char*>(bvk::memRealloc(p, c.to));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q == p, c.same);
    EXPECT_EQ(CMemPool::tagOf(q), c.tag);
    if (c.tag == 255) {
      EXPECT_EQ(storedLargeSize(q), c.same ? c.from : c.to);
    }
    EXPECT_EQ(std::min(oldSize, c.to), c.copied);
    for (size_t i = 0; i < c.copied; ++i)
      if (q[i] != static_cast<unsigned char>(i * 7 + 1)) {
        ADD_FAILURE() << "byte " << i << " not copied";
        break;
      }
    bvk::memFree(q);
  }
}

TEST(MemPool, LargeBlockRecoversItsRawAreaAtEveryAlignment) {
  alignas(16) unsigned char buffer[16 + 64 + 25];
  for (unsigned offset = 0; offset < 16; ++offset) {
    for (uint64_t n : {uint64_t(0), uint64_t(1), uint64_t(64)}) {
      SCOPED_TRACE(testing::Message() << "offset " << offset << " n " << n);
      std::memset(buffer, 0xEE, sizeof buffer);
      unsigned char* raw = buffer + offset;
      unsigned char* block = static_cast<unsigned char*>(CMemPool::largeBlockFromRaw(raw, n));
      EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
      EXPECT_GE(block - raw, 10);
      EXPECT_LE(block - raw, 25);
      EXPECT_LE(block + n, raw + n + 25);
      EXPECT_EQ(block[-1], 255);
      EXPECT_EQ(storedLargeSize(block), n);
      EXPECT_EQ(block[-10], block - 10 - raw);
      EXPECT_EQ(CMemPool::largeRawFromBlock(block), raw);
    }
  }
  // Through the system heap, with sizes that shift where the heap puts the area.
  std::vector<void*> blocks;
  for (size_t n = 4081; n < 4081 + 64; ++n) {
    unsigned char* b = static_cast<unsigned char*>(bvk::memAlloc(n));
    std::memset(b, 0x5A, n);
    blocks.push_back(b);
  }
  for (void* b : blocks) bvk::memFree(b);
}

TEST(MemPool, ZlibStyleCallbacks) {
  void* p = bvk::CBvkMemAllocator::alloc(nullptr, 0, 64);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(CMemPool::tagOf(p), 0u);
  bvk::CBvkMemAllocator::free(nullptr, p);
  bvk::CBvkMemAllocator::free(nullptr, nullptr);  // ignored

  void* q = bvk::CBvkMemAllocator::alloc(reinterpret_cast<void*>(1), 3, 2000);
  EXPECT_EQ(CMemPool::tagOf(q), 255u);
  EXPECT_EQ(CMemPool::blockSize(q), 6000u);
  bvk::CBvkMemAllocator::free(reinterpret_cast<void*>(1), q);

  // zlib itself runs on the callbacks.
  std::vector<unsigned char> text(20000);
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<unsigned char>("tarnovelite "[i % 12] + i / 997);
  std::vector<unsigned char> packed(compressBound(static_cast<uLong>(text.size())));
  z_stream d{};
  d.zalloc = &bvk::CBvkMemAllocator::alloc;
  d.zfree = &bvk::CBvkMemAllocator::free;
  ASSERT_EQ(deflateInit(&d, 5), Z_OK);
  d.next_in = text.data();
  d.avail_in = static_cast<uInt>(text.size());
  d.next_out = packed.data();
  d.avail_out = static_cast<uInt>(packed.size());
  ASSERT_EQ(deflate(&d, Z_FINISH), Z_STREAM_END);
  const size_t packedSize = d.total_out;
  ASSERT_EQ(deflateEnd(&d), Z_OK);

  std::vector<unsigned char> back(text.size());
  z_stream s{};
  s.zalloc = &bvk::CBvkMemAllocator::alloc;
  s.zfree = &bvk::CBvkMemAllocator::free;
  ASSERT_EQ(inflateInit(&s), Z_OK);
  s.next_in = packed.data();
  s.avail_in = static_cast<uInt>(packedSize);
  s.next_out = back.data();
  s.avail_out = static_cast<uInt>(back.size());
  ASSERT_EQ(inflate(&s, Z_SYNC_FLUSH), Z_STREAM_END);
  ASSERT_EQ(inflateEnd(&s), Z_OK);
  EXPECT_EQ(back, text);
}

TEST(MemPool, ConcurrentRefillsNeverHandOutABlockTwice) {
  // Eight threads empty one fresh class together, so refills race with each other
  // and with the threads that pop while a chunk is being cut.
  CMemPool pool(3);
  constexpr int threads = 8, perThread = 3000;
  std::vector<std::vector<void*>> got(threads);
  std::atomic<int> ready{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < threads) {
      }
      for (int i = 0; i < perThread; ++i) {
        void* p = pool.alloc();
        std::memset(p, t, 64);
        got[t].push_back(p);
      }
    });
  for (auto& th : workers) th.join();
  std::vector<void*> all;
  for (int t = 0; t < threads; ++t) {
    for (void* p : got[t]) {
      EXPECT_EQ(static_cast<unsigned char*>(p)[63], t);
      EXPECT_EQ(CMemPool::tagOf(p), 3u);
    }
    all.insert(all.end(), got[t].begin(), got[t].end());
  }
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  // Every block of every chunk is either handed out or on the list.
  size_t cut = 0;
  for (void* c = pool.chunkList; c; std::memcpy(&c, c, sizeof c)) ++cut;
  EXPECT_GT(cut, 1u);
  size_t blocks = all.size() + drainFreeList(pool);
  uint64_t count = 4, total = 0;
  for (size_t i = 0; i < cut; ++i) {
    total += count;
    if (count < pool.maxRefillCount) count += count * 10 / 16;
  }
  EXPECT_EQ(blocks, total);
  pool.freeChunks();
}

TEST(MemPool, EightThreadsAllocateFreeAndHandOverBlocks) {
  // Each block carries its size and a seed in its first 16 bytes and a pattern after
  // them; blocks pass between threads through a shared exchange and are checked by
  // whichever thread frees them.
  constexpr int threads = 8, rounds = 100000, slots = 64;
  std::atomic<void*> exchange[slots];
  for (auto& s : exchange) s.store(nullptr);
  std::atomic<int> ready{0};
  std::atomic<long> bad{0}, handed{0};

  auto fill = [](unsigned char* p, uint64_t n, uint64_t seed) {
    std::memcpy(p, &n, 8);
    std::memcpy(p + 8, &seed, 8);
    for (uint64_t i = 16; i < n; ++i) p[i] = static_cast<unsigned char>(seed + i * 31);
  };
  auto check = [](const unsigned char* p) {
    uint64_t n, seed;
    std::memcpy(&n, p, 8);
    std::memcpy(&seed, p + 8, 8);
    if (CMemPool::blockSize(p) < n) return false;
    for (uint64_t i = 16; i < n; ++i)
      if (p[i] != static_cast<unsigned char>(seed + i * 31)) return false;
    return true;
  };

  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      std::mt19937_64 rng(1234 + t);
      std::vector<unsigned char*> mine;
      ready.fetch_add(1);
      while (ready.load() < threads) {
      }
      for (int r = 0; r < rounds; ++r) {
        const uint64_t pick = rng();
        uint64_t n;
        switch (pick % 16) {
          case 0: n = 16 + (pick >> 8) % 4065; break;      // any pooled class
          case 1: n = 4081 + (pick >> 8) % 3000; break;    // large
          default: n = 16 + (pick >> 8) % 112; break;      // the busy small classes
        }
        unsigned char* p = static_cast<unsigned char*>(bvk::memAlloc(n));
        fill(p, n, pick);
        if (pick & 0x100) {
          // Hand it over: whatever was in the slot is now ours to check and free.
          void* other = exchange[(pick >> 16) % slots].exchange(p);
          if (other) {
            handed.fetch_add(1, std::memory_order_relaxed);
            if (!check(static_cast<unsigned char*>(other))) bad.fetch_add(1);
            bvk::memFree(other);
          }
        } else {
          mine.push_back(p);
        }
        if (mine.size() > 32 || (pick & 0x200)) {
          if (!mine.empty()) {
            size_t k = (pick >> 24) % mine.size();
            if (!check(mine[k])) bad.fetch_add(1);
            bvk::memFree(mine[k]);
            mine[k] = mine.back();
            mine.pop_back();
          }
        }
      }
      for (unsigned char* p : mine) {
        if (!check(p)) bad.fetch_add(1);
        bvk::memFree(p);
      }
    });
  for (auto& w : workers) w.join();
  for (auto& s : exchange)
    if (void* p = s.load()) {
      if (!check(static_cast<unsigned char*>(p))) bad.fetch_add(1);
      bvk::memFree(p);
    }
  EXPECT_EQ(bad.load(), 0);
  EXPECT_GT(handed.load(), threads * rounds / 4);
}

// Once spares are prepared, a real-time thread that empties a class (one in use or one
// never used) or asks for a large block up to 64 KiB is served without the system heap:
// the class's refill cuts a chunk of at most maxSpareCutBytes from the one spare arena,
// which other threads leave alone. The top-up makes a new arena once the one in use is
// down to less than half (the blocks cut from the old one stay good), replaces the large
// areas taken, and a second top-up with nothing taken allocates nothing.
TEST(MemPool, SparesServeRefillsAndLargeRequestsWithoutTheSystemHeap) {
  bvk::memPrepareSpares();
  bvk::memTopUpSpares();
  {
    // Outside a real-time scope the arena stays as it is.
    CMemPool& pool = bvk::memPools[CMemPool::classOf(2000)];
    std::vector<void*> taken;
    while (!pool.freeList.isEmpty()) taken.push_back(bvk::memAlloc(2000));
    const size_t left = bvk::memSpareArenaLeft();
    taken.push_back(bvk::memAlloc(2000));
    EXPECT_EQ(bvk::memSpareArenaLeft(), left);
    EXPECT_FALSE(bvk::memBlockInSpareArena(taken.back()));
    for (void* p : taken) bvk::memFree(p);
  }
  bvk::CMemRealtimeScope realtime;
  // The last size is one of the largest class, which nothing else here asks for.
  for (size_t n : {size_t(48), size_t(1488), size_t(3216), size_t(4080)}) {
    SCOPED_TRACE(n);
    const size_t left = bvk::memSpareArenaLeft();
    ASSERT_GE(left, bvk::spareArenaBytes / 2);
    std::vector<void*> taken;
    taken.reserve(100000);
    {
      tarnotest::AllocScope scope;
      // Until a refill has cut its chunk (the free list may hold blocks first).
      while (bvk::memSpareArenaLeft() == left && taken.size() < 100000) taken.push_back(bvk::memAlloc(n));
      EXPECT_EQ(scope.allocations(), 0u);
    }
    EXPECT_TRUE(bvk::memBlockInSpareArena(taken.back()));
    EXPECT_LE(left - bvk::memSpareArenaLeft(), CMemPool::maxSpareCutBytes + 32);
    EXPECT_TRUE(bvk::memSparesTaken());
    for (void* p : taken) bvk::memFree(p);
    bvk::memTopUpSpares();
    EXPECT_FALSE(bvk::memSparesTaken());
  }
  {
    // Refills of the larger classes until the arena is down to less than half.
    const uint64_t made = bvk::memSpareArenasMade();
    std::vector<unsigned char*> taken;
    taken.reserve(100000);
    {
      tarnotest::AllocScope scope;
      for (size_t n = 2048; bvk::memSpareArenaLeft() >= bvk::spareArenaBytes / 2 && taken.size() < 100000;
           n = n >= 4080 ? 2048 : n + 16) {
        taken.push_back(static_cast<unsigned char*>(bvk::memAlloc(n)));
        std::memset(taken.back(), 5, n);
      }
      EXPECT_EQ(scope.allocations(), 0u);
    }
    bvk::memTopUpSpares();
    EXPECT_EQ(bvk::memSpareArenasMade(), made + 1);
    EXPECT_EQ(bvk::memSpareArenaLeft(), bvk::spareArenaBytes);
    for (unsigned char* p : taken) {
      EXPECT_EQ(p[0], 5);
      bvk::memFree(p);
    }
    // Nothing taken since: the arena in use stays.
    EXPECT_EQ(bvk::memSpareArenasMade(), made + 1);
  }
  {
    tarnotest::AllocScope scope;
    void* small = bvk::memAlloc(5000);
    void* big = bvk::memAlloc(60000);
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_EQ(CMemPool::blockSize(big), 60000u);
    std::memset(big, 7, 60000);
    bvk::memFree(small);
    bvk::memFree(big);
  }
  EXPECT_TRUE(bvk::memSparesTaken());
  bvk::memTopUpSpares();
  tarnotest::AllocScope quiet;
  bvk::memTopUpSpares();
  EXPECT_EQ(quiet.allocations(), 0u);
}

TEST(MemPool, TeardownReleasesEveryClassAndLeavesThemUsable) {
  // In a child process: the teardown would pull the chunks from under other tests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        for (size_t n = 0; n <= 4080; n += 16) bvk::memFree(bvk::memAlloc(n));
        bvk::memPoolTeardown();
        bool empty = true;
        for (const CMemPool& pool : bvk::memPools)
          empty = empty && !pool.chunkList && pool.freeList.isEmpty();
        void* p = bvk::memAlloc(100);
        std::memset(p, 1, 100);
        bvk::memFree(p);
        bvk::memPoolTeardown();
        std::exit(empty ? 0 : 3);
      },
      testing::ExitedWithCode(0), "");
}

#if defined(BVK_MEMPOOL_ASAN)
TEST(MemPoolAsan, UseOfAFreedBlockIsReportedButItsLinkStaysReadable) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  unsigned char* p = static_cast<unsigned char*>(bvk::memAlloc(64));
  bvk::memFree(p);
  void* link;
  std::memcpy(&link, p, sizeof link);  // a racing pop may read it: no report
  EXPECT_DEATH(
      {
        volatile unsigned char* v = p + 8;
        *v = 1;
      },
      "use-after-poison");
  // Allocated again, the whole block is usable.
  unsigned char* q = static_cast<unsigned char*>(bvk::memAlloc(64));
  ASSERT_EQ(q, p);
  std::memset(q, 0, 64);
  bvk::memFree(q);
}

TEST(MemPoolAsan, OverflowIntoTheNextBlockIsReported) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  CMemPool pool(1);
  unsigned char* first = static_cast<unsigned char*>(pool.alloc());
  std::memset(first, 0, 32);
  EXPECT_DEATH(
      {
        volatile unsigned char* v = first + 32;
        *v = 1;
      },
      "use-after-poison");
  pool.freeChunks();
}
#endif
