#include "UI/Windows/CGlobalSettings.h"

#include <cmath>

namespace bvk {

CError* CGlobalSettings::attrDragPrecision(CAttrValue& value) {
  dragPrecision = std::exp(value.toDouble() * std::log(0.02) + std::log(0.05));
  return nullptr;
}

CError* CGlobalSettings::attrFramesPerSecond(CAttrValue& value) {
  framesPerSecond = value.toInt();
  return nullptr;
}

CError* CGlobalSettings::attrIsCurveDragAddsPoints(CAttrValue& value) {
  isCurveDragAddsPoints = value.toBool();
  return nullptr;
}

CError* CGlobalSettings::attrIsEqAutoClick(CAttrValue& value) {
  isEqAutoClick = value.toBool();
  return nullptr;
}

CError* CGlobalSettings::attrIsMouseWheelOnLists(CAttrValue& value) {
  isMouseWheelOnLists = value.toBool();
  return nullptr;
}

CError* CGlobalSettings::attrMouseWheelPrecision(CAttrValue& value) {
  mouseWheelPrecision = std::exp(value.toDouble() * std::log(0.025) + std::log(0.2));
  return nullptr;
}

CError* CGlobalSettings::attrRadialKnobMode(CAttrValue& value) {
  radialKnobMode = value.toBool();
  return nullptr;
}

CError* CGlobalSettings::attrShiftKeyPrecision(CAttrValue& value) {
  shiftKeyPrecision = 1.0 / std::exp(value.toDouble() * std::log(20.0 / 3.0) + std::log(1.5));
  return nullptr;
}

CError* CGlobalSettings::attrShowKnobLabels(CAttrValue& value) {
  showKnobLabels = value.toBool();
  return nullptr;
}

CError* CGlobalSettings::attrShowPresetSelector(CAttrValue& value) {
  showPresetSelector = value.toBool();
  return nullptr;
}

CError* CGlobalSettings::attrShowVirtualKeyboard(CAttrValue& value) {
  showVirtualKeyboard = value.toBool();
  return nullptr;
}

CError* CGlobalSettings::attrTabletMode(CAttrValue& value) {
  tabletMode = value.toBool();
  return nullptr;
}

void CGlobalSettings::regAttrs(CObjectClassInfo& info) {
  CObject::regAttrs(info);
  info.regAttr("drag-precision", attrDragPrecisionHandler);
  info.regAttr("frames-per-second", attrFramesPerSecondHandler);
  info.regAttr("is-curve-drag-adds-points", attrIsCurveDragAddsPointsHandler);
  info.regAttr("is-eq-auto-click", attrIsEqAutoClickHandler);
  info.regAttr("is-mouse-wheel-on-lists", attrIsMouseWheelOnListsHandler);
  info.regAttr("mouse-wheel-precision", attrMouseWheelPrecisionHandler);
  info.regAttr("radial-knob-mode", attrRadialKnobModeHandler);
  info.regAttr("shift-key-precision", attrShiftKeyPrecisionHandler);
  info.regAttr("show-knob-labels", attrShowKnobLabelsHandler);
  info.regAttr("show-preset-selector", attrShowPresetSelectorHandler);
  info.regAttr("show-virtual-keyboard", attrShowVirtualKeyboardHandler);
  info.regAttr("tablet-mode", attrTabletModeHandler);
}

}  // namespace bvk
