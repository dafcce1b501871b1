// The per-block input work of a node: reconfiguration, latency compensation, the
// combination of channels fed by several producers, relaying and release.
#include <cstring>

#include "Audio/Blocks/CAudioBlock.h"
#include "Audio/Blocks/CAudioBlockAccumulator.h"
#include "Audio/Blocks/CDSPModDelay.h"
#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Platform/CodePlacement.h"

namespace bvk {

namespace {

constexpr uint32_t compChunkSize = 1024;

}  // namespace

// ---- reconfiguration ------------------------------------------------------------------------

bool CAudioProcessBase::reconfigureInputs() {
  changeCounter = 0;
  const double oldRate = inputRate;
  const uint32_t oldLatency = inputLatency;
  inputLatency = 0;
  multiSlots.clear();
  multiHead = nullptr;
  bool channelChange = false;
  bool firstTap = true;

  for (int32_t pi = 0; pi < ports.count;) {
    CAudioProcessPort* port = ports[pi];
    if (port->number != 0 && port->taps.count == 0 && port->forwards.count == 0) {
      destroyPort(port);
      ports.removeAt(pi);
      channelChange = true;
      continue;
    }
    // The rate of the first tap, the latency of every slot fed from its tap's port.
    for (int32_t t = 0; t < port->taps.count; ++t) {
      CAudioProcessTap* tap = port->taps[t];
      if (firstTap) {
        inputRate = tap->layout.sampleRate;
        firstTap = false;
      }
      for (uint32_t s = 0; s < tap->layout.channelCount; ++s) {
        const CAudioChannelRec& slot = tap->layout.slots[s];
        if (slot.port == tap->producerPort && slot.latency > inputLatency) inputLatency = slot.latency;
      }
    }
    // Records in ascending channel number over the channels that have a source.
    uint32_t k = 0;
    for (uint32_t c = 0; c < CAudioProcessPort::maxChannels; ++c) {
      CAudioChannelRec* first = nullptr;
      uint32_t sources = 0;
      const int32_t multiStart = multiSlots.count;
      for (int32_t t = 0; t < port->taps.count; ++t) {
        CAudioProcessTap* tap = port->taps[t];
        for (uint32_t s = 0; s < tap->layout.channelCount; ++s) {
          CAudioChannelRec* slot = &tap->layout.slots[s];
          if (slot->port != tap->producerPort || slot->channel != c) continue;
          if (!first) first = slot;
          ++sources;
          multiSlots.append(slot);
        }
      }
      if (!first) continue;
      CAudioPortChannel& rec = port->channels[k];
      if (rec.channel != c || rec.group != first->group) {
        ++port->changeCount;
        channelChange = true;
      }
      rec.channel = c;
      rec.group = first->group;
      rec.port = 0;
      rec.sourceCount = sources;
      rec.nextMulti = nullptr;
      if (sources == 1) {
        multiSlots.resize(multiStart);  // a single source needs no combination
        port->channelPtrs[k] = first;
      } else {
        port->channelPtrs[k] = &rec;
        rec.nextMulti = multiHead;
        multiHead = &rec;
      }
      ++k;
    }
    if (k < port->channelCount) {
      for (uint32_t r = k; r < port->channelCount; ++r) {
        port->channels[r].channel = CAudioProcessPort::noChannel;
        port->channelPtrs[r] = nullptr;
      }
      ++port->changeCount;
      channelChange = true;
    }
    port->channelCount = k;
    ++pi;
  }

  const bool rateChanged = inputRate != oldRate;
  const bool latencyChanged = inputLatency != oldLatency;
  bool rebuildForwards = false;
  for (int32_t pi = 0; pi < ports.count; ++pi) {
    CAudioProcessPort* port = ports[pi];
    for (uint32_t k = 0; k < port->channelCount; ++k) port->channels[k].latency = inputLatency;
    if (!rateChanged && !latencyChanged && port->changeCount == 0) continue;
    port->changeCount = 0;
    for (int32_t f = 0; f < port->forwards.count; ++f)
      port->forwards[f].tap->layout.assignPort(*port, inputRate);
    rebuildForwards = true;
  }
  if (rebuildForwards)
    rebuildForwardList();
  else
    rebuildRelays();  // the records' channel pointers may point elsewhere
  rebuildInputSlots();
  rebuildLatencyCompensation(rateChanged);
  updateGatherExtras();
  return rateChanged || channelChange || latencyChanged;
}

// ---- latency compensation -------------------------------------------------------------------

void CAudioProcessBase::rebuildLatencyCompensation(bool force) {
  compList.clear();
  const bool compInput = definition && definition->isCompInput;
  const uint32_t fade = CDSPModDelay::crossfadeSamplesAt(inputRate);
  for (int32_t pi = 0; pi < ports.count; ++pi) {
    CAudioProcessPort* port = ports[pi];
    for (int32_t t = 0; t < port->taps.count; ++t) {
      CAudioProcessTap* tap = port->taps[t];
      int32_t j = 0;
      for (uint32_t s = 0; s < tap->layout.channelCount; ++s) {
        CAudioChannelRec* slot = &tap->layout.slots[s];
        if (slot->port != tap->producerPort || slot->latency >= inputLatency) continue;
        const uint32_t d = inputLatency - slot->latency;
        if (j >= tap->compEntries.count) tap->compEntries.append(nullptr);
        CAudioLatencyCompEntry*& entry = tap->compEntries[j];
        if (!entry || force) {
          delete entry;
          entry = new CAudioLatencyCompEntry();
          entry->line.init(blockPool, compChunkSize, fade, compInput, fade);
        } else if (entry->channel != slot->channel || entry->group != slot->group) {
          entry->line.reset();
        }
        entry->channel = slot->channel;
        entry->group = slot->group;
        entry->slot = slot;
        entry->line.setDelay(d);
        compList.append(entry);
        ++j;
      }
      for (int32_t e = tap->compEntries.count; e-- > j;) delete tap->compEntries[e];
      tap->compEntries.resize(j);
    }
  }
  updateGatherExtras();
}

void CAudioProcessBase::delayInputSlot(CAudioLatencyCompEntry* entry) {
  CAudioChannelRec* slot = entry->slot;
  double* in = slot->block;
  if (!in) return;
  if (CAudioBlock::getRefCount(in) > 1) {
    double* out = blockPool->allocBlock(blockLength * 8u);
    entry->line.process(in, out, blockLength);
    CAudioBlock::release(in);
    slot->block = out;
  } else {
    entry->line.process(in, in, blockLength);
  }
}

// ---- gathering ---------------------------------------------------------------------------------

void CAudioProcessBase::combineChannel(CAudioPortChannel* record, CAudioChannelRec* const* sources, uint32_t count) {
  CAudioBlockAccumulator acc;
  acc.pool = blockPool;
  acc.start(blockLength, false);
  const int32_t mode = definition ? definition->inputComboMode : CAudioProcessDefBase::comboSum;
  for (uint32_t i = 0; i < count; ++i) {
    if (mode == CAudioProcessDefBase::comboMax)
      acc.addMax(sources[i]->block);
    else
      acc.addSum(sources[i]->block);
  }
  if (mode == CAudioProcessDefBase::comboAvg)
    record->block = mixInputBlocks(acc, 1.0 / static_cast<double>(count));
  else if (mode == CAudioProcessDefBase::comboMax)
    record->block = acc.finishMax();
  else
    record->block = acc.finishSum();
}

void CAudioProcessBase::fillSilence(CAudioChannelRec& slot) {
  slot.block = blockPool->allocBlock(blockLength * 8u);
  std::memset(slot.block, 0, static_cast<size_t>(blockLength) * sizeof(double));
}

void CAudioProcessBase::updateGatherExtras() {
  gatherExtras = compList.count > 0 || multiHead || relays.count > 0 || relayTaps.count > 0 ? 1 : 0;
}

BVK_HOT void CAudioProcessBase::gatherInputsFully() {
  if (inputTaps.count > 0) blockLength = inputTaps[0]->blockLength;
  if (changeCounter >= 1 && reconfigureInputs()) {
    inputsChanged = 1;
    forceRefresh = 1;
    runParamStep();
  } else if (paramsDirty) {
    runParamStep();
  }
  // A slot its producer left empty in this sub-block reads as silence.
  if (inputSlotsStale) rebuildInputSlots();
  for (int32_t i = 0; i < inputSlots.count; ++i)
    if (!inputSlots.data[i]->block) fillSilence(*inputSlots.data[i]);
  for (int32_t i = 0; i < compList.count; ++i) delayInputSlot(compList[i]);
  int32_t end = multiSlots.count;
  for (CAudioPortChannel* rec = multiHead; rec; rec = rec->nextMulti) {
    const int32_t n = static_cast<int32_t>(rec->sourceCount);
    end -= n;
    combineChannel(rec, multiSlots.data + end, rec->sourceCount);
  }
  // Relaying: each record's block to the forward taps' slots of its channel (found when
  // the forwards or the records last changed).
  // The list in locals: the stores into the slots could otherwise reach it, for all the
  // compiler knows, and it would read it again at every step.
  const CRelay* const relayData = relays.data;
  for (int32_t i = 0, n = relays.count; i < n; ++i) {
    const CRelay& r = relayData[i];
    const CAudioChannelRec* rec = *r.source;
    if (!rec || !rec->block) continue;
    CAudioBlock::addRef(rec->block);
    if (r.target->block) CAudioBlock::release(r.target->block);
    r.target->block = rec->block;
  }
  if (blockLength != relayedLength) {
    relayedLength = blockLength;
    for (int32_t i = 0; i < relayTaps.count; ++i) relayTaps.data[i]->blockLength = blockLength;
  }
}

void CAudioProcessBase::releaseBlocksFully() {
  for (CAudioPortChannel* rec = multiHead; rec; rec = rec->nextMulti) {
    if (rec->block) CAudioBlock::release(rec->block);
    rec->block = nullptr;
  }
  if (inputSlotsStale) rebuildInputSlots();
  for (int32_t i = 0; i < inputSlots.count; ++i) {
    CAudioChannelRec& slot = *inputSlots.data[i];
    if (slot.block) CAudioBlock::release(slot.block);
    slot.block = nullptr;
  }
}

}  // namespace bvk
