// The tube amplifier stage, one module per channel: each sample is amplified, shifted by
// a slowly moving bias that follows the signal's power (so the curve turns asymmetric
// while the signal is loud), bent by an odd polynomial of curvature c and scaled so
// that a full-scale tone keeps its level:
//   u = in_gain x;  b += (u^2 - b) cB;  v = b bias_gain + u
//   y = v + k0 + (v - 0.5)^2 k2          for v >= 0
//   y = v - (-0.5 - v)^2 k2 - k0         otherwise      (k2 = -c^2, k0 = c^2 / 4)
//   out = y scale
// Both branches equal v (1 + c^2 (1 - |v|)): slope 1 + c^2 at zero, y = v at |v| = 1.
//
// The scale comes from a calibration at 44.1 kHz: 88 samples of a 500 Hz and 22 of a
// 2 kHz sine run through the shaper (scale 1, each tone with its own bias from 0); the
// squares of the outputs are summed per tone and sign, and R is the sum of the RMS
// values of the non-empty buckets: scale = out_gain 2.8284 / R.
//
// Parameters: 0 bias frequency in Hz (5.65), 1 bias gain (1), 2 curvature (0.1), 3 input
// gain (1), 4 output gain (1). Every parameter change recalibrates and restarts the
// bias from 0.
//
// The bias is a mean of u^2 and stays within the power of the level
// CAudioModule::levelBound after the input gain while the input does. A block that
// leaves it beyond that (a sample far beyond +40 dBFS, or one that is not a number) is
// shaped again from the bias it started with, its samples held within the level bound
// (not a number: 0), so that such a sample passes like a +40 dBFS one.
#pragma once
#include "Audio/Graph/CAudioModule.h"
#include "Audio/Graph/CAudioProcessTerminal.h"

namespace bvk {

class CModTubeAmpModule : public CAudioModule {
 public:
  // The shaper's settings and its bias.
  struct Core {
    double biasFrequency;
    double biasGain;
    double curvature;
    double inputGain;
    double outputGain;
    double biasCoef;  // cB
    double bias;      // b
    double k2;        // -c^2
    double k0;        // c^2 / 4
    double outputScale;
    double biasBound;  // (input gain levelBound)^2
  };

  static constexpr double calibrationRate = 44100.0;

  CAudioModuleParam params[5] = {};
  Core core = {};

  void reset() override;
  void updateParams() override;
  double* process() override;
  // This module and up to three following ones of the node, their channels side by side
  // (the batch kernel of the processor variant; the same bits as shape).
  uint32_t processGroup(CAudioModule* const* list, uint32_t count) override;
  void regParams() override;

  // Sets the output scale from the current settings (bias coefficient for 44.1 kHz, scale
  // 1.0 in the core); returns R.
  double calibrate();

  // Runs the shaper over count samples with the core's settings and bias (b is updated).
  static void shape(Core& core, double* out, const double* in, uint32_t count);
  // Shapes a block again from the bias it started with (0 when that was beyond the
  // bound), its samples held within the level bound (not a number: 0).
  void shapeHeld(double* out, const double* in, uint32_t count, double bias);
};

class CModTubeAmp : public CAudioProcessTerminal<CModTubeAmpModule> {};

class CModTubeAmpDef : public CAudioNodeDef<CModTubeAmp> {};

}  // namespace bvk
