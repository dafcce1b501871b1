// The instance preset selector: the host's current program in the title bar.
#include "UI/Presets/CInstancePresetSelector.h"

#include "Audio/Presets/CAudioParamRegistry.h"

namespace bvk {

CError* CInstancePresetSelector::init() {
  if (CError* err = CView::init()) return BVK_NOTE(err, getFullName());
  interfaceClient.init(this, emptyString, emptyString, nullptr, CString("interface-client"));
  interfaceClient.required = true;
  nameReadout.init(this, emptyString, emptyString, nullptr, CString("preset-name-readout"));
  nameReadout.required = true;
  nameReadout.linkEvent(CString("text-changed"), CString("text-changed"));
  return nullptr;
}

CError* CInstancePresetSelector::initChilds() {
  if (CError* err = CView::initChilds()) return BVK_NOTE(err, getFullName());
  // A read-out without a parameter of its own starts disabled; this one takes clicks
  // (its edit box renames the current program).
  if (auto* readout = dynamic_cast<CView*>(nameReadout.get()))
    if (CError* err = readout->setDisabled(false)) return BVK_NOTE(err, getFullName());
  const CString registry(getAttrString("param-registry"));
  if (!registry.isEmpty()) {
    if (CAudioInterfaceClient* client = interfaceClient.get()) client->listenRegistry(registry, this, listenerId);
  }
  return nullptr;
}

CError* CInstancePresetSelector::release() {
  if (listenerId != notListening) {
    if (CAudioInterfaceClient* client = interfaceClient.resolve()) client->unlistenRegistry(listenerId);
    listenerId = notListening;
  }
  return CView::release();
}

void CInstancePresetSelector::onRegistryUpdate(bool isFactoryList, const CString&, const CStringArray& names,
                                               int32_t current) {
  if (isFactoryList) return;
  presetNames = names;
  currentIndex = current;
  CError::logAndDestroy(updateReadout());
}

CString CInstancePresetSelector::currentDisplayName() const {
  if (currentIndex < 0 || currentIndex >= presetNames.count) return CString();
  CString tag, display;
  CAudioParamRegistry::splitPresetName(*presetNames[currentIndex], tag, display);
  return display;
}

CError* CInstancePresetSelector::updateReadout() {
  CObject* readout = nameReadout.get();
  if (!readout) return nullptr;
  if (CError* err = readout->setAttrString(CString("title"), currentDisplayName(), true))
    return BVK_NOTE(err, getFullName());
  return nullptr;
}

void CInstancePresetSelector::step(int32_t delta) {
  if (listenerId == notListening || presetNames.count == 0) return;
  int32_t target = currentIndex + delta;
  if (target < 0) target = presetNames.count - 1;
  if (target >= presetNames.count) target = 0;
  if (CAudioInterfaceClient* client = interfaceClient.get())
    client->setCurrentProgram(listenerId, static_cast<uint32_t>(target));
}

CError* CInstancePresetSelector::onNextPreset() {
  step(1);
  return nullptr;
}

CError* CInstancePresetSelector::onPrevPreset() {
  step(-1);
  return nullptr;
}

CError* CInstancePresetSelector::onTextChanged() {
  CObject* readout = nameReadout.resolve();
  if (!readout || listenerId == notListening || currentIndex < 0) return nullptr;
  const CString name(readout->getAttrString("title"));
  if (CAudioInterfaceClient* client = interfaceClient.resolve())
    client->renamePreset(listenerId, static_cast<uint32_t>(currentIndex), name);
  return nullptr;
}

void CInstancePresetSelector::regAttrs(CObjectClassInfo& info) {
  CView::regAttrs(info);
  BVK_REG_EVENT(info, "next-preset", CInstancePresetSelector, onNextPreset);
  BVK_REG_EVENT(info, "prev-preset", CInstancePresetSelector, onPrevPreset);
  BVK_REG_EVENT(info, "text-changed", CInstancePresetSelector, onTextChanged);
}

}  // namespace bvk
