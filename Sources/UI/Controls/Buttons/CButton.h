// The push button ("ui:button-base"): a framed panel (or, with "is-picture", one image
// of its image set) that keeps and shows states; what a click does is wired in the
// description through the command lists of its mouse events.
//
// - Pressed and hover look: the view states "pushed", "hover" and "temp-pushed"
//   ("is-temp-pushed"); while it looks pressed in (or is active and no checkbox, or
//   the style hides shadows) the button publishes "is-shadow-hidden" for its shadow.
//   A press that leaves the button and comes back looks pressed again.
// - On/off: "is-active", shown as the view state "active" (inverted by "is-inverse"),
//   announced with "state-changed" and tied to the optional child parameter
//   "ui-param-activity" (values from -0.5 to 0.5 exclusive mean off): the parameter
//   sets "is-active" without being written back; setting "is-active" writes 1.0 or
//   0.0 in one change gesture.
// - Item list ("item-list", a dynamic list or a value list): "is-item-list-empty"
//   (no item, or the single item "---") disables the button; "is-value-undefined"
//   also for the titles "---" and "?". Lists of one or two items cycle on release
//   ("popup-toggle-check-release"), longer ones open the pop-up on a press
//   ("popup-toggle-check-press"); the extra mouse buttons and the wheel (unless
//   "is-mouse-wheel-disabled", and the wheel only with the global
//   "is-mouse-wheel-on-lists") step through the selectable items, wrapping at both
//   ends. A choice arrives as "popup-result" ("index", "text").
// - "shared-attr-toggle" stores "false" into the "shared-attribute" when its value is
//   true, else "true".
//
// Main thread, except prepareDraw and draw (render threads, picture fields only).
#pragma once
#include <cstdint>

#include "Core/Objects/CTarget.h"
#include "UI/Controls/CFrame.h"
#include "UI/Params/CUIParamUpdateHandler.h"

namespace bvk {

class CDynListObject;
class CGlobalSettings;
class CSharedAttribute;

class CButton : public CFrame, public CUIParamUpdateHandler {
 public:
  CTarget<CGlobalSettings*> globalSettings;  // "ui.global-settings", required
  CImageDrawItem pictureItem;
  int32_t pictureAlignH = -1;  // -1 left, 0 centre, 1 right
  int32_t pictureAlignV = -1;  // -1 top, 0 centre, 1 bottom
  int32_t imageIndex = 0;      // "image-set-index"
  bool activeState = false;  // the on/off state ("active" is the handler's)
  bool inverse = false, checkbox = false, wheelDisabled = false, picture = false;
  bool pushed = false;
  bool rightClickAllowed = false;
  bool tempPushed = false;
  bool xButtonAllowed = false;
  CTarget<CDynListObject*> itemList;  // "item-list"
  CIntPoint picturePosition;
  CTarget<CSharedAttribute*> sharedAttribute;  // "shared-attribute"
  int32_t activityRegistration = -1;           // ".ui-param-activity"

  CButton() = default;
  ~CButton() override = default;

  [[nodiscard]] CError* init() override;
  [[nodiscard]] CError* attrIsDisabled(CAttrValue& v) override;

  // ---- input -----------------------------------------------------------------------
  [[nodiscard]] CError* onMouseCancel(CAttrMap& params) override;
  [[nodiscard]] CError* onMouseCancelR(CAttrMap& params) override;
  [[nodiscard]] CError* onMouseEnterTop(CAttrMap& params) override;
  [[nodiscard]] CError* onMouseExitTop(CAttrMap& params) override;
  [[nodiscard]] CError* onMousePress(CAttrMap& params) override;
  [[nodiscard]] CError* onMousePressR(CAttrMap& params) override;
  [[nodiscard]] CError* onMouseRelease(CAttrMap& params) override;
  [[nodiscard]] CError* onMouseReleaseR(CAttrMap& params) override;
  [[nodiscard]] CError* onMouseWheel(CAttrMap& params) override;
  [[nodiscard]] CError* onMouseXButtonRelease(CAttrMap& params) override;
  [[nodiscard]] CError* onPopupClosed() override;
  [[nodiscard]] CError* onPopupToggle(CAttrMap& params) override;

