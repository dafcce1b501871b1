// A row of choice buttons, at most one of them active (the base of the frame-rate and
// shared-attribute selectors; not registered itself). One button per item of the
// value list "button-title-list" ("button-count" buttons titled "?" when the list does
// not resolve), made from the template "button-tag" as the children "button0",
// "button1", ... placed left to right; with "separator-char" an item "80%;0.8" shows
// "80%" and keeps the whole item as "real-title". Each button forwards its mouse
// events as the selector's events "button-released", "button-cancelled-r",
// "button-pressed-r", "button-released-r", "button-enter", "button-exit" and
// "button-xbutton" (with "xbutton"), each with "index" = the button's index, through
// view commands made from the templates "run-event-params-tag", "param-data-tag" and
// "view-command-tag".
//
// "active-button" (and a release) selects a button; an index outside the buttons
// selects none (selected index -1). The buttons are built anew whenever the list sends
// "values-changed": the old ones are hidden at once and destroyed later through the
// event bridge; the selection survives when the selected button's item (its value
// part, with a separator) is still the same, otherwise the first button is selected,
// also when there are no longer enough buttons for the selected index.
//
// Main thread only.
#pragma once
#include <cstdint>

#include "Core/Memory/CArray.h"
#include "Core/Objects/CTarget.h"
#include "UI/Views/CView.h"

namespace bvk {

class CValueList;

class CSelector : public CView {
 public:
  CArray<CView*, 8 * sizeof(CView*)> buttons;  // children, in index order (not owned)
  int32_t selectedIndex = -2;                  // -1 none; -2 before the first selection
  CTarget<CValueList*> titleList;              // "button-title-list"
  CString separator;                           // "separator-char"

  CSelector() = default;
  ~CSelector() override = default;

  [[nodiscard]] CError* initChilds() override;

  [[nodiscard]] virtual CError* refreshActiveButton();
  [[nodiscard]] virtual CError* setActiveButton(int32_t index, bool byUser);
  [[nodiscard]] virtual CError* attrActiveButton(CAttrValue& v);
  [[nodiscard]] virtual CError* onButtonEnter(CAttrMap& params);
  [[nodiscard]] virtual CError* onButtonExit(CAttrMap& params);
  [[nodiscard]] virtual CError* onButtonCancelledR(CAttrMap& params);
  [[nodiscard]] virtual CError* onButtonPressedR(CAttrMap& params);
  [[nodiscard]] virtual CError* onButtonReleased(CAttrMap& params);
  [[nodiscard]] virtual CError* onButtonReleasedR(CAttrMap& params);
  [[nodiscard]] virtual CError* onButtonXButton(CAttrMap& params);
  [[nodiscard]] virtual CError* onRebuildButtons();
  [[nodiscard]] virtual CError* restoreSelectionByTitle(const CString& previousTitle);

  [[nodiscard]] CError* rebuildButtons();

  BVK_ATTR_HANDLER(CSelector, attrActiveButton)
  static void regAttrs(CObjectClassInfo& info);

 private:
  // The value part of a title (after the last separator), or the whole title.
  CString valuePart(const CString& title) const;
};

}  // namespace bvk
