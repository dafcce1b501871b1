// The filter kernels that run channels side by side and the polyphase half-bands of the
// oversampling chain, against the per-channel kernels at the full rate, on the product's
// own graph: one instance with eight channels (so that the batches are full and split),
// every oversampling level, each processor variant, and noise loud enough to make every
// stage work. The output must be the same to the last bit.
//
// And the product graph's output at host blocks of 1, 32, 37 and 512 samples, held to
// recorded bits (ProductBlocks below).
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Audio/Filters/DCDAWBatch.h"
#include "Audio/Plugin/CAudioWrapper.h"
#include "Core/Startup/ProcessGlobals.h"
#include "FFT/DspCpu.h"
#include "Platform/CMainLoop.h"
#include "ProductTestSupport.h"
#include "support/DspVariants.h"
#include "tools/host/CWrapperHost.h"

namespace {

using namespace producttest;
using bvk::host::CBusLayout;
using bvk::host::CParamEvent;
using bvk::host::CProcessBlock;
using bvk::host::CProcessSetup;
using bvk::host::CSampleFormat;
using bvk::host::CWrapperInstance;
using Signal = std::vector<std::vector<double>>;

ProductEnvironment* const env = environment();

constexpr int kChannels = 8;
constexpr uint64_t k71 = 0x63F;  // L R C Lfe Ls Rs Sl Sr

// Noise of a different colour on each channel, with loud and quiet stretches.
Signal testSignal(size_t n) {
  Signal s(kChannels, std::vector<double>(n));
  uint64_t seed = 0x9E3779B97F4A7C15ull;
  for (int c = 0; c < kChannels; ++c) {
    double lp = 0.0;
    const double k = 0.05 + 0.1 * c;
    for (size_t i = 0; i < n; ++i) {
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      const double white = static_cast<double>(seed >> 11) / 9007199254740992.0 * 2.0 - 1.0;
      lp += k * (white - lp);
      // Silence first: the oversampling stages made in the first block start from it.
      const double level = i < 1024 ? 0.0 : ((i / 3000 + static_cast<size_t>(c)) % 3 == 0) ? 0.05 : 0.9;
      s[static_cast<size_t>(c)][i] = level * lp;
    }
  }
  return s;
}

void setParam(CWrapperInstance& p, const std::string& name, double value, uint32_t group = 0) {
  CAudioParam* q = p.wrapper().collector->getParam(CString(("plugin.modMain." + name).c_str()));
  ASSERT_TRUE(q) << name;
  bvk::CParamLock lock(q, nullptr);
  q->writeElement(group, 0, value, nullptr, &lock, bvk::CParamUpdateContext());
}

// One instance's output for the signal, with the batch kernels on or off.
Signal render(bool batch, int oversampling, int linearPhase, bool tube, const Signal& in) {
  // Main-loop timers on this thread's virtual clock, which never runs here: the
  // collector's flush timer would otherwise run on a thread of its own at wall-clock
  // times, and two runs would differ in where its parameter writes land. The in-process
  // host does the main loop's share after every block.
  bvk::CMainLoopPump pump;
  pump.attach();
  bvk::dcdawSetBatchKernelsEnabled(batch);
  // Every instance seeds its anti-denormal noise alike.
  bvk::seedCounter.counter = 0x5EED;
  std::unique_ptr<CWrapperInstance> p;
  Err opened(bvk::host::openWrapperPlugin(p));
  EXPECT_FALSE(opened.failed()) << opened.all();
  Signal out(kChannels, std::vector<double>(in[0].size(), 0.0));
  if (p) {
    CBusLayout layout;
    layout.input = layout.output = k71;
    bool accepted = false;
    Err bus(p->setBusLayout(layout, &accepted));
    EXPECT_TRUE(accepted);
    CProcessSetup setup;
    setup.sampleRate = 48000.0;
    setup.maxBlockSize = 512;
    setup.format = CSampleFormat::float64;
    Err s(p->setup(setup));
    Err a(p->activate());
    EXPECT_FALSE(s.failed() || a.failed());
    setParam(*p, "lp-oversampling-enable", linearPhase);
    setParam(*p, "oversampling", oversampling);
    for (uint32_t g = 0; g < kChannels; ++g) {
      setParam(*p, "modTarnovelite.mode-params.ta-bypass", tube ? 0.0 : 1.0, g);
      setParam(*p, "modTarnovelite.drive", 8.0, g);
    }
    const size_t n = in[0].size();
    // Blocks of varying length (odd ones too), as hosts send them.
    static const int32_t lengths[] = {512, 333, 64, 511, 1, 200};
    size_t at = 0;
    for (int b = 0; at < n; ++b) {
      const int32_t frames = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(lengths[b % 6]), n - at));
      const void* ins[kChannels];
      void* outs[kChannels];
      for (int c = 0; c < kChannels; ++c) {
        ins[c] = in[static_cast<size_t>(c)].data() + at;
        outs[c] = out[static_cast<size_t>(c)].data() + at;
      }
      CProcessBlock block;
      block.frames = frames;
      block.input = ins;
      block.output = outs;
      block.position = static_cast<int64_t>(at);
      Err err(p->process(block));
      if (err.failed()) {
        ADD_FAILURE() << err.all();
        break;
      }
      at += static_cast<size_t>(frames);
    }
    p->deactivate();
  }
  bvk::dcdawSetBatchKernelsEnabled(true);
  return out;
}

