// The event map of the editor end of the parameter link: every notification name
// bound to its virtual handler through an adapter that adds this file's location to
// an error.
#include "Audio/Link/CParamInterfaceClient.h"
#include "Audio/Link/CParamLinkMessage.h"
#include "Core/System/CError.h"

namespace bvk {

namespace paramInterfaceClientTable {

BVK_LINK_ADAPTER(CParamInterfaceClient, onUpdateUndoHistory)
BVK_LINK_ADAPTER(CParamInterfaceClient, onUpdateParamInfo)
BVK_LINK_ADAPTER(CParamInterfaceClient, onUpdateParam)
BVK_LINK_ADAPTER(CParamInterfaceClient, onUpdateRegistry)
BVK_LINK_ADAPTER(CParamInterfaceClient, onRegistryData)

}  // namespace paramInterfaceClientTable

void CParamInterfaceClient::regAttrs(CObjectClassInfo& info) {
  using namespace paramInterfaceClientTable;
  CObject::regAttrs(info);
  info.regEvent(paramLink::updateUndoHistory, onUpdateUndoHistoryAdapter);
  info.regEvent(paramLink::updateParamInfo, onUpdateParamInfoAdapter);
  info.regEvent(paramLink::updateParam, onUpdateParamAdapter);
  info.regEvent(paramLink::updateRegistry, onUpdateRegistryAdapter);
  info.regEvent(paramLink::registryData, onRegistryDataAdapter);
}

}  // namespace bvk
