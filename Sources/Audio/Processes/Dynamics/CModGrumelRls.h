// The release stage (gain computer) of the Grumel dynamics chain. From a non-negative
// level x and the drive it computes the gain q = ln(1 + a) K / a of the driven level
// a = max(0.375 drive x, 0.005), normalised by K = 1 / RMS, RMS being the value the
// curve takes over one period of full-scale sines at 500 Hz and 2 kHz (computed at
// 44,100 samples per second whatever the host's rate). A falling gain is taken at once;
// a rising gain returns through three one-pole stages and a final one whose table entry
// n = round(127 g / q) stands for the release time t 127 / n (small steps return at the
// release time, large ones proportionally slower). "Inverse" outputs the reciprocal gain
// RMS a / ln(1 + a) with rise and fall exchanged.
//
// Parameters: 0 release time in seconds (0.25), 1 drive as a linear gain (1.0),
// 2 inverse (off). Every parameter change restarts the gain at its resting value (K,
// or RMS inverse). A release time below CAudioModule::minTime releases at once.
#pragma once
#include "Audio/Graph/CAudioModule.h"
#include "Audio/Graph/CAudioProcessTerminal.h"
#include "Audio/Processes/Dynamics/CGrumelTables.h"

namespace bvk {

class CModGrumelRlsModule : public CAudioModule {
 public:
  static constexpr double calibrationRate = 44100.0;

  enum Kernel : int32_t { kernelRelease, kernelReleaseInverse };

  struct CCore {
    double releaseTime;
    double drive;  // scaled by 0.375 once set up
    bool inverse;
    Kernel kernel;
    double tableScale;
    double s0, s1, s2, g;  // g is the output gain
    CGrumelTables tables;
    double normaliser;    // K
    double rms;           // 1 / K
    double minimumCurve;  // the curve of the minimum level, ln(1.005) K / 0.005

    // Tables, drive scaling, calibration and kernel for the sample rate.
    void setupRelease(double sampleRate);
    // K and RMS of the curve at the rate (44,100 in use), with the scaled drive.
    void calibrate(double rate);
    // The resting state: K, or RMS when inverse.
    void setRest() { s0 = s1 = s2 = g = inverse ? rms : normaliser; }
    // The gains of count levels (out may be in itself).
    void run(double* out, const double* in, uint32_t count);
  };

  CAudioModuleParam params[3] = {};
  CCore core = {};

  void reset() override;
  void updateParams() override;
  double* process() override;
  // This module and up to three following ones of the node, their channels in one loop
  // sample by sample (each channel's operations unchanged: the same bits as process).
  uint32_t processGroup(CAudioModule* const* list, uint32_t count) override;
  void regParams() override;
};

class CModGrumelRls : public CAudioProcessTerminal<CModGrumelRlsModule> {};

class CModGrumelRlsDef : public CAudioNodeDef<CModGrumelRls> {};

}  // namespace bvk
