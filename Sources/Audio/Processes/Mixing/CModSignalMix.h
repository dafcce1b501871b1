// The signal mix module, one per channel: crossfades per sample between the channel of
// input port 0 (a) and the matching channels of port 1 (b) under the control of port 2
// (c: 1 is all a, 0 all b), then scales by a gain:
//   out = (b + (a - b) c) g'
// The gain g (parameter 0, linear) is reshaped in decibels by a scale s (parameter 1)
// and a fold f (parameter 2): with G = 20 log10 g, g' = 10^((s G + f |G|) / 20); so
// s = 1, f = 0 keeps it, s = -1 inverts it, s = f = 0.5 keeps boosts and drops cuts.
// A gain within rounding of 1 is not applied. Without both the port-1 and the port-2
// channel, port 0's block passes on.
#pragma once
#include "Audio/Graph/CAudioModule.h"
#include "Audio/Graph/CAudioProcessTerminal.h"

namespace bvk {

class CModSignalMixModule : public CAudioModule {
 public:
  CAudioModuleParam params[3] = {};
  bool active = false;    // both the port-1 and the port-2 channel are there
  bool notUnity = false;  // the final gain differs from 1
  double finalGain = 1.0;
  CAudioChannelSlot* port1Input = nullptr;
  CAudioChannelSlot* port2Input = nullptr;

  void updateParams() override;
  double* process() override;
  void regParams() override;

  // The gain g reshaped by decibel scale s and fold f.
  static double reshapeGain(double g, double s, double f);
};

class CModSignalMix : public CAudioProcessTerminal<CModSignalMixModule> {};

class CModSignalMixDef : public CAudioNodeDef<CModSignalMix> {};

}  // namespace bvk
