// The audio end of the parameter link: its life, the parameter and undo messages and
// the notifications about parameters and the history. The registry and preset
// messages are in CParamInterfaceBaseRegistry.cpp, the event map in
// CParamInterfaceBaseTable.cpp.
#include "Audio/Link/CParamInterfaceBase.h"

#include "Audio/Link/CParamLinkMessage.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamChange.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Core/System/CError.h"

namespace bvk {

namespace {

// The edit key of an element of a group: the group in the low 8 bits.
int32_t editKeyOf(uint32_t group, uint32_t element) { return static_cast<int32_t>((element << 8) | group); }

}  // namespace

// ---- life ----------------------------------------------------------------------------------

CParamInterfaceBase::~CParamInterfaceBase() {
  registryListeners.destroy();
  paramListeners.destroy();
  transactions.destroy();
}

CError* CParamInterfaceBase::init() {
  const CString& fullName = getFullName();
  if (CError* err = CAudioParamUndo::init()) return BVK_NOTE(err, fullName);
  CParamInterfaceBaseConnector* foundConnector = nullptr;
  if (CError* err = findObjectByAttr(foundConnector, "base-connector", true)) return BVK_NOTE(err, fullName);
  CAudioParamCollector* foundCollector = nullptr;
  if (CError* err = findObjectByAttr(foundCollector, "param-collector", true)) return BVK_NOTE(err, fullName);
  connector = foundConnector;
  collector = foundCollector;
  connector->setBase(this);
  return nullptr;
}

CError* CParamInterfaceBase::release() {
  {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    // No client will end them any more: the host must not keep these gestures open.
    while (CTransactionMap::Node* n = transactions.first()) dropTransaction(n, true);
    for (auto* n = paramListeners.first(); n; n = paramListeners.next(n)) n->value.setNotifier(nullptr, 0);
    for (auto* n = registryListeners.first(); n; n = registryListeners.next(n)) n->value.setNotifier(nullptr, 0);
  }
  if (connector) connector->setBase(nullptr);
  return CObject::release();
}

void CParamInterfaceBase::onClientGone(uint32_t clientId) {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  for (CTransactionMap::Node* n = transactions.first(); n;) {
    CTransactionMap::Node* next = transactions.next(n);
    if (paramLink::clientOf(n->key) == clientId) dropTransaction(n, true);
    n = next;
  }
}

// ---- sending ---------------------------------------------------------------------------------

void CParamInterfaceBase::send(uint32_t clientId, CLinkMessage& message) {
  if (!connector) return;
  CByteArray block;
  message.moveTo(block);
  connector->sendClientData(clientId, block);
}

bool CParamInterfaceBase::isClient(uint32_t clientId, bool allowAll) {
  if (allowAll && clientId == paramLink::allClients) return true;
  return connector && connector->hasClient(clientId);
}

bool CParamInterfaceBase::isListenerClient(uint32_t listenerId) { return isClient(paramLink::clientOf(listenerId), false); }

CError* CParamInterfaceBase::readListenerId(uint32_t& listenerId) {
  if (CError* err = reader.readUInt32(listenerId)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

void CParamInterfaceBase::onHistoryChanged() { sendUndoHistory(paramLink::allClients); }

void CParamInterfaceBase::sendUndoHistory(uint32_t clientId) {
  CStringArray titles;
  int32_t position = 0;
  getStepTitles(titles, position);
  CLinkMessage m(paramLink::updateUndoHistory);
  m.u32(static_cast<uint32_t>(position)).u32(static_cast<uint32_t>(titles.count));
  for (int32_t i = 0; i < titles.count; ++i) m.str(*titles[i]);
  send(clientId, m);
}

void CParamInterfaceBase::sendUpdateParam(uint32_t listenerId, const CAudioParamChange& change) {
  CLinkMessage m(paramLink::updateParam);
  m.u32(listenerId);
  CLinkMessage::check(CAudioParamChange::save(change, m));
  send(paramLink::clientOf(listenerId), m);
}

void CParamInterfaceBase::sendUpdateParamInfo(uint32_t listenerId, const CAudioParamInfo* info,
                                              const CAudioParamChange* change) {
  CLinkMessage m(paramLink::updateParamInfo);
  m.u32(listenerId);
  m.u32(info ? 1 : 0);
  if (info) CLinkMessage::check(info->save(m));
  m.u32(change ? 1 : 0);
  if (change) CLinkMessage::check(CAudioParamChange::save(*change, m));
  send(paramLink::clientOf(listenerId), m);
}

void CParamInterfaceBase::CParamListener::onUpdate(const CUpdateInfo* info) {
  const auto* update = info ? static_cast<const CAudioParamUpdate*>(info->payload) : nullptr;
  if (!owner || !update || !update->change) return;
  if (update->change->group == CAudioParamChange::allGroups)
    owner->sendUpdateParamInfo(listenerId, update->param ? update->param->info : nullptr, update->change);
  else
    owner->sendUpdateParam(listenerId, *update->change);
}

// ---- undo transactions -----------------------------------------------------------------------

void CParamInterfaceBase::endParamEdits(const CTransaction& transaction) {
  for (auto* p = transaction.editKeys.first(); p; p = transaction.editKeys.next(p)) {
    for (auto* k = p->value.first(); k; k = p->value.next(k)) {
      const uint32_t key = static_cast<uint32_t>(k->key);
      endParamEdit(k->value, static_cast<int32_t>(key & 0xFF), static_cast<int32_t>(key >> 8));
    }
  }
}

void CParamInterfaceBase::dropTransaction(CTransactionMap::Node* node, bool endEdits) {
  if (endEdits) endParamEdits(node->value);
  transactions.remove(node);
}

CError* CParamInterfaceBase::onCreateUndoData() {
  uint32_t undoId = 0;
  CString title;
  uint32_t merge = 0;
  uint32_t mergeKey = 0;
  CError* err = nullptr;
  if ((err = reader.readUInt32(undoId)) || (err = reader.readString(title)) || (err = reader.readUInt32(merge)) ||
      (err = reader.readUInt32(mergeKey)))
    return BVK_NOTE(err, getFullName());
  if (!isClient(paramLink::clientOf(undoId), false)) return nullptr;
  std::lock_guard<std::recursive_mutex> guard(mutex);
  CAudioParamUndoStep* step = new CAudioParamUndoStep(title);
  if (!step) return nullptr;
  step->mergeable = merge != 0 ? 1 : 0;
  step->mergeKey = static_cast<int32_t>(mergeKey);
  bool inserted = false;
  CTransactionMap::Node* node = transactions.findOrInsert(undoId, &inserted);
  if (!node) {
    CAudioParamUndoStep::destroy(step);
    return nullptr;
  }
  if (!inserted) {
    // The transaction it replaces ends its gestures: nobody could end them later.
    endParamEdits(node->value);
    node->value.editKeys.destroy();
    CAudioParamUndoStep::destroy(node->value.step);
  }
  node->value.step = step;
  return nullptr;
}

CError* CParamInterfaceBase::onRemoveUndoData() {
  uint32_t undoId = 0;
  if (CError* err = reader.readUInt32(undoId)) return BVK_NOTE(err, getFullName());
  std::lock_guard<std::recursive_mutex> guard(mutex);
  if (CTransactionMap::Node* node = transactions.find(undoId)) dropTransaction(node, true);
  return nullptr;
}

CError* CParamInterfaceBase::onSubmitUndoData() {
  uint32_t undoId = 0;
  CString title;
  CError* err = nullptr;
  if ((err = reader.readUInt32(undoId)) || (err = reader.readString(title))) return BVK_NOTE(err, getFullName());
  std::lock_guard<std::recursive_mutex> guard(mutex);
  CTransactionMap::Node* node = transactions.find(undoId);
  if (!node) return nullptr;
  endParamEdits(node->value);
  CAudioParamUndoStep* step = node->value.step;
  node->value.step = nullptr;
  transactions.remove(node);
  if (!step) return nullptr;
  if (!title.isEmpty()) step->title = title;
  addStep(step);
  return nullptr;
}

CError* CParamInterfaceBase::onRequestUndoHistory() {
  uint32_t clientId = 0;
  if (CError* err = reader.readUInt32(clientId)) return BVK_NOTE(err, getFullName());
  if (isClient(clientId, true)) sendUndoHistory(clientId);
  return nullptr;
}

CError* CParamInterfaceBase::onSetUndoHistoryPos() {
  uint32_t position = 0;
  if (CError* err = reader.readUInt32(position)) return BVK_NOTE(err, getFullName());
  gotoStep(static_cast<int32_t>(position), true);
  return nullptr;
}

// ---- parameters ------------------------------------------------------------------------------

CAudioParam* CParamInterfaceBase::findListenedParam(uint32_t listenerId) {
  const CParamListenerMap::Node* node = paramListeners.find(static_cast<int32_t>(listenerId));
  return node ? node->value.param : nullptr;
}

CError* CParamInterfaceBase::onListenParam() {
  CString path;
  uint32_t listenerId = 0;
  CError* err = nullptr;
  if ((err = reader.readString(path)) || (err = reader.readUInt32(listenerId))) return BVK_NOTE(err, getFullName());
  if (!collector) return nullptr;
  openListener(paramListeners, listenerId, [&](CParamListener& listener) {
    listener.owner = this;
    listener.listenerId = listenerId;
    listener.param = collector->getParam(path);
    followParam(listener);
  });
  return nullptr;
}

void CParamInterfaceBase::followParam(CParamListener& listener) {
  CAudioParam* param = listener.param;
  const uint32_t listenerId = listener.listenerId;
  // No change may slip in between the subscription and the state sent below.
  CParamLock lock(param, nullptr);
  listener.setNotifier(collector, CAudioParamCollector::listenKeyOf(param));
  const CAudioParamInfo* info = param->info;
  if (!info) {
    sendUpdateParamInfo(listenerId, nullptr, nullptr);
    return;
  }
  const CAudioParamStorage& v = param->values;
  CAudioParamChange record;
  record.group = CAudioParamChange::allGroups;
  record.firstElement = 0;
  record.truncate = 1;
  record.sender = this;
  record.elementSize = v.formatValid ? v.elementSize : info->elementSize;
  record.dataType = static_cast<uint32_t>(v.formatValid ? v.dataType : info->dataType);
  record.singleGroup = v.formatValid ? v.singleGroup : info->singleGroup;
  record.singleElement = v.formatValid ? v.singleElement : info->singleElement;
  record.data = &v.data;
  record.count = v.formatValid ? v.getBaseRowElementCount() : 0;
  record.values = record.count > 0 ? v.baseRow.data : nullptr;
  sendUpdateParamInfo(listenerId, info, &record);
  const int32_t groups = v.formatValid ? v.getGroupCount() : 0;
  for (int32_t g = 0; g < groups; ++g) {
    record.group = static_cast<uint32_t>(g);
    record.count = v.getElementCount(g);
    record.values = record.count > 0 ? v.getGroupValues(g) : nullptr;
    sendUpdateParam(listenerId, record);
  }
}

CError* CParamInterfaceBase::onUnlistenParam() {
  return closeListener(paramListeners, [](CParamListener& listener) { listener.setNotifier(nullptr, 0); });
}

CError* CParamInterfaceBase::onChangeParam() {
  uint32_t listenerId = 0;
  uint32_t undoId = 0;
  CAudioParamChangeBuffer buffer;
  CAudioParamChange change;
  CError* err = nullptr;
  if ((err = reader.readUInt32(listenerId)) || (err = reader.readUInt32(undoId)) ||
      (err = CAudioParamChange::load(buffer, reader, change, this)))
    return BVK_NOTE(err, getFullName());
  std::lock_guard<std::recursive_mutex> guard(mutex);
  CAudioParam* param = findListenedParam(listenerId);
  if (!param) return nullptr;
  CParamLock lock(param, nullptr);
  if (!param->info || !paramLink::fitsInfo(change, *param->info)) return nullptr;
  CTransactionMap::Node* open = transactions.find(undoId);
  CAudioParamUndoStep* step = open ? open->value.step : nullptr;
  // Edit keys hold the group in 8 bits: other groups have no host gesture.
  if (open && change.group <= 0xFF && change.count > 0) {
    if (auto* keys = open->value.editKeys.findOrInsert(param->getPath())) {
      for (int32_t i = 0; i < change.count; ++i) {
        const uint32_t element = static_cast<uint32_t>(change.firstElement) + static_cast<uint32_t>(i);
        const int32_t key = editKeyOf(change.group, element);
        if (keys->value.contains(key)) continue;
        beginParamEdit(param, static_cast<int32_t>(change.group), static_cast<int32_t>(element));
        keys->value.insert(key, param);
      }
    }
  }
  param->markPresetsModified(&lock, change.group, step);
  CParamUpdateContext context;
  context.undo = step;
  param->applyChange(change, &lock, context);
  return nullptr;
}

CError* CParamInterfaceBase::onResetParam() {
  uint32_t listenerId = 0;
  int32_t group = 0;
  int32_t element = 0;
  uint32_t undoId = 0;
  uint32_t useFirst = 0;
  CError* err = nullptr;
  if ((err = reader.readUInt32(listenerId)) || (err = reader.readInt32(group)) || (err = reader.readInt32(element)) ||
      (err = reader.readUInt32(undoId)) || (err = reader.readUInt32(useFirst)))
    return BVK_NOTE(err, getFullName());
  std::lock_guard<std::recursive_mutex> guard(mutex);
  CAudioParam* param = findListenedParam(listenerId);
  if (!param) return nullptr;
  CParamLock lock(param, nullptr);
  if (!param->info) return nullptr;
  CTransactionMap::Node* open = transactions.find(undoId);
  CParamUpdateContext context;
  context.undo = open ? open->value.step : nullptr;
  param->resetToDefaults(group, element, &lock, context, useFirst != 0);
  return nullptr;
}

}  // namespace bvk
