#include "Core/Objects/CNotifyServer.h"

#include <mutex>

#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectRootContext.h"
#include "Core/System/CError.h"

namespace bvk {

[[nodiscard]] CError* notifyRootContext(uint32_t contextId, const CString& senderName, const CString& eventName, CAttrMap& params) {
  std::lock_guard<std::recursive_mutex> guard(CObjectRootContext::registry.mutex);
  CObjectRootContext* context = CObjectRootContext::find(contextId);
  if (!context) return nullptr;
  if (CError* err = context->dispatchEvent(senderName, eventName, params, CObject::sendAlwaysPost)) return BVK_PASS(err);
  return nullptr;
}

}  // namespace bvk
