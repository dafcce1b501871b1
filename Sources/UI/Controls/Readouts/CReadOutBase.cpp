// The read-outs' parameter child.
#include "UI/Controls/Readouts/CReadOutBase.h"

#include "Core/Objects/CObject.h"
#include "UI/Params/CUIParam.h"

namespace bvk::readout {

[[nodiscard]] CError* createUIParamChild(CObject& readOut, CUIParam*& made) {
  const CString shared(readOut.getAttrString("shared-attribute"));
  CAttrMap attrs;
  attrs.findOrAdd("bridge")->setString(readOut.getAttrString("bridge"));
  attrs.findOrAdd("group-selector")->setString(readOut.getAttrString("group-selector"));
  attrs.findOrAdd("shared-attribute")->setString(shared);
  const CString sharedName(readOut.getAttrString("shared-attribute-name"));
  if (!sharedName.isEmpty()) {
    CString value("{*/");
    value.append(shared);
    value.append(" ");
    value.append(sharedName);
    value.append("}");
    attrs.findOrAdd("shared-attribute-value")->setString(value);
  }
  CError* err = readOut.createChild(made, readOut.getAttrString("ui-param-tag"), CString("ui-param"), true, &attrs, nullptr);
  if (made) made->initialAttrs = nullptr;  // the record lives on this stack only
  return err;
}

}  // namespace bvk::readout
