// The parameter drag controller.
#include "UI/Controls/CUIParamController.h"

#include <cmath>

#include "Audio/Link/CAudioInterfaceClient.h"
#include "Audio/Params/CAudioParamConverter.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "UI/Controls/ControlSupport.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"
#include "UI/Windows/CGlobalSettings.h"

namespace bvk {

namespace {

// An element parameter of an event: its text parsed as an integer, -1 when absent or
// empty.
int32_t elementParam(CAttrMap& params, const char* name) {
  CAttrValue* v = params.findValue(name);
  if (!v) return -1;
  const CString text = v->toText();
  if (text.isEmpty()) return -1;
  return CString::toInt(text, -1);
}

// Looks an optional object up by a path attribute; a path that names nothing, or an
// object of another class, is logged.
template <class T>
T* findOptional(CObject* owner, const char* attrName) {
  T* out = nullptr;
  CError::logAndDestroy(owner->findObjectByAttr(out, attrName, false));
  return out;
}

}  // namespace

CUIParamController::~CUIParamController() = default;

CError* CUIParamController::init() {
  if (CError* err = CView::init()) return BVK_NOTE(err, getFullName());
  // Invisible: the owning control takes the pointer.
  if (area) area->setVisible(false);
  axisZero = getAttrBool("is-axis-zero");
  paramMinMaxEnabled = getAttrBool("is-param-min-max-enabled");
  useFirstElementReset = getAttrBool("use-first-element-reset");
  vertical = getAttrBool("is-vertical");
  sensitivity = getAttrDouble("sensitivity");
  forcedMaster.init(this, emptyString, emptyString, nullptr, CString("forced-master-controller"));
  globalSettings.init(this, CString("ui.global-settings"), emptyString, nullptr, emptyString);
  interfaceClient.init(this, emptyString, emptyString, nullptr, CString("interface-client"));
  if (CAudioInterfaceClient* client = interfaceClient.resolve()) changeGroup.begin(client);
  return nullptr;
}

CError* CUIParamController::release() {
  // The objects this controller points to may have gone before it (siblings are
  // released last first): the parameter and the client are looked up afresh.
  CObject* stillThere = nullptr;
  const CString& path = getAttrString("ui-param");
  if (param && !path.isEmpty()) stillThere = findObject(CString(path));
  if (stillThere != param) param = nullptr;
  CAudioInterfaceClient* client = interfaceClient.resolve();
  if (client != changeGroup.client) changeGroup.client = nullptr;
  for (int32_t i = changeGroup.params.count - 1; i >= 0; --i) {
    const bool kept =
        changeGroup.client && i < joinedNames.count && findObject(*joinedNames[i]) == changeGroup.params[i];
    if (!kept) changeGroup.params.removeAt(i);
  }
  joinedNames.clear();
  closeChange();
  dragInfo.stop();
  dragging = false;
  if (changeGroup.client && changeGroup.undoId != -1) {
    changeGroup.client->removeUndoData(static_cast<uint32_t>(changeGroup.undoId));
    changeGroup.undoId = -1;
  }
  param = nullptr;
  countParam = nullptr;
  updateTimer = nullptr;
  return CView::release();
}

// ---- targets and ranges ----------------------------------------------------------------------

void CUIParamController::resolveTargets() {
  if (!param) param = findOptional<CUIParam>(this, "ui-param");
  if (param) {
    // The component count is known once the parameter is active.
    if (const int32_t perElement = param->getValuesPerElement()) componentIndex = perElement == 2 ? 1 : 0;
  }
  if (!countParam) countParam = findOptional<CUIParam>(this, "ui-param-count");
}

int32_t CUIParamController::getElementCount() {
  resolveTargets();
  if (countParam) {
    double v[4];
    countParam->getValues(0, -1, v);
    return static_cast<int32_t>(controls::roundHalfAway(v[0]));
  }
  return param ? param->getElementCount(-1) : 0;
}

void CUIParamController::elementRange(int32_t& first, int32_t& count) {
  if (first != -1 && count != -1) return;
  first = 0;
  count = getElementCount();
}

double CUIParamController::driven(int32_t element, int32_t group) {
  double v[4];
  param->getNormalizedValues(element, group, v);
  return v[componentIndex];
}

double CUIParamController::getNormalizedValue(int32_t element) {
  resolveTargets();
  return param ? driven(element, -1) : 0.0;
}

double CUIParamController::getValue(int32_t element) {
  resolveTargets();
  if (!param) return 0.0;
  double v[4];
  param->getValues(element, -1, v);
  return v[componentIndex];
}

bool CUIParamController::isDiscrete() {
  if (!param || !param->checkActivity() || !param->bridge || !param->bridge->isBound()) return false;
  const CAudioParamConverter* converter = param->bridge->getInfo()->getConverter(0);
  return converter && converter->isDiscrete;
}

double CUIParamController::stepValue(double value) {
  const CParamBridge* bridge = param->bridge;
  const double stepped = controls::roundHalfAway(bridge->normalizedToValue(componentIndex, value));
  return bridge->valueToNormalized(componentIndex, stepped);
}

double CUIParamController::getScaleCenter() {
  bool zero = axisZero;
  if (param) {
    if (CAttrValue* own = param->findAttr("is-axis-zero")) zero = own->toBool();
  }
  if (zero) {
    if (!param || !param->bridge) return 0.5;
    const int32_t component = param->getValuesPerElement() >= 2 ? 1 : 0;
    return param->bridge->displayValueToNormalized(component, 0.0);
  }
  if (!param) return 0.5;
  int32_t first = -1, count = -1;
  elementRange(first, count);
  if (count < 1) return 0.5;
  double smallest = 1.0, largest = 0.0;
  for (int32_t e = 0; e < count; ++e) {
    const double v = driven(e, -1);
    if (v < smallest) smallest = v;
    if (v > largest) largest = v;
  }
  return (smallest + largest) * 0.5;
}

void CUIParamController::updateActiveGroups() {
  extraGroups.clear();
  if (!multiGroupEditing) return;
  CValueList* list = findOptional<CValueList>(this, "active-audio-groups");
  if (!list) return;
  CStringArray parts;
  for (int32_t i = 0; i < list->itemTexts.count; ++i) {
    list->itemTexts[i]->split(';', parts, true, true);
    if (parts.count != 2) continue;
    extraGroups.append(CString::toInt(*parts[1], 0) - 1);
  }
}

// ---- the change of a gesture ------------------------------------------------------------------

void CUIParamController::beginChangeIfNeeded() {
  if (inChange) return;
  updateActiveGroups();
  // A follower bound to its master's parameter writes inside the master's change.
  if (extraGroups.empty() && master && master->param && param && master->param->bridge == param->bridge) return;
  joinChange(param);
  param->beginChange(0, -1, &extraGroups, 1);
  inChange = true;
}

void CUIParamController::setElementValue(int32_t element, double value) {
  double tuple[4];
  param->getNormalizedValues(element, -1, tuple);
  const double old = tuple[componentIndex];
  tuple[componentIndex] = value;
  param->setNormalizedValues(element, -1, tuple);
  if (extraGroups.empty()) return;
  const double delta = value - old;
  const int32_t own = param->resolveGroup(-1);
  for (int32_t g : extraGroups) {
    if (g == own) continue;
    param->getNormalizedValues(element, g, tuple);
    tuple[componentIndex] += delta;
    param->setNormalizedValues(element, g, tuple);
  }
}

void CUIParamController::joinChange(CUIParam* joined) {
  const int32_t before = changeGroup.params.count;
  changeGroup.addParam(joined);
  if (changeGroup.params.count > before) joinedNames.addCopy(joined->getFullName());
}

void CUIParamController::closeChange() {
  if (!inChange) return;
  inChange = false;
  if (param) param->endChange(1);
  if (changeGroup.client) changeGroup.end(CString());
  joinedNames.clear();
}

void CUIParamController::addParamToChange(CUIParam* other) {
  if (!inChange || !other) return;
  joinChange(other);
}

// ---- drags ------------------------------------------------------------------------------------

void CUIParamController::beginDrag(Mode dragMode, int32_t first, int32_t count, CUIParamController* masterController,
                                   bool useGivenAxis, bool verticalAxis) {
  resolveTargets();
  if (!param) return;
  // The drag starts from the values the parameter holds now: a change made in another
  // view of the instance (or by the host) that this editor's link has not taken in yet
  // would otherwise be undone by the first movement.
  if (param->bridge) param->bridge->takeInQueued();
  mode = dragMode;
  elementRange(first, count);
  firstElement = first;
  dragCount = count > 0 ? count : 0;
  startValues.clear();
  if (dragCount > 0 && !startValues.ensure(dragCount)) dragCount = 0;
  for (int32_t i = 0; i < dragCount; ++i) startValues.append(driven(first + i, -1));
  scaleCenter = getScaleCenter();
  relativeDrag = mode != modeAbsolute;
  master = masterController;
  if (!master) master = forcedMaster.resolve();
  if (master == this) master = nullptr;
  const bool axis = useGivenAxis ? verticalAxis : vertical;
  CView* owner = parentView ? parentView : this;
  CError::logAndDestroy(dragInfo.start(owner, master ? &master->dragInfo : nullptr, axis, relativeDrag, relativeDrag));
  inChange = false;
  dragging = true;
  // The tracker counts device pixels; the factor applies per point of pointer travel.
  CGlobalSettings* settings = globalSettings.resolve();
  const double precision = settings ? settings->dragPrecision : 0.0;
  double invBacking = 1.0;
  if (owner->rootView && owner->rootView->area && owner->rootView->area->scaleRecord())
    invBacking = owner->rootView->area->scaleRecord()->invBacking;
  dragInfo.speed = precision * invBacking * (master ? master->sensitivity : sensitivity);
}

void CUIParamController::updateDrag(bool fine, bool inverted, bool stopAtRangeEnds) {
  if (!dragging || mode == modeAbsolute) return;
  resolveTargets();
  if (!param) return;
  dragInfo.update(fine, false);
  if (relativeDrag && !master) dragInfo.wrapMouseCursor();
  const CDragInfo::CItem* item = dragInfo.item();
  if (!item) return;
  double d = dragInfo.speed * (dragInfo.vertical ? item->valueY : item->valueX);
  if (!vertical) d = -d;
  if (inverted) d = -d;
  if (dragCount < 1) return;
  const double f = 1.0 - d;
  const int32_t percent = static_cast<int32_t>(controls::roundHalfAway(100.0 * f));
  for (int32_t i = 0; i < dragCount; ++i) {
    const int32_t e = firstElement + i;
    double v = 0.0;
    if (mode == modeScale) {
      v = (startValues[i] - scaleCenter) * f + scaleCenter;
      if (scaleReadout) {
        CString text = CString::fromInt(percent);
        text += "%";
        CError::logAndDestroy(scaleReadout->setAttrString(CString("title"), text, true));
      }
    } else {
      v = startValues[i] - d;
    }
    if (stopAtRangeEnds && (v < -0.0001 || v > 1.0001)) dragInfo.setLimitAtFirstItem();
    if (updateTimer) {
      if (auto* node = pendingValues.findOrInsert(e)) node->value = v;
      continue;
    }
    beginChangeIfNeeded();
    if (isDiscrete()) v = stepValue(v);
    if (paramMinMaxEnabled) {
      const int32_t c = param->getValuesPerElement() >= 2 ? (vertical ? 1 : 0) : 0;
      double lo = param->getMinValue(c), hi = param->getMaxValue(c);
      if (param->bridge) {
        lo = param->bridge->valueToNormalized(c, lo);
        hi = param->bridge->valueToNormalized(c, hi);
      }
      v = std::min(hi, std::max(lo, v));
    }
    setElementValue(e, v);
  }
}

void CUIParamController::setDragValue(double value) {
  resolveTargets();
  if (!param || !dragging || mode != modeAbsolute || dragCount < 1) return;
  for (int32_t i = 0; i < dragCount; ++i) {
    const int32_t e = firstElement + i;
    if (updateTimer) {
      if (auto* node = pendingValues.findOrInsert(e)) node->value = value;
      continue;
    }
    beginChangeIfNeeded();
    setElementValue(e, value);
  }
}

void CUIParamController::endDrag() {
  if (updateTimer) CError::logAndDestroy(onUpdateTimer());
  closeChange();
  if (dragInfo.dragging) dragInfo.stop();
  dragCount = 0;
  dragging = false;
  master = nullptr;
}

// ---- single changes ---------------------------------------------------------------------------

void CUIParamController::applyWheel(double delta, int32_t first, int32_t count, bool fine) {
  if (inChange) return;
  resolveTargets();
  if (!param) return;
  double step = 0.0;
  if (isDiscrete()) {
    const double unit = delta > 0.01 ? 1.0 : -1.0;
    const CParamBridge* bridge = param->bridge;
    step = bridge->valueToNormalized(componentIndex, unit) - bridge->valueToNormalized(componentIndex, 0.0);
  } else {
    CGlobalSettings* settings = globalSettings.resolve();
    const double wheel = settings ? settings->mouseWheelPrecision : 0.0;
    const double shift = settings ? settings->shiftKeyPrecision : 1.0;
    step = delta * wheel * (fine ? shift : 1.0);
  }
  updateActiveGroups();
  param->beginChange(1, count == 1 ? first : -1, &extraGroups, 0);
  for (int32_t e = first; e < first + count; ++e) {
    const double v = std::min(1.0, std::max(0.0, driven(e, -1) + step));
    setElementValue(e, v);
  }
  param->endChange(0);
  for (int32_t k = 0; k < dragCount && k < startValues.count; ++k) {
    const int32_t e = firstElement + k;
    if (e >= first && e < first + count) startValues[k] += step;
  }
}

void CUIParamController::resetElements(int32_t first, int32_t count) {
  resolveTargets();
  if (!param) return;
  elementRange(first, count);
  for (int32_t e = first; e < first + count; ++e) {
    if (extraGroups.empty()) {
      param->resetToDefault(e, 1, useFirstElementReset ? 1 : 0, -1, -1);
      continue;
    }
    for (int32_t g : extraGroups) param->resetToDefault(e, 1, useFirstElementReset ? 1 : 0, g, -1);
  }
}

void CUIParamController::scaleValues(double factor, int32_t first, int32_t count) {
  resolveTargets();
  if (!param) return;
  const double centre = getScaleCenter();
  elementRange(first, count);
  updateActiveGroups();
  param->beginChange(0, -1, &extraGroups, 0);
  for (int32_t e = first; e < first + count; ++e) setElementValue(e, (driven(e, -1) - centre) * factor + centre);
  param->endChange(0);
}

// ---- update timer -----------------------------------------------------------------------------

CError* CUIParamController::setUpdateFps(int32_t fps) {
  static const CString tick("tick");
  if (fps < 1) {
    if (updateTimer) {
      unlistenObject(updateTimer->getFullName(), tick);
      CObject* timer = updateTimer;
      updateTimer = nullptr;
      destroyTree(timer);
    }
    return nullptr;
  }
  if (!updateTimer) {
    CAttrMap attrs;
    attrs.findOrAdd("fps")->setInt(fps);
    CObject* timer = nullptr;
    if (CError* err = createChild(timer, CString(getAttrString("timer-tag")), CString("update-timer"), true, nullptr,
                                  &attrs))
      return BVK_NOTE(err, getFullName());
    updateTimer = timer;
    listenObject(updateTimer->getFullName(), tick, CString("update-timer"));
    return nullptr;
  }
  if (CError* err = updateTimer->setAttrInt(CString("fps"), fps, true)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CUIParamController::attrUpdateFps(CAttrValue& value) {
  if (CError* err = setUpdateFps(value.toInt())) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CUIParamController::onUpdateTimer() {
  resolveTargets();
  if (param) {
    for (auto* n = pendingValues.first(); n; n = pendingValues.next(n)) {
      beginChangeIfNeeded();
      setElementValue(n->key, n->value);
    }
  }
  pendingValues.destroy();
  return nullptr;
}

// ---- events -----------------------------------------------------------------------------------

CError* CUIParamController::onStartScale(CAttrMap& params) {
  const int32_t first = elementParam(params, "element");
  const int32_t count = elementParam(params, "element-count");
  if (!scaleReadout) scaleReadout = findOptional<CObject>(this, "scale-readout");
  if (scaleReadout) {
    if (CError* err = scaleReadout->setAttrString(CString("title"), CString("100%"), true))
      return BVK_NOTE(err, getFullName());
    if (CObject* holder = scaleReadout->parent) {
      if (CError* err = holder->setAttrInt(CString("is-hidden"), 0, true)) return BVK_NOTE(err, getFullName());
    }
  }
  beginDrag(modeScale, first, count, nullptr, false, false);
  return nullptr;
}

CError* CUIParamController::onAdvanceScale(CAttrMap& params) {
  updateDrag(controls::eventBool(params, "is-shift"), false, false);
  return nullptr;
}

CError* CUIParamController::onAdvanceShift(CAttrMap& params) {
  updateDrag(controls::eventBool(params, "is-shift"), false, false);
  return nullptr;
}

CError* CUIParamController::onFinishScale() {
  endDrag();
  if (scaleReadout && scaleReadout->parent) {
    if (CError* err = scaleReadout->parent->setAttrInt(CString("is-hidden"), 1, true))
      return BVK_NOTE(err, getFullName());
  }
  return nullptr;
}

CError* CUIParamController::onFinishShift() {
  endDrag();
  return nullptr;
}

CError* CUIParamController::onStartShift(CAttrMap& params) {
  beginDrag(modeShift, elementParam(params, "element"), elementParam(params, "element-count"), nullptr, false, false);
  return nullptr;
}

CError* CUIParamController::onScale(CAttrMap& params) {
  CAttrValue* scale = params.findValue("scale");
  scaleValues(scale ? scale->toDouble() : 0.0, elementParam(params, "element"), elementParam(params, "element-count"));
  return nullptr;
}

void CUIParamController::regAttrs(CObjectClassInfo& info) {
  CView::regAttrs(info);
  info.regAttr("update-fps", attrUpdateFpsHandler);
  BVK_REG_EVENT_PARAMS(info, "advance-scale", CUIParamController, onAdvanceScale);
  BVK_REG_EVENT_PARAMS(info, "advance-shift", CUIParamController, onAdvanceShift);
  BVK_REG_EVENT(info, "finish-scale", CUIParamController, onFinishScale);
  BVK_REG_EVENT(info, "finish-shift", CUIParamController, onFinishShift);
  BVK_REG_EVENT_PARAMS(info, "scale", CUIParamController, onScale);
  BVK_REG_EVENT_PARAMS(info, "start-scale", CUIParamController, onStartScale);
  BVK_REG_EVENT_PARAMS(info, "start-shift", CUIParamController, onStartShift);
  BVK_REG_EVENT(info, "update-timer", CUIParamController, onUpdateTimer);
}

}  // namespace bvk
