// The event map of the audio end of the parameter link: every message name bound to
// its virtual handler through an adapter that adds this file's location to an error.
#include "Core/CError.h"
#include "Other/CParamInterfaceBase.h"
#include "Other/CParamLinkMessage.h"

namespace bvk {

namespace paramInterfaceBaseTable {

#define BVK_LINK_ADAPTER(operation)                                                                 \
  CError* operation##Adapter(CObject* object) {                                                     \
    if (CError* err = static_cast<CParamInterfaceBase*>(object)->operation()) return BVK_PASS(err); \
    return nullptr;                                                                                 \
  }

BVK_LINK_ADAPTER(onCreateUndoData)
BVK_LINK_ADAPTER(onRemoveUndoData)
BVK_LINK_ADAPTER(onSubmitUndoData)
BVK_LINK_ADAPTER(onRequestUndoHistory)
BVK_LINK_ADAPTER(onSetUndoHistoryPos)
BVK_LINK_ADAPTER(onListenParam)
BVK_LINK_ADAPTER(onUnlistenParam)
BVK_LINK_ADAPTER(onChangeParam)
BVK_LINK_ADAPTER(onResetParam)
BVK_LINK_ADAPTER(onListenRegistry)
BVK_LINK_ADAPTER(onUnlistenRegistry)
BVK_LINK_ADAPTER(onSetCurrentProgram)
BVK_LINK_ADAPTER(onRenamePreset)
BVK_LINK_ADAPTER(onActivateFactoryPreset)
BVK_LINK_ADAPTER(onActivatePreset)
BVK_LINK_ADAPTER(onRequestPreset)
BVK_LINK_ADAPTER(onRequestBank)
BVK_LINK_ADAPTER(onSetDefaultPreset)
BVK_LINK_ADAPTER(onActivateDefaultPreset)
BVK_LINK_ADAPTER(onExchangeShadowPreset)
BVK_LINK_ADAPTER(onUpdateShadowPreset)

#undef BVK_LINK_ADAPTER

}  // namespace paramInterfaceBaseTable

void CParamInterfaceBase::regAttrs(CObjectClassInfo& info) {
  using namespace paramInterfaceBaseTable;
  CObject::regAttrs(info);
  info.regEvent(paramLink::createUndoData, onCreateUndoDataAdapter);
  info.regEvent(paramLink::removeUndoData, onRemoveUndoDataAdapter);
  info.regEvent(paramLink::submitUndoData, onSubmitUndoDataAdapter);
  info.regEvent(paramLink::requestUndoHistory, onRequestUndoHistoryAdapter);
  info.regEvent(paramLink::setUndoHistoryPos, onSetUndoHistoryPosAdapter);
  info.regEvent(paramLink::listenParam, onListenParamAdapter);
  info.regEvent(paramLink::unlistenParam, onUnlistenParamAdapter);
  info.regEvent(paramLink::changeParam, onChangeParamAdapter);
  info.regEvent(paramLink::resetParam, onResetParamAdapter);
  info.regEvent(paramLink::listenRegistry, onListenRegistryAdapter);
  info.regEvent(paramLink::unlistenRegistry, onUnlistenRegistryAdapter);
  info.regEvent(paramLink::setCurrentProgram, onSetCurrentProgramAdapter);
  info.regEvent(paramLink::renamePreset, onRenamePresetAdapter);
  info.regEvent(paramLink::activateFactoryPreset, onActivateFactoryPresetAdapter);
  info.regEvent(paramLink::activatePreset, onActivatePresetAdapter);
  info.regEvent(paramLink::requestPreset, onRequestPresetAdapter);
  info.regEvent(paramLink::requestBank, onRequestBankAdapter);
  info.regEvent(paramLink::setDefaultPreset, onSetDefaultPresetAdapter);
  info.regEvent(paramLink::activateDefaultPreset, onActivateDefaultPresetAdapter);
  info.regEvent(paramLink::exchangeShadowPreset, onExchangeShadowPresetAdapter);
  info.regEvent(paramLink::updateShadowPreset, onUpdateShadowPresetAdapter);
}

}  // namespace bvk
