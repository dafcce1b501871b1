// The audio end of the processor/editor link: its life, the senders of the audio
// messages and their handlers. The event map is in CAudioInterfaceBaseTable.cpp.
#include "Audio/Link/CAudioInterfaceBase.h"

#include "Audio/Link/CAudioLinkMessages.h"
#include "Audio/Link/CParamLinkMessage.h"
#include "Core/Memory/CArray.h"
#include "Core/System/CError.h"

namespace bvk {

// ---- life ----------------------------------------------------------------------------------

CAudioInterfaceBase::~CAudioInterfaceBase() {
  delete exportSlotNameListener;
  exportSlotNameListener = nullptr;
  vizListeners.destroy();
}

CError* CAudioInterfaceBase::init() {
  const CString& fullName = getFullName();
  if (CError* err = CParamInterfaceBase::init()) return BVK_NOTE(err, fullName);
  CAudioVizCollector* found = nullptr;
  if (CError* err = findObjectByAttr(found, "viz-collector", true)) return BVK_NOTE(err, fullName);
  viz = found;
  auto* listener = new CExportSlotNameListener();
  delete exportSlotNameListener;
  exportSlotNameListener = listener;
  if (listener) {
    listener->owner = this;
    listener->setNotifier(viz, 0);
  }
  return nullptr;
}

CError* CAudioInterfaceBase::release() {
  if (exportSlotNameListener) exportSlotNameListener->setNotifier(nullptr, 0);
  for (auto* n = vizListeners.first(); n; n = vizListeners.next(n)) releaseVizListener(n->value);
  // Every reference is given back once, also when release runs again.
  vizListeners.destroy();
  return CParamInterfaceBase::release();
}

void CAudioInterfaceBase::beginParamEdit(CAudioParam* param, int32_t group, int32_t element) {
  if (provider) provider->beginParamEdit(param, group, element);
}

void CAudioInterfaceBase::endParamEdit(CAudioParam* param, int32_t group, int32_t element) {
  if (provider) provider->endParamEdit(param, group, element);
}

void CAudioInterfaceBase::onExportSlotNamesChanged() { sendExportSlotNames(paramLink::allClients); }

// ---- senders -----------------------------------------------------------------------------------

void CAudioInterfaceBase::sendName(uint32_t clientId, const char* name) {
  CLinkMessage m(name);
  send(clientId, m);
}

void CAudioInterfaceBase::sendCount(uint32_t clientId, const char* name, uint32_t count) {
  CLinkMessage m(name);
  m.u32(count);
  send(clientId, m);
}

void CAudioInterfaceBase::sendClearClient() { sendName(paramLink::allClients, audioLink::clearClient); }
void CAudioInterfaceBase::sendStartViz(uint32_t clientId) { sendName(clientId, audioLink::startViz); }
void CAudioInterfaceBase::sendStopViz(uint32_t clientId) { sendName(clientId, audioLink::stopViz); }

void CAudioInterfaceBase::sendInternalChannelCount(uint32_t clientId) {
  sendCount(clientId, audioLink::updateInternalChannelCount, provider ? provider->getInternalChannelCount() : 1);
}

void CAudioInterfaceBase::sendGroupCount(uint32_t clientId) {
  sendCount(clientId, audioLink::updateGroupCount, provider ? provider->getGroupCount() : 1);
}

void CAudioInterfaceBase::sendIOChannelCounts(uint32_t clientId) {
  CLinkMessage m(audioLink::updateIOChannelCounts);
  m.u32(provider ? provider->getInputChannelCount() : 1);
  m.u32(provider ? provider->getOutputChannelCount() : 1);
  m.u32(provider ? provider->getSidechainChannelCount() : 0);
  send(clientId, m);
}

void CAudioInterfaceBase::sendSampleRate(uint32_t clientId) {
  std::lock_guard<std::recursive_mutex> guard(messageMutex);
  CLinkMessage m(audioLink::updateSampleRate);
  m.u32(++sampleRateUpdate);
  m.f64(provider ? provider->getSampleRate() : defaultSampleRate);
  send(clientId, m);
}

void CAudioInterfaceBase::sendExportSlotNames(uint32_t clientId) {
  CLinkMessage m(audioLink::exportSlotNames);
  if (viz)
    CLinkMessage::check(viz->writeExportSlotNames(m));
  else
    m.u32(0);
  send(clientId, m);
}

// ---- handlers ----------------------------------------------------------------------------------

CError* CAudioInterfaceBase::answerRequest(void (CAudioInterfaceBase::*answer)(uint32_t clientId)) {
  uint32_t clientId = 0;
  if (CError* err = reader.readUInt32(clientId)) return BVK_NOTE(err, getFullName());
  // A request for a client that is not connected is not answered: the answer would be
  // dropped, and a "request-viz-data" would take the data its real client waits for.
  if (isClient(clientId, true)) (this->*answer)(clientId);
  return nullptr;
}

CError* CAudioInterfaceBase::onListenViz() {
  uint32_t slot = 0;
  CString name;
  uint32_t listenerId = 0;
  CError* err = nullptr;
  if ((err = reader.readUInt32(slot)) || (err = reader.readString(name)) || (err = reader.readUInt32(listenerId)))
    return BVK_NOTE(err, getFullName());
  if (!viz) return nullptr;
  openListener(vizListeners, listenerId, [&](CVizListener& entry) {
    entry.slot = slot;
    entry.listenerId = listenerId;
    if (slot == audioLink::ownSource) {
      entry.source = viz->getSource(name);
      if (entry.source) viz->addClient(entry.source);
    } else {
      entry.name = name;
      viz->listenViz(slot, name);
    }
  });
  return nullptr;
}

CError* CAudioInterfaceBase::onUnlistenViz() {
  return closeListener(vizListeners, [this](CVizListener& entry) { releaseVizListener(entry); });
}

void CAudioInterfaceBase::releaseVizListener(const CVizListener& entry) {
  if (!viz) return;
  if (entry.slot == audioLink::ownSource) {
    if (entry.source) viz->releaseClient(entry.source);
  } else {
    viz->unlistenViz(entry.slot, entry.name);
  }
}

CError* CAudioInterfaceBase::onRequestVizData() {
  uint32_t clientId = 0;
  double frameRate = 0.0;
  CError* err = nullptr;
  if ((err = reader.readUInt32(clientId)) || (err = reader.readDouble(frameRate))) return BVK_NOTE(err, getFullName());
  if (!isClient(clientId, true)) return nullptr;
  CLinkMessage m(audioLink::vizData);
  if (viz) CLinkMessage::check(viz->writeVizData(m, frameRate));
  sendVizData(clientId, m);
  return nullptr;
}

void CAudioInterfaceBase::sendVizData(uint32_t clientId, CLinkMessage& message) {
  if (clientId == paramLink::allClients || !connector) {
    send(clientId, message);
    return;
  }
  // The records the answer carries are gone from the collector: every editor that
  // listens gets them, not only the one that asked. Two views of one instance ask in
  // turn, and the one that asked second would find nothing left (its meters blank).
  CArray<uint32_t> clients;
  clients.append(clientId);
  {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    for (auto* n = vizListeners.first(); n; n = vizListeners.next(n)) {
      const uint32_t listening = paramLink::clientOf(n->value.listenerId);
      if (clients.indexOf(listening) < 0) clients.append(listening);
    }
  }
  CByteArray block;
  message.moveTo(block);
  for (int32_t i = 1; i < clients.count; ++i) {
    CByteArray copy(block);
    if (copy.size == block.size) connector->sendClientData(clients[i], copy);
  }
  connector->sendClientData(clientId, block);
}

CError* CAudioInterfaceBase::onRequestExportSlotNames() {
  return answerRequest(&CAudioInterfaceBase::sendExportSlotNames);
}

CError* CAudioInterfaceBase::onRequestInternalChannelCount() {
  return answerRequest(&CAudioInterfaceBase::sendInternalChannelCount);
}

CError* CAudioInterfaceBase::onRequestGroupCount() {
  return answerRequest(&CAudioInterfaceBase::sendGroupCount);
}

CError* CAudioInterfaceBase::onRequestIOChannelCounts() {
  return answerRequest(&CAudioInterfaceBase::sendIOChannelCounts);
}

CError* CAudioInterfaceBase::onRequestSampleRate() {
  return answerRequest(&CAudioInterfaceBase::sendSampleRate);
}

CError* CAudioInterfaceBase::onImportChannelLabels() {
  if (provider) provider->importChannelLabels();
  return nullptr;
}

}  // namespace bvk
