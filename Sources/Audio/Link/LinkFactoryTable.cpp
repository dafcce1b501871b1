#include "Audio/Link/LinkFactoryTable.h"

#include "Audio/Link/CAudioInterfaceBase.h"
#include "Audio/Link/CAudioInterfaceClient.h"
#include "Audio/Link/CParamInterfaceUni.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectFactory.h"

namespace bvk {

const CObjectFactoryEntry linkFactoryTable[] = {
    {"audio:interface-base", createObjectOf<CAudioInterfaceBase>, CAudioInterfaceBase::regAttrs},
    {"audio:interface-client", createObjectOf<CAudioInterfaceClient>, CAudioInterfaceClient::regAttrs},
    {"other:param-interface-base-connector-uni", createObjectOf<CParamInterfaceBaseConnectorUni>, CObject::regAttrs},
    {"other:param-interface-client-connector-uni", createObjectOf<CParamInterfaceClientConnectorUni>,
     CParamInterfaceClientConnectorUni::regAttrs},
    {"", nullptr, nullptr},
};

}  // namespace bvk
