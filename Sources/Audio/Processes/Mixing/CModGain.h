// The gain module, one per channel: multiplies the channel by a gain, with switches that
// invert the polarity and that mute the channel to inaudible noise. A gain within
// rounding of 1 passes the input block on without copying.
//
// Parameters: 0 gain, linear factor (1.0), 1 mute (on from 0.5 or not a number; off
// without values), 2 polarity (inverted from 0.5).
#pragma once
#include "Audio/Blocks/CDenormNoise.h"
#include "Audio/Graph/CAudioModule.h"
#include "Audio/Graph/CAudioProcessTerminal.h"

namespace bvk {

class CModGainModule : public CAudioModule {
 public:
  CAudioModuleParam params[3] = {};
  bool mute = false;
  bool notUnity = false;
  double gain = 0.0;  // the factor applied (0 when muted)
  CDenormNoise noise;

  void readAttrs() override;
  void updateParams() override;
  double* process() override;
  void regParams() override;
};

class CModGain : public CAudioProcessTerminal<CModGainModule> {};

class CModGainDef : public CAudioNodeDef<CModGain> {};

}  // namespace bvk
