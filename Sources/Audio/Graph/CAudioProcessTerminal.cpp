// The terminal node: module slots, parameter updates, the smooth-update crossfade and
// the per-block run.
#include "Audio/Graph/CAudioProcessTerminal.h"

#include <cmath>
#include <cstring>

#include "Audio/Blocks/CAudioBlock.h"
#include "Audio/Graph/CAudioParamAllocDef.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Platform/CMemPool.h"
#include "Platform/CodePlacement.h"

namespace bvk {

namespace {

// Samples of the crossfade at the rate, rounded half away from zero.
int32_t crossfadeSamples(double rate, double seconds) {
  const double v = rate * seconds;
  if (!(v > 0.0)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(std::floor(v + 0.5));
}

}  // namespace

CAudioProcessTerminalBase::~CAudioProcessTerminalBase() {
  // The records hold the bindings' values and masks.
  removeParamLinks();
  params.clear();
  destroyModules();
}

void CAudioProcessTerminalBase::destroyModules() {
  crossfading.clear();
  processList.clear();
  processCount = 0;
  outputEntryCount = 0;
  for (int32_t i = spares.count; i-- > 0;) delete spares[i];
  spares.clear();
  for (int32_t i = slots.count; i-- > 0;) {
    CModuleSlot* slot = slots[i];
    delete slot->previous;
    delete slot->current;
    memDelete(slot);
  }
  slots.clear();
}

// ---- set-up ----------------------------------------------------------------------------------

CError* CAudioProcessTerminalBase::init(CAudioProcessDefBase* def) {
  params.clear();
  highestId = -1;
  if (def) {
    // Sized first: the bindings point into the records.
    params.ensure(def->paramAllocs.count);
    for (auto* n = def->paramAllocs.first(); n; n = def->paramAllocs.next(n)) {
      const CAudioParamAllocDef* alloc = n->value;
      params.append(CParamRecord{n->key, 0, alloc->isSmoothUpdate, alloc->useAllGroups, nullptr});
      if (n->key > highestId) highestId = n->key;
    }
    int32_t i = 0;
    for (auto* n = def->paramAllocs.first(); n; n = def->paramAllocs.next(n), ++i)
      bindParam(n->value, &params[i].values, &params[i].dirtyMask);
  }
  processCount = 0;
  processListChanged = 0;
  const double seconds = def ? def->xfadeLength : 0.0;
  crossfadeSeconds = seconds > minCrossfadeSeconds ? seconds : minCrossfadeSeconds;
  return nullptr;
}

CAudioProcessTerminalBase::CModuleSlot* CAudioProcessTerminalBase::newSlot() {
  auto* slot = memNew<CModuleSlot>();
  if (!slot) return nullptr;
  slot->current = nullptr;
  slot->previous = nullptr;
  slot->crossfading = 0;
  slot->finished = 0;
  slot->restart = 0;
  slot->layoutKept = 0;
  slot->delayLeft = 0;
  slot->fadeLeft = 0;
  return slot;
}

void CAudioProcessTerminalBase::freeSlot(CModuleSlot* slot) { memDelete(slot); }

void CAudioProcessTerminalBase::toSpares(CAudioModule* module) {
  if (!module) return;
  module->clearParamFlags();
  module->layoutChanged = false;
  module->paramsChanged = false;
  spares.append(module);
}

void CAudioProcessTerminalBase::obtainModule(CModuleSlot* slot) {
  if (spares.count > 0) {
    slot->current = spares[spares.count - 1];
    --spares.count;
    return;
  }
  slot->current = makeModule();
}

CAudioModule* CAudioProcessTerminalBase::makeModule() {
  CAudioModule* m = createModule();
  if (!m) return nullptr;
  m->hostNode = this;
  m->environment = getModuleEnvironment();
  m->blockPool = blockPool;
  m->elementIndex = static_cast<uint32_t>(elementIndex);
  m->setParamCount(highestId + 1);
  m->regParams();
  return m;
}

void CAudioProcessTerminalBase::prepareProcessing() {
  CAudioProcessBase::prepareProcessing();
  for (CModuleSlot* slot : slots)
    if (slot->current) slot->current->prepareProcessing();
  bool smooth = definition && definition->isSmoothUpdate;
  for (const CParamRecord& r : params) smooth = smooth || r.smooth;
  if (!smooth || slots.count == 0 || !slots[0]->current) return;
  const int32_t n = slots.count;
  spares.ensure(2 * n);
  crossfading.ensure(n);
  processList.ensure(2 * n + 1);
  for (CModuleSlot* slot : slots)
    if (slot->current) slot->oscillators.ensure(static_cast<int32_t>(slot->current->outputCount));
  while (spares.count < n) {
    CAudioModule* m = makeModule();
    if (!m) return;
    // What a module reads from the definition once is read now, not in the crossfade.
    m->groupIndex = slots[0]->current->groupIndex;
    m->sampleRate = inputRate;
    m->readAttrs();
    m->prepareProcessing();
    toSpares(m);
  }
}

// ---- modules per channel ---------------------------------------------------------------------

void CAudioProcessTerminalBase::rebuildModules() {
  CAudioModule* fresh[CAudioProcessPort::maxChannels + 1];
  int32_t freshCount = 0;
  const uint32_t channelCount =
      mainPort->channelCount < CAudioProcessPort::maxChannels ? mainPort->channelCount : CAudioProcessPort::maxChannels;
  if (definition && definition->isTerminalWhole) {
    if (slots.count == 0) {
      CModuleSlot* slot = newSlot();
      if (slot) obtainModule(slot);
      if (!slot || !slot->current) {
        if (slot) freeSlot(slot);
        return;
      }
      slot->current->groupIndex = static_cast<uint32_t>(groupIndex);
      slot->current->channelKind = -1;
      slots.append(slot);
      processListChanged = 1;
      fresh[freshCount++] = slot->current;
    }
    CAudioModule* m = slots[0]->current;
    for (uint32_t k = 0; k < channelCount; ++k) m->inputs[k] = &mainPort->channelPtrs[k];
    m->inputCount = channelCount;
  } else {
    struct {
      uint8_t present;
      uint8_t taken;
      uint32_t group;
      uint32_t position;
    } table[CAudioProcessPort::maxChannels] = {};
    for (uint32_t k = 0; k < channelCount; ++k) {
      const uint32_t c = mainPort->channels[k].channel;
      if (c >= CAudioProcessPort::maxChannels) continue;
      table[c] = {1, 0, mainPort->channels[k].group, k};
    }
    // A module of another port's channels (a mix's second input) finds them again only
    // through its layout update: it keeps its state only in a node of one port.
    const bool onePort = ports.count == 1;
    for (int32_t i = 0; i < slots.count;) {
      CModuleSlot* slot = slots[i];
      CAudioModule* m = slot->current;
      const int32_t c = m->channelKind;
      if (c >= 0 && c < static_cast<int32_t>(CAudioProcessPort::maxChannels) && table[c].present) {
        slot->layoutKept = onePort && m->groupIndex == table[c].group && m->sampleRate == inputRate &&
                           m->inputLatency == inputLatency;
        m->groupIndex = table[c].group;
        table[c].taken = 1;
        ++i;
        continue;
      }
      toSpares(m);
      toSpares(slot->previous);
      freeSlot(slot);
      slots.removeAt(i);
      processListChanged = 1;
    }
    for (uint32_t c = 0; c < CAudioProcessPort::maxChannels; ++c) {
      if (!table[c].present || table[c].taken) continue;
      CModuleSlot* slot = newSlot();
      if (slot) obtainModule(slot);
      if (!slot || !slot->current) {
        if (slot) freeSlot(slot);
        continue;
      }
      slot->current->groupIndex = table[c].group;
      slot->current->channelKind = static_cast<int32_t>(c);
      slots.append(slot);
      processListChanged = 1;
      fresh[freshCount++] = slot->current;
    }
    for (CModuleSlot* slot : slots) {
      CAudioModule* m = slot->current;
      m->inputs[0] = &mainPort->channelPtrs[table[m->channelKind].position];
      m->inputCount = 1;
    }
  }
  for (CModuleSlot* slot : slots) {
    CAudioModule* m = slot->current;
    // Its outputs are as it set them (a latency of its own among them).
    if (slot->layoutKept) continue;
    m->sampleRate = inputRate;
    m->inputLatency = inputLatency;
    m->outputCount = m->inputCount;
    for (uint32_t k = 0; k < m->inputCount; ++k) {
      const CAudioChannelRec* in = *m->inputs[k];
      m->outputs[k] = CAudioModuleOutput{in ? in->channel : 0u, in ? in->group : 0u, inputLatency, nullptr};
    }
  }
  for (int32_t i = 0; i < freshCount; ++i) fresh[i]->readAttrs();
}

// ---- parameter updates -----------------------------------------------------------------------

void CAudioProcessTerminalBase::setAllChanged(CAudioModule* module) {
  for (const CParamRecord& r : params)
    if (r.id < module->paramFlags.count && module->paramFlags[r.id]) *module->paramFlags[r.id] = true;
  module->layoutChanged = true;
  module->paramsChanged = true;
}

void CAudioProcessTerminalBase::clearChangedBytes(CAudioModule* module) {
  for (const CParamRecord& r : params)
    if (r.id < module->paramFlags.count && module->paramFlags[r.id]) *module->paramFlags[r.id] = false;
}

void CAudioProcessTerminalBase::runModuleUpdate(CAudioModule* module) {
  if (!module->paramsChanged) return;
  module->updateParams();
  module->layoutChanged = false;
  module->paramsChanged = false;
}

void CAudioProcessTerminalBase::updateParams() {
  if (inputsChanged) {
    endAllCrossfades();
    rebuildModules();
    outputLayoutChanged = 1;
    clearTimedFlags();
    paramsDirty = 0;
    crossfadeLength = crossfadeSamples(inputRate, crossfadeSeconds);
    // A module whose channel stayed as it was keeps its state: it is left alone, or,
    // when a value changed with the layout, takes the values again without a change of
    // its layout (some modules start afresh on any update).
    for (CModuleSlot* slot : slots) {
      if (!slot->layoutKept) {
        setAllChanged(slot->current);
      } else if (refreshWithValues) {
        setAllChanged(slot->current);
        slot->current->layoutChanged = false;
      }
      slot->layoutKept = 0;
    }
    for (CModuleSlot* slot : slots) runModuleUpdate(slot->current);
    for (CModuleSlot* slot : slots) clearChangedBytes(slot->current);
    finishUpdate();
    markPassStale();
    return;
  }
  bool smooth = definition && definition->isSmoothUpdate;
  bool changed = false;
  for (CParamRecord& r : params) {
    if (!r.dirtyMask) continue;
    const CAudioParamStorage* values = r.values;
    for (CModuleSlot* slot : slots) {
      CAudioModule* m = slot->current;
      bool flag;
      if (r.allGroups) {
        flag = true;
      } else if (values && values->formatValid) {
        const uint32_t bit = values->singleGroup ? 0u : m->groupIndex % 32u;
        flag = (r.dirtyMask >> bit) & 1u;
      } else {
        flag = r.dirtyMask & 1u;
      }
      if (!flag) continue;
      if (r.id < m->paramFlags.count && m->paramFlags[r.id]) *m->paramFlags[r.id] = true;
      m->paramsChanged = true;
    }
    if (r.smooth) smooth = true;
    changed = true;
  }
  if (changed) {
    if (!smooth) {
      for (CModuleSlot* slot : slots) runModuleUpdate(slot->current);
    } else {
      for (CModuleSlot* slot : slots) {
        if (!slot->current->paramsChanged) continue;
        if (slot->crossfading) {
          slot->restart = 1;
          slot->current->paramsChanged = false;
        } else if (startCrossfade(slot)) {
          crossfading.append(slot);
        }
      }
    }
    for (CModuleSlot* slot : slots) clearChangedBytes(slot->current);
  }
  finishUpdate();
  markPassStale();
}

void CAudioProcessTerminalBase::finishUpdate() {
  int32_t kept = 0;
  for (int32_t i = 0; i < crossfading.count; ++i) {
    CModuleSlot* slot = crossfading[i];
    bool keep = true;
    if (slot->finished) {
      if (!slot->restart) {
        endCrossfade(slot);
        keep = false;
      } else {
        keep = startCrossfade(slot);
      }
    }
    if (keep) crossfading[kept++] = slot;
  }
  crossfading.count = kept;
  if (outputsChanged) {
    // A module changed its output records.
    outputsChanged = false;
    outputLayoutChanged = 1;
  }
  if (outputLayoutChanged) {
    outputLayoutChanged = 0;
    outputEntriesChanged = 0;
    updateOutputLayout();
  } else if (outputEntriesChanged) {
    outputEntriesChanged = 0;
    rebuildOutputEntries();
  }
  if (processListChanged) {
    processListChanged = 0;
    rebuildProcessList();
  }
}

// ---- crossfades ------------------------------------------------------------------------------

bool CAudioProcessTerminalBase::startCrossfade(CModuleSlot* slot) {
  if (slot->previous) {
    toSpares(slot->previous);
    slot->previous = nullptr;
  }
  CAudioModule* old = slot->current;
  obtainModule(slot);
  CAudioModule* fresh = slot->current;
  if (!fresh) {
    // No memory: the running instance stays.
    slot->current = old;
    slot->crossfading = 0;
    return false;
  }
  slot->previous = old;
  outputEntriesChanged = 1;
  processListChanged = 1;
  fresh->groupIndex = old->groupIndex;
  fresh->channelKind = old->channelKind;
  fresh->sampleRate = old->sampleRate;
  fresh->inputLatency = old->inputLatency;
  fresh->inputCount = old->inputCount;
  std::memcpy(fresh->inputs, old->inputs, sizeof(fresh->inputs));
  fresh->outputCount = fresh->inputCount;
  for (uint32_t k = 0; k < fresh->inputCount; ++k) {
    const CAudioChannelRec* in = *fresh->inputs[k];
    fresh->outputs[k] = CAudioModuleOutput{in ? in->channel : 0u, in ? in->group : 0u, old->inputLatency, nullptr};
  }
  fresh->readAttrs();
  setAllChanged(fresh);
  fresh->updateParams();
  fresh->layoutChanged = false;
  fresh->paramsChanged = false;
  clearChangedBytes(fresh);

  bool mismatch = fresh->outputCount != old->outputCount;
  uint32_t latency = 0;
  for (uint32_t k = 0; k < fresh->outputCount; ++k) {
    const CAudioModuleOutput& f = fresh->outputs[k];
    if (f.latency > latency) latency = f.latency;
    if (mismatch) continue;
    const CAudioModuleOutput& o = old->outputs[k];
    if (f.channel != o.channel || f.group != o.group) mismatch = true;
    if (f.latency != o.latency) outputLayoutChanged = 1;
  }
  slot->oscillators.clear();
  if (mismatch) {
    // The fresh instance replaces the old one at once.
    toSpares(old);
    slot->previous = nullptr;
    slot->crossfading = 0;
    return false;
  }
  slot->crossfading = 1;
  slot->finished = 0;
  slot->restart = 0;
  const int32_t length = crossfadeLength;
  const double step = length > 0 ? std::cos(M_PI / length) : 1.0;
  for (uint32_t k = 0; k < fresh->outputCount; ++k)
    slot->oscillators.append(CCrossfadeOsc{0.5, 0.5 * step, 2.0 * step});
  const int32_t delay = latency > inputLatency ? static_cast<int32_t>(latency - inputLatency) : 0;
  slot->delayLeft = delay;
  slot->fadeLeft = length;
  addTimedFlag(inputRate > 0.0 ? (static_cast<double>(delay) + length) / inputRate : 0.0, &slot->finished);
  paramsDirty = 1;
  return true;
}

void CAudioProcessTerminalBase::endCrossfade(CModuleSlot* slot) {
  slot->crossfading = 0;
  slot->oscillators.clear();
  if (slot->previous) {
    toSpares(slot->previous);
    slot->previous = nullptr;
  }
  processListChanged = 1;
}

void CAudioProcessTerminalBase::endAllCrossfades() {
  for (CModuleSlot* slot : crossfading) endCrossfade(slot);
  crossfading.clear();
}

void CAudioProcessTerminalBase::mixCrossfade(CModuleSlot* slot) {
  CAudioModule* p = slot->previous;
  CAudioModule* f = slot->current;
  const uint32_t n = blockLength;
  const uint32_t outs = f->outputCount < p->outputCount ? f->outputCount : p->outputCount;
  double* mixed[CAudioModule::maxOutputs];
  for (uint32_t k = 0; k < outs; ++k) mixed[k] = blockPool->allocBlock(n * 8u);
  uint32_t pos = 0;
  uint32_t left = n;
  while (left > 0) {
    uint32_t m;
    if (slot->delayLeft >= 1) {
      m = left < static_cast<uint32_t>(slot->delayLeft) ? left : static_cast<uint32_t>(slot->delayLeft);
      slot->delayLeft -= static_cast<int32_t>(m);
      for (uint32_t k = 0; k < outs; ++k)
        std::memcpy(mixed[k] + pos, p->outputs[k].block + pos, m * sizeof(double));
    } else if (slot->fadeLeft >= 1) {
      m = left < static_cast<uint32_t>(slot->fadeLeft) ? left : static_cast<uint32_t>(slot->fadeLeft);
      slot->fadeLeft -= static_cast<int32_t>(m);
      for (uint32_t k = 0; k < outs; ++k) {
        CCrossfadeOsc& o = slot->oscillators[static_cast<int32_t>(k)];
        const double* a = p->outputs[k].block + pos;
        const double* b = f->outputs[k].block + pos;
        double* out = mixed[k] + pos;
        double v = o.v;
        double prev = o.previous;
        const double c = o.c;
        for (uint32_t s = 0; s < m; ++s) {
          out[s] = (v + 0.5) * a[s] + (0.5 - v) * b[s];
          const double next = c * v - prev;
          prev = v;
          v = next;
        }
        o.v = v;
        o.previous = prev;
      }
    } else {
      m = left;
      for (uint32_t k = 0; k < outs; ++k)
        std::memcpy(mixed[k] + pos, f->outputs[k].block + pos, m * sizeof(double));
    }
    pos += m;
    left -= m;
  }
  for (uint32_t k = 0; k < outs; ++k) {
    CAudioBlock::release(f->outputs[k].block);
    CAudioBlock::release(p->outputs[k].block);
    f->outputs[k].block = mixed[k];
  }
}

// ---- outputs and the process list -----------------------------------------------------------

void CAudioProcessTerminalBase::rebuildOutputEntries() {
  markPassStale();
  outputEntryCount = 0;
  for (CModuleSlot* slot : slots) {
    CAudioModule* m = slot->current;
    for (uint32_t k = 0; k < m->outputCount && outputEntryCount < maxOutputChannels; ++k)
      outputEntries[outputEntryCount++] = &m->outputs[k];
  }
}

void CAudioProcessTerminalBase::updateOutputLayout() {
  CAudioChannelDesc d[maxOutputChannels];
  uint32_t n = 0;
  for (CModuleSlot* slot : slots) {
    const CAudioModule* m = slot->current;
    for (uint32_t k = 0; k < m->outputCount && n < maxOutputChannels; ++k)
      d[n++] = CAudioChannelDesc{m->outputs[k].channel, m->outputs[k].group, m->outputs[k].latency};
  }
  setOutputChannels(d, n, inputRate);
  rebuildOutputEntries();
}

void CAudioProcessTerminalBase::rebuildProcessList() {
  processList.clear();
  for (CModuleSlot* slot : slots) {
    processList.append(slot->current);
    if (slot->crossfading && slot->previous) processList.append(slot->previous);
  }
  processCount = processList.count;
  if (processCount > 0) processList.append(nullptr);
  moduleLength = noLength;
  markPassStale();
}

void CAudioProcessTerminalBase::rebuildPassPlan() {
  passStale = 0;
  passAll = 0;
  passPlan.clear();
  if (processCount == 0 || crossfading.count > 0) return;
  for (int32_t i = 0; i < processCount; ++i) {
    const CAudioModule* m = processList[i];
    if (!m->passesInput || m->inputCount < 1 || m->outputCount != 1 || !m->inputs[0] || !*m->inputs[0]) return;
    if (!passPlan.append(CPassEntry{m->inputs[0], m->outputs[0].channel})) return;
  }
  passOthers.clear();
  for (int32_t i = 0; i < inputSlots.count; ++i) {
    CAudioChannelRec* slot = inputSlots[i];
    bool passed = false;
    for (const CPassEntry& e : passPlan) passed = passed || *e.source == slot;
    if (!passed && !passOthers.append(slot)) return;
  }
  passAll = 1;
}

void CAudioProcessTerminalBase::passSubBlock() {
  if (deliveryStale) rebuildDelivery();
  setDeliveryLength(blockLength);
  for (const CPassEntry& e : passPlan) {
    CAudioChannelRec* slot = *e.source;
    if (!slot->block) fillSilence(*slot);
    double* block = slot->block;
    slot->block = nullptr;
    deliverBlock(e.id, block);
  }
  // Gathering would give an empty one silence that nothing reads.
  for (CAudioChannelRec* slot : passOthers) {
    if (slot->block) CAudioBlock::release(slot->block);
    slot->block = nullptr;
  }
}

void CAudioProcessTerminalBase::passInputs() {
  // What the modules' process would do: output k carries input k's block on with one more
  // reference, and writeOutputs hands it to the consumers.
  if (deliveryStale) rebuildDelivery();
  setDeliveryLength(blockLength);
  for (const CPassEntry& e : passPlan) {
    const CAudioChannelRec* rec = *e.source;
    double* block = rec ? rec->block : nullptr;
    if (!block) continue;
    CAudioBlock::addRef(block);
    deliverBlock(e.id, block);
  }
}

inline void CAudioProcessTerminalBase::deliverOutputs() {
  const uint32_t n = outputEntryCount;
  uint32_t i = 0;
  // What deliverOutput does for every block, once for all of them (before the first
  // block there is).
  for (; i < n && !outputEntries[i]->block; ++i) {
  }
  if (i == n) return;
  if (deliveryStale) rebuildDelivery();
  setDeliveryLength(blockLength);
  for (; i < n; ++i) {
    CAudioModuleOutput* out = outputEntries[i];
    if (out->block) deliverBlock(out->channel, out->block);
  }
}

void CAudioProcessTerminalBase::writeOutputs() { deliverOutputs(); }

// ---- per block -------------------------------------------------------------------------------

BVK_HOT void CAudioProcessTerminalBase::process() {
  // The usual sub-block of a node that passes one block on: nothing changed since the
  // last one, gathering has nothing to do and the block is there. Without a call (nor
  // the registers one needs): most passing nodes are in the main chain.
  if (passReady && blockFlags == 0) {
    CAudioChannelRec* slot = *readySource;
    double* block = slot->block;
    if (block) {
      blockLength = firstInputTap->blockLength;
      setDeliveryLength(blockLength);
      slot->block = nullptr;
      if (CAudioChannelRec* other = readyOther) {
        if (other->block) CAudioBlock::release(other->block);
        other->block = nullptr;
      }
      deliverToTargets(block);
      return;
    }
  }
  // The usual sub-block of a node that runs its modules: nothing changed since the last
  // one, no crossfade runs, the length stays and gathering has nothing to do but give
  // empty slots silence.
  if (moduleReady && blockFlags == 0 && firstInputTap->blockLength == moduleLength) {
    runReadyModules();
    return;
  }
  processFully();
}

void CAudioProcessTerminalBase::knowTargets(uint32_t id) {
  readyTargets = deliverySlotData + deliveryStart[id];
  readyTargetCount = static_cast<uint32_t>(deliveryStart[id + 1] - deliveryStart[id]);
}

void CAudioProcessTerminalBase::runModuleList() {
  CAudioModule* const* list = processList.data;
  const int32_t count = processCount;
  for (int32_t i = 0; i < count;) {
    const uint32_t done = list[i]->processGroup(&list[i], static_cast<uint32_t>(count - i));
    i += done >= 1 ? static_cast<int32_t>(done) : 1;
  }
  deliverOutputs();
}

BVK_HOT void CAudioProcessTerminalBase::runReadyModules() {
  blockLength = moduleLength;
  CAudioChannelRec* const* slots = inputSlotData;
  for (uint32_t i = 0, n = inputSlotCount; i < n; ++i)
    if (!slots[i]->block) fillSilence(*slots[i]);
  if (moduleReady == 3) {
    // One module, one output whose consumers' slots are known: no delivery look-ups.
    readyModule->processGroup(&readyModule, 1);
    if (double* block = readyOutput->block) deliverToTargets(block);
  } else if (moduleReady == 1) {
    // One module, one output.
    readyModule->processGroup(&readyModule, 1);
    CAudioModuleOutput* out = readyOutput;
    if (out->block) {
      setDeliveryLength(blockLength);
      deliverBlock(out->channel, out->block);
    }
  } else {
    runModuleList();
  }
  releaseBlocks();
}

void CAudioProcessTerminalBase::processFully() {
  passReady = 0;
  moduleReady = 0;
  // Inputs or parameters that changed may change the plan (and the slots it holds).
  const bool changed = changeCounter || paramsDirty || inputSlotsStale;
  if (passAll && !passStale && !changed && !gatherExtras) {
    if (firstInputTap) blockLength = firstInputTap->blockLength;
    passSubBlock();
    passReady = passPlan.count == 1 && passOthers.count <= 1 && firstInputTap && !deliveryStale &&
                        passPlan.data[0].id < CAudioChannelLayout::maxIds
                    ? 1
                    : 0;
    if (passReady) {
      readySource = passPlan.data[0].source;
      readyOther = passOthers.count > 0 ? passOthers.data[0] : nullptr;
      knowTargets(passPlan.data[0].id);
    }
    return;
  }
  gatherInputs();
  if (changed) markPassStale();
  if (passStale) rebuildPassPlan();
  if (passAll) {
    passInputs();
    releaseBlocks();
    return;
  }
  const int32_t count = processCount;
  if (count > 0) {
    CAudioModule* const* list = processList.data;
    const uint32_t length = blockLength;
    if (length != moduleLength) {
      // Only the node sets its modules' length: the same length again leaves them.
      moduleLength = length;
      for (int32_t i = 0; i < count; ++i) list[i]->blockLength = length;
    }
    for (int32_t i = 0; i < count;) {
      const uint32_t done = list[i]->processGroup(&list[i], static_cast<uint32_t>(count - i));
      i += done >= 1 ? static_cast<int32_t>(done) : 1;
    }
    for (CModuleSlot* slot : crossfading) mixCrossfade(slot);
    deliverOutputs();
  }
  releaseBlocks();
  const bool ready = count >= 1 && crossfading.count == 0 && firstInputTap && !passStale && !deliveryStale &&
                     !gatherExtras && !multiHead;
  moduleReady = !ready ? 0 : count == 1 && outputEntryCount == 1 ? 1 : 2;
  if (moduleReady == 1) {
    readyModule = processList.data[0];
    readyOutput = outputEntries[0];
    // The output's consumer slots, with the taps' length already the modules' (the lists
    // stand: deliveryStale is clear).
    const uint32_t id = readyOutput->channel;
    if (deliveredLength == moduleLength && id < CAudioChannelLayout::maxIds &&
        deliveryStart[id + 1] > deliveryStart[id]) {
      knowTargets(id);
      moduleReady = 3;
    }
  }
}

void CAudioProcessTerminalBase::reset() {
  CAudioProcessBase::reset();
  passReady = 0;
  moduleReady = 0;
  clearTimedFlags();
  paramsDirty = 0;
  for (CModuleSlot* slot : slots) slot->current->reset();
  const bool ended = crossfading.count > 0;
  endAllCrossfades();
  if (ended || processListChanged) {
    processListChanged = 0;
    rebuildProcessList();
  }
}

// ---- the module host -------------------------------------------------------------------------

void CAudioProcessTerminalBase::regModuleParam(int32_t id, CAudioParamStorage** storage) {
  for (const CParamRecord& r : params)
    if (r.id == id) {
      *storage = r.values;
      return;
    }
  logMissingParam(id, getParamPath());
}

void CAudioProcessTerminalBase::findInputChannels(CAudioChannelSlot** results, const CAudioChannelRec* const* wanted,
                                                  int32_t count, uint32_t portId) {
  if (count < 1) return;
  CAudioProcessPort* port = findPort(portId);
  if (!port) {
    for (int32_t i = 0; i < count; ++i) results[i] = nullptr;
    return;
  }
  const uint32_t n = port->channelCount < CAudioProcessPort::maxChannels ? port->channelCount
                                                                          : CAudioProcessPort::maxChannels;
  for (int32_t i = 0; i < count; ++i) {
    results[i] = nullptr;
    const CAudioChannelRec* w = wanted[i];
    if (!w) continue;
    for (uint32_t k = 0; k < n; ++k)
      if (port->channels[k].channel == w->channel && port->channels[k].group == w->group) {
        results[i] = &port->channelPtrs[k];
        break;
      }
  }
  if (count == 1 && !results[0] && wanted[0]) {
    for (uint32_t k = n; k-- > 0;)
      if (port->channels[k].group == wanted[0]->group) {
        results[0] = &port->channelPtrs[k];
        break;
      }
  }
}

}  // namespace bvk
