// The envelope stage of the Grumel dynamics chain: turns a gain signal x (1.0 = no gain
// change) into a smooth control amount between 0.00005 and 0.99995 that grows with the
// amount of gain change:
//   v = min((1 - x)^2 gain, 1)            (with a side signal y: min((2 - (y^2 + x)) gain, 1))
//   v = v 0.9999 + 0.00005                (not a number counts as v = 1 before this)
//   h = v when v >= h, else h += (v - h) cR      (instant rise, exponential release)
//   four one-pole stages with cF over h; the output is the last.
// The side signal is the matching channel of the node's input port 1, when present.
//
// Parameters: 0 corner frequency of the cascade in Hz (400), 1 amount gain (5),
// 2 release time in seconds (0.0001). Every parameter change restarts the envelope
// from 0. A release time below CAudioModule::minTime releases at once.
#pragma once
#include "Audio/Graph/CAudioModule.h"
#include "Audio/Graph/CAudioProcessTerminal.h"

namespace bvk {

class CModGrumelEnvModule : public CAudioModule {
 public:
  CAudioModuleParam params[3] = {};
  CAudioChannelSlot* sideInput = nullptr;
  double frequency = 0.0;
  double gain = 0.0;
  double releaseTime = 0.0;
  double hold = 0.0;
  double releaseCoef = 0.0;  // cR
  double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
  double smoothCoef = 0.0;   // cF

  void reset() override;
  void updateParams() override;
  double* process() override;
  // This module and up to three following ones of the node, their channels in one loop
  // sample by sample (each channel's operations unchanged: the same bits as process).
  uint32_t processGroup(CAudioModule* const* list, uint32_t count) override;
  void regParams() override;

  // Runs the stage over count samples of x (and of the side signal y when not null).
  void run(double* out, const double* x, const double* y, uint32_t count);
};

class CModGrumelEnv : public CAudioProcessTerminal<CModGrumelEnvModule> {};

class CModGrumelEnvDef : public CAudioNodeDef<CModGrumelEnv> {};

}  // namespace bvk
