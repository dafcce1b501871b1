// Pooled allocator against the C library's malloc/free, side by side: one
// allocate/free pair counts as one item, so items_per_second are pairs per second,
// summed over all threads (wall-clock time).
//
//   pair    allocate one block and free it again at once (the hot path of both)
//   batch   allocate 64 blocks, then free them in the same order (more live blocks
//           than a per-thread cache holds)
//   mixed   batch of 64 with sizes spread over 16..4080 bytes (one class per block)
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Platform/CMemPool.h"

namespace {

struct Pooled {
  static void* alloc(size_t n) { return bvk::memAlloc(n); }
  static void release(void* p) { bvk::memFree(p); }
};
struct Glibc {
  static void* alloc(size_t n) { return std::malloc(n); }
  static void release(void* p) { std::free(p); }
};

constexpr int batchSize = 64;

template <class A>
void pair(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    void* p = A::alloc(n);
    static_cast<volatile char*>(p)[0] = 1;
    benchmark::DoNotOptimize(p);
    A::release(p);
  }
  state.SetItemsProcessed(state.iterations());
}

template <class A>
void batch(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  void* blocks[batchSize];
  for (auto _ : state) {
    for (int i = 0; i < batchSize; ++i) {
      blocks[i] = A::alloc(n);
      static_cast<volatile char*>(blocks[i])[0] = 1;
    }
    benchmark::DoNotOptimize(blocks);
    for (int i = 0; i < batchSize; ++i) A::release(blocks[i]);
  }
  state.SetItemsProcessed(state.iterations() * batchSize);
}

template <class A>
void mixed(benchmark::State& state) {
  std::vector<size_t> sizes(batchSize);
  uint64_t x = 0x9E3779B97F4A7C15ull * (state.thread_index() + 1);
  for (size_t& s : sizes) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    s = 16 + x % 4065;
  }
  void* blocks[batchSize];
  for (auto _ : state) {
    for (int i = 0; i < batchSize; ++i) {
      blocks[i] = A::alloc(sizes[i]);
      static_cast<volatile char*>(blocks[i])[0] = 1;
    }
    benchmark::DoNotOptimize(blocks);
    for (int i = 0; i < batchSize; ++i) A::release(blocks[i]);
  }
  state.SetItemsProcessed(state.iterations() * batchSize);
}

void sizes(benchmark::internal::Benchmark* b) {
  for (int64_t n : {16, 64, 256, 1024, 4080}) b->Arg(n);
  b->Threads(1)->Threads(8)->UseRealTime();
}

}  // namespace

BENCHMARK_TEMPLATE(pair, Pooled)->Apply(sizes);
BENCHMARK_TEMPLATE(pair, Glibc)->Apply(sizes);
BENCHMARK_TEMPLATE(batch, Pooled)->Apply(sizes);
BENCHMARK_TEMPLATE(batch, Glibc)->Apply(sizes);
BENCHMARK_TEMPLATE(mixed, Pooled)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_TEMPLATE(mixed, Glibc)->Threads(1)->Threads(8)->UseRealTime();

BENCHMARK_MAIN();
