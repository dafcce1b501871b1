#include "Audio/Processes/Routing/CModSidechain.h"

#include "Audio/Blocks/CAudioBlock.h"
#include "Audio/Graph/CAudioParamReads.h"
#include "Core/System/CLog.h"
#include "Platform/CodePlacement.h"

namespace bvk {

namespace {

// A value of 0.5 or more in element c of a storage that holds values.
inline bool isSet(const CAudioParamStorage* s, uint32_t c) {
  return holdsValues(s) && readGroupZero(s, static_cast<int32_t>(c)) >= 0.5;
}

}  // namespace

// ---- side-chain -----------------------------------------------------------------------------

CError* CModSidechain::init(CAudioProcessDefBase*) {
  noise.seed();
  return nullptr;
}

void CModSidechain::bindPorts() {
  bindParam(0, &sourceValues, &sourceMask);
  bindParam(1, &muteValues, &muteMask);
}

void CModSidechain::rebuildRoutes() {
  takenCount = 0;
  noiseCount = 0;
  int32_t recordOf[maxChannels];
  for (int32_t& r : recordOf) r = -1;
  for (uint32_t j = 0; j < mainPort->channelCount; ++j) {
    const uint32_t c = mainPort->channels[j].channel;
    if (c < static_cast<uint32_t>(maxChannels)) recordOf[c] = static_cast<int32_t>(j);
  }
  const bool sourced = holdsValues(sourceValues);
  for (uint32_t j = 0; j < mainPort->channelCount; ++j) {
    const uint32_t c = mainPort->channels[j].channel;
    const uint32_t g = mainPort->channels[j].group;
    if (isSet(muteValues, c)) continue;
    const int32_t s = sourced ? roundToInt32(readGroupZero(sourceValues, static_cast<int32_t>(c))) : static_cast<int32_t>(c);
    // A source outside the table names no channel: noise, like a missing one.
    const int32_t record = s >= 0 && s < maxChannels ? recordOf[s] : -1;
    if (record < 0) {
      if (noiseCount < maxChannels) noiseChannels[noiseCount++] = CNoise{static_cast<int32_t>(c), g, nullptr};
    } else if (takenCount < maxChannels) {
      taken[takenCount++] = CTaken{&mainPort->channelPtrs[record], static_cast<int32_t>(c), g, nullptr};
    }
  }
  if (takenCount == 0 && noiseCount == 0) noiseChannels[noiseCount++] = CNoise{0, 0, nullptr};
}

void CModSidechain::updateParams() {
  rebuildRoutes();
  CAudioChannelDesc d[2 * maxChannels];
  uint32_t n = 0;
  for (int32_t i = 0; i < takenCount; ++i)
    d[n++] = CAudioChannelDesc{static_cast<uint32_t>(taken[i].id), taken[i].group, inputLatency};
  for (int32_t i = 0; i < noiseCount; ++i)
    d[n++] = CAudioChannelDesc{static_cast<uint32_t>(noiseChannels[i].id), noiseChannels[i].group, inputLatency};
  setOutputChannels(d, n, inputRate);
}

BVK_HOT void CModSidechain::process() {
  gatherInputs();
  for (int32_t i = 0; i < takenCount; ++i) {
    CTaken& t = taken[i];
    const CAudioChannelRec* rec = *t.source;
    t.block = rec ? rec->block : nullptr;
    if (!t.block) continue;
    CAudioBlock::addRef(t.block);
    deliverOutput(static_cast<uint32_t>(t.id), t.block, blockLength);
  }
  releaseBlocks();
  for (int32_t i = 0; i < noiseCount; ++i) {
    CNoise& ch = noiseChannels[i];
    ch.block = blockPool->allocBlock(blockLength * 8u);
    noise.fill(ch.block, blockLength);
    deliverOutput(static_cast<uint32_t>(ch.id), ch.block, blockLength);
  }
}

// ---- side-chain mute ------------------------------------------------------------------------

CError* CModSidechainMute::init(CAudioProcessDefBase*) {
  noise.seed();
  return nullptr;
}

void CModSidechainMute::bindPorts() { bindParam(0, &enableValues, &enableMask); }

void CModSidechainMute::rebuildRoutes() {
  keptCount = 0;
  if (mainPort->channelCount == 0) {
    logTextNoted("Routing config error in CModSidechainMute!", getName());
    // No channel to stand for: the noise goes out under channel 0 of group 0.
    firstId = 0;
    firstGroup = 0;
    return;
  }
  firstId = mainPort->channels[0].channel;
  firstGroup = mainPort->channels[0].group;
  for (uint32_t j = 0; j < mainPort->channelCount; ++j) {
    if (isSet(enableValues, mainPort->channels[j].channel)) continue;
    if (keptCount < maxChannels) kept[keptCount++] = &mainPort->channelPtrs[j];
  }
}

void CModSidechainMute::updateParams() {
  rebuildRoutes();
  CAudioChannelDesc d[maxChannels];
  uint32_t n = 0;
  for (int32_t i = 0; i < keptCount; ++i) {
    // The port's record of the channel pointer (which may lead to the producer's slot).
    const CAudioPortChannel& pc = mainPort->channels[kept[i] - mainPort->channelPtrs];
    d[n++] = CAudioChannelDesc{pc.channel, pc.group, inputLatency};
  }
  if (n == 0) d[n++] = CAudioChannelDesc{firstId, firstGroup, inputLatency};
  setOutputChannels(d, n, inputRate);
}

BVK_HOT void CModSidechainMute::process() {
  gatherInputs();
  if (keptCount > 0) {
    for (int32_t i = 0; i < keptCount; ++i) {
      CAudioChannelRec* rec = *kept[i];
      if (!rec || !rec->block) continue;
      const auto k = static_cast<uint32_t>(kept[i] - mainPort->channelPtrs);
      // Each channel is kept once: its block goes on with the input's reference.
      double* block = rec->block;
      rec->block = nullptr;
      deliverOutput(mainPort->channels[k].channel, block, blockLength);
    }
    releaseBlocks();
    return;
  }
  releaseBlocks();
  deliverNoise();
}

BVK_APART void CModSidechainMute::deliverNoise() {
  noiseBlock = blockPool->allocBlock(blockLength * 8u);
  noise.fill(noiseBlock, blockLength);
  deliverOutput(firstId, noiseBlock, blockLength);
}

}  // namespace bvk