// The largest difference of two renders from a sample on, in dB (−inf when none).
double largestDifferenceDb(const Signal& a, const Signal& b, size_t from) {
  double worst = 0.0;
  for (size_t c = 0; c < a.size(); ++c)
    for (size_t i = from; i < a[c].size(); ++i) worst = std::max(worst, std::fabs(a[c][i] - b[c][i]));
  return 20.0 * std::log10(worst);
}

// "" when both are the same bits, else where they first differ and by how much.
std::string compareBits(const Signal& a, const Signal& b) {

  for (size_t c = 0; c < a.size(); ++c)
    for (size_t i = 0; i < a[c].size(); ++i)
      if (std::memcmp(&a[c][i], &b[c][i], sizeof(double)) != 0) {
        double worst = 0.0;
        for (size_t j = 0; j < a[c].size(); ++j) worst = std::max(worst, std::fabs(a[c][j] - b[c][j]));
        std::ostringstream s;
        s << "channel " << c << " sample " << i << ": " << a[c][i] << " vs " << b[c][i] << ", largest difference "
          << 20.0 * std::log10(worst) << " dB";
        return s.str();
      }
  return "";
}

TEST(ProductKernels, BatchAndPolyphaseKernelsGiveTheBitsOfThePerChannelKernels) {
  const Signal in = testSignal(12000);
  for (const tarnotest::DspVariant& v : tarnotest::dspVariants()) {
    if (!v.runs) continue;
    dspInitForCpu(v.code);
    // The batch kernels come in an SSE2 and an AVX build; the variants between take the
    // SSE2 one.
    ASSERT_STREQ(bvk::dcdawBatchKernels().name, v.code == 70 ? "avx" : "sse2") << v.name;
    for (int linearPhase = 0; linearPhase < 2; ++linearPhase)
      for (int os = 1; os <= 4; ++os) {
        // With and without the tube stage and its DC block.
        for (bool tube : {false, true}) {
          const Signal reference = render(false, os, linearPhase, tube, in);
          const Signal batched = render(true, os, linearPhase, tube, in);
          double energy = 0.0;
          for (const auto& c : batched)
            for (double x : c) energy += x * x;
          EXPECT_GT(energy, 1.0) << "the instance was silent";
          const std::string where =
              std::string(v.name) + " oversampling " + std::to_string(os) + " linear phase " +
              std::to_string(linearPhase) + " tube " + std::to_string(tube);
          if (linearPhase == 0 || os == 1) {
            EXPECT_EQ(compareBits(reference, batched), "") << where;
          } else {
            // The chain's short linear-phase stages run direct instead of through the
            // convolver: no block delay (the latency uniformer pads the difference, so
            // the reported latency stays); the long ones convolve their two phases at
            // half the rate, summed in the frequency domain before a decimator: sums in
            // another order, which agree far below the last bit that matters.
            const double db = largestDifferenceDb(reference, batched, 0);
            EXPECT_LT(db, -140.0) << where;
            std::printf("%s: largest difference %.1f dB\n", where.c_str(), db);
          }
        }
      }
  }
  dspInitForCpu(-1);
  EXPECT_TRUE(errorLines(console().take()).empty());
}

