// The plug-in control.
#include "UI/Params/CPluginControl.h"

#include "Audio/Link/CAudioInterfaceClient.h"
#include "Audio/Params/CAudioPreset.h"
#include "Core/Streams/CMemoryReader.h"

namespace bvk {

void CPluginControlDefPresetListener::onUpdate(const CUpdateInfo*) {
  CPluginControl* control = owner;
  if (!control) return;
  CAttrMap params;
  control->postBridgedCall(control->getFullName(), CString("default-preset-update"), params);
}

CPluginControl::CPluginControl() : defaultPreset(new CAudioPreset()) {}

CPluginControl::~CPluginControl() { defPresetListener.setNotifier(nullptr, 0); }

const CString& CPluginControl::defaultPresetItem() {
  static const CString name("default-preset");
  return name;
}

CAudioInterfaceClient* CPluginControl::client() { return interfaceClient.resolve(); }

CError* CPluginControl::init() {
  if (CError* err = CObject::init()) return BVK_NOTE(err, getFullName());
  interfaceClient.init(this, emptyString, emptyString, nullptr, CString("interface-client"));
  defaultPreset.reset(new CAudioPreset());
  defaultPresetLoaded = false;
  loadDefaultPreset();
  const CString registry(getAttrString("param-registry"));
  if (!registry.isEmpty()) {
    if (CAudioInterfaceClient* c = client()) c->listenRegistry(registry, this, listenerId);
  }
  return nullptr;
}

CError* CPluginControl::initChilds() {
  if (CError* err = CObject::initChilds()) return BVK_NOTE(err, getFullName());
  defPresetListener.owner = this;
  if (appDataLocal) defPresetListener.listen(appDataLocal, &defaultPresetItem());
  return nullptr;
}

CError* CPluginControl::release() {
  defPresetListener.setNotifier(nullptr, 0);
  if (listenerId != noListener) {
    if (CAudioInterfaceClient* c = client()) c->unlistenRegistry(listenerId);
    listenerId = noListener;
  }
  return CObject::release();
}

void CPluginControl::loadDefaultPreset() {
  if (!appDataLocal) return;
  CByteArray data;
  appDataLocal->loadItem(defaultPresetItem(), data, CAppData::tagPresets, false);
  if (data.size == 0) return;
  std::unique_ptr<CAudioPreset> preset(new CAudioPreset());
  CMemoryReader reader(data.data, data.size);
  if (CError* err = preset->load(reader)) {
    CError::destroy(err);  // a damaged item: the previous default stays
    return;
  }
  defaultPreset = std::move(preset);
  defaultPresetLoaded = true;
}

void CPluginControl::onRegistryListen() {
  if (listenerId == noListener || !defaultPresetLoaded) return;
  if (CAudioInterfaceClient* c = client()) c->setDefaultPreset(listenerId, *defaultPreset);
}

CError* CPluginControl::onAB() {
  if (listenerId == noListener) return nullptr;
  if (CAudioInterfaceClient* c = client()) c->exchangeShadowPreset(listenerId);
  return nullptr;
}

CError* CPluginControl::onCopy() {
  if (listenerId == noListener) return nullptr;
  if (CAudioInterfaceClient* c = client()) c->updateShadowPreset(listenerId);
  return nullptr;
}

CError* CPluginControl::onReset() {
  if (listenerId == noListener) return nullptr;
  if (CAudioInterfaceClient* c = client()) c->activateDefaultPreset(listenerId);
  return nullptr;
}

CError* CPluginControl::onDefaultPresetUpdate() {
  loadDefaultPreset();
  onRegistryListen();
  return nullptr;
}

void CPluginControl::regAttrs(CObjectClassInfo& info) {
  CObject::regAttrs(info);
  BVK_REG_EVENT(info, "on-ab", CPluginControl, onAB);
  BVK_REG_EVENT(info, "on-copy", CPluginControl, onCopy);
  BVK_REG_EVENT(info, "on-reset", CPluginControl, onReset);
  BVK_REG_EVENT(info, "default-preset-update", CPluginControl, onDefaultPresetUpdate);
}

}  // namespace bvk
