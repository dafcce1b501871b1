// Input gathering of a graph node against a plain loop over std::vector<double>, side by
// side. N channels (8 and 16) of 512-sample sub-blocks arrive from two producers, one of
// them 64 samples later than the other: the node delays the early producer's channels
// by 64 samples (compensation delay lines) and sums the two sources of every channel,
// then releases its inputs. The producers pass blocks they hold on (one more reference),
// so the delay writes into a block of its own, as it does for shared blocks.
//
// The peer does the same arithmetic in the plainest form: per channel a ring of 1,024
// doubles written with the early input and read 64 samples back, added to the late
// input into an output vector.
//
// The counter time/sample is the time per channel sample of one sub-block.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "Audio/Blocks/CAudioBlock.h"
#include "Audio/Graph/CAudioProcessBase.h"

namespace {

constexpr uint32_t samples = 512;
constexpr uint32_t lateBy = 64;

void setCounters(benchmark::State& state, int channels) {
  const double perIteration = static_cast<double>(channels) * samples;
  state.SetItemsProcessed(static_cast<int64_t>(static_cast<double>(state.iterations()) * perIteration));
  state.counters["time/sample"] =
      benchmark::Counter(perIteration, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

double signal(int c, uint32_t i) { return std::sin(0.01 * i + c); }

// Hands the blocks it holds to its consumers every sub-block.
class Producer : public bvk::CAudioProcessBase {
 public:
  std::vector<double*> blocks;
  void process() override {
    for (uint32_t c = 0; c < outputChannelCount; ++c) {
      bvk::CAudioBlock::addRef(blocks[c]);
      deliverOutput(outputChannels[c].id, blocks[c], samples);
    }
  }
};

class Consumer : public bvk::CAudioProcessBase {
 public:
  double sink = 0.0;
  void process() override {
    gatherInputs();
    for (uint32_t k = 0; k < mainPort->channelCount; ++k) sink += mainPort->channelPtrs[k]->block[samples - 1];
    releaseBlocks();
  }
};

struct Graph {
  bvk::CAudioBlockPoolSet set;
  bvk::CAudioBlockPool* pool;
  bvk::CString names[3] = {bvk::CString("early"), bvk::CString("late"), bvk::CString("node")};
  Producer* early;
  Producer* late;
  Consumer* node;

  explicit Graph(int channels) {
    set.init();
    pool = set.getPool(0);
    early = new Producer();
    late = new Producer();
    node = new Consumer();
    bvk::CAudioProcessBase* all[3] = {early, late, node};
    for (int i = 0; i < 3; ++i) {
      all[i]->blockPool = pool;
      all[i]->name = &names[i];
    }
    for (Producer* p : {early, late}) {
      std::vector<bvk::CAudioChannelDesc> d;
      for (int c = 0; c < channels; ++c) {
        d.push_back({static_cast<uint32_t>(c), 0, p == late ? lateBy : 0});
        double* b = pool->allocBlock(samples * 8);
        for (uint32_t i = 0; i < samples; ++i) b[i] = signal(c, i);
        p->blocks.push_back(b);
      }
      p->setOutputChannels(d.data(), static_cast<uint32_t>(d.size()), 48000.0);
      p->addOutputLink(node, 0, 0);
    }
    for (int i = 0; i < 4; ++i) run();
  }
  ~Graph() {
    early->unlinkOutputs();
    late->unlinkOutputs();
    for (Producer* p : {early, late})
      for (double* b : p->blocks) bvk::CAudioBlock::release(b);
    delete node;
    delete early;
    delete late;
    set.freeAll();
  }
  void run() {
    early->process();
    late->process();
    node->process();
  }
};

void GatherMixDelay_graph(benchmark::State& state) {
  const int channels = static_cast<int>(state.range(0));
  Graph g(channels);
  for (auto _ : state) {
    g.run();
    benchmark::DoNotOptimize(g.node->sink);
  }
  setCounters(state, channels);
}

void GatherMixDelay_vector(benchmark::State& state) {
  const int channels = static_cast<int>(state.range(0));
  constexpr uint32_t ringSize = 1024;
  std::vector<std::vector<double>> a(channels), b(channels), out(channels), ring(channels);
  for (int c = 0; c < channels; ++c) {
    a[c].resize(samples);
    b[c].resize(samples);
    out[c].resize(samples);
    ring[c].assign(ringSize, 0.0);
    for (uint32_t i = 0; i < samples; ++i) a[c][i] = b[c][i] = signal(c, i);
  }
  uint32_t w = 0;
  double sink = 0.0;
  for (auto _ : state) {
    for (int c = 0; c < channels; ++c) {
      std::vector<double>& r = ring[c];
      for (uint32_t i = 0; i < samples; ++i) r[(w + i) & (ringSize - 1)] = a[c][i];
      for (uint32_t i = 0; i < samples; ++i) out[c][i] = r[(w + i - lateBy) & (ringSize - 1)] + b[c][i];
      sink += out[c][samples - 1];
    }
    w = (w + samples) & (ringSize - 1);
    benchmark::DoNotOptimize(sink);
  }
  setCounters(state, channels);
}

}  // namespace

BENCHMARK(GatherMixDelay_graph)->Arg(8)->Arg(16);
BENCHMARK(GatherMixDelay_vector)->Arg(8)->Arg(16);

BENCHMARK_MAIN();
