#include "Audio/Processes/Routing/CModRouter.h"

#include <cstring>

#include "Audio/Blocks/CAudioBlock.h"
#include "Audio/Blocks/CAudioBlockAccumulator.h"
#include "Audio/Graph/CAudioParamReads.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Platform/CodePlacement.h"

namespace bvk {

CModRouter::~CModRouter() {
  CAudioParamCollector* collector = getCollector();
  for (CAudioParamAudioWriter*& w : countWriters) {
    if (!w) continue;
    if (collector)
      collector->releaseAudioWriter(w, isEngineProcessing());
    else
      delete w;
    w = nullptr;
  }
}

CError* CModRouter::init(CAudioProcessDefBase* def) {
  mixPool = blockPool;
  isOutput = def && def->getAttrBool("is-output") ? 1 : 0;
  countsParam = nullptr;
  CAudioParamCollector* collector = getCollector();
  const CString path = def ? def->getAttrString("channel-counts-param") : CString();
  if (collector && !path.isEmpty()) {
    countsParam = collector->getRemappedParam(path);
    for (int32_t g = 0; g < groupCount; ++g) lastCounts[g] = -1;
    if (countsParam) {
      // Made on the audio thread (inside a replicating node), the writers wait for the
      // collector's flush to be registered.
      const bool defer = isEngineProcessing();
      for (int32_t g = 0; g < groupCount; ++g) {
        auto* w = new CAudioParamAudioWriter();
        w->param = countsParam;
        w->group = static_cast<uint32_t>(g);
        w->element = 0;
        countWriters[g] = w;
        collector->addAudioWriter(w, defer);
      }
    }
  }
  return nullptr;
}

void CModRouter::bindPorts() {
  bindParam(0, &routingValues, &routingMask);
  bindParam(1, &groupingValues, &groupingMask);
}

// ---- routes ---------------------------------------------------------------------------------

CModRouter::CRoute* CModRouter::routeOf(int32_t channel) {
  for (int32_t i = 0; i < routeCount; ++i)
    if (routes[i].channel == channel) return &routes[i];
  return nullptr;
}

void CModRouter::addSource(int32_t channel, CAudioChannelSlot* source) {
  // Output channels above 15 would fall on output port 1: dropped.
  if (channel < 0 || channel >= maxRoutes) return;
  if (CRoute* r = routeOf(channel)) {
    if (r->sourceCount < maxSources) r->sources[r->sourceCount++] = source;
    return;
  }
  if (routeCount >= maxRoutes) return;
  CRoute& r = routes[routeCount++];
  r = CRoute{};
  r.channel = channel;
  r.sourceCount = 1;
  r.sources[0] = source;
}

void CModRouter::rebuildRoutes() {
  routeCount = 0;
  passList = nullptr;
  mixList = nullptr;
  const CAudioParamStorage* routing = routingValues;
  if (isOutput) {
    const int32_t n = holdsValues(routing) ? groupZeroCount(routing) : 0;
    for (int32_t k = 0; k < n && k < maxRoutes; ++k) {
      const int32_t r = roundToInt32(readGroupZero(routing, k));
      if (r < 1) continue;
      for (uint32_t j = 0; j < mainPort->channelCount; ++j) {
        if (static_cast<int64_t>(mainPort->channels[j].channel) != static_cast<int64_t>(r) - 1) continue;
        addSource(k, &mainPort->channelPtrs[j]);
        break;
      }
    }
  } else if (mainPort->channelCount > 0 && holdsValues(routing)) {
    const int32_t n = groupZeroCount(routing);
    for (uint32_t j = 0; j < mainPort->channelCount; ++j) {
      const uint32_t c = mainPort->channels[j].channel;
      if (static_cast<int64_t>(c) + 1 > n) continue;
      const int32_t r = roundToInt32(readGroupZero(routing, static_cast<int32_t>(c)));
      if (r < 1) continue;
      addSource(r - 1, &mainPort->channelPtrs[j]);
    }
  }
  const bool grouped = holdsValues(groupingValues);
  int32_t kept = 0;
  for (int32_t i = 0; i < routeCount; ++i) {
    CRoute r = routes[i];
    r.scale = 1.0 / static_cast<double>(r.sourceCount);
    r.group = grouped ? roundToInt32(readGroupZero(groupingValues, r.channel)) : 0;
    // Only groups 0-7 exist (and are counted): an entry of another group is dropped.
    if (r.group < 0 || r.group >= groupCount) continue;
    routes[kept++] = r;
  }
  routeCount = kept;
  for (int32_t i = 0; i < routeCount; ++i) {
    CRoute& r = routes[i];
    CRoute*& head = r.sourceCount == 1 ? passList : mixList;
    r.next = head;
    head = &r;
  }
  sourcesOnce = 1;
  for (int32_t i = 0; i < routeCount && sourcesOnce; ++i)
    for (int32_t a = 0; a < routes[i].sourceCount && sourcesOnce; ++a)
      for (int32_t j = i; j < routeCount && sourcesOnce; ++j)
        for (int32_t b = j == i ? a + 1 : 0; b < routes[j].sourceCount; ++b)
          if (routes[j].sources[b] == routes[i].sources[a]) sourcesOnce = 0;
}

// ---- update and processing ------------------------------------------------------------------

void CModRouter::updateParams() {
  rebuildRoutes();
  int32_t counts[groupCount] = {};
  CAudioChannelDesc d[maxRoutes];
  uint32_t n = 0;
  if (routeCount == 0) {
    d[n++] = CAudioChannelDesc{0, 0, inputLatency};
    counts[0] = 1;
  } else {
    for (int32_t i = 0; i < routeCount; ++i) {
      d[n++] = CAudioChannelDesc{static_cast<uint32_t>(routes[i].channel), static_cast<uint32_t>(routes[i].group),
                                 inputLatency};
      ++counts[routes[i].group];
    }
  }
  CAudioParamCollector* collector = getCollector();
  if (countsParam && collector) {
    for (int32_t g = 0; g < groupCount; ++g) {
      if (counts[g] == lastCounts[g]) continue;
      lastCounts[g] = counts[g];
      if (countWriters[g]) collector->writeFromAudio(countWriters[g], static_cast<double>(counts[g]));
    }
  }
  setOutputChannels(d, n, inputRate);
}

BVK_HOT void CModRouter::process() {
  gatherInputs();
  if (routeCount == 0) {
    deliverSilence();
  } else {
    for (CRoute* r = passList; r; r = r->next) {
      CAudioChannelRec* rec = *r->sources[0];
      if (!rec || !rec->block) continue;
      double* block = rec->block;
      if (sourcesOnce)
        rec->block = nullptr;  // the block goes on with the input's reference
      else
        CAudioBlock::addRef(block);
      deliverOutput(static_cast<uint32_t>(r->channel), block, blockLength);
    }
    if (mixList) mixRoutes();
  }
  releaseBlocks();
}

void CModRouter::deliverSilence() {
  double* block = mixPool->allocBlock(blockLength * 8u);
  std::memset(block, 0, static_cast<size_t>(blockLength) * sizeof(double));
  deliverOutput(0, block, blockLength);
}

void CModRouter::mixRoutes() {
  for (CRoute* r = mixList; r; r = r->next) {
    // Averaged as a port averages the sources of one channel.
    CAudioBlockAccumulator acc;
    acc.pool = mixPool;
    acc.start(blockLength, false);
    for (int32_t s = 0; s < r->sourceCount; ++s) {
      const CAudioChannelRec* rec = *r->sources[s];
      if (rec && rec->block) acc.addSum(rec->block);
    }
    double* block = mixInputBlocks(acc, r->scale);
    if (block) deliverOutput(static_cast<uint32_t>(r->channel), block, blockLength);
  }
}

}  // namespace bvk
