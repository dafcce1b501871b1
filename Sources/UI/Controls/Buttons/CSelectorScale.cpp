// The user-interface scale selector.
#include "UI/Controls/Buttons/CSelectorScale.h"

#include "Core/Objects/CSharedAttribute.h"
#include "UI/Controls/Buttons/CButton.h"
#include "UI/Controls/ControlSupport.h"
#include "UI/Params/CValueList.h"
#include "UI/Windows/CWindowRenderer.h"
#include "UI/Windows/CWindowSharedData.h"

namespace bvk {

CError* CSelectorScale::init() {
  if (CError* err = CView::init()) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CSelectorScale::initChilds() {
  if (CError* err = CView::initChilds()) return BVK_NOTE(err, getFullName());
  dropdownButton.init(this, emptyString, emptyString, nullptr, CString("dropdown-button-path"));
  sharedAttribute.init(this, emptyString, emptyString, nullptr, CString("shared-attribute"));
  sharedAttribute2.init(this, emptyString, emptyString, nullptr, CString("shared-attribute2"));
  if (CError* err = updateButton()) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CSelectorScale::updateButton() {
  CButton* button = dropdownButton.resolve();
  if (!button) return nullptr;
  CString text = CString::fromInt(controls::roundToInt(getAttrDouble("scale") * 100.0));
  text += "%";
  if (CError* err = button->setAttrString(CString("title"), text, true)) return BVK_NOTE(err, getFullName());
  CValueList* titles = dynamic_cast<CValueList*>(findObject(CString(".ui-scale-titles")));
  if (!titles) return nullptr;
  const CString separator(";");
  for (int32_t i = 0; i < titles->itemTexts.count; ++i) {
    const CString& item = *titles->itemTexts[i];
    const int32_t at = item.findLast(separator, -1);
    if (at < 0 || item.substring(0, at) != text) continue;
    if (CError* err = button->setAttrInt(CString("selected-item"), i, true)) return BVK_NOTE(err, getFullName());
    break;
  }
  return nullptr;
}

CError* CSelectorScale::sendWindowScale(int32_t mode) {
  CWindowSharedData* shared = getSharedData();
  if (!shared) return nullptr;
  if (CError* err = CWindowRenderer::sendWindowScale(*this, *shared, mode)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CSelectorScale::applyScale(double scale) {
  CSharedAttribute* first = sharedAttribute.resolve();
  if (!first || !sharedAttribute2.resolve()) return nullptr;
  const bool tellWindows = (root ? root->getAttrDouble("VisualScale") : 0.0) == 0.0;
  if (tellWindows) {
    if (CError* err = sendWindowScale(1)) return BVK_NOTE(err, getFullName());
  }
  CString text;
  text.setInt(static_cast<int64_t>(controls::roundHalfAway(scale * 10000.0)), 4);
  if (CError* err = first->storeValue(text)) return BVK_NOTE(err, getFullName());
  if (tellWindows) {
    if (CError* err = sendWindowScale(2)) return BVK_NOTE(err, getFullName());
  }
  return nullptr;
}

CError* CSelectorScale::attrScale(CAttrValue&) {
  if (CError* err = updateButton()) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CSelectorScale::attrScale2(CAttrValue&) {
  if (CError* err = updateButton()) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CSelectorScale::attrScaleUsesr(CAttrValue&) {
  if (CError* err = updateButton()) return BVK_NOTE(err, getFullName());
  if (CError* err = applyScale(getAttrDouble("scale"))) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CSelectorScale::onSelectScale(CAttrMap& params) {
  CAttrValue* text = params.findValue("text");
  if (!text) return nullptr;
  CStringArray parts;
  text->toText().split(';', parts, false, true);
  if (parts.count != 2) return nullptr;
  bool ok = false;
  const double scale = parseDouble(*parts[1], &ok);
  if (!ok) return nullptr;  // an item without a number is no scale
  if (CError* err = applyScale(scale)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

void CSelectorScale::regAttrs(CObjectClassInfo& info) {
  CView::regAttrs(info);
  info.regAttr("scale", attrScaleHandler);
  info.regAttr("scale2", attrScale2Handler);
  info.regAttr("scale-usesr", attrScaleUsesrHandler);
  BVK_REG_EVENT_PARAMS(info, "select-scale", CSelectorScale, onSelectScale);
}

}  // namespace bvk
