#include "Audio/Processes/Routing/CModMSCoder.h"

#include "Audio/Blocks/CAudioBlock.h"
#include "Audio/Graph/CAudioParamReads.h"

namespace bvk {

void CModMSCoder::encode(const double* a, const double* b, double* x, double* y, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    const double d = (b[i] - a[i]) * -0.5;
    x[i] = b[i] + d;
    y[i] = d;
  }
}

void CModMSCoder::decode(const double* a, const double* b, double* x, double* y, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    const double s = b[i] + a[i];
    const double t = a[i] - b[i];
    x[i] = s;
    y[i] = t;
  }
}

void CModMSCoder::bindPorts() {
  bindParam(0, &pairsValues, &pairsMask);
  bindParam(1, &modeValues, &modeMask);
  bindParam(2, &bypassValues, &bypassMask);
}

void CModMSCoder::rebuildPairs() {
  pairs.clear();
  passCount = 0;
  const uint32_t count = mainPort->channelCount < static_cast<uint32_t>(maxChannels) ? mainPort->channelCount
                                                                                      : static_cast<uint32_t>(maxChannels);
  if (holdsValues(bypassValues)) {
    const CAudioParamStorage* s = bypassValues;
    const int32_t g = s->singleGroup ? 0 : groupIndex;
    const int32_t e = s->singleElement ? 0 : elementIndex;
    // The group's row when it holds the element, else the base row.
    if (s->readValue(g, e, 0) >= 0.5) {
      for (uint32_t j = 0; j < count; ++j) passThrough[passCount++] = static_cast<int32_t>(j);
      return;
    }
  }
  uint8_t paired[maxChannels] = {};
  if (count > 0 && holdsValues(pairsValues)) {
    const int32_t elements = groupZeroCount(pairsValues);
    for (uint32_t j = 0; j < count; ++j) {
      const uint32_t c = mainPort->channels[j].channel;
      if (static_cast<int64_t>(c) + 1 > elements) continue;
      const int32_t p = roundToInt32(readGroupZero(pairsValues, static_cast<int32_t>(c)));
      if (p == 0) continue;
      CPair* found = nullptr;
      for (CPair& pair : pairs)
        if (pair.number == p) found = &pair;
      if (!found) {
        CPair pair{};
        pair.number = p;
        pair.first = static_cast<int32_t>(j);
        pair.second = -1;
        pair.firstSlot = &mainPort->channelPtrs[j];
        pair.firstId = c;
        pairs.append(pair);
      } else if (found->second < 0) {
        found->second = static_cast<int32_t>(j);
        found->secondSlot = &mainPort->channelPtrs[j];
        found->secondId = c;
        paired[found->first] = 1;
        paired[j] = 1;
      }
    }
  }
  for (int32_t i = pairs.count; i-- > 0;)
    if (pairs[i].second < 0) pairs.removeAt(i);
  for (uint32_t j = 0; j < count; ++j)
    if (!paired[j]) passThrough[passCount++] = static_cast<int32_t>(j);
}

void CModMSCoder::updateParams() {
  if (inputsChanged) {
    CAudioChannelDesc d[CAudioProcessPort::maxChannels];
    uint32_t n = 0;
    for (uint32_t k = 0; k < mainPort->channelCount && n < CAudioProcessPort::maxChannels; ++k)
      d[n++] = CAudioChannelDesc{mainPort->channels[k].channel, mainPort->channels[k].group, mainPort->channels[k].latency};
    setOutputChannels(d, n, inputRate);
  }
  if (pairsMask || bypassMask) rebuildPairs();
  if (modeMask) {
    // Group 0's element 0, else base-row entry 0; nothing to read counts as 0.
    const int32_t mode = holdsValues(modeValues) ? roundToInt32(readGroupZero(modeValues, 0)) : 0;
    kernel = mode != 0 ? decode : encode;
  }
}

void CModMSCoder::process() {
  gatherInputs();
  for (int32_t i = 0; i < passCount; ++i) {
    const uint32_t j = static_cast<uint32_t>(passThrough[i]);
    const CAudioChannelRec* rec = mainPort->channelPtrs[j];
    if (!rec || !rec->block) continue;
    CAudioBlock::addRef(rec->block);
    deliverOutput(mainPort->channels[j].channel, rec->block, blockLength);
  }
  const Kernel k = kernel ? kernel : encode;
  for (CPair& pair : pairs) {
    const CAudioChannelRec* a = *pair.firstSlot;
    const CAudioChannelRec* b = *pair.secondSlot;
    if (!a || !a->block || !b || !b->block) continue;
    pair.firstOut = blockPool->allocBlock(blockLength * 8u);
    pair.secondOut = blockPool->allocBlock(blockLength * 8u);
    k(a->block, b->block, pair.firstOut, pair.secondOut, blockLength);
    deliverOutput(pair.firstId, pair.firstOut, blockLength);
    deliverOutput(pair.secondId, pair.secondOut, blockLength);
  }
  releaseBlocks();
}

}  // namespace bvk