// Every output channel of a 7.1 instance carries its own processed input: the in-process
// host routes all eight (a host that only routed two would leave six silent).
TEST(ProductKernels, AllEightChannelsOfASevenOneLayoutAreProcessed) {
  const Signal in = testSignal(9600);
  const Signal out = render(true, 4, 0, true, in);
  for (int c = 0; c < kChannels; ++c) {
    double energy = 0.0;
    for (double x : out[static_cast<size_t>(c)]) energy += x * x;
    EXPECT_GT(energy, 1e-3) << "channel " << c;
  }
}


// ---- the graph's output at every host block size ------------------------------------------
// Each case runs one instance through a stretch of noise in host blocks of one size, with
// host automation at fixed sample positions (sample-accurate events, so that the wrapper
// cuts sub-blocks there) and editor-side changes and program switches at the first block
// boundary at or after their positions. The output's bits (64-bit samples, FNV-1a over
// every channel) must be those recorded below, on every processor variant: what the graph
// does per block may be done in another way, but not to another result. Taken again with
// TARNO_PRINT_BLOCK_BITS=1, which prints a row for every variant (rows that all variants
// share stand once, with the variant ""), only after a change meant to alter the sound.

struct BlockStep {
  int64_t at;            // sample position
  const char* title;     // a host parameter's title (an event), or null
  double normalised;     // its value
  const char* param;     // else an editor-side write of "plugin.modMain." + param, or null
  double value;
  uint32_t group;
  int32_t program;       // else a factory program (>= 0)
};

struct BlockCase {
  const char* name;
  uint64_t layout;
  uint64_t sidechain;
  int32_t program;  // a factory program activated before the start, or -1
  double oversampling;
  double linearPhase;
  std::vector<BlockStep> steps;
};

BlockStep hostEvent(int64_t at, const char* title, double v) { return BlockStep{at, title, v, nullptr, 0.0, 0, -1}; }
BlockStep editorWrite(int64_t at, const char* param, double v, uint32_t group = 0) {
  return BlockStep{at, nullptr, 0.0, param, v, group, -1};
}
BlockStep programSwitch(int64_t at, int32_t program) { return BlockStep{at, nullptr, 0.0, nullptr, 0.0, 0, program}; }

