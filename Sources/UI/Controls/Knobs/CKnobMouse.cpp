// The knob's mouse handling, linked knobs and multi-group changes.
#include <cmath>

#include "UI/Controls/CUIParamController.h"
#include "UI/Controls/ControlSupport.h"
#include "UI/Controls/Knobs/CKnob.h"
#include "UI/Controls/Readouts/CMultiChangeDisplay.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CParamGroupSelector.h"
#include "UI/Params/CUIParam.h"
#include "UI/Windows/CGlobalSettings.h"

namespace bvk {

namespace {

constexpr int32_t buttonRight = 'R';
constexpr int32_t buttonLeft = 'L';

}  // namespace

CKnob* CKnob::linkedKnob(int32_t index) {
  if (index < 0 || index >= linkedKnobs.count || !linkedKnobs[index]) return nullptr;
  return linkedKnobs[index]->resolve();
}

// ---- hover, press and release ------------------------------------------------------------------

CError* CKnob::onMouseEnter(CAttrMap&) {
  if (!isDisabledInTree()) {
    initLinkedKnobs();
    return nullptr;
  }
  if (mouseOver) {
    mouseOver = false;
    updateHoverGlow();
    if (CError* err = updateKnobLabels()) return BVK_NOTE(err, getFullName());
  }
  return nullptr;
}

CError* CKnob::onMouseExit(CAttrMap&) {
  if (mouseOver) {
    mouseOver = false;
    updateHoverGlow();
  }
  if (CError* err = updateKnobLabels()) return BVK_NOTE(err, getFullName());
  if (!isDisabledInTree()) initLinkedKnobs();
  return nullptr;
}

CError* CKnob::onMousePress(CAttrMap& params) { return handlePress(params, false); }

CError* CKnob::onMousePressR(CAttrMap& params) { return handlePress(params, true); }

CError* CKnob::handlePress(CAttrMap& params, bool rightButton) {
  if (isDisabledInTree()) return nullptr;
  const double x = controls::eventDouble(params, "x"), y = controls::eventDouble(params, "y");
  const bool doubleClick = controls::eventBool(params, "is-double-click");
  const bool fromLevelMeter = controls::eventBool(params, "is-from-level-meter");
  const bool levelMeterVertical = controls::eventBool(params, "is-level-meter-vertical");
  ctrlAtPress = controls::eventBool(params, "is-ctrl");
  bool alt = controls::eventBool(params, "is-alt");
  // A multi-group change needs a parameter that differs per group.
  if (uiParam && uiParam->bridge && uiParam->checkActivity() && uiParam->bridge->isSingleGroup()) alt = false;
  const double dx = x - centerViewX, dy = y - centerViewY;
  const double d2 = dx * dx + dy * dy;
  bool started = true;
  if (d2 < innerRadiusView * innerRadiusView || fromLevelMeter)
    startDrag(true, doubleClick, alt, nullptr, fromLevelMeter, levelMeterVertical, x, y);
  else if (d2 < outerRadiusView * outerRadiusView)
    startDrag(false, doubleClick, alt, nullptr, false, levelMeterVertical, x, y);
  else
    started = false;
  if (started) setLinkActive(rightButton ? true : ctrlAtPress, doubleClick, alt, x, y);
  if (CError* err = showMultiChange(alt)) return BVK_NOTE(err, getFullName());
  if (CError* err = updateMultiChange()) return BVK_NOTE(err, getFullName());
  return nullptr;
}

void CKnob::startDrag(bool forceLinear, bool doubleClick, bool alt, CKnob* leader, bool fromLevelMeter,
                      bool levelMeterVertical, double x, double y) {
  if ((isDisabledInTree() && !leader) || element < 0 || !controller) return;
  if (doubleClick) {
    controller->resetElements(element, 1);
  } else {
    collectValues(dragBase, !alt);
    CGlobalSettings* settings = globalSettings.resolve();
    if (!forceLinear && settings && settings->radialKnobMode) {
      dragMode = DragMode::radial;
      controller->beginDrag(CUIParamController::modeAbsolute, element, 1, nullptr, fromLevelMeter, levelMeterVertical);
      setRadialValue(x, y);
    } else {
      dragMode = DragMode::linear;
      dragStartX = area ? area->totalRect().x : 0.0;
      dragStartY = area ? area->totalRect().y : 0.0;
      controller->beginDrag(CUIParamController::modeShift, element, 1, leader ? leader->controller : nullptr,
                            fromLevelMeter, levelMeterVertical);
    }
  }
  linkActive = false;
  axisInverted = false;
  initLinkedKnobs();
}

double CKnob::radialValue(double x, double y) const {
  const double t = std::atan2(y - centerViewY, x - centerViewX) / 6.283185307179586 + 0.5;
  const double zs = zoneStart, ze = zoneEnd;
  if (zs > t && t > ze) return t > (zs + ze) * 0.5 ? 0.0 : 1.0;
  if (t < ze) return (t + 1.0 - zs) / (ze + 1.0 - zs);
  return (t - zs) / (ze + 1.0 - zs);
}

void CKnob::setRadialValue(double x, double y) {
  if (controller) controller->setDragValue(radialValue(x, y));
}

CError* CKnob::onMouseMove(CAttrMap& params) {
  if (isDisabledInTree()) return nullptr;
  const double x = controls::eventDouble(params, "x"), y = controls::eventDouble(params, "y");
  const bool fromLevelMeter = controls::eventBool(params, "is-from-level-meter");
  const bool levelMeterInverse = controls::eventBool(params, "is-level-meter-inverse");
  const bool levelMeterVertical = controls::eventBool(params, "is-level-meter-vertical");
  const double dx = x - centerViewX, dy = y - centerViewY;
  const bool hovered = dragMode != DragMode::none || fromLevelMeter || dx * dx + dy * dy < outerRadiusView * outerRadiusView;
  if (hovered != mouseOver) {
    mouseOver = hovered;
    invalidate();
    updateHoverGlow();
    if (CError* err = updateKnobLabels()) return BVK_NOTE(err, getFullName());
  }
  if (dragMode == DragMode::none || !controller) return nullptr;

  const int32_t button = controls::eventInt(params, "button");
  const bool buttonL = controls::eventBool(params, "is-button-l"), buttonR = controls::eventBool(params, "is-button-r");
  const bool shift = controls::eventBool(params, "is-shift");
  const bool ctrl = button == buttonRight ? true : controls::eventBool(params, "is-ctrl");
  const bool multiGroup = controller->isMultiGroupEditing();
  const bool linkInversion = button == buttonRight && ctrlAtPress != linkInversed;
  const bool inverted = fromLevelMeter && (levelMeterVertical ? levelMeterInverse : !levelMeterInverse);
  if (inverted != axisInverted) {
    if (linkActive) {
      for (int32_t i = 0; i < linkedKnobs.count; ++i)
        if (CKnob* k = linkedKnob(i)) k->stopDrag();
      linkActive = false;
    }
    setLinkActive(true, false, multiGroup, x, y);
    axisInverted = inverted;
  }
  setLinkActive(ctrl, false, multiGroup, x, y);
  if (CMultiChangeDisplay* own = multiChangeDisplay.resolve()) {
    const bool showLinked = own->isShown && linkActive;
    for (int32_t i = 0; i < linkedKnobs.count; ++i) {
      if (CKnob* k = linkedKnob(i)) {
        if (CError* err = k->showMultiChange(showLinked)) return BVK_NOTE(err, getFullName());
      }
    }
  }
  if (dragMode == DragMode::linear) {
    const bool fine = shift || (button == buttonLeft && buttonR) || (button == buttonRight && buttonL);
    controller->updateDrag(fine, axisInverted, !linkActive);
  } else {
    setRadialValue(x, y);
  }
  double d = getLinkDelta();
  if (multiGroup) applyLinkDelta(getLinkDelta());
  if (linkActive && linkedKnobs.count > 0) {
    if (linkInversion) d = -d;
    for (int32_t i = 0; i < linkedKnobs.count; ++i) {
      CKnob* k = linkedKnob(i);
      if (!k) continue;
      controller->addParamToChange(k->uiParam);
      k->applyLinkDelta(d);
    }
  }
  if (CError* err = updateMultiChange()) return BVK_NOTE(err, getFullName());
  for (int32_t i = 0; i < linkedKnobs.count; ++i) {
    if (CKnob* k = linkedKnob(i)) {
      if (CError* err = k->updateMultiChange()) return BVK_NOTE(err, getFullName());
    }
  }
  return nullptr;
}

CError* CKnob::onMouseRelease(CAttrMap&) {
  if (isDisabledInTree()) return nullptr;
  stopDrag();
  CError* first = showMultiChange(false);
  for (int32_t i = 0; i < linkedKnobs.count; ++i) {
    CKnob* k = linkedKnob(i);
    if (!k) continue;
    CError* err = k->showMultiChange(false);
    if (!first)
      first = err;
    else
      CError::destroy(err);
  }
  if (first) return BVK_NOTE(first, getFullName());
  return nullptr;
}

CError* CKnob::onMouseReleaseR(CAttrMap& params) { return onMouseRelease(params); }

void CKnob::stopDrag() {
  dragMode = DragMode::none;
  if (controller) {
    if (area) {
      CDragInfo& drag = controller->getDragInfo();
      drag.returnX += area->totalRect().x - dragStartX;
      drag.returnY += area->totalRect().y - dragStartY;
    }
    controller->endDrag();
  }
  CError::logAndDestroy(onUIParamChanged(uiParam, 0, 0));
  if (linkActive) {
    for (int32_t i = 0; i < linkedKnobs.count; ++i)
      if (CKnob* k = linkedKnob(i)) k->stopDrag();
    linkActive = false;
    axisInverted = false;
  }
}

CError* CKnob::onMouseWheel(CAttrMap& params) {
  if (isDisabledInTree() || element < 0 || !controller) return nullptr;
  const double delta = controls::eventDouble(params, "delta");
  const bool shift = controls::eventBool(params, "is-shift");
  controller->applyWheel(delta, element, 1, shift);
  initLinkedKnobs();
  if (controls::eventBool(params, "is-ctrl")) {
    for (int32_t i = 0; i < linkedKnobs.count; ++i) {
      CKnob* k = linkedKnob(i);
      if (k && k->controller) k->controller->applyWheel(delta, element, 1, shift);
    }
  }
  return nullptr;
}

// ---- group values -------------------------------------------------------------------------------

void CKnob::collectValues(CGroupValues& record, bool selectedGroupOnly) {
  record.clear();
  if (!uiParam || element < 0 || !uiParam->groupSelector || !uiParam->checkActivity()) return;
  double tuple[4];
  if (!selectedGroupOnly) {
    CParamBridge* showAll = nullptr;
    CError::logAndDestroy(findObjectByAttr(showAll, "show-all-channels-bridge", false));
    bool on = false;
    if (showAll && showAll->isBound()) {
      showAll->getGroupValues(0, 0, tuple);
      on = tuple[0] >= 0.5;
    }
    if (on) {
      CArray<int32_t> shown;
      uiParam->groupSelector->getActiveGroups(shown);
      for (int32_t g : shown) {
        uiParam->getNormalizedValues(element, g, tuple);
        if (record.groups.indexOf(g) < 0) record.groups.append(g);
        record.valueGroups.append(g);
        record.values.append(uiParam->normalizedToDisplayValue(0, tuple[0]));
      }
      return;
    }
  }
  record.valueGroups.append(uiParam->groupSelector->getSelectedGroup());
  uiParam->getNormalizedValues(element, -1, tuple);
  record.values.append(uiParam->normalizedToDisplayValue(0, tuple[0]));
}

void CKnob::writeValues(const CGroupValues& record, double delta) {
  for (int32_t i = 0; i < record.values.count && i < record.valueGroups.count; ++i) {
    const double tuple[4] = {uiParam->displayValueToNormalized(0, record.values[i] + delta), 0.0, 0.0, 0.0};
    uiParam->setNormalizedValues(element, record.valueGroups[i], tuple);
  }
}

void CKnob::applyValues(const CGroupValues& record, bool insideGesture) {
  if (!uiParam || element < 0 || !uiParam->checkActivity()) return;
  if (!insideGesture) uiParam->beginChange(0, -1, record.groups.count > 0 ? &record.groups : nullptr, 0);
  writeValues(record, 0.0);
  if (!insideGesture) uiParam->endChange(0);
}

double CKnob::getLinkDelta() {
  if (!uiParam || !uiParam->groupSelector || !uiParam->checkActivity()) return 0.0;
  CGroupValues now;
  collectValues(now, false);
  const int32_t g = uiParam->groupSelector->getSelectedGroup();
  const int32_t atBase = dragBase.valueGroups.indexOf(g);
  const int32_t atNow = now.valueGroups.indexOf(g);
  if (atBase < 0 || atNow < 0) return 0.0;
  return now.values[atNow] - dragBase.values[atBase];
}

void CKnob::applyLinkDelta(double delta) {
  if (!uiParam || element < 0 || !uiParam->checkActivity()) return;
  writeValues(dragBase, delta);
}

void CKnob::initLinkedKnobs() {
  if (linkedKnobs.count > 0) return;
  const CString& value = getAttrString("linked-knob");
  if (value.isEmpty() || !parent) return;
  CStringArray parts;
  value.split(' ', parts, false, true);
  const CString& own = getFullName();
  for (int32_t i = 0; i < parts.count; ++i) {
    CString path = *parts[i];
    path.append(".knob-base");
    const CString absolute = parent->resolvePath(path);
    if (absolute == own) continue;
    auto* target = memNew<CTarget<CKnob*>>();
    if (!target) continue;
    if (!linkedKnobs.append(target)) {
      memDelete(target);
      continue;
    }
    target->init(this, absolute, emptyString, nullptr, emptyString);
    target->required = true;
  }
}

void CKnob::setLinkActive(bool active, bool doubleClick, bool alt, double x, double y) {
  if (active && !linkActive) {
    linkActive = true;
    collectValues(dragBase, !alt);
    for (int32_t i = 0; i < linkedKnobs.count; ++i)
      if (CKnob* k = linkedKnob(i)) k->startDrag(dragMode == DragMode::linear, doubleClick, alt, this, false, false, x, y);
  } else if (!active && linkActive) {
    for (int32_t i = 0; i < linkedKnobs.count; ++i)
      if (CKnob* k = linkedKnob(i)) k->stopDrag();
    linkActive = false;
  }
}

CError* CKnob::showMultiChange(bool show) {
  CMultiChangeDisplay* display = multiChangeDisplay.resolve();
  if (!display) return nullptr;
  if (show) {
    CGlobalSettings* settings = globalSettings.resolve();
    const int32_t offset = settings && settings->showKnobLabels ? -62 : -50;
    if (CError* err = display->setAttrInt(CString("offset-y"), offset, true)) return BVK_NOTE(err, getFullName());
  }
  if (CError* err = display->show(show)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CKnob::updateMultiChange() {
  CMultiChangeDisplay* display = multiChangeDisplay.resolve();
  if (!display) return nullptr;
  if (CError* err = display->update()) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CKnob::onAdjustValue(CAttrMap& params) {
  if (isDisabledInTree() || !uiParam || !uiParam->checkActivity()) return nullptr;
  CAttrValue* text = params.findValue("delta");
  if (!text) return nullptr;
  bool ok = false;
  const double delta = parseDouble(text->toText(), &ok);
  if (!ok || !(std::fabs(delta) > 2.2204461e-16 * std::fabs(delta))) return nullptr;
  CGroupValues record;
  collectValues(record, false);
  for (double& v : record.values) v -= delta;
  applyValues(record, false);
  return nullptr;
}

}  // namespace bvk
