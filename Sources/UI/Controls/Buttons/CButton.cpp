// The push button.
#include "UI/Controls/Buttons/CButton.h"

#include "Core/Objects/CSharedAttribute.h"
#include "UI/Controls/ControlSupport.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Params/CDynList.h"
#include "UI/Params/CDynListValueList.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"
#include "UI/Windows/CGlobalSettings.h"
#include "UI/Windows/CWindowRenderer.h"

namespace bvk {

namespace {

int32_t alignmentOf(const CString& text, const char* endWord) {
  if (text == "center") return 0;
  if (text == endWord) return 1;
  return -1;
}

}  // namespace

CError* CButton::init() {
  if (CError* err = CFrame::init()) return BVK_NOTE(err, getFullName());
  sharedAttribute.init(this, emptyString, emptyString, nullptr, CString("shared-attribute"));
  globalSettings.init(this, CString("ui.global-settings"), emptyString, nullptr, emptyString);
  globalSettings.required = true;
  // The button computes its disabled state itself (updateDisabled).
  disableWhenAbsent = false;
  disableWhenInactive = false;
  activityRegistration = registerUIParam(CString(".ui-param-activity"), 0);
  wheelDisabled = getAttrBool("is-mouse-wheel-disabled");
  picture = getAttrBool("is-picture");
  xButtonAllowed = getAttrBool("is-x-button-allowed");
  if (picture) {
    pictureAlignH = alignmentOf(getAttrString("pic-alignment-h"), "right");
    pictureAlignV = alignmentOf(getAttrString("pic-alignment-v"), "bottom");
  }
  inverse = getAttrBool("is-inverse");
  checkbox = getAttrBool("is-checkbox");
  rightClickAllowed = getAttrBool("is-right-click-allowed");
  // An inverse button starts off, which it shows as "active".
  if (inverse) {
    if (CError* err = setState(CString("active"), true)) return BVK_NOTE(err, getFullName());
  }
  if (CError* err = CDynListValueList::resolveList(this, itemList, CString("item-list"), CString("item-list-updated"),
                                                   false))
    return BVK_NOTE(err, getFullName());
  if (CError* err = updateValueStates()) return BVK_NOTE(err, getFullName());
  return nullptr;
}

// ---- states ------------------------------------------------------------------------------

bool CButton::getItems(CStringArray& items) {
  items.clear();
  CDynListObject* list = itemList.resolve();
  if (!list) return false;
  list->clearItems(0);
  list->requestFlag = 0;
  list->getItems(0, items);
  return true;
}

CUIParam* CButton::activityParam() const {
  if (!namedRegistration || !CUIParamUpdateHandler::active) return nullptr;
  return getRegisteredParam(activityRegistration);
}

CError* CButton::updateValueStates() {
  CStringArray items;
  bool listEmpty = false;
  if (getItems(items)) listEmpty = items.count == 0 || (items.count == 1 && *items[0] == CValueList::emptyValue());
  const CString& title = getAttrString("title");
  const bool undefined = title == "---" || title == "?" || listEmpty;
  if (CError* err = setAttrInt(CString("is-value-undefined"), undefined ? 1 : 0, true))
    return BVK_NOTE(err, getFullName());
  if (CError* err = setAttrInt(CString("is-item-list-empty"), listEmpty ? 1 : 0, true))
    return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CButton::updateDisabled(bool requested) {
  bool disable = requested || getAttrBool("is-item-list-empty");
  if (CUIParam* param = activityParam()) {
    if (!param->checkActivity()) disable = true;
  }
  if (CError* err = setDisabled(disable)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CButton::setActive(bool nowActive, bool writeParam) {
  if (nowActive == activeState) return nullptr;
  activeState = nowActive;
  if (CError* err = updateShadow(pushed)) return BVK_NOTE(err, getFullName());
  if (writeParam) {
    if (CUIParam* param = activityParam()) {
      const double tuple[4] = {nowActive ? 1.0 : 0.0, 0.0, 0.0, 0.0};
      param->beginChange(0, -1, nullptr, 0);
      param->setValues(0, -1, tuple);
      param->endChange(0);
    }
  }
  static const CString activeState("active");
  CError* err = nowActive != inverse ? setState(activeState, false) : unsetState(activeState, false);
  if (err) return BVK_NOTE(err, getFullName());
  if (CError* sent = sendEventNoParams(CString("state-changed"), 0)) return BVK_NOTE(sent, getFullName());
  return nullptr;
}

CError* CButton::updateShadow(bool nowPushed) {
  const bool hidden = getAttrBool("ui-style-shadow-hidden") || nowPushed || (activeState && !checkbox);
  if (CError* err = setAttrInt(CString("is-shadow-hidden"), hidden ? 1 : 0, true)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CButton::updateActivity(const CChange& change) {
  if (change.registrationId != activityRegistration || !change.param) return nullptr;
  double tuple[4];
  change.param->getValues(0, -1, tuple);
  const bool nowActive = controls::roundHalfAway(tuple[0]) != 0.0;
  if (nowActive == activeState) return nullptr;
  if (CError* err = setAttrInt(CString("is-active"), nowActive ? 1 : 0, false)) return BVK_NOTE(err, getFullName());
  if (CError* err = setActive(nowActive, false)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

// ---- attributes -----------------------------------------------------------------------------

CError* CButton::attrImageSetIndex(CAttrValue& v) {
  imageIndex = v.toInt();
  if (picture) invalidate();
  return nullptr;
}

CError* CButton::attrIsItemListEmpty(CAttrValue&) {
  if (CError* err = updateDisabled(getAttrBool("is-disabled"))) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CButton::attrIsDisabled(CAttrValue& v) {
  if (CError* err = updateDisabled(v.toBool())) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CButton::attrIsActive(CAttrValue& v) {
  if (CError* err = setActive(v.toBool(), true)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CButton::attrIsTempPushed(CAttrValue& v) {
  const bool now = v.toBool();
  if (now == tempPushed) return nullptr;
  tempPushed = now;
  static const CString state("temp-pushed");
  CError* err = now ? setState(state, false) : unsetState(state, false);
  if (err) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CButton::attrSelectedItem(CAttrValue&) {
  if (CError* err = updateValueStates()) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CButton::attrTitle(CAttrValue&) {
  if (CError* err = updateValueStates()) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CButton::attrUiStyleShadowHidden(CAttrValue&) {
  if (CError* err = updateShadow(pushed)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CButton::onItemListUpdated() {
  if (CError* err = updateValueStates()) return BVK_NOTE(err, getFullName());
  return nullptr;
}

// ---- input ----------------------------------------------------------------------------------

CError* CButton::pressWith(const char* eventName, CAttrMap& params) {
  pushed = true;
  if (CError* err = runCommand(CString(eventName), params)) return BVK_NOTE(err, getFullName());
  if (!pushed) return nullptr;  // a command opened a pop-up
  if (CError* err = setState(CString("pushed"), false)) return BVK_NOTE(err, getFullName());
  if (CError* err = onPushedChanged(true)) return BVK_NOTE(err, getFullName());
  if (CError* err = updateShadow(true)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CButton::releaseWith(const char* eventName, CAttrMap& params) {
  pushed = false;
  if (CError* err = runCommand(CString(eventName), params)) return BVK_NOTE(err, getFullName());
  if (CError* err = unsetState(CString("pushed"), false)) return BVK_NOTE(err, getFullName());
  if (CError* err = onPushedChanged(false)) return BVK_NOTE(err, getFullName());
  if (CError* err = updateShadow(false)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CButton::onMousePress(CAttrMap& params) { return pressWith("mouse-press", params); }

CError* CButton::onMousePressR(CAttrMap& params) {
  if (!rightClickAllowed) return nullptr;
  return pressWith("mouse-press-r", params);
}

CError* CButton::onMouseRelease(CAttrMap& params) { return releaseWith("mouse-release", params); }

CError* CButton::onMouseReleaseR(CAttrMap& params) {
  if (!rightClickAllowed) return nullptr;
  return releaseWith("mouse-release-r", params);
}

CError* CButton::onMouseCancel(CAttrMap& params) { return releaseWith("mouse-cancel", params); }

CError* CButton::onMouseCancelR(CAttrMap& params) {
  if (!rightClickAllowed) return nullptr;
  return releaseWith("mouse-cancel-r", params);
}

CError* CButton::onMouseEnterTop(CAttrMap& params) {
  if (isDisabledInTree()) return nullptr;
  if (pushed) {
    if (CError* err = setState(CString("hover pushed"), false)) return BVK_NOTE(err, getFullName());
    if (CError* err = onPushedChanged(true)) return BVK_NOTE(err, getFullName());
    if (CError* err = updateShadow(true)) return BVK_NOTE(err, getFullName());
  } else if (CError* err = setState(CString("hover"), false)) {
    return BVK_NOTE(err, getFullName());
  }
  if (CError* err = runCommand(CString("mouse-enter"), params)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CButton::onMouseExitTop(CAttrMap& params) {
  if (isDisabledInTree()) return nullptr;
  if (pushed) {
    if (CError* err = unsetState(CString("hover pushed"), false)) return BVK_NOTE(err, getFullName());
    if (CError* err = onPushedChanged(false)) return BVK_NOTE(err, getFullName());
    if (CError* err = updateShadow(false)) return BVK_NOTE(err, getFullName());
  } else if (CError* err = unsetState(CString("hover"), false)) {
    return BVK_NOTE(err, getFullName());
  }
  if (CError* err = runCommand(CString("mouse-exit"), params)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CButton::onMouseWheel(CAttrMap& params) {
  if (wheelDisabled) return nullptr;
  CGlobalSettings* settings = globalSettings.get();
  if (!settings || !settings->isMouseWheelOnLists) return nullptr;
  CAttrMap step;
  CAttrValue* delta = params.findValue("delta");
  double d = 0.0;
  const bool known = delta && delta->readDouble(d);
  step.findOrAdd("xbutton")->setInt(known && d < 0.0 ? 1 : 2);
  if (CError* err = onMouseXButtonRelease(step)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CButton::onMouseXButtonRelease(CAttrMap& params) {
  if (wheelDisabled) return nullptr;
  if (CError* err = runCommand(CString("mouse-xbutton-release"), params)) return BVK_NOTE(err, getFullName());
  if (!xButtonAllowed) return nullptr;
  const int32_t which = controls::eventInt(params, "xbutton");
  CError* err = which == 1 ? stepItem(1, true) : which == 2 ? stepItem(-1, true) : nullptr;
  if (err) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CButton::stepItem(int32_t step, bool combineChanges) {
  CStringArray items;
  CDynListObject* list = itemList.resolve();
  if (!list || !getItems(items)) return nullptr;
  const int32_t count = items.count;
  const int32_t start = getAttrInt("selected-item");
  int32_t index = start;
  bool found = false;
  for (int32_t attempts = count; attempts > 0;) {
    index += step;
    if (index < 0) index = count - 1;
    if (index >= count) index = 0;
    if (CDynList::isItemDisabled(list, 0, index) || !isSelectableListItem(*items[index])) {
      --attempts;
      continue;
    }
    found = true;
    break;
  }
  if (!found || index == start) return nullptr;
  CAttrMap result;
  result.findOrAdd("combine-changes")->setInt(combineChanges ? 1 : 0);
  result.findOrAdd("index")->setInt(index);
  result.findOrAdd("text")->setString(*items[index]);
  if (CError* err = runEvent(CString("popup-result"), result)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

// ---- pop-ups ----------------------------------------------------------------------------------

bool CButton::hasOpenPopup(CAttrMap& params) {
  if (!localPopupPath.isEmpty()) {
    if (findObject(localPopupPath)) return true;
    localPopupPath = CString();
    localPopupOpen = false;
  }
  CWindowRenderer* window = getWindow();
  CWindowRenderer* top = window ? window->findTopWindow() : nullptr;
  CAttrValue* tag = params.findValue("popup-tag");
  if (!top || !top->rootView || !tag) return false;
  const CString* entry = top->rootView->popupWindowsByTag.get(tag->toText());
  return entry && !entry->isEmpty() && findObject(*entry) != nullptr;
}

CError* CButton::onPopupToggleCheckPress(CAttrMap& params) {
  CStringArray items;
  if (getItems(items) && items.count < 3) return nullptr;
  if (hasOpenPopup(params)) return nullptr;
  if (CError* err = runEvent(CString("popup-toggle"), params)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CButton::onPopupToggleCheckRelease() {
  CStringArray items;
  if (!getItems(items) || items.count > 2) return nullptr;
  int32_t next = getAttrInt("selected-item") + 1;
  if (next >= items.count) next = 0;
  if (next >= items.count || !isSelectableListItem(*items[next])) return nullptr;
  CAttrMap result;
  result.findOrAdd("index")->setInt(next);
  if (CError* err = runEvent(CString("popup-result"), result)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CButton::onPopupToggle(CAttrMap& params) {
  if (CError* err = CView::onPopupToggle(params)) return BVK_NOTE(err, getFullName());
  if (!hasOpenPopup(params)) return nullptr;
  if (CError* err = setAttrInt(CString("is-active"), 1, true)) return BVK_NOTE(err, getFullName());
  pushed = false;
  if (CError* err = unsetState(CString("pushed"), false)) return BVK_NOTE(err, getFullName());
  if (CError* err = onPushedChanged(false)) return BVK_NOTE(err, getFullName());
  if (CError* err = updateShadow(false)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CButton::onPopupClosed() {
  if (CError* err = CView::onPopupClosed()) return BVK_NOTE(err, getFullName());
  if (CError* err = setAttrInt(CString("is-active"), 0, true)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CButton::onSharedAttrToggle() {
  CSharedAttribute* shared = sharedAttribute.resolve();
  if (!shared) return nullptr;
  const CString& name = shared->getAttrString("attribute");
  CAttrValue* value = name.isEmpty() ? nullptr : shared->findAttr(CString::copyNarrow(name).c_str());
  const bool isTrue = value && value->toBool();
  if (CError* err = shared->storeValue(CString(isTrue ? "false" : "true"))) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CButton::onPushedChanged(bool) { return nullptr; }

// ---- layout and drawing -------------------------------------------------------------------------

CError* CButton::onAreaUpdated(const CRect& total, const CRect& clip) {
  if (CError* err = CFrame::handleViewAreaUpdate(total, clip)) return BVK_NOTE(err, getFullName());
  if (picture) getAlignedImageCoords(imageIndex, true, pictureAlignH, pictureAlignV, 1, picturePosition);
  return nullptr;
}

CError* CButton::updateContentSize() {
  if (!picture) return nullptr;
  double w = 0.0, h = 0.0;
  getImageSetFrameSize(imageIndex, true, w, h, false);
  if (CError* err = setAttrDouble(CString("compact-width"), w, true)) return BVK_NOTE(err, getFullName());
  if (CError* err = setAttrDouble(CString("compact-height"), h, true)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

bool CButton::prepareDraw() {
  if (!picture) return CFrame::prepareDraw();
  requestImageFrame(pictureItem, imageIndex, true, false, nullptr, 1.0);
  return true;
}

void CButton::draw(CDrawContext& context) {
  if (!picture) {
    CFrame::draw(context);
    return;
  }
  drawImageFrame(context, pictureItem, picturePosition, 1, false, false);
}

void CButton::regAttrs(CObjectClassInfo& info) {
  CFrame::regAttrs(info);
  info.regAttr("image-set-index", attrImageSetIndexHandler);
  info.regAttr("is-item-list-empty", attrIsItemListEmptyHandler);
  info.regAttr("is-active", attrIsActiveHandler);
  info.regAttr("is-temp-pushed", attrIsTempPushedHandler);
  info.regAttr("selected-item", attrSelectedItemHandler);
  info.regAttr("title", attrTitleHandler);
  info.regAttr("ui-style-shadow-hidden", attrUiStyleShadowHiddenHandler);
  info.regAttr("is-disabled", attrIsDisabledHandler);
  BVK_REG_EVENT(info, "item-list-updated", CButton, onItemListUpdated);
  BVK_REG_EVENT_PARAMS(info, "popup-toggle-check-press", CButton, onPopupToggleCheckPress);
  BVK_REG_EVENT(info, "popup-toggle-check-release", CButton, onPopupToggleCheckRelease);
  BVK_REG_EVENT(info, "shared-attr-toggle", CButton, onSharedAttrToggle);
}

}  // namespace bvk