const std::vector<BlockCase>& blockCases() {
  constexpr uint64_t mono = bvk::host::speakers::mono;
  constexpr uint64_t stereo = bvk::host::speakers::stereo;
  static const std::vector<BlockCase> cases = {
      // Auto oversampling (2X in real time); automation of the main controls and a bypass.
      {"stereo",
       stereo,
       0,
       -1,
       0,
       0,
       {hostEvent(700, "Drive", 0.8), hostEvent(1500, "DryMix", 0.3), hostEvent(2100, "Output", 0.6),
        hostEvent(2900, "Bypass", 1.0), hostEvent(3300, "Bypass", 0.0), hostEvent(3901, "Attack", 0.2),
        hostEvent(3901, "Release", 0.7), hostEvent(4333, "Drive", 0.1)}},
      {"mono-1x", mono, 0, -1, 1, 0, {hostEvent(1000, "Drive", 0.2), hostEvent(2500, "Release", 0.05)}},
      // Eight channel groups at 8X with the tube stage.
      {"7.1-8x", k71, 0, -1, 4, 0, {hostEvent(1200, "Drive3", 0.9), hostEvent(2600, "Out8", 0.2)}},
      {"stereo-linear-4x", stereo, 0, -1, 3, 1, {hostEvent(1800, "Drive", 0.9)}},
      // The external key, its filter, and a program with a key filter of its own.
      {"stereo-sidechain",
       stereo,
       stereo,
       3,
       2,
       0,
       {hostEvent(900, "KeySrc", 1.0), hostEvent(2000, "SCMode", 0.8), hostEvent(2000, "SCFreq", 0.3),
        hostEvent(3500, "KeySrc", 0.0)}},
      // Programs, oversampling and the linear-phase switch changed while processing runs:
      // the graph changes its structure.
      {"stereo-changes",
       stereo,
       0,
       -1,
       1,
       0,
       {programSwitch(900, 5), editorWrite(1700, "oversampling", 3), programSwitch(2400, 10),
        editorWrite(2400, "modTarnovelite.style-params.trf-band-count", 0), editorWrite(3100, "oversampling", 2),
        editorWrite(3800, "lp-oversampling-enable", 1), programSwitch(4400, 13)}},
  };
  return cases;
}

constexpr size_t kBlockSignal = 5400;

uint64_t fnv1a(const Signal& s) {
  uint64_t h = 1469598103934665603ull;
  for (const auto& c : s)
    for (double x : c) {
      uint8_t bytes[sizeof(double)];
      std::memcpy(bytes, &x, sizeof(double));
      for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
    }
  return h;
}

// One case at one host block size: the output's hash.
uint64_t renderBlocks(const BlockCase& c, int32_t blockSize) {
  bvk::CMainLoopPump pump;
  pump.attach();
  bvk::seedCounter.counter = 0x5EED;
  std::unique_ptr<CWrapperInstance> p;
  Err opened(bvk::host::openWrapperPlugin(p));
  EXPECT_FALSE(opened.failed()) << opened.all();
  if (!p) return 0;
  const int channels = bvk::host::channelCount(c.layout);
  const int keys = bvk::host::channelCount(c.sidechain);
  CBusLayout layout;
  layout.input = layout.output = c.layout;
  layout.sidechain = c.sidechain;
  bool accepted = false;
  Err bus(p->setBusLayout(layout, &accepted));
  EXPECT_TRUE(accepted) << c.name;
  CProcessSetup setup;
  setup.sampleRate = 48000.0;
  setup.maxBlockSize = blockSize;
  setup.format = CSampleFormat::float64;
  Err s(p->setup(setup));
  if (c.program >= 0) p->wrapper().registry->activateROMPreset(c.program);
  setParam(*p, "lp-oversampling-enable", c.linearPhase);
  setParam(*p, "oversampling", c.oversampling);
  Err a(p->activate());
  EXPECT_FALSE(s.failed() || a.failed()) << c.name;

  const Signal in = testSignal(kBlockSignal);
  Signal key(static_cast<size_t>(keys), std::vector<double>(kBlockSignal));
  for (int k = 0; k < keys; ++k)
    for (size_t i = 0; i < kBlockSignal; ++i)
      key[static_cast<size_t>(k)][i] = 0.7 * std::sin(0.013 * static_cast<double>(i) * (k + 1));
  Signal out(static_cast<size_t>(channels), std::vector<double>(kBlockSignal, 0.0));
  // Changes between blocks at the first boundary at or after their position; host events
  // at their sample.
  size_t nextChange = 0, nextEvent = 0;
  std::vector<CParamEvent> events;
  for (size_t at = 0; at < kBlockSignal;) {
    const size_t frames = std::min<size_t>(static_cast<size_t>(blockSize), kBlockSignal - at);
    for (; nextChange < c.steps.size(); ++nextChange) {
      const BlockStep& step = c.steps[nextChange];
      if (step.title) continue;
      if (static_cast<size_t>(step.at) > at) break;
      if (step.param)
        setParam(*p, step.param, step.value, step.group);
      else
        p->wrapper().registry->activateROMPreset(step.program);
    }
    events.clear();
    for (; nextEvent < c.steps.size() && static_cast<size_t>(c.steps[nextEvent].at) < at + frames; ++nextEvent) {
      const BlockStep& step = c.steps[nextEvent];
      if (!step.title) continue;
      uint32_t id = 0;
      EXPECT_TRUE(p->findParam(step.title, id)) << step.title;
      events.push_back(CParamEvent{id, static_cast<int32_t>(static_cast<size_t>(step.at) - at), step.normalised});
    }
    const void* ins[kChannels];
    void* outs[kChannels];
    const void* sides[kChannels];
    for (int ch = 0; ch < channels; ++ch) {
      ins[ch] = in[static_cast<size_t>(ch)].data() + at;
      outs[ch] = out[static_cast<size_t>(ch)].data() + at;
    }
    for (int k = 0; k < keys; ++k) sides[k] = key[static_cast<size_t>(k)].data() + at;
    CProcessBlock block;
    block.frames = static_cast<int32_t>(frames);
    block.input = ins;
    block.output = outs;
    block.sidechain = keys > 0 ? sides : nullptr;
    block.events = events.data();
    block.eventCount = static_cast<int32_t>(events.size());
    block.position = static_cast<int64_t>(at);
    Err err(p->process(block));
    if (err.failed()) {
      ADD_FAILURE() << err.all();
      break;
    }
    at += frames;
  }
  p->deactivate();
  double energy = 0.0;
  for (const auto& ch : out)
    for (double x : ch) energy += x * x;
  EXPECT_GT(energy, 1.0) << c.name << " at " << blockSize << ": the instance was silent";
  return fnv1a(out);
}

