// The multi-change display.
#include "UI/Controls/Readouts/CMultiChangeDisplay.h"

#include <algorithm>

#include "UI/Controls/CUIParamController.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"

namespace bvk {

CMultiChangeDisplay::~CMultiChangeDisplay() {
  controller.reset();
  owner.reset();
}

CError* CMultiChangeDisplay::init() {
  if (CError* err = CFrame::init()) return BVK_NOTE(err, getFullName());
  element = getAttrInt("element");
  isShown = 0;
  offsetY = getAttrDouble("offset-y");
  owner.init(this, emptyString, emptyString, nullptr, CString("owner-path"));
  owner.required = true;
  controller.init(this, emptyString, emptyString, nullptr, CString("ui-param-controller-path"));
  controller.required = true;
  return nullptr;
}

CError* CMultiChangeDisplay::attrElement(CAttrValue& value) {
  element = value.toInt();
  return nullptr;
}

CError* CMultiChangeDisplay::attrOffsetY(CAttrValue& value) {
  offsetY = value.toDouble();
  return nullptr;
}

CError* CMultiChangeDisplay::show(bool on) {
  CUIParamController* c = controller.resolve();
  if (!c) return nullptr;
  static const CString state("show");
  if (on && !isShown) {
    if (CError* err = setState(state, false)) return BVK_NOTE(err, getFullName());
    c->setMultiGroupEditing(true);
    isShown = 1;
  } else if (!on && isShown) {
    if (CError* err = unsetState(state, false)) return BVK_NOTE(err, getFullName());
    c->setMultiGroupEditing(false);
    isShown = 0;
  }
  return nullptr;
}

CError* CMultiChangeDisplay::collectGroups(CStringArray& names, CStringArray& values) {
  names.clear();
  values.clear();
  CUIParamController* c = controller.resolve();
  CUIParam* param = c ? c->getUIParam() : nullptr;
  if (!param) return nullptr;
  CValueList* list = nullptr;
  if (CError* err = findObjectByAttr(list, "active-audio-groups", true)) return BVK_NOTE(err, getFullName());
  CStringArray parts;
  for (int32_t i = 0; i < list->itemTexts.count; ++i) {
    list->itemTexts[i]->split(';', parts, true, true);
    if (parts.count != 2) continue;
    const int32_t group = CString::toInt(*parts[1], 0);
    names.addCopy(*parts[0]);
    CString text;
    param->getValueText(element, text, 0, group - 1, 0);
    values.addCopy(text);
  }
  return nullptr;
}

CError* CMultiChangeDisplay::update() {
  CView* ownerView = isShown ? owner.resolve() : nullptr;
  if (!ownerView) return nullptr;
  CStringArray names, values;
  if (CError* err = collectGroups(names, values)) return BVK_NOTE(err, getFullName());
  CView* items = nullptr;
  if (CError* err = findObjectChecked(items, CString(".items"))) return BVK_NOTE(err, getFullName());
  const CString itemTag(getAttrString("multichange-item-tag"));
  while (items->children.count < names.count) {
    CView* item = nullptr;
    if (CError* err = items->createChild(item, itemTag, CString("item"), true, nullptr, nullptr))
      return BVK_NOTE(err, getFullName());
  }
  // The surplus items stay children until the event bridge releases them.
  for (int32_t i = items->children.count - 1; i >= names.count; --i) {
    CObject* item = items->children[i];
    if (CError* err = item->setAttrInt(CString("is-hidden"), 1, true)) return BVK_NOTE(err, getFullName());
    item->releaseBridged();
  }
  for (int32_t i = 0; i < names.count; ++i) {
    CObject* item = items->children[i];
    if (CError* err = item->setAttrString(CString("group-name"), *names[i], true)) return BVK_NOTE(err, getFullName());
    if (CError* err = item->setAttrString(CString("value"), *values[i], true)) return BVK_NOTE(err, getFullName());
  }
  if (CError* err = updateLayout()) return BVK_NOTE(err, getFullName());
  CView* rootOfWindow = rootView ? rootView : this;
  if (area && ownerView->area && rootOfWindow->area) {
    const double ownerWidth = ownerView->area->totalRect().width;
    const double ownerX = ownerView->area->totalRect().x;
    const double width = area->totalRect().width;
    const double rootWidth = rootOfWindow->area->totalRect().width;
    const double x = std::min(rootWidth - width - ownerX, std::max(-ownerX, (ownerWidth - width) * 0.5));
    area->setOuterBorderLeft(x);
    area->setOuterBorderTop(offsetY * rootOfWindow->area->totalScale());
  }
  return nullptr;
}

void CMultiChangeDisplay::regAttrs(CObjectClassInfo& info) {
  CFrame::regAttrs(info);
  info.regAttr("element", attrElementHandler);
}

}  // namespace bvk