  // ---- layout and drawing ------------------------------------------------------------
  [[nodiscard]] CError* handleViewAreaUpdate(const CRect& total, const CRect& clip) override { return onAreaUpdated(total, clip); }
  [[nodiscard]] virtual CError* onAreaUpdated(const CRect& total, const CRect& clip);
  [[nodiscard]] CError* updateCompactSize() override { return updateContentSize(); }
  void draw(CDrawContext& context) override;
  bool prepareDraw() override;

  // ---- the button's own operations -----------------------------------------------------
  [[nodiscard]] virtual CError* attrImageSetIndex(CAttrValue& v);
  [[nodiscard]] virtual CError* attrIsItemListEmpty(CAttrValue& v);
  [[nodiscard]] virtual CError* attrIsActive(CAttrValue& v);
  [[nodiscard]] virtual CError* attrIsTempPushed(CAttrValue& v);
  [[nodiscard]] virtual CError* attrSelectedItem(CAttrValue& v);
  [[nodiscard]] virtual CError* attrTitle(CAttrValue& v);
  [[nodiscard]] virtual CError* attrUiStyleShadowHidden(CAttrValue& v);
  [[nodiscard]] virtual CError* onItemListUpdated();
  [[nodiscard]] virtual CError* onPopupToggleCheckPress(CAttrMap& params);
  [[nodiscard]] virtual CError* onPopupToggleCheckRelease();
  [[nodiscard]] virtual CError* onSharedAttrToggle();
  // Follows the activity parameter (never writes it back).
  [[nodiscard]] virtual CError* updateActivity(const CChange& change);
  // Picture mode: "compact-width" and "compact-height" from the picture frame.
  [[nodiscard]] virtual CError* updateContentSize();
  // Steps "selected-item" through the selectable items (wrapping) as a "popup-result".
  [[nodiscard]] virtual CError* stepItem(int32_t step, bool combineChanges);
  // Hook of subclasses that follow the pushed flag.
  [[nodiscard]] virtual CError* onPushedChanged(bool nowPushed);

  [[nodiscard]] CError* onRegisteredUIParamChanged(const CChange& change, CUIParam*, int32_t) override {
    return updateActivity(change);
  }

  // "is-value-undefined" and "is-item-list-empty" from the list and the title.
  [[nodiscard]] CError* updateValueStates();
  // The view's disabled flag: requested, the activity parameter inactive, or the
  // item list empty.
  [[nodiscard]] CError* updateDisabled(bool requested);
  [[nodiscard]] CError* setActive(bool nowActive, bool writeParam);
  [[nodiscard]] CError* updateShadow(bool nowPushed);

  // The item texts of list 0 of the item list (empty when it does not resolve).
  bool getItems(CStringArray& items);
  // The activity parameter while the handler is bound by name and active, or null.
  CUIParam* activityParam() const;
  // Whether a pop-up that the button opened still exists.
  bool hasOpenPopup(CAttrMap& params);

  BVK_ATTR_HANDLER(CButton, attrImageSetIndex)
  BVK_ATTR_HANDLER(CButton, attrIsItemListEmpty)
  BVK_ATTR_HANDLER(CButton, attrIsActive)
  BVK_ATTR_HANDLER(CButton, attrIsTempPushed)
  BVK_ATTR_HANDLER(CButton, attrSelectedItem)
  BVK_ATTR_HANDLER(CButton, attrTitle)
  BVK_ATTR_HANDLER(CButton, attrUiStyleShadowHidden)
  BVK_ATTR_HANDLER(CButton, attrIsDisabled)
  static void regAttrs(CObjectClassInfo& info);

 private:
  [[nodiscard]] CError* releaseWith(const char* eventName, CAttrMap& params);
  [[nodiscard]] CError* pressWith(const char* eventName, CAttrMap& params);
};

}  // namespace bvk
