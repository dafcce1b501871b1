#include "Core/Objects/CoreFactoryTable.h"

#include "Core/Objects/CAttrDoubler.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectFactory.h"
#include "Core/Objects/CSharedAttribute.h"
#include "Core/System/CTimerQueued.h"

namespace bvk {

const CObjectFactoryEntry coreFactoryTable[] = {
    {"core:attr-doubler", createObjectOf<CAttrDoubler>, CAttrDoubler::regAttrs},
    {"core:object", createObjectOf<CObject>, CObject::regAttrs},
    {"core:shared-attribute", createObjectOf<CSharedAttribute>, CSharedAttribute::regAttrs},
    {"core:timer", createObjectOf<CTimerQueued>, CTimerQueued::regAttrs},
    {"", nullptr, nullptr},
};

}  // namespace bvk
