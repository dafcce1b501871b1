// The session program: the product's bundle as a DAW runs it in a session, through the
// bundle and the VST 3 interfaces only. Several instances live in one process at once,
// with their editors, tracks of different widths, a project saved and reopened. The
// cases of each area are in tests/shell/session/; this file holds the plainest one.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "ProductEditorSupport.h"
#include "ProductTestSupport.h"
#include "tools/host/CPluginInstance.h"
#include "tools/host/CVst3Host.h"

namespace {

using bvk::host::CPluginInstance;

// Settings stores below a fresh folder for the whole program.
producttest::ProductEnvironment* const sessionEnv = producttest::environment();

// Three stereo instances of the bundle in one process, each fed a tone of its own in
// turn, block after block: every output channel of every instance carries its signal.
TEST(Session, ThreeInstancesInOneProcessEachCarryTheirOwnSignal) {
  (void)sessionEnv;
  constexpr int kInstances = 3;
  constexpr int kFrames = 256;
  std::vector<std::unique_ptr<CPluginInstance>> plugins(kInstances);
  for (auto& p : plugins) ASSERT_NO_FATAL_FAILURE(producteditor::openActiveBundle(TARNO_PRODUCT_BUNDLE, p));

  std::vector<std::vector<float>> in(2, std::vector<float>(kFrames)), out(2, std::vector<float>(kFrames));
  const void* inPtr[2] = {in[0].data(), in[1].data()};
  void* outPtr[2] = {out[0].data(), out[1].data()};
  std::vector<std::vector<double>> peak(kInstances, std::vector<double>(2, 0.0));
  int64_t position = 0;
  for (int block = 0; block < 100; ++block, position += kFrames) {
    for (int i = 0; i < kInstances; ++i) {
      const double freq = 220.0 * (i + 1);
      for (int c = 0; c < 2; ++c)
        for (int n = 0; n < kFrames; ++n)
          in[c][n] = 0.25f * static_cast<float>(std::sin(2.0 * M_PI * freq * (position + n) / 48000.0));
      bvk::host::CProcessBlock b;
      b.frames = kFrames;
      b.input = inPtr;
      b.output = outPtr;
      b.position = position;
      EDITOR_ASSERT_OK(plugins[i]->process(b));
      if (block < 50) continue;
      for (int c = 0; c < 2; ++c)
        for (float s : out[c]) peak[i][c] = std::max(peak[i][c], static_cast<double>(std::fabs(s)));
    }
  }
  for (int i = 0; i < kInstances; ++i)
    for (int c = 0; c < 2; ++c) EXPECT_GT(peak[i][c], 0.05) << "instance " << i << " channel " << c;
}

}  // namespace
