// The event map of the editor end of the parameter link: every notification name bound
// to its virtual handler by a registration that adds this file's location to an error.
#include "Audio/Link/CParamInterfaceClient.h"
#include "Audio/Link/CParamLinkMessage.h"
#include "Core/System/CError.h"

namespace bvk {

void CParamInterfaceClient::regAttrs(CObjectClassInfo& info) {
  CObject::regAttrs(info);
  BVK_REG_EVENT(info, paramLink::updateUndoHistory, CParamInterfaceClient, onUpdateUndoHistory);
  BVK_REG_EVENT(info, paramLink::updateParamInfo, CParamInterfaceClient, onUpdateParamInfo);
  BVK_REG_EVENT(info, paramLink::updateParam, CParamInterfaceClient, onUpdateParam);
  BVK_REG_EVENT(info, paramLink::updateRegistry, CParamInterfaceClient, onUpdateRegistry);
  BVK_REG_EVENT(info, paramLink::registryData, CParamInterfaceClient, onRegistryData);
}

}  // namespace bvk
