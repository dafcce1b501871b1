// The event map of the audio end of the parameter link: every message name bound to its
// virtual handler by a registration that adds this file's location to an error.
#include "Audio/Link/CParamInterfaceBase.h"
#include "Audio/Link/CParamLinkMessage.h"
#include "Core/System/CError.h"

namespace bvk {

void CParamInterfaceBase::regAttrs(CObjectClassInfo& info) {
  CObject::regAttrs(info);
  BVK_REG_EVENT(info, paramLink::createUndoData, CParamInterfaceBase, onCreateUndoData);
  BVK_REG_EVENT(info, paramLink::removeUndoData, CParamInterfaceBase, onRemoveUndoData);
  BVK_REG_EVENT(info, paramLink::submitUndoData, CParamInterfaceBase, onSubmitUndoData);
  BVK_REG_EVENT(info, paramLink::requestUndoHistory, CParamInterfaceBase, onRequestUndoHistory);
  BVK_REG_EVENT(info, paramLink::setUndoHistoryPos, CParamInterfaceBase, onSetUndoHistoryPos);
  BVK_REG_EVENT(info, paramLink::listenParam, CParamInterfaceBase, onListenParam);
  BVK_REG_EVENT(info, paramLink::unlistenParam, CParamInterfaceBase, onUnlistenParam);
  BVK_REG_EVENT(info, paramLink::changeParam, CParamInterfaceBase, onChangeParam);
  BVK_REG_EVENT(info, paramLink::resetParam, CParamInterfaceBase, onResetParam);
  BVK_REG_EVENT(info, paramLink::listenRegistry, CParamInterfaceBase, onListenRegistry);
  BVK_REG_EVENT(info, paramLink::unlistenRegistry, CParamInterfaceBase, onUnlistenRegistry);
  BVK_REG_EVENT(info, paramLink::setCurrentProgram, CParamInterfaceBase, onSetCurrentProgram);
  BVK_REG_EVENT(info, paramLink::renamePreset, CParamInterfaceBase, onRenamePreset);
  BVK_REG_EVENT(info, paramLink::activateFactoryPreset, CParamInterfaceBase, onActivateFactoryPreset);
  BVK_REG_EVENT(info, paramLink::activatePreset, CParamInterfaceBase, onActivatePreset);
  BVK_REG_EVENT(info, paramLink::requestPreset, CParamInterfaceBase, onRequestPreset);
  BVK_REG_EVENT(info, paramLink::requestBank, CParamInterfaceBase, onRequestBank);
  BVK_REG_EVENT(info, paramLink::setDefaultPreset, CParamInterfaceBase, onSetDefaultPreset);
  BVK_REG_EVENT(info, paramLink::activateDefaultPreset, CParamInterfaceBase, onActivateDefaultPreset);
  BVK_REG_EVENT(info, paramLink::exchangeShadowPreset, CParamInterfaceBase, onExchangeShadowPreset);
  BVK_REG_EVENT(info, paramLink::updateShadowPreset, CParamInterfaceBase, onUpdateShadowPreset);
}

}  // namespace bvk
