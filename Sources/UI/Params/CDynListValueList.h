// The value-list adapter ("ui:dynlist-value-list"): serves the item texts of a value
// list (named by "value-list") as a dynamic list, each item with a value: the number
// after the last separator ("separator-char" of the value list) of its text, or its
// position when there is no separator or no number there; the title is the text before
// the separator. Every list id gets the same items. It sends "dynamic-list-updated"
// each time the value list sends "values-changed".
//
// resolveList lets a control name either kind of list in one attribute: a dynamic
// list is used directly, a value list gets an adapter child "dynlist-value-list" made
// from the template named by the owner's "dynlist-value-list-tag".
//
// Main thread only.
#pragma once

#include "Core/Objects/CTarget.h"
#include "UI/Params/CDynList.h"

namespace bvk {

class CValueList;

class CDynListValueList : public CDynListObject {
 public:
  CTarget<CValueList*> valueList;  // "value-list"

  [[nodiscard]] CError* init() override;
  // "values-changed" of the value list.
  [[nodiscard]] virtual CError* onValuesChanged();
  void getItems(int32_t listId, CStringArray& titles) override;

  // Binds the owner's list reference to the list its attribute names (see above) and
  // links the list's "dynamic-list-updated" to the owner's handler. With required, a
  // name that does not resolve fails.
  [[nodiscard]] static CError* resolveList(CObject* owner, CTarget<CDynListObject*>& list, const CString& attrName,
                             const CString& handlerName, bool required);

  static void regAttrs(CObjectClassInfo& info);
};

// The change log ("ui:dynlist-whats-new"): one heading per "whatsnew*" entry of the
// shared tree's root ("[B]Version <version>, <date>[/B]"), then its lines with the
// list-item marker, entries after the first child of the root preceded by the separator
// item. Built anew on every request; every list id gets the same items.
class CDynListWhatsNew : public CDynListObject {
 public:
  void getItems(int32_t listId, CStringArray& titles) override;
};

}  // namespace bvk
