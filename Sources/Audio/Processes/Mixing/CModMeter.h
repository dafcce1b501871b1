// The meter module ("audio:modMeter"): measures its channel and hands the editor one
// meter record (a level and a peak) per analysis frame through the instance's
// visualisation collector, under the node's dotted path as source name. It writes no
// audio: its node delivers no output.
//
// One class serves three kinds of meter, chosen by the definition's attributes: level
// meters, a gain-reduction meter fed with a gain signal ("is-compression": minima are
// held), and an input/output difference meter ("is-diff": the level of port 0
// relative to the same channel on port 1). "is-inverted" reports reciprocals. The
// measuring (ballistics, peak hold, loudness weighting) is the statistics engine's
// (CLevelStats).
//
// Frames: "fps" fixes the frames per second (a text that is no number gives 30);
// without it the meter follows the audio environment's visualisation rate, read again
// at every frame end. A frame lasts round(rate / fps) samples, raised to even, at
// least 32, however the host cuts its blocks; each record carries the song time of
// the frame's middle.
//
// Parameters (ids): 0 "peak-time" (s, 1.0), 1 "rms-time" (s, 0.15), 2 "gain" (1.0),
// 3 "bias-time" (s, 1.0), 4 "use-bias" (off), 5 "release" (s, 0.0), 6 "peak-gain"
// (1.0), 7 "rms-time2" (0.15) and 8 "release2" (0.0), used instead of 1 and 5 while 9
// "use-time2" is on, 10 "use-ebu128" (loudness weighting and window; off). A change of
// a time, bias or weighting parameter restarts the measurement; the gains apply at once.
//
// Audio thread only; records come from the pooled allocator.
#pragma once
#include <cstdint>

#include "Audio/Graph/CAudioModule.h"
#include "Audio/Graph/CAudioProcessTerminal.h"
#include "Audio/Processes/Mixing/CLevelStats.h"

namespace bvk {

class CAudioVizCollector;
class CAudioVizData;

// A module that measures with a statistics engine and posts one record per frame.
class CModStatsModule : public CAudioModule {
 public:
  enum : int32_t {
    paramPeakTime = 0,
    paramRmsTime = 1,
    paramGain = 2,
    paramBiasTime = 3,
    paramUseBias = 4,
    paramRelease = 5,
    paramPeakGain = 6,
    paramRmsTime2 = 7,
    paramRelease2 = 8,
    paramUseTime2 = 9,
    paramUseEbu128 = 10,
    paramCount = 11,
  };
  static constexpr double defaultFrameRate = 30.0;

  CAudioModuleParam params[paramCount] = {};
  double frameRate = defaultFrameRate;
  bool fixedRate = false;
  uint32_t frameLength = 32;
  uint32_t chunkLength = 0;
  uint32_t chunkOffset = 0;
  CAudioVizCollector* viz = nullptr;  // the host node's collector, or null
  void* source = nullptr;             // the collector's CAudioVizCollector::CSource of the node
  double timeCursor = 0.0;
  bool active = false;
  uint32_t frameRemaining = 32;
  CAudioChannelSlot* secondInput = nullptr;
  CLevelStats stats;
  double* historyBlock = nullptr;
  double* windowBlock = nullptr;

  CModStatsModule() = default;
  ~CModStatsModule() override;

  // Resets the engine with the current parameters.
  virtual void resetStats();
  // Runs the engine over the current chunk.
  virtual void accumulate();
  // A new record of the engine's current result (null when no memory).
  virtual CAudioVizData* createVizData();
  // True when finished frames have somewhere to go (a collector and a source).
  virtual bool wantsRecords() const { return viz && source; }
  // Hands a finished record over to the collector, which owns it from then on.
  virtual void postRecord(CAudioVizData* record);

  // Samples per frame: CLevelStats::frameLength of the rate and frames per second; a
  // frame rate that is not positive counts as 30.
  static uint32_t frameLengthOf(double sampleRate, double frameRate);
};

class CModMeterModule : public CModStatsModule {
 public:
  void readAttrs() override;
  void reset() override;
  void updateParams() override;
  double* process() override;
  void regParams() override;

 private:
  // The environment's visualisation rate (30 without an environment).
  double environmentRate() const;
};

class CModMeter : public CAudioProcessTerminal<CModMeterModule> {};

class CModMeterDef : public CAudioNodeDef<CModMeter> {};

}  // namespace bvk
