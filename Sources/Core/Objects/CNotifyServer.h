// Sending an event into an object tree known only by its root context's id.
#pragma once
#include <cstdint>

namespace bvk {

class CAttrMap;
class CError;
class CString;

// Under the context registry's mutex: the context of the id dispatches the event of
// the sender with every listener served through its bridge. An id without a context
// does nothing.
[[nodiscard]] CError* notifyRootContext(uint32_t contextId, const CString& senderName, const CString& eventName, CAttrMap& params);

}  // namespace bvk
