#include "Audio/Link/CParamInterfaceUni.h"

#include "Audio/Link/CParamLinkMessage.h"
#include "Core/Objects/CAttrValue.h"
#include "Core/System/CError.h"
#include "Core/System/CTimerQueued.h"
#include "Core/Text/CString.h"

namespace bvk {

// ---- base connector ------------------------------------------------------------------------

void CParamInterfaceBaseConnectorUni::sendClientData(uint32_t clientId, CByteArray& block) {
  CSpinLockGuard guard(queueLock);
  if (clientId == paramLink::allClients) {
    // Every client a copy, the last one the block itself.
    for (auto* c = clients.first(); c; c = clients.next(c)) {
      auto* queue = clientQueues.findOrInsert(c->key);
      if (!queue) continue;
      if (!clients.next(c)) {
        queue->value.push(block);
      } else {
        CByteArray copy(block);
        if (copy.size == block.size) queue->value.push(copy);
      }
      if (c->value->suspended.load()) c->value->pollTrigger.raise();
    }
    return;
  }
  auto* client = clients.find(clientId);
  if (!client) return;
  if (auto* queue = clientQueues.findOrInsert(clientId)) queue->value.push(block);
  if (client->value->suspended.load()) client->value->pollTrigger.raise();
}

bool CParamInterfaceBaseConnectorUni::hasClient(uint32_t clientId) {
  CSpinLockGuard guard(queueLock);
  return clients.contains(clientId);
}

bool CParamInterfaceBaseConnectorUni::popClientData(uint32_t clientId, CByteArray& out) {
  CByteArray taken;
  {
    CSpinLockGuard guard(queueLock);
    auto* queue = clientQueues.find(clientId);
    if (!queue || !queue->value.pop(taken)) return false;
  }
  out = static_cast<CByteArray&&>(taken);
  return true;
}

uint32_t CParamInterfaceBaseConnectorUni::registerClient(CParamInterfaceClientConnectorUni* client) {
  CSpinLockGuard guard(queueLock);
  const uint32_t id = ++clientCounter;
  clients.insert(id, client);
  return id;
}

void CParamInterfaceBaseConnectorUni::unregisterClient(uint32_t clientId) {
  {
    CSpinLockGuard guard(queueLock);
    clients.erase(clientId);
    clientQueues.erase(clientId);
  }
  onClientGone(clientId);
}

// ---- client connector ----------------------------------------------------------------------

namespace {
void pollTriggerProc(void* data) {
  if (CError* err = static_cast<CParamInterfaceClientConnectorUni*>(data)->poll()) CError::logAndDestroy(err);
}
}  // namespace

CParamInterfaceClientConnectorUni::CParamInterfaceClientConnectorUni() : pollTrigger(pollTriggerProc, this) {}

void CParamInterfaceClientConnectorUni::setSuspended(bool on) {
  if (on == suspended.load()) return;
  auto* timer = dynamic_cast<CTimerQueued*>(pollTimer);
  if (on) {
    (void)CMainLoop::installTrigger(&pollTrigger);
    suspended.store(true);
    if (timer) timer->stopTimer();
    return;
  }
  suspended.store(false);
  if (timer)
    if (CError* err = timer->initTimer()) CError::logAndDestroy(BVK_NOTE(err, getFullName()));
  if (CError* err = poll()) CError::logAndDestroy(err);
}

CError* CParamInterfaceClientConnectorUni::onWindowHidden() {
  setSuspended(true);
  return nullptr;
}

CError* CParamInterfaceClientConnectorUni::onWindowShown() {
  setSuspended(false);
  return nullptr;
}

CError* CParamInterfaceClientConnectorUni::init() {
  if (CError* err = CParamInterfaceClientConnector::init()) return BVK_NOTE(err, getFullName());
  CObject* audioRoot = root;
  if (root) {
    if (CAttrValue* attr = root->findAttr("BaseConnectorRootPtr")) {
      if (attr->type == CAttrValue::typePointer && attr->pointerForm)
        audioRoot = *static_cast<CObject**>(attr->pointerForm);
    }
  }
  if (!audioRoot)
    return BVK_ERR_NOTE(nullptr, getFullName(),
                        "@bvkstr_CParamInterfaceClientConnectorUni_init_NoAudioRoot No audio-side root object.");
  CParamInterfaceBaseConnectorUni* found = nullptr;
  if (CError* err = audioRoot->findObjectChecked(found, getAttrString("base-connector")))
    return BVK_NOTE(err, getFullName());
  baseConnector = found;
  clientId = baseConnector->registerClient(this);
  return nullptr;
}

void CParamInterfaceClientConnectorUni::detachFromParent() {
  CMainLoop::removeTrigger(&pollTrigger);
  if (baseConnector) baseConnector->unregisterClient(clientId);
  baseConnector = nullptr;
  CParamInterfaceClientConnector::detachFromParent();
}

bool CParamInterfaceClientConnectorUni::sendBaseData(CByteArray& block) {
  if (!baseConnector) return false;
  CError* err = baseConnector->processClientData(block.data, block.size);
  if (!err) return true;
  CError::destroy(err);
  return false;
}

CError* CParamInterfaceClientConnectorUni::poll() {
  if (!baseConnector) return nullptr;
  CByteArray block;
  while (baseConnector->popClientData(clientId, block)) receiveBaseData(block);
  return nullptr;
}

CError* CParamInterfaceClientConnectorUni::onAttrFps(CAttrValue& value) {
  const double fps = value.toDouble();
  if (pollTimer) {
    if (CError* err = pollTimer->setAttrDouble(CString("fps"), fps, true)) return BVK_NOTE(err, getFullName());
    return nullptr;
  }
  CAttrMap initial;
  if (CAttrValue* v = initial.findOrAdd("fps")) v->setDouble(fps);
  CObject* made = nullptr;
  CError* err = createChild(made, getAttrString("timer-tag"), CString(timerName), true, &initial, nullptr);
  // A child that failed its initialisation stays in the tree; it is the timer all the same.
  if (made) pollTimer = made;
  if (err) return BVK_NOTE(err, getFullName());
  listenObject(pollTimer->getFullName(), CString("tick"), CString("timer"));
  return nullptr;
}

CError* CParamInterfaceClientConnectorUni::onTimer() {
  if (CError* err = poll()) return BVK_NOTE(err, getFullName());
  return nullptr;
}

void CParamInterfaceClientConnectorUni::regAttrs(CObjectClassInfo& info) {
  CParamInterfaceClientConnector::regAttrs(info);
  info.regAttr("fps", onAttrFpsHandler);
  BVK_REG_EVENT(info, "timer", CParamInterfaceClientConnectorUni, onTimer);
  BVK_REG_EVENT(info, "window-hidden", CParamInterfaceClientConnectorUni, onWindowHidden);
  BVK_REG_EVENT(info, "window-shown", CParamInterfaceClientConnectorUni, onWindowShown);
}

}  // namespace bvk