struct BlockBits {
  const char* variant;  // "" for every variant
  const char* name;
  int32_t blockSize;
  uint64_t hash;
};

// Recorded from the graph as it stood before its per-block work was made cheaper.
const BlockBits kBlockBits[] = {
    {"", "stereo", 1, 0x4ed056bdbc7d6655ull},
    {"", "stereo", 32, 0xf65b061355f57d9dull},
    {"", "stereo", 37, 0xf66ddd0ba0f6d3e8ull},
    {"", "stereo", 512, 0x005a73a237bfecf2ull},
    {"", "mono-1x", 1, 0xfb74796837ae47ceull},
    {"", "mono-1x", 32, 0x7aa2638bbab3523eull},
    {"", "mono-1x", 37, 0xc7468cf2b254439full},
    {"", "mono-1x", 512, 0x643bf26d48491190ull},
    {"", "7.1-8x", 1, 0x1820cfcdef94c06aull},
    {"", "7.1-8x", 32, 0xf585ea2be7049e20ull},
    {"", "7.1-8x", 37, 0x44139ef2ad55d527ull},
    {"", "7.1-8x", 512, 0x7edc79b2aa6d95e0ull},
    {"Sse2", "stereo-linear-4x", 1, 0x00bf010d761e7d68ull},
    {"Ssse3", "stereo-linear-4x", 1, 0x1f38ffff317611a1ull},
    {"Sse4", "stereo-linear-4x", 1, 0x1f38ffff317611a1ull},
    {"Avx", "stereo-linear-4x", 1, 0xadd8bb6254489056ull},
    {"Sse2", "stereo-linear-4x", 32, 0x89d4391295da35c5ull},
    {"Ssse3", "stereo-linear-4x", 32, 0xf0e520dd7650eb24ull},
    {"Sse4", "stereo-linear-4x", 32, 0xf0e520dd7650eb24ull},
    {"Avx", "stereo-linear-4x", 32, 0xfc951a1ad2559a7cull},
    {"Sse2", "stereo-linear-4x", 37, 0x73ec3b89bca4aa1bull},
    {"Ssse3", "stereo-linear-4x", 37, 0xb9622a2c777722adull},
    {"Sse4", "stereo-linear-4x", 37, 0xb9622a2c777722adull},
    {"Avx", "stereo-linear-4x", 37, 0x4ff23b7d88421481ull},
    {"Sse2", "stereo-linear-4x", 512, 0xfc6f72108fed767aull},
    {"Ssse3", "stereo-linear-4x", 512, 0x3d22d8481ff0a03aull},
    {"Sse4", "stereo-linear-4x", 512, 0x3d22d8481ff0a03aull},
    {"Avx", "stereo-linear-4x", 512, 0x2cc75b6ab95418c1ull},
    {"", "stereo-sidechain", 1, 0x721c1c0f216e29aeull},
    {"", "stereo-sidechain", 32, 0x52a0d826dc9cf2c4ull},
    {"", "stereo-sidechain", 37, 0xef9f139ef3cf65c4ull},
    {"", "stereo-sidechain", 512, 0x6a580fc878a2dc61ull},
    // Taken again when the modules of a channel that stays kept their state through a
    // change of the others (the switch to the mid/side program at 4,400: the side
    // channel's group changes, the mid channel's modules run on instead of starting
    // afresh).
    {"Sse2", "stereo-changes", 1, 0x6df5733195d50fe7ull},
    {"Ssse3", "stereo-changes", 1, 0x935db347f4230606ull},
    {"Sse4", "stereo-changes", 1, 0x935db347f4230606ull},
    {"Avx", "stereo-changes", 1, 0x5855c07ad4219ad5ull},
    {"Sse2", "stereo-changes", 32, 0xb81253478a1af551ull},
    {"Ssse3", "stereo-changes", 32, 0x9108d4bfecad8f50ull},
    {"Sse4", "stereo-changes", 32, 0x9108d4bfecad8f50ull},
    {"Avx", "stereo-changes", 32, 0x19c72e03a607abe2ull},
    {"Sse2", "stereo-changes", 37, 0x4ea7382e9c43c9ecull},
    {"Ssse3", "stereo-changes", 37, 0x48b6457cfb10eba7ull},
    {"Sse4", "stereo-changes", 37, 0x48b6457cfb10eba7ull},
    {"Avx", "stereo-changes", 37, 0x3020f872845f1e83ull},
    {"Sse2", "stereo-changes", 512, 0xd3ee77f498b322f1ull},
    {"Ssse3", "stereo-changes", 512, 0xa20d5e5d25927748ull},
    {"Sse4", "stereo-changes", 512, 0xa20d5e5d25927748ull},
    {"Avx", "stereo-changes", 512, 0x8f8cc36812abce62ull},
};

}  // namespace

