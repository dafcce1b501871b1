// The meter statistics engine: turns a stream of samples into the two numbers of a
// meter record, a level with attack and release ballistics and a peak held over the
// peak time. Four measuring modes, one per-sample operation each, chosen once per
// reset:
//   level      mean square with instant rise and timed release; peak = held maximum
//   loudness   K-weighted sum over a sliding window; peak = held sample magnitude
//   gain       (of a gain signal) instant fall, timed rise; minima held
//   ratio      of the levels of two signals, optionally relative to its slow average
// The peak hold works on sub-windows of 25 ms: each sub-window's extreme goes into a
// ring of P entries (P sub-windows make the peak time) and the held value is the
// extreme of that ring.
//
// The engine lives inside a meter module, runs on the audio thread only, and keeps its
// peak history and loudness window in blocks of the module's block pool.
//
// After every block (holdWithinBound) and at every sub-window's end the state is held
// within what a level of +40 dBFS gives (powerBound, times the window length for the
// loudness sums; ratios are not held), and a state that is not a number goes back to
// the neutral value: one absurd sample shows as a +40 dBFS one and passes like it.
#pragma once
#include <cstdint>

namespace bvk {

class CAudioBlockPool;

// What a reset measures with (the meter's parameters, the time set already chosen).
struct CLevelStatsSettings {
  double peakTime = 1.0;     // seconds
  double rmsTime = 0.15;     // averaging time, or the loudness window
  double releaseTime = 0.0;
  double biasTime = 1.0;
  bool useBias = false;
  bool useLoudness = false;
};

class CLevelStats {
 public:
  using Operation = void (*)(CLevelStats* stats, const double* in0, const double* in1, int32_t count);

  // Times below this give an immediate (1.0) one-pole coefficient.
  static constexpr double minTime = 0.0001;
  // Loudness level factor, -0.6545 dB.
  static constexpr double loudnessFactor = 0.927414538975768;
  // Largest peak history and loudness window, in entries.
  static constexpr int32_t maxEntries = 1 << 24;
  // The power of a +40 dBFS level (CAudioModule::levelBound squared).
  static constexpr double powerBound = 1e4;

  bool isDiff = false;
  bool isCompression = false;
  bool isInverted = false;
  double gain = 1.0;
  double peakGain = 1.0;
  int32_t holdCount = 1;        // P
  int32_t subWindowLength = 1;  // S
  double rmsTime = 0.0;
  double releaseTime = 0.0;
  double biasTime = 0.0;
  bool useBias = false;
  bool useLoudness = false;
  Operation operation = nullptr;
  double neutral = 0.0;
  double rmsCoef = 1.0;
  double releaseCoef = 1.0;
  double biasCoef = 1.0;
  double meanSquareA = 0.0;
  double meanSquareB = 0.0;
  double value = 0.0;
  double bias = 0.0;
  double heldOutput = 0.0;
  double subExtreme = 0.0;
  int32_t subRemaining = 1;
  double* history = nullptr;  // P entries, written downwards
  double heldExtreme = 0.0;
  int32_t holdRemaining = 0;
  int32_t writeIndex = 0;
  int32_t lastIndex = 0;
  // K-weighting: high-pass, then high shelf; coefficients b0, b1, b2, -a1, -a2.
  double hpCoef[5] = {};
  double shelfCoef[5] = {};
  double hpState[2] = {};
  double shelfState[2] = {};
  double* window = nullptr;  // W entries
  int32_t windowLength = 0;
  int32_t ringIndex = 0;
  int32_t fillRemaining = 0;
  int32_t resyncRemaining = 0;
  double resyncSum = 0.0;

  // Coefficients and operation for the current fields and flags.
  void init(double* historyEntries, double* windowEntries, int32_t windowEntriesCount, double sampleRate);

  // A complete restart: sub-window and hold lengths from the settings, history and
  // window blocks of at least the needed size (a block too small is released and
  // replaced; blocks may be null at first), init, then the neutral state. The flags,
  // gain and peak gain are the caller's. The module releases the blocks when it goes.
  void reset(const CLevelStatsSettings& settings, double sampleRate, CAudioBlockPool& pool,
             double*& historyBlock, double*& windowBlock);

  // Measures count samples of input 0 (and of the second input in ratio mode).
  void process(const double* in0, const double* in1, int32_t count) { operation(this, in0, in1, count); }

  static void processLevel(CLevelStats* stats, const double* in0, const double* in1, int32_t count);
  static void processLoudness(CLevelStats* stats, const double* in0, const double* in1, int32_t count);
  static void processGain(CLevelStats* stats, const double* in0, const double* in1, int32_t count);
  static void processDiff(CLevelStats* stats, const double* in0, const double* in1, int32_t count);

  // The level and the peak as linear amplitudes (reciprocals when inverted).
  void getLevels(double& level, double& peak) const;

  // The state held within its bound (see above); nothing to do in the usual case.
  void holdWithinBound();
  // The bound of the levels and extremes: powerBound (times the window length for the
  // loudness sums); infinite for ratios.
  double valueBound() const;

  // One-pole coefficient of a time in seconds: c = cos(2 pi / (rate * t * 1.362)),
  // c - 1 + sqrt((2 - c)^2 - 1); 1.0 (immediate) for times below minTime, not-a-number
  // times and rates that are not positive.
  static double onePoleCoefficient(double time, double sampleRate);

  // Samples per analysis frame: rate / frames per second rounded (halves away from
  // zero), an odd result raised by one, below 33 made 32; at most maxEntries.
  static int32_t frameLength(double sampleRate, double frameRate);

  // Nearest integer, halves away from zero, limited to 0 .. maxEntries.
  static int32_t roundCount(double x);

 private:
  // The end of a sub-window: its extreme into the ring, the held extreme updated.
  template <bool Maxima>
  void subWindowStep();
  // Calls sample(i) for i = 0 .. count-1 in runs up to each sub-window end, where the
  // step runs with the caller's current value and running extreme.
  template <bool Maxima, class Sample>
  void runSubWindows(int32_t count, double& current, double& extreme, Sample&& sample);
};

}  // namespace bvk
