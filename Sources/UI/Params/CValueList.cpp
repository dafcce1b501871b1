#include "UI/Params/CValueList.h"

#include "Core/System/CError.h"

namespace bvk {

namespace valueListImpl {

bool sameTexts(const CStringArray& a, const CStringArray& b) {
  if (a.count != b.count) return false;
  for (int32_t i = 0; i < a.count; ++i) {
    const CString* x = a[i];
    const CString* y = b[i];
    const CString& sx = x ? *x : emptyString;
    const CString& sy = y ? *y : emptyString;
    if (sx.length() != sy.length() || CString::compare(sx, sy) != 0) return false;
  }
  return true;
}

bool startsWith(const CString& text, const CString& prefix) {
  if (text.length() < prefix.length()) return false;
  for (int32_t i = 0; i < prefix.length(); ++i)
    if (text.charAt(i) != prefix.charAt(i)) return false;
  return true;
}

}  // namespace valueListImpl

// ---- vocabulary ----------------------------------------------------------------------------

const CString& CValueList::emptyValue() {
  static const CString text("---");
  return text;
}

const CString& CValueList::separatorItem() {
  static const CString text("[IMG=is.button#HR:Action]");
  return text;
}

const CString& CValueList::notAvailableMark() {
  static const CString text("[N/A]");
  return text;
}

bool isSelectableListItem(const CString& text) {
  return text != CValueList::separatorItem() && !valueListImpl::startsWith(text, CValueList::notAvailableMark());
}

CString CValueList::markItemNA(const CString& text, bool remove) {
  if (remove) {
    if (!valueListImpl::startsWith(text, notAvailableMark())) return text;
    return text.substring(notAvailableMark().length());
  }
  if (!isSelectableListItem(text)) return text;
  return CString::concat(notAvailableMark(), text);
}

// ---- life ----------------------------------------------------------------------------------

CError* CValueList::init() {
  if (CError* err = CObject::init()) return BVK_NOTE(err, getFullName());
  addEmptyValue = getAttrBool("add-empty-value");
  addManualItems = getAttrBool("is-add-manual-items");
  separator = getAttrString("separator-char");
  return nullptr;
}

CError* CValueList::initChilds() {
  const CString& fullName = getFullName();
  if (CError* err = CObject::initChilds()) return BVK_NOTE(err, fullName);
  if (CError* err = updateValues()) return BVK_NOTE(err, fullName);
  if (CError* err = sendEventNoParams(CString("value-list-ready"), 0)) return BVK_NOTE(err, fullName);
  return nullptr;
}

// ---- building ------------------------------------------------------------------------------

CError* CValueList::updateValues() {
  CStringArray texts;
  if (addEmptyValue) texts.addCopy(emptyValue());
  if (addManualItems) collectParagraphTexts(this, texts);
  fixedItemCount = static_cast<uint32_t>(texts.count);
  if (CError* err = collectValues(texts)) return BVK_NOTE(err, getFullName());
  const int32_t limit = maxCapacity + static_cast<int32_t>(fixedItemCount);
  if (maxCapacity > 0 && texts.count > limit) texts.resize(limit);
  CStringArray newTitles(texts);
  if (!separator.isEmpty()) {
    for (int32_t i = 0; i < newTitles.count; ++i) {
      CString* t = newTitles[i];
      if (!t) continue;
      const int32_t at = t->findLast(separator);
      if (at >= 0) *t = t->substring(0, at);
    }
  }
  if (valueListImpl::sameTexts(newTitles, titles) && valueListImpl::sameTexts(texts, itemTexts)) return nullptr;
  titles = newTitles;
  itemTexts = texts;
  if (CError* err = sendEventNoParams(CString(valuesChangedEvent), 0)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CValueList::setValues(const CStringArray& texts) {
  titles = texts;
  itemTexts = titles;
  if (CError* err = sendEventNoParams(CString(valuesChangedEvent), 0)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CValueList::collectValues(CStringArray& out) {
  if (!addManualItems) collectParagraphTexts(this, out);
  return nullptr;
}

void CValueList::collectParagraphTexts(CObject* parent, CStringArray& out) {
  if (!parent) return;
  CString current;
  for (int32_t i = 0; i < parent->children.count; ++i) {
    CObject* child = parent->children[i];
    if (!child) continue;
    if (child->tag == "content") {
      current += child->getAttrString("value");
    } else if (child->tag == "ui:textview-br") {
      current += "[BR]";
    } else if (child->tag == "ui:textview-p") {
      const CString& content = child->getAttrString("content");
      if (!content.isEmpty()) current += content;
      if (!current.isEmpty()) {
        out.addCopy(current);
        current = CString();
      }
      collectParagraphTexts(child, out);
    }
  }
  if (!current.isEmpty()) out.addCopy(current);
}

// ---- handlers ------------------------------------------------------------------------------

CError* CValueList::attrMaxCapacity(CAttrValue& value) {
  const int32_t capacity = value.toInt();
  if (capacity == maxCapacity) return nullptr;
  maxCapacity = capacity;
  // Before the children exist the first build is still to come.
  if (initState < 3) return nullptr;
  if (CError* err = updateValues()) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CValueList::onUpdateValues() {
  if (CError* err = updateValues()) return BVK_NOTE(err, getFullName());
  return nullptr;
}

void CValueList::regAttrs(CObjectClassInfo& info) {
  CObject::regAttrs(info);
  info.regAttr("max-capacity", attrMaxCapacityHandler);
  BVK_REG_EVENT(info, "update-values", CValueList, onUpdateValues);
}

}  // namespace bvk
