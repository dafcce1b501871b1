// The attack stage of the Grumel dynamics chain. It smooths a gain-like control signal
// (1.0 = no change) through a cascade of four one-pole low-pass stages whose corner
// frequencies follow from the attack time:
//   s0 += (x - s0) T1;  s1 += (s0 - s1) T2;  s2 += (s1 - s2) T2;  s3 = e + (s2 - e) T3
// (e = s3 before the sample). Attack type 0 uses fixed coefficients (entry 127 of the
// tables). Types 1 and 2 choose the entry per sample from the ratio r of the input and
// the smoothed value (the smaller over the larger): entry n = round(127 r) stands for
// the attack time t n / 127, so large jumps are followed faster than small ones.
// The output is s3, its reciprocal ("inverse"), or r when the node's definition sets
// "is-ratio".
//
// Parameters: 0 attack time in seconds (0.01), 1 attack type 0..2 (0), 2 inverse (off).
// An attack time below CAudioModule::minTime makes the cascade follow at once.
#pragma once
#include "Audio/Graph/CAudioModule.h"
#include "Audio/Graph/CAudioProcessTerminal.h"
#include "Audio/Processes/Dynamics/CGrumelTables.h"

namespace bvk {

class CModGrumelAtkModule : public CAudioModule {
 public:
  enum Kernel : int32_t { kernelFixed, kernelFixedInverse, kernelAdaptive, kernelAdaptiveInverse };
  enum Output : int32_t { outputLevel, outputRatio, outputInverse };

  // What the kernels run on.
  struct CCore {
    bool ready;
    double attackTime;
    int32_t attackType;
    bool inverse;
    bool ratioOutput;
    Kernel kernel;
    double s0, s1, s2, s3;  // s3 is the smoothed value
    double ratio;           // the last input-to-envelope ratio
    double inverseLevel;    // the last 1 / s3
    CGrumelTables tables;
    Output output;

    // Tables, kernel and output from the attack time, type and flags.
    void setupCoefficients(double sampleRate);
    void setState(double v) { s0 = s1 = s2 = s3 = v; }
    // Runs the selected kernel over count samples (out and in do not overlap: the
    // output serves as scratch first).
    void run(double* out, const double* in, uint32_t count);
  };

  CAudioModuleParam params[3] = {};
  bool isRatio = false;
  CCore core = {};

  void readAttrs() override;
  void reset() override;
  void updateParams() override;
  double* process() override;
  // This module and up to three following ones of the node, their channels in one loop
  // sample by sample (each channel's operations unchanged: the same bits as process).
  uint32_t processGroup(CAudioModule* const* list, uint32_t count) override;
  void regParams() override;
};

class CModGrumelAtk : public CAudioProcessTerminal<CModGrumelAtkModule> {};

class CModGrumelAtkDef : public CAudioNodeDef<CModGrumelAtk> {};

}  // namespace bvk
