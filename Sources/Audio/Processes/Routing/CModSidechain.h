// Two routing nodes that prepare the channels of the main processing stage.
//
// The side-chain node ("audio:modSidechain") builds the key (detector) signal: for
// every input channel c it selects the channel whose block drives c's detector (the
// "source" parameter, allocation index 0, element c rounded half away from zero), it
// leaves out channels that are muted (the "mute" parameter, index 1, element c of 0.5
// or more), and it fills a channel whose source does not exist (also a source outside
// 0-15) with anti-denormal noise. The output lists the taken channels, then the noise
// channels, each under the id and group of the channel it stands for; with none at
// all it outputs one noise channel {id 0, group 0}.
//
// The side-chain mute node ("audio:modSidechainMute") removes the muted channels from
// the signal path (the "enable" parameter, index 0, element c of 0.5 or more mutes
// channel c). With every channel muted it outputs one noise channel under the id and
// group of the first input channel; a port 0 without channels is a configuration error
// of the graph, logged at every rebuild, and gives one noise channel {id 0, group 0}.
//
// Taken and kept channels travel by reference; only noise channels take a block per
// sub-block. Every node seeds its own noise generator when it is initialised.
#pragma once
#include <cstdint>

#include "Audio/Blocks/CAudioChannel.h"
#include "Audio/Blocks/CDenormNoise.h"
#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CAudioProcessDefBase.h"

namespace bvk {

class CModSidechain : public CAudioProcessBase {
 public:
  static constexpr int32_t maxChannels = 16;

  struct CTaken {
    CAudioChannelSlot* source;  // port 0's channel pointer of the source channel
    int32_t id;
    uint32_t group;
    double* block;  // delivered in this sub-block
  };
  struct CNoise {
    int32_t id;
    uint32_t group;
    double* block;
  };

  CAudioParamStorage* sourceValues = nullptr;
  uint32_t sourceMask = 0;
  CAudioParamStorage* muteValues = nullptr;
  uint32_t muteMask = 0;
  CDenormNoise noise;
  CTaken taken[maxChannels] = {};
  int32_t takenCount = 0;
  CNoise noiseChannels[maxChannels] = {};
  int32_t noiseCount = 0;

  [[nodiscard]] CError* init(CAudioProcessDefBase* def) override;
  void bindPorts() override;
  void updateParams() override;
  void process() override;

  void rebuildRoutes();
};

class CModSidechainMute : public CAudioProcessBase {
 public:
  static constexpr int32_t maxChannels = 16;

  CAudioParamStorage* enableValues = nullptr;
  uint32_t enableMask = 0;
  CDenormNoise noise;
  CAudioChannelSlot* kept[maxChannels] = {};
  int32_t keptCount = 0;
  uint32_t firstId = 0;
  uint32_t firstGroup = 0;
  double* noiseBlock = nullptr;

  [[nodiscard]] CError* init(CAudioProcessDefBase* def) override;
  void bindPorts() override;
  void updateParams() override;
  void process() override;

  void rebuildRoutes();

 private:
  // Every channel muted: the noise under the first channel's id (apart from the usual
  // path, see Platform/CodePlacement.h).
  void deliverNoise();
};

class CModSidechainDef : public CAudioNodeDef<CModSidechain> {};
class CModSidechainMuteDef : public CAudioNodeDef<CModSidechainMute> {};

}  // namespace bvk
