// The multi-change display ("ui:multichange-display"): a framed panel shown while a
// control changes one element in several channel groups at once (a knob or slider
// dragged with Alt). It lists one item per group of the value list named by
// "active-audio-groups" (items "name;N", N the group counted from 1), each item an
// instance of the run-time template "multichange-item-tag" under the child ".items"
// that receives "group-name" and "value" (the element's text in that group), and
// centres itself on its owner ("owner-path") inside the root view, "offset-y" design
// units above it. Showing it sets its view state "show" and turns on multi-group
// editing of the parameter controller named by "ui-param-controller-path"; hiding it
// undoes both. The owner calls show at the start and end of a gesture and update
// whenever values may have changed.
//
// The items are plain views ("ui:multichange-display-item") whose look comes from the
// template. Items left over after a shrink are hidden at once and released later
// through the event bridge.
//
// Main thread only.
#pragma once
#include <cstdint>

#include "Core/Objects/CTarget.h"
#include "UI/Controls/CFrame.h"

namespace bvk {

class CUIParamController;

class CMultiChangeDisplay : public CFrame {
 public:
  int32_t element = 0;      // "element"
  uint8_t isShown = 0;
  double offsetY = 0.0;     // "offset-y", design units
  CTarget<CView*> owner;    // "owner-path"
  CTarget<CUIParamController*> controller;  // "ui-param-controller-path"

  CMultiChangeDisplay() = default;
  ~CMultiChangeDisplay() override;

  [[nodiscard]] CError* init() override;

  // Shows (sets "show", multi-group editing on) or hides; nothing while the controller
  // does not resolve or when already in that state.
  [[nodiscard]] CError* show(bool on);
  // Rebuilds the items and places the display (while shown and the owner resolves).
  [[nodiscard]] CError* update();
  // The groups' names and the element's value texts in them.
  [[nodiscard]] CError* collectGroups(CStringArray& names, CStringArray& values);

  [[nodiscard]] virtual CError* attrElement(CAttrValue& value);
  // Stores the value; the display moves at the next update.
  [[nodiscard]] CError* attrOffsetY(CAttrValue& value) override;

  BVK_ATTR_HANDLER(CMultiChangeDisplay, attrElement)
  static void regAttrs(CObjectClassInfo& info);
};

}  // namespace bvk
