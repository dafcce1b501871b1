// The attribute doubler of the descriptions ("core:attr-doubler"): whenever its
// attribute "value" is set, it sets the attribute named by its "attr", as text, on
// every object listed (blank-separated paths relative to it) in its "target".
#pragma once
#include <cstdint>

#include "Core/Memory/CArray.h"
#include "Core/Objects/CObject.h"

namespace bvk {

class CAttrDoubler : public CObject {
 public:
  // The target paths, taken from "target" at init. Each is looked up again at every
  // forwarding, so a target released before the doubler is simply not written (and
  // an object later built at the same path is).
  CStringArray targets;
  // The string form of this object's "attr" (emptyString when absent); null before
  // init.
  const CString* attrName = nullptr;

  CAttrDoubler() = default;
  ~CAttrDoubler() override = default;

  // Runs CObject::init, then checks that every target exists and takes the paths.
  [[nodiscard]] CError* init() override;
  // Sets the target attribute on every target to the text of "value" (read again;
  // the argument is ignored).
  [[nodiscard]] virtual CError* attrValue(CAttrValue& value);

  static void regAttrs(CObjectClassInfo& info);

 private:
  [[nodiscard]] static CError* attrValueHandler(CObject* object, CAttrValue& value);
};

}  // namespace bvk
