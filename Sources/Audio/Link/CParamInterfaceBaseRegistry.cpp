// The registry half of the audio end of the parameter link: registry listeners and
// the messages that select, rename, activate, request and store presets and banks of
// a registry named by a registry listener id. The registry operations run with the
// history mutex released: a registry takes its preset mutex first and the history
// mutex after it.
#include "Audio/Link/CParamInterfaceBase.h"
#include "Audio/Link/CParamLinkMessage.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Presets/CAudioParamRegistry.h"
#include "Core/System/CError.h"

namespace bvk {

CError* CParamInterfaceBase::getRegistry(uint32_t listenerId, CAudioParamRegistry*& registry) {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  const CRegistryListenerMap::Node* node = registryListeners.find(static_cast<int32_t>(listenerId));
  if (!node)
    return BVK_ERR_NOTE(nullptr, getFullName(),
                        "@bvkstr_CParamInterfaceBase_getRegistry_NoParamRegistry No param registry object '%1' found.",
                        CString::fromInt64(static_cast<int64_t>(listenerId)));
  if (!node->value.registry)
    return BVK_ERR_NOTE(nullptr, getFullName(),
                        "@bvkstr_CParamInterfaceBase_getRegistry_ParamRegistryNULL Param registry object '%1' is NULL.",
                        CString::fromInt64(static_cast<int64_t>(listenerId)));
  registry = node->value.registry;
  return nullptr;
}

CError* CParamInterfaceBase::readRegistryListener(CAudioParamRegistry*& registry, uint32_t* listenerId) {
  uint32_t id = 0;
  if (CError* err = reader.readUInt32(id)) return BVK_PASS(err);
  if (listenerId) *listenerId = id;
  if (CError* err = getRegistry(id, registry)) return BVK_PASS(err);
  return nullptr;
}

void CParamInterfaceBase::sendUpdateRegistry(uint32_t listenerId, uint8_t listKind) {
  CAudioParamRegistry* registry = nullptr;
  if (CError* err = getRegistry(listenerId, registry)) {
    CError::logAndDestroy(err);
    return;
  }
  sendRegistryList(registry, listenerId, listKind);
}

void CParamInterfaceBase::sendRegistryList(CAudioParamRegistry* registry, uint32_t listenerId, uint8_t listKind) {
  if (listKind == 1 && !registry->isMaster) return;
  CStringArray names;
  int32_t current = -1;
  registry->getPresetNames(listKind == 1, names, current);
  CLinkMessage m(paramLink::updateRegistry);
  m.u32(listenerId).u32(listKind).str(registry->id).u32(static_cast<uint32_t>(current));
  m.u32(static_cast<uint32_t>(names.count));
  for (int32_t i = 0; i < names.count; ++i) m.str(*names[i]);
  send(paramLink::clientOf(listenerId), m);
}

// Runs on the thread that changed the registry, with the registry's notifier mutex held:
// it reads the listener's own fields only and never waits for the history mutex.
void CParamInterfaceBase::CRegistryListener::onUpdate(const CUpdateInfo* info) {
  if (owner && registry) owner->sendRegistryList(registry, listenerId, 0);
}

CError* CParamInterfaceBase::onListenRegistry() {
  CString name;
  uint32_t listenerId = 0;
  CError* err = nullptr;
  if ((err = reader.readString(name)) || (err = reader.readUInt32(listenerId))) return BVK_NOTE(err, getFullName());
  openListener(registryListeners, listenerId, [&](CRegistryListener& listener) {
    listener.owner = this;
    listener.listenerId = listenerId;
    listener.registry = collector ? dynamic_cast<CAudioParamRegistry*>(collector->findRegistry(name)) : nullptr;
    if (!listener.registry) return;
    listener.setNotifier(listener.registry, 0);
    sendRegistryList(listener.registry, listenerId, 0);
    sendRegistryList(listener.registry, listenerId, 1);
  });
  return nullptr;
}

CError* CParamInterfaceBase::onUnlistenRegistry() {
  return closeListener(registryListeners, [](CRegistryListener& listener) { listener.setNotifier(nullptr, 0); });
}

CError* CParamInterfaceBase::onSetCurrentProgram() {
  CAudioParamRegistry* registry = nullptr;
  if (CError* err = readRegistryListener(registry)) return BVK_NOTE(err, getFullName());
  uint32_t index = 0;
  if (CError* err = reader.readUInt32(index)) return BVK_NOTE(err, getFullName());
  registry->selectPreset(static_cast<int32_t>(index), this);
  return nullptr;
}

CError* CParamInterfaceBase::onRenamePreset() {
  CAudioParamRegistry* registry = nullptr;
  if (CError* err = readRegistryListener(registry)) return BVK_NOTE(err, getFullName());
  uint32_t index = 0;
  CString name;
  CError* err = nullptr;
  if ((err = reader.readUInt32(index)) || (err = reader.readString(name))) return BVK_NOTE(err, getFullName());
  registry->renamePreset(static_cast<int32_t>(index), name, this);
  return nullptr;
}

CError* CParamInterfaceBase::onActivateFactoryPreset() {
  CAudioParamRegistry* registry = nullptr;
  if (CError* err = readRegistryListener(registry)) return BVK_NOTE(err, getFullName());
  uint32_t index = 0;
  if (CError* err = reader.readUInt32(index)) return BVK_NOTE(err, getFullName());
  registry->activateROMPreset(static_cast<int32_t>(index));
  return nullptr;
}

CError* CParamInterfaceBase::onActivatePreset() {
  CAudioParamRegistry* registry = nullptr;
  if (CError* err = readRegistryListener(registry)) return BVK_NOTE(err, getFullName());
  uint32_t group = 0;
  if (CError* err = reader.readUInt32(group)) return BVK_NOTE(err, getFullName());
  const int32_t g = group == paramLink::allClients ? -1 : static_cast<int32_t>(group);
  if (CError* err = registry->activatePreset(reader, false, g)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CParamInterfaceBase::onRequestPreset() {
  uint32_t listenerId = 0;
  uint32_t requestId = 0;
  uint32_t fromFactory = 0;
  int32_t index = 0;
  uint32_t group = 0;
  CError* err = nullptr;
  if ((err = reader.readUInt32(listenerId)) || (err = reader.readUInt32(requestId)) ||
      (err = reader.readUInt32(fromFactory)) || (err = reader.readInt32(index)) || (err = reader.readUInt32(group)))
    return BVK_NOTE(err, getFullName());
  CAudioParamRegistry* registry = nullptr;
  if ((err = getRegistry(listenerId, registry))) return BVK_NOTE(err, getFullName());
  CLinkMessage m(paramLink::registryData);
  m.u32(listenerId).u32(requestId).u32(paramLink::dataKindPreset);
  CLinkMessage::check(registry->acquirePreset(fromFactory != 0, index, static_cast<int32_t>(group), m));
  send(paramLink::clientOf(listenerId), m);
  return nullptr;
}

CError* CParamInterfaceBase::onRequestBank() {
  uint32_t listenerId = 0;
  uint32_t requestId = 0;
  uint32_t fromFactory = 0;
  CError* err = nullptr;
  if ((err = reader.readUInt32(listenerId)) || (err = reader.readUInt32(requestId)) ||
      (err = reader.readUInt32(fromFactory)))
    return BVK_NOTE(err, getFullName());
  CAudioParamRegistry* registry = nullptr;
  if ((err = getRegistry(listenerId, registry))) return BVK_NOTE(err, getFullName());
  CLinkMessage m(paramLink::registryData);
  m.u32(listenerId).u32(requestId).u32(paramLink::dataKindBank);
  CLinkMessage::check(registry->acquireBank(fromFactory != 0, m));
  send(paramLink::clientOf(listenerId), m);
  return nullptr;
}

CError* CParamInterfaceBase::onSetDefaultPreset() {
  CAudioParamRegistry* registry = nullptr;
  if (CError* err = readRegistryListener(registry)) return BVK_NOTE(err, getFullName());
  registry->setDefaultPreset(reader);
  return nullptr;
}

CError* CParamInterfaceBase::onActivateDefaultPreset() {
  CAudioParamRegistry* registry = nullptr;
  if (CError* err = readRegistryListener(registry)) return BVK_NOTE(err, getFullName());
  registry->resetParams();
  return nullptr;
}

CError* CParamInterfaceBase::onExchangeShadowPreset() {
  CAudioParamRegistry* registry = nullptr;
  if (CError* err = readRegistryListener(registry)) return BVK_NOTE(err, getFullName());
  registry->exchangeShadowPreset();
  return nullptr;
}

CError* CParamInterfaceBase::onUpdateShadowPreset() {
  CAudioParamRegistry* registry = nullptr;
  if (CError* err = readRegistryListener(registry)) return BVK_NOTE(err, getFullName());
  registry->updateShadowPreset();
  return nullptr;
}

}  // namespace bvk
