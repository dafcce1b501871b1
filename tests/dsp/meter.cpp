// The meter module driven as its node would drive it: frame lengths from the rate and
// "fps", records at frame ends whatever the block cuts, the frame's middle as record
// time, following the visualisation rate, the difference meter's fallback input, and
// which parameter changes restart the measurement.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Audio/Blocks/CAudioEnv.h"
#include "Audio/Meters/CAudioVizData.h"
#include "Audio/Processes/Mixing/CModMeter.h"
#include "ModuleRig.h"

using bvk::CAudioVizData;
using bvk::CAudioVizDataMeter;
using bvk::CModMeterModule;
using bvk::CModStatsModule;

namespace {

struct Posted {
  double level, peak, time;
  uint32_t channelKind, groupIndex, elementIndex;
  int64_t atSample;  // samples processed when posted (block start + chunk end)
};

// The meter with its records kept instead of posted to a collector.
class TestMeter : public CModMeterModule {
 public:
  std::vector<Posted> posted;
  int64_t blockStart = 0;
  bool wantsRecords() const override { return true; }
  void postRecord(CAudioVizData* record) override {
    auto* m = static_cast<CAudioVizDataMeter*>(record);
    posted.push_back({m->level, m->peak, m->time, m->channelKind, m->groupIndex, m->elementIndex,
                      blockStart + chunkOffset + chunkLength});
    delete record;
  }
};

struct MeterRig {
  bvk::CAudioEnv env;
  dsptest::Rig<TestMeter> rig;
  TestMeter* m = nullptr;

  MeterRig(double rate, const char* fps, double vizRate = 30.0, const char* flag = nullptr) {
    env.vizRate = vizRate;
    rig.environment = &env;
    if (fps) set("fps", fps);
    if (flag) set(flag, "true");
    m = rig.create(rate, CModStatsModule::paramCount, 1, 2);
  }
  void set(const char* attr, const char* value) {
    bvk::CError::destroy(rig.def->setAttrString(bvk::CString(attr), bvk::CString(value), true));
  }
  // Runs the signal in blocks of n samples.
  void run(const std::vector<double>& x, uint32_t n) {
    for (size_t pos = 0; pos < x.size(); pos += n) {
      const uint32_t len = static_cast<uint32_t>(std::min<size_t>(n, x.size() - pos));
      m->blockStart = static_cast<int64_t>(pos) + processed;
      rig.in0.block = rig.pool->allocBlock(len * 8u);
      std::copy(x.begin() + static_cast<std::ptrdiff_t>(pos), x.begin() + static_cast<std::ptrdiff_t>(pos + len),
                rig.in0.block);
      m->blockLength = len;
      EXPECT_EQ(m->process(), nullptr);  // no audio output
      bvk::CAudioBlock::release(rig.in0.block);
      rig.in0.block = nullptr;
    }
    processed += static_cast<int64_t>(x.size());
  }
  int64_t processed = 0;
  // A change of one parameter as the node delivers it.
  void change(int32_t id, double v) {
    rig.setParam(id, v);
    m->params[id].changed = true;
    m->paramsChanged = true;
    m->updateParams();
    m->clearParamFlags();
    m->paramsChanged = false;
  }
};

}  // namespace

TEST(DspMeter, FrameLengthFromRateAndFramesPerSecond) {
  struct Case {
    double rate;
    const char* fps;
    double vizRate;
    uint32_t frame;
    double frameRate;
  };
  const std::vector<Case> cases = {
      {48000, "40", 30, 1200, 40},    {44100, "6", 30, 7350, 6},       {44100, "40", 30, 1104, 40},
      {48000, "2000", 30, 32, 2000},  {48000, "abc", 30, 1600, 30},   {48000, "2,5e1", 30, 1920, 25},
      {48000, nullptr, 25, 1920, 25}, {48000, "", 60, 800, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fps ? c.fps : "(none)") + " at " + std::to_string(c.rate));
    MeterRig r(c.rate, c.fps, c.vizRate);
    EXPECT_EQ(r.m->frameLength, c.frame);
    EXPECT_EQ(r.m->frameRate, c.frameRate);
    EXPECT_EQ(r.m->fixedRate, c.fps != nullptr && *c.fps != 0);
    EXPECT_EQ(r.m->outputCount, 0u);  // the node hands nothing on
  }
}

