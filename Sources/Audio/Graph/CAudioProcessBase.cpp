// Node construction, destruction, wiring and output delivery.
#include "Audio/Graph/CAudioProcessBase.h"

#include <cstring>

#include "Audio/Blocks/CAudioBlock.h"
#include "Audio/Blocks/CAudioEnv.h"
#include "Audio/Blocks/CDSPModDelay.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamFilter.h"
#include "Core/System/CError.h"
#include "Platform/CMemPool.h"

namespace bvk {

// ---- layouts ------------------------------------------------------------------------------

bool CAudioChannelLayout::assign(const CAudioChannelDesc* channels, uint32_t count, double rate) {
  // Only the ids a layout can hold take part.
  uint32_t n = 0;
  bool same = rate == sampleRate;
  for (uint32_t i = 0; i < count && n < maxIds; ++i) {
    const CAudioChannelDesc& d = channels[i];
    if (d.id >= maxIds) continue;
    const CAudioChannelRec& s = slots[n++];
    if (n > channelCount || s.channel != (d.id & 15u) || s.port != (d.id >> 4) || s.group != d.group ||
        s.latency != d.latency)
      same = false;
  }
  if (same && n == channelCount) return false;
  if (changeCounter) ++*changeCounter;
  sampleRate = rate;
  n = 0;
  for (uint32_t i = 0; i < count && n < maxIds; ++i) {
    const CAudioChannelDesc& d = channels[i];
    if (d.id >= maxIds) continue;
    CAudioChannelRec& s = slots[n++];
    s.channel = d.id & 15u;
    s.port = d.id >> 4;
    s.group = d.group;
    s.latency = d.latency;
    lookup[d.id] = &s;
  }
  channelCount = n;
  return true;
}

bool CAudioChannelLayout::assignPort(const CAudioProcessPort& port, double rate) {
  CAudioChannelDesc d[CAudioProcessPort::maxChannels];
  uint32_t n = 0;
  for (uint32_t k = 0; k < port.channelCount && k < CAudioProcessPort::maxChannels; ++k)
    d[n++] = CAudioChannelDesc{port.channels[k].channel, port.channels[k].group, port.channels[k].latency};
  return assign(d, n, rate);
}

// ---- taps and ports ------------------------------------------------------------------------

void* CAudioProcessTap::operator new(size_t size) noexcept {
  void* p = memAlloc(size);
  std::memset(p, 0, size);
  return p;
}
void CAudioProcessTap::operator delete(void* p) {
  if (p) memFree(p);
}

CAudioProcessPort::CAudioProcessPort() {
  for (CAudioPortChannel& c : channels) {
    c.channel = noChannel;
    c.group = 0;
    c.latency = 0;
    c.port = 0;
    c.block = nullptr;
    c.sourceCount = 0;
    c.nextMulti = nullptr;
  }
}

void* CAudioProcessPort::operator new(size_t size) noexcept { return memAlloc(size); }
void CAudioProcessPort::operator delete(void* p) {
  if (p) memFree(p);
}

// ---- the node ---------------------------------------------------------------------------------

void* CAudioProcessBase::operator new(size_t size) noexcept {
  void* p = memAlloc(size);
  std::memset(p, 0, size);
  return p;
}
void CAudioProcessBase::operator delete(void* p) {
  if (p) memFree(p);
}

CAudioProcessBase::CAudioProcessBase() {
  changeCounter = 1;
  paramsDirty = 0;
  inputSlotsStale = 1;
  deliveryStale = 1;
  gatherExtras = 0;
  mainPort = getPort(0);
  ++mainPort->changeCount;
}

CAudioProcessBase::~CAudioProcessBase() {
  removeParamLinks();
  CAudioParamCollector* collector = getCollector();
  if (collector)
    for (int32_t i = 0; i < remapKeys.count; ++i) collector->removeRemap(*remapKeys[i]);
  remapKeys.clear();
  fixedMasks.clear();
  for (int32_t i = timedChunks.count; i-- > 0;) memFree(timedChunks[i]);
  timedChunks.clear();
  timedHead = timedTail = timedFree = nullptr;
  const bool live = isEngineProcessing();
  for (int32_t i = paramFilters.count; i-- > 0;) {
    CAudioParamFilter* f = paramFilters[i];
    if (f->collector)
      f->collector->releaseFilter(f, live);
    else
      delete f;
  }
  paramFilters.clear();
  for (int32_t i = ports.count; i-- > 0;) destroyPort(ports[i]);
  ports.clear();
  mainPort = nullptr;
}

void CAudioProcessBase::removeParamLinks() {
  // The collector walks them on the audio thread: see the header.
  for (CAudioProcessLink* link = paramLinks; link;) {
    CAudioProcessLink* next = link->nextOfNode;
    if (link->param) link->param->removeProcessLink(link);
    link = next;
  }
  paramLinks = nullptr;
}

const CString& CAudioProcessBase::getName() const { return name ? *name : emptyString; }

CAudioParamCollector* CAudioProcessBase::getCollector() const { return context ? context->collector : nullptr; }

bool CAudioProcessBase::isEngineProcessing() const { return env && env->isProcessing(); }

void CAudioProcessBase::logRefusal(CError* err) const {
  CError::logAndDestroy(err);
}

CError* CAudioProcessBase::init(CAudioProcessDefBase*) { return nullptr; }

void CAudioProcessBase::reset() {
  for (int32_t i = 0; i < compList.count; ++i) compList[i]->line.reset();
}

// ---- ports and taps -----------------------------------------------------------------------------

CAudioProcessPort* CAudioProcessBase::findPort(uint32_t number) const {
  for (int32_t i = 0; i < ports.count; ++i)
    if (ports[i]->number == number) return ports[i];
  return nullptr;
}

CAudioProcessPort* CAudioProcessBase::getPort(uint32_t number) {
  if (CAudioProcessPort* port = findPort(number)) return port;
  CAudioProcessPort* port = new CAudioProcessPort();
  port->number = number;
  ports.append(port);
  return port;
}

void CAudioProcessBase::destroyTap(CAudioProcessTap* tap) {
  for (int32_t i = 0; i < compList.count;) {
    if (tap->compEntries.indexOf(compList[i]) >= 0)
      compList.removeAt(i);
    else
      ++i;
  }
  for (int32_t i = tap->compEntries.count; i-- > 0;) delete tap->compEntries[i];
  tap->compEntries.clear();
  updateGatherExtras();
  for (uint32_t s = 0; s < tap->layout.channelCount; ++s) {
    CAudioChannelRec& slot = tap->layout.slots[s];
    if (slot.block) CAudioBlock::release(slot.block);
    slot.block = nullptr;
  }
  delete tap;
}

void CAudioProcessBase::destroyPort(CAudioProcessPort* port) {
  for (int32_t i = port->taps.count; i-- > 0;) destroyTap(port->taps[i]);
  port->taps.clear();
  for (CAudioPortChannel& c : port->channels) {
    if (c.block) CAudioBlock::release(c.block);
    c.block = nullptr;
  }
  for (CAudioPortChannel** p = &multiHead; *p;) {
    if (*p >= port->channels && *p < port->channels + CAudioProcessPort::maxChannels)
      *p = (*p)->nextMulti;
    else
      p = &(*p)->nextMulti;
  }
  delete port;
  updateGatherExtras();
}

bool CAudioProcessBase::destroyInputTap(CAudioProcessPort* port, CAudioProcessTap* tap) {
  const int32_t i = port ? port->taps.indexOf(tap) : -1;
  if (i < 0) return false;
  port->taps.removeAt(i);
  destroyTap(tap);
  ++changeCounter;
  rebuildInputTapList();
  return true;
}

CAudioProcessTap* CAudioProcessBase::addInputTap(uint32_t portNumber, uint32_t producerPort) {
  CAudioProcessPort* port = getPort(portNumber);
  CAudioProcessTap* tap = new CAudioProcessTap();
  tap->producerPort = producerPort;
  tap->layout.sampleRate = 1.0;
  tap->layout.changeCounter = &changeCounter;
  port->taps.append(tap);
  rebuildInputTapList();
  return tap;
}

void CAudioProcessBase::removeInputTap(uint32_t portNumber, CAudioProcessTap* tap) {
  destroyInputTap(findPort(portNumber), tap);
}

void CAudioProcessBase::rebuildInputTapList() {
  inputTaps.clear();
  for (int32_t i = 0; i < ports.count; ++i)
    for (int32_t t = 0; t < ports[i]->taps.count; ++t) inputTaps.append(ports[i]->taps[t]);
  firstInputTap = inputTaps.count > 0 ? inputTaps[0] : nullptr;
  inputSlotsStale = 1;
}

void CAudioProcessBase::rebuildForwardList() {
  forwardList.clear();
  for (int32_t i = 0; i < ports.count; ++i) {
    CAudioProcessPort* port = ports[i];
    for (int32_t f = 0; f < port->forwards.count; ++f) forwardList.append(CForwardEntry{port->forwards[f].tap, port});
  }
  rebuildRelays();
}

void CAudioProcessBase::rebuildInputSlots() {
  inputSlots.clear();
  for (int32_t t = 0; t < inputTaps.count; ++t) {
    CAudioProcessTap* tap = inputTaps[t];
    for (uint32_t s = 0; s < tap->layout.channelCount; ++s) inputSlots.append(&tap->layout.slots[s]);
  }
  inputSlotData = inputSlots.data;
  inputSlotCount = static_cast<uint32_t>(inputSlots.count);
  inputSlotsStale = 0;
}

void CAudioProcessBase::rebuildDelivery() {
  deliverySlots.clear();
  deliveryTaps.clear();
  const int32_t t = outputLinks.count < static_cast<int32_t>(maxOutputLinks) ? outputLinks.count
                                                                             : static_cast<int32_t>(maxOutputLinks);
  for (int32_t i = 0; i < t; ++i)
    if (outputTaps[i]) deliveryTaps.append(outputTaps[i]);
  for (uint32_t id = 0; id < CAudioChannelLayout::maxIds; ++id) {
    deliveryStart[id] = static_cast<uint16_t>(deliverySlots.count);
    for (int32_t i = 0; i < deliveryTaps.count; ++i)
      if (CAudioChannelRec* slot = deliveryTaps[i]->layout.slotOf(id)) deliverySlots.append(slot);
  }
  deliveryStart[CAudioChannelLayout::maxIds] = static_cast<uint16_t>(deliverySlots.count);
  deliveryTapData = deliveryTaps.data;
  deliveryTapCount = static_cast<uint32_t>(deliveryTaps.count);
  deliverySlotData = deliverySlots.data;
  deliveredLength = noLength;
  deliveryStale = 0;
}

void CAudioProcessBase::rebuildRelays() {
  relays.clear();
  relayTaps.clear();
  relayedLength = noLength;
  for (int32_t i = 0; i < forwardList.count; ++i) {
    const CForwardEntry& fw = forwardList[i];
    relayTaps.append(fw.tap);
    CAudioProcessPort* port = fw.port;
    for (uint32_t k = 0; k < port->channelCount; ++k)
      if (CAudioChannelRec* slot = fw.tap->layout.slotOf(port->channels[k].channel))
        relays.append(CRelay{&port->channelPtrs[k], slot});
  }
  updateGatherExtras();
}

CAudioChannelSlot* CAudioProcessBase::findInputChannel(uint32_t portNumber, uint32_t channel, uint32_t group) const {
  CAudioProcessPort* port = findPort(portNumber);
  if (!port) return nullptr;
  for (uint32_t k = 0; k < port->channelCount; ++k)
    if (port->channels[k].channel == channel && port->channels[k].group == group) return &port->channelPtrs[k];
  return nullptr;
}

// ---- links ---------------------------------------------------------------------------------------


bool CAudioProcessBase::addOutputLink(CAudioProcessBase* consumer, uint32_t consumerPort, uint32_t ownPort) {
  if (static_cast<uint32_t>(outputLinks.count) >= maxOutputLinks) {
    logRefusal(BVK_ERR_NOTE(nullptr, getName(),
                            "@bvkstr_CAudioProcessBase_addOutputLink_TooManyLinks Output link to '%1' port %2 refused: a node has at most %3 output links.",
                            consumer ? consumer->getName() : emptyString, CString::fromInt64(consumerPort),
                            CString::fromInt64(maxOutputLinks)));
    return false;
  }
  outputLinks.append(CAudioOutputLink{consumer, consumerPort, ownPort});
  lastLinkIndex = outputLinks.count - 1;
  deliveryStale = 1;
  if (deliversOwnOutput) {
    CAudioProcessTap* tap = consumer->addInputTap(consumerPort, ownPort);
    outputTaps[lastLinkIndex] = tap;
    tap->layout.assign(outputChannels, outputChannelCount, outputRate);
  } else if (children.count == 0) {
    addPortForward(0, consumer, consumerPort);
  } else {
    for (int32_t i = 0; i < children.count; ++i) children[i]->addOutputLink(consumer, consumerPort, ownPort);
  }
  return true;
}

void CAudioProcessBase::removeOutputLink(CAudioProcessBase* consumer, uint32_t consumerPort, uint32_t ownPort) {
  int32_t i = 0;
  while (i < outputLinks.count && !(outputLinks[i].consumer == consumer && outputLinks[i].consumerPort == consumerPort &&
                                    outputLinks[i].ownPort == ownPort))
    ++i;
  if (i == outputLinks.count) return;
  outputLinks.removeAt(i);
  lastLinkIndex = outputLinks.count - 1;
  deliveryStale = 1;
  if (!deliversOwnOutput) {
    if (children.count == 0)
      removePortForward(0, consumer, consumerPort);
    else
      for (int32_t c = 0; c < children.count; ++c) children[c]->removeOutputLink(consumer, consumerPort, ownPort);
    return;
  }
  CAudioProcessTap* tap = outputTaps[i];
  for (int32_t k = i; k + 1 < static_cast<int32_t>(maxOutputLinks); ++k) outputTaps[k] = outputTaps[k + 1];
  outputTaps[maxOutputLinks - 1] = nullptr;
  if (tap) consumer->destroyInputTap(consumer->findPort(consumerPort), tap);
}

void CAudioProcessBase::addPortForward(uint32_t portNumber, CAudioProcessBase* consumer, uint32_t consumerPort) {
  CAudioProcessPort* port = getPort(portNumber);
  CAudioProcessTap* tap = consumer->addInputTap(consumerPort, 0);
  port->forwards.append(CAudioProcessForward{consumer, consumerPort, tap});
  tap->layout.assignPort(*port, inputRate);
  rebuildForwardList();
}

void CAudioProcessBase::removePortForward(uint32_t portNumber, CAudioProcessBase* consumer, uint32_t consumerPort) {
  CAudioProcessPort* port = findPort(portNumber);
  if (!port) return;
  int32_t i = 0;
  while (i < port->forwards.count &&
         !(port->forwards[i].consumer == consumer && port->forwards[i].consumerPort == consumerPort))
    ++i;
  if (i == port->forwards.count) return;
  CAudioProcessTap* tap = port->forwards[i].tap;
  consumer->destroyInputTap(consumer->findPort(consumerPort), tap);
  port->forwards.removeAt(i);
  if (port->number != 0 && port->taps.count == 0 && port->forwards.count == 0) ++changeCounter;
  rebuildForwardList();
}

void CAudioProcessBase::unlinkOutputs() {
  while (outputLinks.count > 0) {
    const CAudioOutputLink link = outputLinks[0];
    removeOutputLink(link.consumer, link.consumerPort, link.ownPort);
  }
  children.clear();
  for (int32_t p = 0; p < ports.count; ++p) {
    CAudioProcessPort* port = ports[p];
    for (int32_t f = 0; f < port->forwards.count; ++f) {
      CAudioProcessForward& fw = port->forwards[f];
      fw.consumer->destroyInputTap(fw.consumer->findPort(fw.consumerPort), fw.tap);
    }
    port->forwards.clear();
  }
  forwardList.clear();
  rebuildRelays();
}

void CAudioProcessBase::addChild(CAudioProcessBase* child) {
  children.append(child);
  if (children.count > 1) {
    for (int32_t i = 0; i < outputLinks.count; ++i)
      child->addOutputLink(outputLinks[i].consumer, outputLinks[i].consumerPort, outputLinks[i].ownPort);
    return;
  }
  for (int32_t i = 0; i < outputLinks.count; ++i) {
    const CAudioOutputLink link = outputLinks[i];
    removePortForward(0, link.consumer, link.consumerPort);
    child->addOutputLink(link.consumer, link.consumerPort, link.ownPort);
  }
}

void CAudioProcessBase::removeChild(CAudioProcessBase* child) {
  const int32_t k = children.indexOf(child);
  if (k < 0) return;
  for (int32_t i = 0; i < outputLinks.count; ++i)
    child->removeOutputLink(outputLinks[i].consumer, outputLinks[i].consumerPort, outputLinks[i].ownPort);
  children.removeAt(k);
  if (children.count == 0)
    for (int32_t i = 0; i < outputLinks.count; ++i) addPortForward(0, outputLinks[i].consumer, outputLinks[i].consumerPort);
}

// ---- output ----------------------------------------------------------------------------------------

void CAudioProcessBase::setOutputChannels(const CAudioChannelDesc* channels, uint32_t count, double rate) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const CAudioChannelDesc& d = channels[i];
    if (d.id >= CAudioChannelLayout::maxIds || n >= maxOutputChannels) {
      logRefusal(BVK_ERR_NOTE(nullptr, getName(),
                              "@bvkstr_CAudioProcessBase_setOutputChannels_ChannelRefused Output channel id %1 refused: a node delivers at most %2 channels of ids 0 to 31.",
                              CString::fromInt64(d.id), CString::fromInt64(maxOutputChannels)));
      continue;
    }
    outputChannels[n++] = d;
  }
  outputChannelCount = n;
  outputRate = rate;
  assignOutputLayout();
}

void CAudioProcessBase::assignOutputLayout() {
  deliveryStale = 1;
  for (int32_t i = 0; i < outputLinks.count && i < static_cast<int32_t>(maxOutputLinks); ++i)
    if (outputTaps[i]) outputTaps[i]->layout.assign(outputChannels, outputChannelCount, outputRate);
}

}  // namespace bvk
