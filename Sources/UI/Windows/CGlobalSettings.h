// The user's editor preferences ("ui:global-settings", the object "ui.global-settings"
// of the editor description) as typed fields that controls read directly. The object
// stores nothing itself: in the description each attribute refers to a shared
// attribute under "ui.global-data.", whose changes reach the handlers here.
//
// Main thread only.
#pragma once
#include <cstdint>

#include "Core/Objects/CObject.h"

namespace bvk {

class CGlobalSettings : public CObject {
 public:
  double dragPrecision = 0.0;         // "drag-precision": 0.05 x 0.02^v
  int32_t framesPerSecond = 0;        // "frames-per-second"
  bool isCurveDragAddsPoints = true;  // "is-curve-drag-adds-points"
  bool isEqAutoClick = false;         // "is-eq-auto-click"
  bool isMouseWheelOnLists = false;   // "is-mouse-wheel-on-lists"
  bool radialKnobMode = false;        // "radial-knob-mode"
  bool showKnobLabels = true;         // "show-knob-labels"
  bool showPresetSelector = false;    // "show-preset-selector"
  bool showVirtualKeyboard = true;    // "show-virtual-keyboard"
  bool tabletMode = false;            // "tablet-mode"
  double mouseWheelPrecision = 0.0;   // "mouse-wheel-precision": 0.2 x 0.025^v
  double shiftKeyPrecision = 0.0;     // "shift-key-precision": 1 / (1.5 x (20/3)^v)

  CGlobalSettings() = default;
  ~CGlobalSettings() override = default;

  // One handler per attribute: converts the value (a number that cannot be read
  // counts as 0, a flag as false), stores it; no error, no event.
  [[nodiscard]] virtual CError* attrDragPrecision(CAttrValue& value);
  [[nodiscard]] virtual CError* attrFramesPerSecond(CAttrValue& value);
  [[nodiscard]] virtual CError* attrIsCurveDragAddsPoints(CAttrValue& value);
  [[nodiscard]] virtual CError* attrIsEqAutoClick(CAttrValue& value);
  [[nodiscard]] virtual CError* attrIsMouseWheelOnLists(CAttrValue& value);
  [[nodiscard]] virtual CError* attrMouseWheelPrecision(CAttrValue& value);
  [[nodiscard]] virtual CError* attrRadialKnobMode(CAttrValue& value);
  [[nodiscard]] virtual CError* attrShiftKeyPrecision(CAttrValue& value);
  [[nodiscard]] virtual CError* attrShowKnobLabels(CAttrValue& value);
  [[nodiscard]] virtual CError* attrShowPresetSelector(CAttrValue& value);
  [[nodiscard]] virtual CError* attrShowVirtualKeyboard(CAttrValue& value);
  [[nodiscard]] virtual CError* attrTabletMode(CAttrValue& value);

  BVK_ATTR_HANDLER(CGlobalSettings, attrDragPrecision)
  BVK_ATTR_HANDLER(CGlobalSettings, attrFramesPerSecond)
  BVK_ATTR_HANDLER(CGlobalSettings, attrIsCurveDragAddsPoints)
  BVK_ATTR_HANDLER(CGlobalSettings, attrIsEqAutoClick)
  BVK_ATTR_HANDLER(CGlobalSettings, attrIsMouseWheelOnLists)
  BVK_ATTR_HANDLER(CGlobalSettings, attrMouseWheelPrecision)
  BVK_ATTR_HANDLER(CGlobalSettings, attrRadialKnobMode)
  BVK_ATTR_HANDLER(CGlobalSettings, attrShiftKeyPrecision)
  BVK_ATTR_HANDLER(CGlobalSettings, attrShowKnobLabels)
  BVK_ATTR_HANDLER(CGlobalSettings, attrShowPresetSelector)
  BVK_ATTR_HANDLER(CGlobalSettings, attrShowVirtualKeyboard)
  BVK_ATTR_HANDLER(CGlobalSettings, attrTabletMode)
  static void regAttrs(CObjectClassInfo& info);
};

}  // namespace bvk
