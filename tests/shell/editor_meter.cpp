// The input meter end to end: a steady sine through the product's plug-in over its
// wrapper reaches the input meter of a fixture editor (off-screen window system, the
// main loop's virtual clock) through the processor/editor link and the visualisation
// exchange: the meter's peak settles at the sine's level, follows a step down, and
// clears once the host stops processing, after the exchange's silence time-out.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Audio/Link/CParamInterfaceUni.h"
#include "Audio/Plugin/CAudioWrapper.h"
#include "Core/Streams/CMemoryReader.h"
#include "Platform/CMainLoop.h"
#include "Platform/CPlatformWindowOffscreen.h"
#include "ProductEditorSupport.h"
#include "ProductTestSupport.h"
#include "UI/Meters/CLevelMeter.h"
#include "UI/Meters/CLevelMeterListener.h"
#include "UI/Meters/CVizExchange.h"
#include "tools/host/CPluginInstance.h"
#include "tools/host/CWrapperHost.h"

namespace bvk {
extern const CResourceTableEntry meterEditorResources[];
}

namespace {

using bvk::CError;

producttest::ProductEnvironment* const meterEnv = producttest::environment();

constexpr double meterRate = 48000.0;
constexpr int32_t meterBlock = 200;  // 4.17 ms: a few blocks per tick of the exchange

// A stereo sine of 1 kHz at a level in dBFS, block by block, into the plug-in.
class SineFeed {
 public:
  explicit SineFeed(bvk::host::CPluginInstance& plugin) : m_plugin(plugin) {
    for (auto& b : m_in) b.assign(meterBlock, 0.0f);
    for (auto& b : m_out) b.assign(meterBlock, 0.0f);
  }
  [[nodiscard]] CError* run(double seconds, double levelDb) {
    const double amp = std::pow(10.0, levelDb / 20.0);
    const int32_t blocks = static_cast<int32_t>(std::lround(seconds * meterRate / meterBlock));
    for (int32_t b = 0; b < blocks; ++b) {
      for (int32_t i = 0; i < meterBlock; ++i, ++m_phase) {
        const float v = static_cast<float>(amp * std::sin(2.0 * 3.14159265358979323846 * 1000.0 * m_phase / meterRate));
        m_in[0][i] = m_in[1][i] = v;
      }
      const void* in[2] = {m_in[0].data(), m_in[1].data()};
      void* out[2] = {m_out[0].data(), m_out[1].data()};
      bvk::host::CProcessBlock block;
      block.frames = meterBlock;
      block.input = in;
      block.output = out;
      block.position = m_position;
      m_position += meterBlock;
      if (CError* err = m_plugin.process(block)) return err;
    }
    return nullptr;
  }

 private:
  bvk::host::CPluginInstance& m_plugin;
  std::vector<float> m_in[2], m_out[2];
  int64_t m_phase = 0;
  int64_t m_position = 0;
};

class EditorMeter : public producteditor::EditorFixture {};

TEST_F(EditorMeter, InputMeterFollowsTheSignalAndTimesOutWhenProcessingStops) {
  (void)meterEnv;
  bvk::CResourceReader::registerTable(bvk::meterEditorResources);
  bvk::host::CProcessSetup setup;
  setup.sampleRate = meterRate;
  setup.maxBlockSize = meterBlock;
  EDITOR_ASSERT_OK(plugin->setup(setup));
  EDITOR_ASSERT_OK(plugin->activate());

  ASSERT_NO_FATAL_FAILURE(loadEditor(1.0, "MeterEditor.xml"));
  auto* connector = find<bvk::CParamInterfaceClientConnectorUni>("ui.connector");
  auto* exchange = find<bvk::CVizExchange>("ui.viz-exchange");
  auto* meter = find<bvk::CLevelMeter>("ui.main-window.input.meter");
  auto* listener = find<bvk::CLevelMeterListener>("ui.main-window.input.meter.listener");
  ASSERT_NE(connector, nullptr);
  ASSERT_NE(exchange, nullptr);
  ASSERT_NE(meter, nullptr);
  ASSERT_NE(listener, nullptr);

  // One tick of the exchange (30 per second): the audio of the tick, then the main loop
  // with the link's messages both ways.
  SineFeed feed(*plugin);
  double level = -6.0;
  bool processing = true;
  const double tick = 1.0 / 30.0;
  auto step = [&]() -> std::string {
    if (processing) {
      const std::string e = producteditor::errorText(feed.run(tick, level));
      if (!e.empty()) return e;
    }
    plugin->runMainLoop();
    pump.runPending();
    const std::string e = producteditor::errorText(connector->poll());
    pump.advance(tick);
    pump.runPending();
    return e;
  };
  // The peak of both channels of the meter, in dB; false while a channel has no data.
  auto peaks = [&](double& left, double& right) {
    return listener->getChannelDb(0, true, &left) && listener->getChannelDb(1, true, &right);
  };
  auto settleAt = [&](double db) {
    double l = 0.0, r = 0.0;
    for (int i = 0; i < 60; ++i) ASSERT_EQ(step(), "");
    ASSERT_TRUE(peaks(l, r)) << "no meter data reached the editor";
    EXPECT_NEAR(l, db, 0.1);
    EXPECT_NEAR(r, db, 0.1);
    // Steady: it stays there.
    for (int i = 0; i < 15; ++i) {
      ASSERT_EQ(step(), "");
      ASSERT_TRUE(peaks(l, r));
      EXPECT_NEAR(l, db, 0.1);
      EXPECT_NEAR(r, db, 0.1);
    }
  };

  settleAt(-6.0);
  level = -18.0;
  settleAt(-18.0);

  // The host stops calling the plug-in (it stays active): the records still on their
  // way arrive, then the source is silent; the exchange tells the meter on the 16th
  // silent tick at 30 ticks per second with its half a second time-out.
  processing = false;
  double l = 0.0, r = 0.0;
  int32_t ticks = 0;
  while (ticks < 60 && peaks(l, r)) {
    ASSERT_EQ(step(), "");
    ++ticks;
  }
  EXPECT_FALSE(peaks(l, r)) << "the meter did not time out";
  // The last records can still be on their way for a tick; the time-out counts from them.
  EXPECT_GE(ticks, 16);
  EXPECT_LE(ticks, 17);
  // Silent and cleared: no more data comes.
  for (int i = 0; i < 10; ++i) ASSERT_EQ(step(), "");
  EXPECT_FALSE(listener->channelHas(0));
}

}  // namespace
