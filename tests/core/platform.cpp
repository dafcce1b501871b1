#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

#include "Platform/CLockFreeLifo.h"
#include "Platform/CPlatform.h"
#include "Platform/CSpinLock.h"

namespace {

struct alignas(16) Node {
  void* link;
  std::atomic<int> owners{0};
  long uses = 0;
};

}  // namespace

TEST(LockFreeLifo, LastInFirstOutAndGenerationCarry) {
  bvk::CLockFreeLifo list;
  EXPECT_TRUE(list.isEmpty());
  EXPECT_EQ(list.pop(), nullptr);
  Node a, b, c;
  list.push(&a);
  list.push(&b);
  list.push(&c);
  EXPECT_EQ(list.peek(), &c);
  EXPECT_EQ(list.pop(), &c);
  EXPECT_EQ(list.pop(), &b);
  EXPECT_EQ(list.generation(), 2u);
  // Every pop bumps the count, across the gap between its low and its high bits and
  // round the full 21 bits, without touching the pointer.
  const uint32_t wrap = 1u << 21;
  for (uint32_t i = 2; i < wrap; ++i) {
    void* p = list.pop();
    if (p != &a) {
      ADD_FAILURE() << "pointer lost after " << i << " pops";
      break;
    }
    if (i == 15) {
      EXPECT_EQ(list.generation(), 16u);
    }
    list.push(p);
  }
  EXPECT_EQ(list.generation(), 0u);
  EXPECT_EQ(list.pop(), &a);
  EXPECT_EQ(list.pop(), nullptr);

  alignas(16) unsigned char raw[32];
  EXPECT_TRUE(bvk::CLockFreeLifo::isValidNode(raw));
  EXPECT_FALSE(bvk::CLockFreeLifo::isValidNode(raw + 8));
  EXPECT_FALSE(bvk::CLockFreeLifo::isValidNode(reinterpret_cast<void*>(uintptr_t(1) << 47)));
}

TEST(LockFreeLifo, EightThreadsNeverShareOrLoseANode) {
  // Few nodes and many threads: the head is reused constantly, which is where a list
  // without the generation count hands one node to two threads or drops nodes.
  constexpr int threads = 8, nodes = 6, rounds = 200000;
  std::vector<Node> pool(nodes);
  bvk::CLockFreeLifo list;
  for (Node& n : pool) list.push(&n);
  std::atomic<long> shared{0}, empty{0};
  std::atomic<int> ready{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&] {
      ready.fetch_add(1);
      while (ready.load() < threads) {
      }
      for (int r = 0; r < rounds; ++r) {
        Node* n = static_cast<Node*>(list.pop());
        if (!n) {
          empty.fetch_add(1, std::memory_order_relaxed);
          continue;
        }
        if (n->owners.fetch_add(1) != 0) shared.fetch_add(1);
        ++n->uses;
        n->owners.fetch_sub(1);
        list.push(n);
      }
    });
  for (auto& w : workers) w.join();
  EXPECT_EQ(shared.load(), 0);
  long uses = 0;
  int count = 0;
  // Bounded: a corrupted list may have become a cycle.
  while (count <= nodes) {
    Node* n = static_cast<Node*>(list.pop());
    if (!n) break;
    uses += n->uses;
    ++count;
  }
  EXPECT_EQ(count, nodes);
  EXPECT_EQ(uses + empty.load(), long(threads) * rounds);
}

TEST(SpinLock, ExcludesOtherThreads) {
  bvk::CSpinLock lock;
  EXPECT_TRUE(lock.tryLock());
  EXPECT_TRUE(lock.isLocked());
  EXPECT_FALSE(lock.tryLock());
  lock.unlock();
  EXPECT_FALSE(lock.isLocked());

  constexpr int threads = 8, rounds = 50000;
  long counter = 0;  // plain: only the lock keeps the increments apart
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&] {
      for (int r = 0; r < rounds; ++r) {
        bvk::CSpinLockGuard guard(lock);
        counter = counter + 1;
      }
    });
  for (auto& w : workers) w.join();
  EXPECT_EQ(counter, long(threads) * rounds);
  EXPECT_FALSE(lock.isLocked());
}

TEST(Platform, ClocksAndProcessorCount) {
  const uint64_t t0 = bvk::CPlatform::monotonicRawNs();
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  const uint64_t t1 = bvk::CPlatform::monotonicRawNs();
  EXPECT_GE(t1 - t0, 2000000u);
  EXPECT_LT(t1 - t0, 5000000000u);

  const bvk::CTimeOfDay now = bvk::CPlatform::timeOfDay();
  const int64_t wall = static_cast<int64_t>(std::time(nullptr));
  EXPECT_LE(std::abs(now.seconds - wall), 2);
  EXPECT_GE(now.microseconds, 0);
  EXPECT_LT(now.microseconds, 1000000);
  EXPECT_EQ(now.zero, 0);

  EXPECT_GE(bvk::CPlatform::onlineProcessorCount(), 1);
  EXPECT_EQ(bvk::CPlatform::onlineProcessorCount(), sysconf(_SC_NPROCESSORS_ONLN));
}