TEST(DspMeter, RecordsAtFrameEndsWithTheFrameMiddleAsTime) {
  MeterRig r(48000, "40");
  r.env.songTime = 10.0;
  r.change(CModStatsModule::paramRmsTime, 0.0);  // an immediate level
  r.run(std::vector<double>(1024, 0.5), 512);
  EXPECT_TRUE(r.m->posted.empty());
  r.run(std::vector<double>(512, 0.5), 512);  // the third block ends the frame after 176 samples
  ASSERT_EQ(r.m->posted.size(), 1u);
  const Posted& p = r.m->posted[0];
  EXPECT_EQ(p.atSample, 1200);
  EXPECT_NEAR(p.time, 10.0 + 0.0125, 1e-12);
  EXPECT_EQ(p.channelKind, 1u);
  EXPECT_EQ(p.groupIndex, 2u);
  EXPECT_EQ(p.elementIndex, 0u);
  EXPECT_NEAR(p.peak, 0.5, 1e-12);
  EXPECT_NEAR(p.level, 0.5, 1e-9);
  // Frames keep their length however the blocks are cut.
  r.run(std::vector<double>(2400, 0.5), 37);
  ASSERT_EQ(r.m->posted.size(), 3u);
  EXPECT_EQ(r.m->posted[1].atSample, 2400);
  EXPECT_EQ(r.m->posted[2].atSample, 3600);
  EXPECT_NEAR(r.m->posted[2].time - r.m->posted[1].time, 0.025, 1e-12);
}

TEST(DspMeter, FollowsTheVisualisationRateFromTheNextFrameUnlessFixed) {
  MeterRig follow(48000, nullptr, 40);
  MeterRig fixed(48000, "6", 40);
  for (MeterRig* r : {&follow, &fixed}) {
    r->run(std::vector<double>(100, 0.1), 100);
    r->env.vizRate = 20;  // the editor asks for another rate
    r->run(std::vector<double>(20000, 0.1), 500);
  }
  ASSERT_GE(follow.m->posted.size(), 3u);
  EXPECT_EQ(follow.m->posted[0].atSample, 1200);  // the running frame keeps its length
  EXPECT_EQ(follow.m->posted[1].atSample, 1200 + 2400);
  EXPECT_EQ(follow.m->frameLength, 2400u);
  ASSERT_GE(fixed.m->posted.size(), 2u);
  EXPECT_EQ(fixed.m->posted[0].atSample, 8000);
  EXPECT_EQ(fixed.m->posted[1].atSample, 16000);
}

TEST(DspMeter, DifferenceMeterWithoutASecondInputComparesItsInputWithItself) {
  MeterRig r(48000, "40", 30, "is-diff");
  EXPECT_TRUE(r.m->stats.isDiff);
  EXPECT_EQ(r.m->secondInput, r.m->inputs[0]);
  r.run(std::vector<double>(2400, 0.3), 512);
  ASSERT_EQ(r.m->posted.size(), 2u);
  EXPECT_NEAR(r.m->posted[1].level, 1.0, 1e-9);
}

TEST(DspMeter, GainChangesApplyAtOnceAndTimeChangesRestart) {
  MeterRig r(48000, "40");
  r.run(std::vector<double>(1200, 0.8), 600);
  r.run(std::vector<double>(1200, 0.2), 600);  // the peak of 0.8 is held (1 s)
  ASSERT_EQ(r.m->posted.size(), 2u);
  EXPECT_NEAR(r.m->posted[1].peak, 0.8, 1e-12);

  r.change(CModStatsModule::paramGain, 2.0);  // no restart: the hold keeps 0.8
  r.run(std::vector<double>(1200, 0.2), 600);
  ASSERT_EQ(r.m->posted.size(), 3u);
  EXPECT_NEAR(r.m->posted[2].peak, 1.6, 1e-12);

  r.change(CModStatsModule::paramPeakTime, 0.5);  // restart: the hold starts afresh
  r.run(std::vector<double>(1200, 0.2), 600);
  ASSERT_EQ(r.m->posted.size(), 4u);
  EXPECT_NEAR(r.m->posted[3].peak, 0.4, 1e-12);
  EXPECT_EQ(r.m->stats.gain, 2.0);
}
