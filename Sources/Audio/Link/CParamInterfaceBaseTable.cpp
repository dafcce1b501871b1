// The event map of the audio end of the parameter link: every message name bound to
// its virtual handler through an adapter that adds this file's location to an error.
#include "Audio/Link/CParamInterfaceBase.h"
#include "Audio/Link/CParamLinkMessage.h"
#include "Core/System/CError.h"

namespace bvk {

namespace paramInterfaceBaseTable {

BVK_LINK_ADAPTER(CParamInterfaceBase, onCreateUndoData)
BVK_LINK_ADAPTER(CParamInterfaceBase, onRemoveUndoData)
BVK_LINK_ADAPTER(CParamInterfaceBase, onSubmitUndoData)
BVK_LINK_ADAPTER(CParamInterfaceBase, onRequestUndoHistory)
BVK_LINK_ADAPTER(CParamInterfaceBase, onSetUndoHistoryPos)
BVK_LINK_ADAPTER(CParamInterfaceBase, onListenParam)
BVK_LINK_ADAPTER(CParamInterfaceBase, onUnlistenParam)
BVK_LINK_ADAPTER(CParamInterfaceBase, onChangeParam)
BVK_LINK_ADAPTER(CParamInterfaceBase, onResetParam)
BVK_LINK_ADAPTER(CParamInterfaceBase, onListenRegistry)
BVK_LINK_ADAPTER(CParamInterfaceBase, onUnlistenRegistry)
BVK_LINK_ADAPTER(CParamInterfaceBase, onSetCurrentProgram)
BVK_LINK_ADAPTER(CParamInterfaceBase, onRenamePreset)
BVK_LINK_ADAPTER(CParamInterfaceBase, onActivateFactoryPreset)
BVK_LINK_ADAPTER(CParamInterfaceBase, onActivatePreset)
BVK_LINK_ADAPTER(CParamInterfaceBase, onRequestPreset)
BVK_LINK_ADAPTER(CParamInterfaceBase, onRequestBank)
BVK_LINK_ADAPTER(CParamInterfaceBase, onSetDefaultPreset)
BVK_LINK_ADAPTER(CParamInterfaceBase, onActivateDefaultPreset)
BVK_LINK_ADAPTER(CParamInterfaceBase, onExchangeShadowPreset)
BVK_LINK_ADAPTER(CParamInterfaceBase, onUpdateShadowPreset)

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
