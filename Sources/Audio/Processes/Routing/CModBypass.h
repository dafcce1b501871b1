// The bypass switch, one module per channel: the channel carries the signal of input
// port 0, the same channel of input port 1 while the bypass switch is on, or inaudible
// noise (not zeros, so that later stages never meet denormal numbers) while another
// channel group is soloed or the bypass has no port-1 signal to take.
//
// Parameters: 0 bypass (on from 0.5; off without values), 1 group solo (element 0 of
// each group, on from 0.5 or not a number). The port-1 channel is the one of the same
// channel and group, else the last one of the same group. Blocks are passed on, never
// copied; only the noise case fills a block.
#pragma once
#include "Audio/Blocks/CDenormNoise.h"
#include "Audio/Graph/CAudioModule.h"
#include "Audio/Graph/CAudioProcessTerminal.h"

namespace bvk {

class CModBypassModule : public CAudioModule {
 public:
  CAudioModuleParam params[2] = {};
  bool passMain = false;     // the output is port 0's signal
  bool outputNoise = false;  // the output is noise
  CDenormNoise noise;
  CAudioChannelSlot* bypassInput = nullptr;

  void readAttrs() override;
  void updateParams() override;
  double* process() override;
  void regParams() override;
};

class CModBypass : public CAudioProcessTerminal<CModBypassModule> {};

class CModBypassDef : public CAudioNodeDef<CModBypass> {};

}  // namespace bvk
