#include "Audio/Graph/CAudioProcessStack.h"

#include "Audio/Blocks/CAudioBlock.h"
#include "Audio/Graph/CAudioParamReads.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Core/System/CError.h"
#include "Core/Text/CStringHelpers.h"
#include "Platform/CMemPool.h"
#include "Platform/CodePlacement.h"

namespace bvk {

namespace {

constexpr uint32_t channelBits = (1u << CAudioProcessStack::maxChannels) - 1u;

inline uint32_t groupBit(uint32_t group) { return 1u << (group % 32u); }

}  // namespace

// ---- life -------------------------------------------------------------------------------------

CAudioProcessStack::CAudioProcessStack() { deliversOwnOutput = 0; }

CAudioProcessStack::~CAudioProcessStack() {
  routes.clear();
  runList.clear();
  firstTaps.clear();
  // The last levels may still be linked to consumers that are gone: nodes are deleted
  // without unlinking (a node's destructor does not touch its output links).
  for (int32_t r = records.count; r-- > 0;) {
    CGroupRecord* record = records[r];
    for (int32_t l = record->levels.count; l-- > 0;) {
      CStackLevel* level = record->levels[l];
      for (int32_t i = level->instances.count; i-- > 0;) {
        CStackInstance* inst = level->instances[i];
        delete inst->node;
        memDelete(inst);
      }
      memDelete(level);
    }
    record->levels.clear();
    for (int32_t e = record->entries.count; e-- > 0;) memDelete(record->entries[e]);
    memDelete(record);
  }
  records.clear();
  children.clear();
}

CError* CAudioProcessStack::init(CAudioProcessDefBase* def) {
  if (def && !def->stackParam.isEmpty()) {
    CString path;
    resolveRelativeName(path, nullptr, def->stackParam, getName());
    bindParamByName(path, &stackValues, &stackMask, false, false);
  } else {
    stackValues = nullptr;
    stackMask = 0;
  }
  runList.clear();
  routes.clear();
  firstTaps.clear();
  return nullptr;
}

void CAudioProcessStack::reset() {
  CAudioProcessBase::reset();
  for (int32_t i = 0; i < runList.count; ++i) runList[i]->reset();
}

void CAudioProcessStack::forEachNode(CNodeVisit visit, void* data) {
  CAudioProcessBase::forEachNode(visit, data);
  for (CGroupRecord* record : records)
    for (CStackLevel* level : record->levels)
      for (CStackInstance* inst : level->instances)
        if (inst->node) inst->node->forEachNode(visit, data);
}

void CAudioProcessStack::unlinkOutputs() {
  for (CGroupRecord* record : records)
    for (CStackLevel* level : record->levels)
      for (CStackInstance* inst : level->instances)
        if (inst->node) inst->node->unlinkOutputs();
  CAudioProcessBase::unlinkOutputs();
}

// ---- depth ----------------------------------------------------------------------------------

int32_t CAudioProcessStack::depthOf(const CGroupRecord& record) const {
  if (!stackValues) return 1;
  // A storage without any value counts like one without a format.
  const int32_t n = roundToInt32(readGroupFirst(stackValues, static_cast<int32_t>(record.group), 1.0));
  return n < 0 ? 0 : n;
}

// ---- instances ------------------------------------------------------------------------------

CAudioProcessStack::CStackInstance* CAudioProcessStack::makeInstance(const CGroupRecord* record, int32_t level) {
  auto* inst = memNew<CStackInstance>();
  if (definition) {
    CError* err = definition->instantiate(&inst->node, name, context, static_cast<int32_t>(record->group), level,
                                          blockPool, true, false);
    if (err) {
      // The node stays in use as it was made.
      CError::logAndDestroy(err);
    }
  }
  return inst;
}

int32_t CAudioProcessStack::entryIndex(const CGroupRecord* record, uint32_t portId) {
  for (int32_t i = 0; i < record->entries.count; ++i)
    if (record->entries[i]->portId == portId) return i;
  return -1;
}

void CAudioProcessStack::destroyLevels(CGroupRecord* record, int32_t from) {
  // Every node is unlinked while all of them exist, then deleted.
  for (int32_t l = from; l < record->levels.count; ++l)
    for (CStackInstance* inst : record->levels[l]->instances)
      if (inst->node) inst->node->unlinkOutputs();
  for (int32_t l = record->levels.count; l-- > from;) {
    CStackLevel* level = record->levels[l];
    for (int32_t i = level->instances.count; i-- > 0;) {
      delete level->instances[i]->node;
      memDelete(level->instances[i]);
    }
    memDelete(level);
  }
  record->levels.resize(from);
}

void CAudioProcessStack::destroyRecord(CGroupRecord* record) {
  destroyLevels(record, 0);
  for (int32_t e = record->entries.count; e-- > 0;) memDelete(record->entries[e]);
  record->entries.clear();
  memDelete(record);
}

// ---- channels and lanes ---------------------------------------------------------------------

void CAudioProcessStack::addChannel(CGroupRecord* record, uint32_t channel) {
  if (channel >= maxChannels) return;
  ++record->channelTotal;
  if (record->channelUse[channel]++ > 0) return;
  const bool channelStack = definition && definition->isChannelStack;
  if (!channelStack && record->channelTotal > 1) return;
  const uint32_t lane = record->laneCount;
  if (lane >= maxChannels) return;
  if (channelStack) record->laneOfChannel[channel] = lane;
  record->channelOfLane[lane] = channel;
  ++record->laneCount;
  const int32_t last = record->levels.count - 1;
  for (int32_t l = 0; l <= last; ++l) {
    CStackInstance* inst = makeInstance(record, l);
    record->levels[l]->instances.append(inst);
    if (!inst->node) continue;
    if (l > 0) {
      CAudioProcessBase* prev = record->levels[l - 1]->instances[static_cast<int32_t>(lane)]->node;
      if (prev) prev->addOutputLink(inst->node, 0, 0);
    } else {
      for (CPortEntry* entry : record->entries)
        inst->taps.append(entry->channelCount ? inst->node->addInputTap(entry->portId, 0) : nullptr);
    }
    if (l == last) addChild(inst->node);
  }
}

void CAudioProcessStack::removeChannel(CGroupRecord* record, uint32_t channel) {
  if (channel >= maxChannels) return;
  if (record->channelTotal > 0) --record->channelTotal;
  if (record->channelUse[channel] > 0) --record->channelUse[channel];
  if (record->channelUse[channel] > 0) return;
  const bool channelStack = definition && definition->isChannelStack;
  if (!channelStack && record->channelTotal > 0) return;
  const uint32_t lane = record->laneOfChannel[channel];
  if (lane >= record->laneCount) return;
  for (uint32_t c = 0; c < maxChannels; ++c)
    if (record->laneOfChannel[c] > lane) --record->laneOfChannel[c];
  for (uint32_t l = lane; l + 1 < record->laneCount; ++l) record->channelOfLane[l] = record->channelOfLane[l + 1];
  --record->laneCount;
  const int32_t last = record->levels.count - 1;
  // Level by level from the first: a node's producer is gone before it.
  for (int32_t l = 0; l <= last; ++l) {
    CArray<CStackInstance*>& instances = record->levels[l]->instances;
    if (static_cast<int32_t>(lane) >= instances.count) continue;
    CStackInstance* inst = instances[static_cast<int32_t>(lane)];
    if (inst->node) {
      if (l == last) removeChild(inst->node);
      inst->node->unlinkOutputs();
      delete inst->node;
    }
    memDelete(inst);
    instances.removeAt(static_cast<int32_t>(lane));
  }
}

// ---- synchronisation ------------------------------------------------------------------------

void CAudioProcessStack::syncGroups() {
  uint32_t present = 0;
  for (uint32_t k = 0; k < mainPort->channelCount; ++k) present |= groupBit(mainPort->channels[k].group);
  for (int32_t i = 0; i < records.count;) {
    CGroupRecord* record = records[i];
    const uint32_t bit = groupBit(record->group);
    if (present & bit) {
      present &= ~bit;
      ++i;
      continue;
    }
    if (record->levels.count > 0)
      for (CStackInstance* inst : record->levels.last()->instances)
        if (inst->node) {
          removeChild(inst->node);
          inst->node->unlinkOutputs();
        }
    destroyRecord(record);
    records.removeAt(i);
  }
  for (uint32_t g = 0; g < 32; ++g) {
    if (!(present & (1u << g))) continue;
    auto* record = memNew<CGroupRecord>();
    record->group = g;
    records.append(record);
  }
}

void CAudioProcessStack::syncPort(CGroupRecord* record, CAudioProcessPort* port) {
  int32_t index = entryIndex(record, port->number);
  if (index < 0) {
    auto* entry = memNew<CPortEntry>();
    entry->portId = port->number;
    record->entries.append(entry);
    index = record->entries.count - 1;
    if (record->levels.count > 0)
      for (CStackInstance* inst : record->levels[0]->instances) inst->taps.append(nullptr);
  }
  CPortEntry* entry = record->entries[index];
  entry->port = port;
  entry->present = 1;
  uint32_t wanted = 0;
  for (uint32_t k = 0; k < port->channelCount; ++k)
    if (port->channels[k].group % 32u == record->group) wanted |= 1u << (port->channels[k].channel % 32u);
  wanted &= channelBits;
  for (uint32_t j = 0; j < entry->channelCount;) {
    const uint32_t c = entry->channels[j];
    if (wanted & (1u << c)) {
      wanted &= ~(1u << c);
      ++j;
      continue;
    }
    removeChannel(record, c);
    for (uint32_t k = j; k + 1 < entry->channelCount; ++k) entry->channels[k] = entry->channels[k + 1];
    --entry->channelCount;
  }
  for (uint32_t c = 0; c < maxChannels; ++c) {
    if (!(wanted & (1u << c)) || entry->channelCount >= maxChannels) continue;
    entry->channels[entry->channelCount++] = c;
    addChannel(record, c);
  }
  if (record->levels.count == 0) return;
  for (CStackInstance* inst : record->levels[0]->instances) {
    if (!inst->node || index >= inst->taps.count) continue;
    CAudioProcessTap*& tap = inst->taps[index];
    if (entry->channelCount && !tap) {
      tap = inst->node->addInputTap(entry->portId, 0);
    } else if (!entry->channelCount && tap) {
      inst->node->removeInputTap(entry->portId, tap);
      tap = nullptr;
    }
  }
}

void CAudioProcessStack::syncInputs(CGroupRecord* record) {
  for (CPortEntry* entry : record->entries) entry->present = 0;
  // In ascending port number.
  CArray<CAudioProcessPort*> sorted;
  for (CAudioProcessPort* p : ports) {
    int32_t at = sorted.count;
    while (at > 0 && sorted[at - 1]->number > p->number) --at;
    sorted.insertAt(at, p);
  }
  for (CAudioProcessPort* p : sorted) syncPort(record, p);
  for (int32_t i = 0; i < record->entries.count;) {
    CPortEntry* entry = record->entries[i];
    if (entry->present) {
      ++i;
      continue;
    }
    // The port is gone: its channels leave the group, and its taps the instances.
    while (entry->channelCount > 0) removeChannel(record, entry->channels[--entry->channelCount]);
    if (record->levels.count > 0)
      for (CStackInstance* inst : record->levels[0]->instances) {
        if (i >= inst->taps.count) continue;
        if (inst->taps[i] && inst->node) inst->node->removeInputTap(entry->portId, inst->taps[i]);
        inst->taps.removeAt(i);
      }
    memDelete(entry);
    record->entries.removeAt(i);
  }
}

void CAudioProcessStack::setDepth(CGroupRecord* record, int32_t depth) {
  const int32_t m = record->levels.count;
  if (depth == m) return;
  if (m > 0)
    for (CStackInstance* inst : record->levels[m - 1]->instances)
      if (inst->node) removeChild(inst->node);
  if (depth > m) {
    for (int32_t l = m; l < depth; ++l) {
      auto* level = memNew<CStackLevel>();
      record->levels.append(level);
      for (uint32_t lane = 0; lane < record->laneCount; ++lane) {
        CStackInstance* inst = makeInstance(record, l);
        level->instances.append(inst);
        if (l == 0) {
          for (int32_t e = 0; e < record->entries.count; ++e) inst->taps.append(nullptr);
        } else if (inst->node) {
          CAudioProcessBase* prev = record->levels[l - 1]->instances[static_cast<int32_t>(lane)]->node;
          if (prev) prev->addOutputLink(inst->node, 0, 0);
        }
      }
    }
  } else {
    if (depth >= 1) {
      CArray<CStackInstance*>& from = record->levels[depth - 1]->instances;
      CArray<CStackInstance*>& to = record->levels[depth]->instances;
      for (int32_t lane = 0; lane < from.count && lane < to.count; ++lane)
        if (from[lane]->node && to[lane]->node) from[lane]->node->removeOutputLink(to[lane]->node, 0, 0);
    }
    destroyLevels(record, depth < 0 ? 0 : depth);
  }
  if (depth < 1) return;
  if (m == 0) {
    for (CStackInstance* inst : record->levels[0]->instances) {
      if (!inst->node) continue;
      for (int32_t e = 0; e < record->entries.count && e < inst->taps.count; ++e)
        if (record->entries[e]->channelCount && !inst->taps[e])
          inst->taps[e] = inst->node->addInputTap(record->entries[e]->portId, 0);
    }
  }
  for (CStackInstance* inst : record->levels[depth - 1]->instances)
    if (inst->node) addChild(inst->node);
}

// ---- routes ---------------------------------------------------------------------------------

void CAudioProcessStack::buildRoutes() {
  routes.clear();
  firstTaps.clear();
  routedLength = noLength;
  const bool channelStack = definition && definition->isChannelStack;
  for (CGroupRecord* record : records) {
    if (record->levels.count == 0) continue;
    CArray<CStackInstance*>& first = record->levels[0]->instances;
    for (int32_t e = 0; e < record->entries.count; ++e) {
      const CPortEntry* entry = record->entries[e];
      CAudioProcessPort* port = entry->port;
      // Every tap of the entry gets the layout of the channels its lane carries (an
      // empty one where it carries none), assigned once.
      for (int32_t lane = 0; lane < first.count; ++lane) {
        CAudioProcessTap* tap = e < first[lane]->taps.count ? first[lane]->taps[e] : nullptr;
        if (!tap) continue;
        firstTaps.append(tap);
        CAudioChannelDesc descs[maxChannels];
        uint32_t n = 0;
        for (uint32_t j = 0; port && j < entry->channelCount; ++j) {
          const uint32_t d = entry->channels[j];
          const uint32_t laneOfD = channelStack ? record->laneOfChannel[d] : 0u;
          if (laneOfD != static_cast<uint32_t>(lane)) continue;
          for (uint32_t k = 0; k < port->channelCount; ++k) {
            const CAudioPortChannel& rec = port->channels[k];
            if (rec.channel != d || rec.group % 32u != record->group) continue;
            descs[n++] = CAudioChannelDesc{d, rec.group, inputLatency};
            routes.append(CRoute{tap, &port->channelPtrs[k], d, nullptr});
            break;
          }
        }
        tap->layout.assign(descs, n, inputRate);
      }
    }
  }
  // The slots, once the layouts stand.
  for (CRoute& route : routes) route.slot = route.tap->layout.slotOf(route.id);
}

// ---- update and processing ------------------------------------------------------------------

void CAudioProcessStack::rebuild() {
  rebuildNeeded = 0;
  syncGroups();
  runList.clear();
  for (CGroupRecord* record : records) {
    syncInputs(record);
    setDepth(record, depthOf(*record));
    for (CStackLevel* level : record->levels)
      for (CStackInstance* inst : level->instances)
        if (inst->node) runList.append(inst->node);
  }
  buildRoutes();
}

void CAudioProcessStack::updateParams() {
  if (inputsChanged || stackMask) rebuildNeeded = 1;
  retryStep = 0;
  if (!rebuildNeeded) return;
  if (!runGraphEdit([this] { rebuild(); }, &retryStep)) {
    // The routes may name ports that the new input configuration dropped.
    routes.clear();
    firstTaps.clear();
    routedLength = noLength;
  }
}

BVK_HOT void CAudioProcessStack::process() {
  gatherInputs();
  for (const CRoute& route : routes) {
    const CAudioChannelRec* source = *route.channel;
    if (!source || !source->block) continue;
    CAudioChannelRec* slot = route.slot;
    if (!slot) continue;
    CAudioBlock::addRef(source->block);
    if (slot->block) CAudioBlock::release(slot->block);
    slot->block = source->block;
  }
  if (blockLength != routedLength) {
    // Only the stack writes these taps' length: the same length again leaves them.
    routedLength = blockLength;
    for (CAudioProcessTap* tap : firstTaps) tap->blockLength = blockLength;
  }
  releaseBlocks();
  for (int32_t i = 0; i < runList.count; ++i) runList[i]->process();
}

}  // namespace bvk
