// The parameter drag controller ("ui:ui-param-controller"): the invisible child view
// (".ui-param-controller") to which knobs, read-outs and sliders hand their pointer
// gestures. It turns a drag, a wheel step or a reset into changes of one or several
// elements of the user-interface parameter named by "ui-param", applies discrete
// stepping and range bounds, and keeps each gesture one undo step:
//
//   controller->beginDrag(modeShift, element, 1, nullptr, false, false);  // press
//   controller->updateDrag(fine, false, true);                            // each move
//   controller->endDrag();                                                // release
//
// Drag modes: scale (the elements move away from or towards the scale centre by a
// common factor), shift (every element moves by the same amount), absolute (the
// owner sets the value with setDragValue: a knob's radial mode). The drag tracker
// (CDragInfo) follows the pointer for the parent view; its speed field is the drag
// factor: "drag-precision" x (1 / backing scale) x "sensitivity" (of the master
// controller when there is one), so that a drag of n points changes a value by the same
// amount at every backing scale.
//
// A gesture's values are written inside a change that opens at its first value: the
// parameter joins the controller's change group (one undo transaction on the interface
// client named by "interface-client") and its own change runs with the no-undo flag;
// endDrag closes the change and submits the group's step. A press and release without
// movement opens nothing and leaves no step. While multi-group editing is on (set by a
// shown multi-change display), every value also moves the element in each group of the
// "active-audio-groups" list (items "name;N", N counted from 1) by the same normalised
// change.
//
// With "update-fps" above 0 a child timer (template "timer-tag") paces the writes: a
// drag only records the newest value per element, each tick writes them in ascending
// element order, and endDrag writes the last ones before it closes the gesture.
//
// Events for other objects: "start-scale" / "advance-scale" / "finish-scale" (a scale
// drag, with an optional percentage read-out named by "scale-readout"), "start-shift" /
// "advance-shift" / "finish-shift", "scale" (one scaling step) and "update-timer".
//
// Nothing here fails to the owner: look-up and tracker errors are logged and dropped.
// A controller released while its gesture is open ends that gesture (the undo step and
// the host's edit gesture close with it).
//
// Main thread only.
#pragma once
#include <cstdint>

#include "Core/Memory/CArray.h"
#include "Core/Memory/CPoolMap.h"
#include "Core/Objects/CTarget.h"
#include "UI/Controls/CDragInfo.h"
#include "UI/Params/CUIParamChangeGroup.h"
#include "UI/Views/CView.h"

namespace bvk {

class CAudioInterfaceClient;
class CGlobalSettings;
class CUIParam;

class CUIParamController : public CView {
 public:
  enum Mode : int32_t { modeScale = 0, modeShift = 1, modeAbsolute = 2 };

  double scaleCenter = 0.5;
  Mode mode = modeShift;
  CPoolIntMap<double> pendingValues;  // element -> normalised value, while a timer paces
  CDragInfo dragInfo;                 // its speed is the drag factor
  CArray<double> startValues;
  int32_t dragCount = 0;
  int32_t firstElement = 0;
  CTarget<CUIParamController*> forcedMaster;        // "forced-master-controller"
  CTarget<CGlobalSettings*> globalSettings;         // "ui.global-settings"
  CTarget<CAudioInterfaceClient*> interfaceClient;  // "interface-client"
  bool axisZero = false;                            // "is-axis-zero"
  bool inChange = false;
  bool dragging = false;
  bool relativeDrag = false;
  bool multiGroupEditing = false;
  bool paramMinMaxEnabled = false;                  // "is-param-min-max-enabled"
  uint8_t componentIndex = 0;                       // 1 for two values per element
  bool useFirstElementReset = false;                // "use-first-element-reset"
  bool vertical = false;                            // "is-vertical"
  CUIParamController* master = nullptr;
  CArray<int32_t> extraGroups;
  CUIParamChangeGroup changeGroup;
  CStringArray joinedNames;  // full names of the parameters in changeGroup, in its order
  CObject* scaleReadout = nullptr;
  double sensitivity = 1.0;                         // "sensitivity"
  CUIParam* param = nullptr;                        // "ui-param"
  CUIParam* countParam = nullptr;                   // "ui-param-count"
  CObject* updateTimer = nullptr;                   // the child "update-timer"

  CUIParamController() = default;
  ~CUIParamController() override;

  [[nodiscard]] CError* init() override;
  // Ends an open gesture (undo step and host gesture) before the view goes.
  [[nodiscard]] CError* release() override;

  // ---- the owner's operations --------------------------------------------------------
  void beginDrag(Mode dragMode, int32_t first, int32_t count, CUIParamController* masterController,
                 bool useGivenAxis, bool verticalAxis);
  void updateDrag(bool fine, bool inverted, bool stopAtRangeEnds);
  void setDragValue(double value);
  void endDrag();
  void applyWheel(double delta, int32_t first, int32_t count, bool fine);
  void resetElements(int32_t first, int32_t count);
  // While a gesture's change is open, adds another parameter to its undo step.
  void addParamToChange(CUIParam* other);
  void scaleValues(double factor, int32_t first, int32_t count);
  // Elements an operation without an explicit range covers.
  int32_t getElementCount();
  // The driven component of an element in the parameter's own group.
  double getNormalizedValue(int32_t element);
  double getValue(int32_t element);

  CUIParam* getUIParam() {
    resolveTargets();
    return param;
  }
  Mode getMode() const { return mode; }
  bool isDragging() const { return dragInfo.dragging; }
  CDragInfo& getDragInfo() { return dragInfo; }
  void setDragFactor(double factor) { dragInfo.speed = factor; }
  double getDragFactor() const { return dragInfo.speed; }
  bool isMultiGroupEditing() const { return multiGroupEditing; }
  void setMultiGroupEditing(bool on) { multiGroupEditing = on; }
  bool isChangeOpen() const { return inChange; }

  // ---- attributes and events -----------------------------------------------------------
  [[nodiscard]] virtual CError* attrUpdateFps(CAttrValue& value);
  [[nodiscard]] virtual CError* onAdvanceScale(CAttrMap& params);
  [[nodiscard]] virtual CError* onAdvanceShift(CAttrMap& params);
  [[nodiscard]] virtual CError* onFinishScale();
  [[nodiscard]] virtual CError* onFinishShift();
  [[nodiscard]] virtual CError* onScale(CAttrMap& params);
  [[nodiscard]] virtual CError* onStartScale(CAttrMap& params);
  [[nodiscard]] virtual CError* onStartShift(CAttrMap& params);
  [[nodiscard]] virtual CError* onUpdateTimer();

  BVK_ATTR_HANDLER(CUIParamController, attrUpdateFps)
  static void regAttrs(CObjectClassInfo& info);

  // Creates, re-rates or removes the update timer.
  [[nodiscard]] CError* setUpdateFps(int32_t fps);

 private:
  void resolveTargets();
  // The range an operation covers: (first, count) as given, or elements 0 to n - 1.
  void elementRange(int32_t& first, int32_t& count);
  void beginChangeIfNeeded();
  void setElementValue(int32_t element, double value);
  double getScaleCenter();
  void updateActiveGroups();
  // A discrete parameter's value rounded to a whole step.
  double stepValue(double value);
  bool isDiscrete();
  double driven(int32_t element, int32_t group);
  // Closes an open change: the parameter's change, then the group's undo step.
  void closeChange();
  void joinChange(CUIParam* joined);
};

}  // namespace bvk