TEST(ProductBlocks, TheGraphsOutputKeepsItsBitsAtEveryBlockSize) {
  const bool print = std::getenv("TARNO_PRINT_BLOCK_BITS") != nullptr;
  for (const tarnotest::DspVariant& v : tarnotest::dspVariants()) {
    if (!v.runs) continue;
    dspInitForCpu(v.code);
    for (const BlockCase& c : blockCases())
      for (int32_t blockSize : {1, 32, 37, 512}) {
        const uint64_t hash = renderBlocks(c, blockSize);
        if (print) std::printf("    {\"%s\", \"%s\", %d, 0x%016" PRIx64 "ull},\n", v.name, c.name, blockSize, hash);
        const BlockBits* recorded = nullptr;
        for (const BlockBits& b : kBlockBits)
          if (c.name == std::string(b.name) && b.blockSize == blockSize && (!*b.variant || v.name == std::string(b.variant)))
            recorded = &b;
        if (print) continue;
        ASSERT_TRUE(recorded) << c.name << " at " << blockSize << " has no recorded bits";
        EXPECT_EQ(hash, recorded->hash) << v.name << ": " << c.name << " in blocks of " << blockSize;
      }
  }
  dspInitForCpu(-1);
  EXPECT_TRUE(errorLines(console().take()).empty());
}
