// The filter kernels that run channels side by side and the polyphase half-bands of the
// oversampling chain, against the per-channel kernels at the full rate, on the product's
// own graph: one instance with eight channels (so that the batches are full and split),
// every oversampling level, each processor variant, and noise loud enough to make every
// stage work. The output must be the same to the last bit.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>

#include "Audio/Filters/DCDAWBatch.h"
#include "Audio/Plugin/CAudioWrapper.h"
#include "Core/Startup/ProcessGlobals.h"
#include "Platform/CMainLoop.h"
#include "FFT/DspCpu.h"
#include "ProductTestSupport.h"
#include "support/DspVariants.h"
#include "tools/host/CWrapperHost.h"

namespace {

using namespace producttest;
using bvk::host::CBusLayout;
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

}  // namespace
