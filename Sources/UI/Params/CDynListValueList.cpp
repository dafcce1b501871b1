// The value-list adapter, the list resolver and the change log.
#include "UI/Params/CDynListValueList.h"

#include "UI/Params/CValueList.h"

namespace bvk {

CError* CDynListValueList::init() {
  if (CError* err = CObject::init()) return BVK_NOTE(err, getFullName());
  valueList.init(this, emptyString, CString("values-changed"), nullptr, CString("value-list"));
  valueList.required = true;
  valueList.linkEvent(CString(CValueList::valuesChangedEvent), CString("values-changed"));
  return nullptr;
}

CError* CDynListValueList::onValuesChanged() {
  if (CError* err = notifyListUpdated()) return BVK_NOTE(err, getFullName());
  return nullptr;
}

void CDynListValueList::getItems(int32_t listId, CStringArray& titles) {
  CValueList* list = valueList.resolve();
  if (!list) return;
  const CString& separator = list->separator;
  for (int32_t i = 0; i < list->itemTexts.count; ++i) {
    const CString& text = *list->itemTexts[i];
    const int32_t at = separator.isEmpty() ? -1 : text.findLast(separator);
    int32_t value = i;
    if (at >= 0) {
      bool ok = false;
      const int32_t number = CString::toInt(text.substring(at + separator.length()), 0, &ok);
      if (ok) value = number;
      titles.addCopy(text.substring(0, at));
    } else {
      titles.addCopy(text);
    }
    if (CDynListItem* item = itemRecord(listId, i)) item->value = value;
  }
}

CError* CDynListValueList::resolveList(CObject* owner, CTarget<CDynListObject*>& list, const CString& attrName,
                                       const CString& handlerName, bool required) {
  const CString path(owner->getAttrString(CString::copyNarrow(attrName).c_str()));
  CObject* found = path.isEmpty() ? nullptr : owner->findObject(path);
  if (CValueList* valueList = dynamic_cast<CValueList*>(found)) {
    CAttrMap attrs;
    attrs.findOrAdd("value-list")->setString(valueList->getFullName());
    CObject* child = nullptr;
    if (CError* err = owner->createChild(child, owner->getAttrString("dynlist-value-list-tag"),
                                         CString("dynlist-value-list"), false, nullptr, &attrs))
      return BVK_NOTE(err, owner->getFullName());
    list.init(owner, child->getFullName(), handlerName, owner, emptyString);
  } else {
    list.init(owner, emptyString, handlerName, owner, attrName);
  }
  list.required = required;
  if ((list.resolve() || !required) && !handlerName.isEmpty())
    list.linkEvent(CString(CDynListObject::updatedEvent), handlerName);
  if (required && !list.resolve())
    return BVK_ERR(nullptr,
                   "@bvkstr_CControlArray_init_NoTag Name attribute '%1' refers to invalid dynamic/value list '%2' (in '%3').",
                   attrName, path, owner->getFullName());
  return nullptr;
}

void CDynListValueList::regAttrs(CObjectClassInfo& info) {
  CObject::regAttrs(info);
  BVK_REG_EVENT(info, "values-changed", CDynListValueList, onValuesChanged);
}

void CDynListWhatsNew::getItems(int32_t listId, CStringArray& titles) {
  titles.clear();
  CObject* shared = CObject::sharedObject;
  if (!shared) return;
  for (int32_t p = 0; p < shared->children.count; ++p) {
    CObject* entry = shared->children[p];
    if (!CString::matchWildcard(entry->getShortName(), "whatsnew*")) continue;
    if (p != 0) titles.addCopy(CValueList::separatorItem());
    CString heading("[B]Version ");
    heading += entry->getAttrString("version");
    heading += ", ";
    heading += entry->getAttrString("date");
    heading += "[/B]";
    titles.addCopy(heading);
    for (int32_t i = 0; i < entry->children.count; ++i) {
      CObject* paragraph = entry->children[i];
      for (int32_t k = 0; k < paragraph->children.count; ++k) {
        CString line("[IMG=is.button#DynListCircle:ListItemMarker] ");
        line += paragraph->children[k]->getAttrString("value");
        titles.addCopy(line);
      }
    }
  }
}

}  // namespace bvk
