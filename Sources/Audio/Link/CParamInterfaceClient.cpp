// The editor end of the parameter link: its life, the requests and the notification
// handlers. The event map is in CParamInterfaceClientTable.cpp.
#include "Audio/Link/CParamInterfaceClient.h"

#include "Audio/Link/CParamLinkMessage.h"
#include "Audio/Params/CAudioParamChange.h"
#include "Audio/Params/CAudioPreset.h"
#include "Core/System/CError.h"

namespace bvk {

// ---- life ----------------------------------------------------------------------------------

CError* CParamInterfaceClient::init() {
  const CString& fullName = getFullName();
  if (CError* err = CObject::init()) return BVK_NOTE(err, fullName);
  CParamInterfaceClientConnector* found = nullptr;
  if (CError* err = findObjectByAttr(found, "client-connector", true)) return BVK_NOTE(err, fullName);
  connector = found;
  clientId = connector->setClient(this);
  requestUndoHistory();
  return nullptr;
}

CError* CParamInterfaceClient::release() {
  for (auto* n = paramListeners.first(); n; n = paramListeners.next(n))
    sendWords(paramLink::unlistenParam, {static_cast<uint32_t>(n->key)});
  for (auto* n = registryListeners.first(); n; n = registryListeners.next(n))
    sendWords(paramLink::unlistenRegistry, {static_cast<uint32_t>(n->key)});
  if (connector) connector->clearClient();
  return CObject::release();
}

bool CParamInterfaceClient::send(CLinkMessage& message) {
  if (!connector) return false;
  CByteArray block;
  message.moveTo(block);
  return connector->sendBaseData(block);
}

bool CParamInterfaceClient::sendWords(const char* name, std::initializer_list<uint32_t> words) {
  CLinkMessage m(name);
  for (uint32_t w : words) m.u32(w);
  return send(m);
}

// ---- requests --------------------------------------------------------------------------------

uint32_t CParamInterfaceClient::listenParam(const CString& path, CParamInterfaceParamListener* listener) {
  const uint32_t id = paramLink::makeId(clientId, ++paramCounter);
  if (auto* node = paramListeners.findOrInsert(static_cast<int32_t>(id))) {
    node->value.path = path;
    node->value.listener = listener;
  }
  CLinkMessage m(paramLink::listenParam);
  m.str(path).u32(id);
  send(m);
  return id;
}

void CParamInterfaceClient::unlistenParam(uint32_t listenerId) {
  auto* node = paramListeners.find(static_cast<int32_t>(listenerId));
  if (!node) return;
  sendWords(paramLink::unlistenParam, {listenerId});
  paramListeners.remove(node);
}

void CParamInterfaceClient::changeParam(uint32_t listenerId, const CAudioParamChange& change, uint32_t undoId) {
  CLinkMessage m(paramLink::changeParam);
  m.u32(listenerId).u32(undoId);
  CLinkMessage::check(CAudioParamChange::save(change, m));
  send(m);
}

void CParamInterfaceClient::resetParam(uint32_t listenerId, int32_t group, int32_t element, uint32_t undoId,
                                       bool useFirstElement) {
  CLinkMessage m(paramLink::resetParam);
  m.u32(listenerId).i32(group).i32(element).u32(undoId).u32(useFirstElement ? 1 : 0);
  send(m);
}

uint32_t CParamInterfaceClient::createUndoData(const CString& title, bool merge, uint32_t mergeKey) {
  const uint32_t id = paramLink::makeId(clientId, ++undoCounter);
  CLinkMessage m(paramLink::createUndoData);
  m.u32(id).str(title).u32(merge ? 1 : 0).u32(mergeKey);
  send(m);
  return id;
}

void CParamInterfaceClient::removeUndoData(uint32_t undoId) { sendWords(paramLink::removeUndoData, {undoId}); }

void CParamInterfaceClient::submitUndoData(uint32_t undoId, const CString& title) {
  CLinkMessage m(paramLink::submitUndoData);
  m.u32(undoId).str(title);
  send(m);
}

void CParamInterfaceClient::setUndoHistoryPos(uint32_t position) {
  sendWords(paramLink::setUndoHistoryPos, {position});
}

void CParamInterfaceClient::requestUndoHistory() { sendWords(paramLink::requestUndoHistory, {clientId}); }

void CParamInterfaceClient::listenRegistry(const CString& name, CParamInterfaceRegistryListener* listener,
                                           uint32_t& listenerId) {
  const uint32_t id = paramLink::makeId(clientId, ++registryCounter);
  listenerId = id;
  if (auto* node = registryListeners.findOrInsert(static_cast<int32_t>(id))) {
    node->value.name = name;
    node->value.listener = listener;
  }
  CLinkMessage m(paramLink::listenRegistry);
  m.str(name).u32(id);
  send(m);
  if (listener) listener->onRegistryListen();
}

void CParamInterfaceClient::unlistenRegistry(uint32_t listenerId) {
  auto* node = registryListeners.find(static_cast<int32_t>(listenerId));
  if (!node) return;
  sendWords(paramLink::unlistenRegistry, {listenerId});
  registryListeners.remove(node);
}

void CParamInterfaceClient::setCurrentProgram(uint32_t listenerId, uint32_t index) {
  sendWords(paramLink::setCurrentProgram, {listenerId, index});
}

void CParamInterfaceClient::renamePreset(uint32_t listenerId, uint32_t index, const CString& name) {
  CLinkMessage m(paramLink::renamePreset);
  m.u32(listenerId).u32(index).str(name);
  send(m);
}

void CParamInterfaceClient::activateFactoryPreset(uint32_t listenerId, uint32_t index) {
  sendWords(paramLink::activateFactoryPreset, {listenerId, index});
}

bool CParamInterfaceClient::activatePreset(uint32_t listenerId, const CAudioPreset& preset, uint32_t group) {
  CLinkMessage m(paramLink::activatePreset);
  m.u32(listenerId).u32(group);
  CLinkMessage::check(preset.save(m));
  return send(m);
}

void CParamInterfaceClient::requestPreset(uint32_t listenerId, uint32_t requestId, bool fromFactory, int32_t index,
                                          uint32_t group) {
  CLinkMessage m(paramLink::requestPreset);
  m.u32(listenerId).u32(requestId).u32(fromFactory ? 1 : 0).i32(index).u32(group);
  send(m);
}

void CParamInterfaceClient::requestBank(uint32_t listenerId, uint32_t requestId, bool fromFactory) {
  sendWords(paramLink::requestBank, {listenerId, requestId, fromFactory ? 1u : 0u});
}

void CParamInterfaceClient::setDefaultPreset(uint32_t listenerId, const CAudioPreset& preset) {
  CLinkMessage m(paramLink::setDefaultPreset);
  m.u32(listenerId);
  CLinkMessage::check(preset.save(m));
  send(m);
}

void CParamInterfaceClient::activateDefaultPreset(uint32_t listenerId) {
  sendWords(paramLink::activateDefaultPreset, {listenerId});
}

void CParamInterfaceClient::exchangeShadowPreset(uint32_t listenerId) {
  sendWords(paramLink::exchangeShadowPreset, {listenerId});
}

void CParamInterfaceClient::updateShadowPreset(uint32_t listenerId) {
  sendWords(paramLink::updateShadowPreset, {listenerId});
}

// ---- notifications -----------------------------------------------------------------------------

CError* CParamInterfaceClient::onUpdateUndoHistory() {
  const CString& fullName = getFullName();
  undoTitles.clear();
  uint32_t position = 0;
  if (CError* err = reader.readUInt32(position)) return BVK_NOTE(err, fullName);
  undoPosition = position;
  uint32_t count = 0;
  if (CError* err = paramLink::readCount(reader, count, 4)) return BVK_NOTE(err, fullName);
  for (uint32_t i = 0; i < count; ++i) {
    CString title;
    if (CError* err = reader.readString(title)) return BVK_NOTE(err, fullName);
    undoTitles.addCopy(title);
  }
  if (CError* err = sendEventNoParams(CString(undoHistoryChangedEvent), 0)) return BVK_NOTE(err, fullName);
  return nullptr;
}

CError* CParamInterfaceClient::readParamListener(CParamInterfaceParamListener*& listener) {
  listener = nullptr;
  uint32_t listenerId = 0;
  if (CError* err = reader.readUInt32(listenerId)) return BVK_PASS(err);
  if (const auto* node = paramListeners.find(static_cast<int32_t>(listenerId))) listener = node->value.listener;
  return nullptr;
}

CError* CParamInterfaceClient::readRegistryListener(CParamInterfaceRegistryListener*& listener) {
  listener = nullptr;
  uint32_t listenerId = 0;
  if (CError* err = reader.readUInt32(listenerId)) return BVK_PASS(err);
  if (const auto* node = registryListeners.find(static_cast<int32_t>(listenerId))) listener = node->value.listener;
  return nullptr;
}

CError* CParamInterfaceClient::passChange(CParamInterfaceParamListener* listener) {
  CAudioParamChangeBuffer buffer;
  CAudioParamChange change;
  if (CError* err = CAudioParamChange::load(buffer, reader, change, this)) return BVK_PASS(err);
  listener->onParamUpdate(change);
  return nullptr;
}

CError* CParamInterfaceClient::onUpdateParamInfo() {
  const CString& fullName = getFullName();
  CParamInterfaceParamListener* listener = nullptr;
  if (CError* err = readParamListener(listener)) return BVK_NOTE(err, fullName);
  if (!listener) return nullptr;
  if (CError* err = listener->onParamInfo(reader)) return BVK_NOTE(err, fullName);
  uint32_t hasRecord = 0;
  if (CError* err = reader.readUInt32(hasRecord)) return BVK_NOTE(err, fullName);
  if (!hasRecord) return nullptr;
  if (CError* err = passChange(listener)) return BVK_NOTE(err, fullName);
  return nullptr;
}

CError* CParamInterfaceClient::onUpdateParam() {
  const CString& fullName = getFullName();
  CParamInterfaceParamListener* listener = nullptr;
  if (CError* err = readParamListener(listener)) return BVK_NOTE(err, fullName);
  if (!listener) return nullptr;
  if (CError* err = passChange(listener)) return BVK_NOTE(err, fullName);
  return nullptr;
}

CError* CParamInterfaceClient::onUpdateRegistry() {
  const CString& fullName = getFullName();
  CParamInterfaceRegistryListener* listener = nullptr;
  CError* err = readRegistryListener(listener);
  if (err) return BVK_NOTE(err, fullName);
  if (!listener) return nullptr;
  uint32_t kind = 0;
  CString registryId;
  uint32_t current = 0;
  uint32_t count = 0;
  if ((err = reader.readUInt32(kind)) || (err = reader.readString(registryId)) || (err = reader.readUInt32(current)) ||
      (err = paramLink::readCount(reader, count, 4)))
    return BVK_NOTE(err, fullName);
  CStringArray names;
  for (uint32_t i = 0; i < count; ++i) {
    CString name;
    if ((err = reader.readString(name))) return BVK_NOTE(err, fullName);
    names.addCopy(name);
  }
  listener->onRegistryUpdate(kind != 0, registryId, names, static_cast<int32_t>(current));
  return nullptr;
}

CError* CParamInterfaceClient::onRegistryData() {
  const CString& fullName = getFullName();
  uint32_t listenerId = 0;
  uint32_t requestId = 0;
  uint32_t kind = 0;
  CError* err = nullptr;
  if ((err = reader.readUInt32(listenerId)) || (err = reader.readUInt32(requestId)) || (err = reader.readUInt32(kind)))
    return BVK_NOTE(err, fullName);
  const auto* node = registryListeners.find(static_cast<int32_t>(listenerId));
  if (!node || !node->value.listener) return nullptr;
  CParamInterfaceRegistryListener* listener = node->value.listener;
  if (kind == paramLink::dataKindBank) {
    CAudioPresetBank bank;
    if ((err = bank.load(reader)) || (err = listener->onBankData(requestId, bank))) return BVK_NOTE(err, fullName);
    return nullptr;
  }
  CAudioPreset preset;
  if ((err = preset.load(reader)) || (err = listener->onPresetData(requestId, preset))) return BVK_NOTE(err, fullName);
  return nullptr;
}

}  // namespace bvk
