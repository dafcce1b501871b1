// The OK button.
#include "UI/Controls/Buttons/CButtonOK.h"

#include "UI/Layout/CViewArea.h"
#include "UI/Timers/CIntervalTimer.h"

namespace bvk {

CError* CButtonOK::onShowOkTitle() {
  if (showing) return nullptr;
  savedTitle = getAttrString("title");
  savedWidth = getAttrString("width");
  const double scale = totalScale();
  const double width = (area ? area->totalRect().width : 0.0) / (scale > 0.0 ? scale : 1.0);
  if (CError* err = setAttrDouble(CString("width"), width, true)) return BVK_NOTE(err, getFullName());
  if (CError* err = setAttrString(CString("title"), getAttrString("ok-title"), true)) return BVK_NOTE(err, getFullName());
  CAttrMap attrs;
  attrs.findOrAdd("interval")->setDouble(getAttrDouble("ok-title-timeout"));
  CIntervalTimer* child = nullptr;
  if (CError* err = createChild(child, getAttrString("timer-tag"), CString("ok-wait-timer"), true, nullptr, &attrs))
    return BVK_NOTE(err, getFullName());
  if (!child) return nullptr;
  timer.init(this, child->getFullName(), emptyString, nullptr, emptyString);
  timer.required = true;
  timer.linkEvent(CString("tick"), CString("hide-ok-title"));
  showing = true;
  return nullptr;
}

CError* CButtonOK::onHideOkTitle() {
  if (CIntervalTimer* t = timer.resolve()) {
    t->releaseBridged();
    timer.reset();
  }
  if (CError* err = setAttrString(CString("title"), savedTitle, true)) return BVK_NOTE(err, getFullName());
  if (CError* err = setAttrString(CString("width"), savedWidth, true)) return BVK_NOTE(err, getFullName());
  showing = false;
  return nullptr;
}

void CButtonOK::regAttrs(CObjectClassInfo& info) {
  CButton::regAttrs(info);
  BVK_REG_EVENT(info, "hide-ok-title", CButtonOK, onHideOkTitle);
  BVK_REG_EVENT(info, "show-ok-title", CButtonOK, onShowOkTitle);
}

}  // namespace bvk
