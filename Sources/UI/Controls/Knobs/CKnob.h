// The knob ("ui:knob"): the rotary control of the editor. It shows the normalised
// value (first component) of one element ("element"; below 0 the knob is disabled) of
// the user-interface parameter child named "ui-param", drawn from the frames of its
// image set, and changes it through its child ".ui-param-controller"
// (CUIParamController), which turns the gestures into values and keeps each gesture one
// undo step.
//
// Mouse: a press inside "inner-radius" (a fraction of the view width, around the
// centre "center-x", "center-y" given as fractions of the view size) drags linearly; a
// press on the ring up to "outer-radius" drags linearly too, or, with the global
// "radial-knob-mode", jumps to the pressed angle and follows the pointer around the
// sweep from "zone-start" to "zone-end" (fractions of a turn, clockwise from the left).
// A double click resets the element; Shift (or the other button held) drags finely;
// the wheel steps the value.
//
// Linked knobs: "linked-knob" names other knob frames (blank-separated paths relative
// to this knob's parent; the knob is the frame's child "knob-base"). While a drag runs
// with Ctrl held, or with the right button, they follow with the same change in
// display units (dB, for example), reversed for a right-button drag whose Ctrl state at
// the press differs from "is-link-inversed"; all changes are one undo step. Ctrl with
// the wheel or a double click reaches them too.
//
// Multi-group changes: Alt at the press (parameters that differ per group only) shows
// the multi-change display named by "multichange-display", whose controller then moves
// every active audio group; with the show-all-channels switch ("show-all-channels-
// bridge", on at 0.5 or more) on, the knob makes that the same display-unit change in
// every shown group of its parameter's group selector. "adjust-value" ("delta", display
// units) lowers the value by the delta in the recorded groups as one undo step.
//
// Drawing: one of three image-set layouts, told apart by their range names:
// - composite (a range "KnobTeeth"): "KnobStatic", teeth turning with the pointer,
//   "KnobPointer", "KnobStaticColor", "KnobLight";
// - layered (a range "BG"): "Hairlines", the zero mark "HairlineZero" (where the display
//   value crosses 0, unless that is near an end or the top), the background (the view's
//   range), the hover glow "ColorHover", "Base" (ten frames per ten degrees), "LED",
//   "Color", "Indicator";
// - strip (neither): frame 200 of the set as a backdrop when there is one, the value's
//   frame of the view's range (layers 0 and 1), the range's first image (layer 2).
// Layers are tinted through the colour slots 0 "" (the view's colour), 1 "Indicator",
// 2 the colour named by "color-swatch" at "color-index" (or, with
// "is-use-knob-pointer-color", a ramp built from that colour), 3 "/RulerLabelText",
// 4 "/KnobHoverGlow". Rounding is half away from zero throughout.
//
// Hover: while the pointer is within "outer-radius" the knob fades a glow in over 0.15 s
// (out again when it leaves, or when the pointer moves onto the knob's read-out:
// "readout-enter", "readout-exit"), and with "is-knob-labels" and the global
// "show-knob-labels" it opens a ring of value labels (a CKnobLabels child made from the
// template "knob-labels-tag"). "knob-path-label-values" names a two-item value list whose
// texts go to the "title" of the views named by "knob-path-label-min" and
// "knob-path-label-max".
//
// Events, parameter callbacks and layout on the main thread; prepareDraw runs on the
// main thread while the window prepares a frame, draw on the render threads.
#pragma once
#include <cstdint>

#include "Core/Memory/CArray.h"
#include "Core/Objects/CTarget.h"
#include "Graphics/CColor.h"
#include "UI/Params/CUIParamUpdateHandler.h"
#include "UI/Views/CView.h"

namespace bvk {

class CColorSwatch;
class CGlobalSettings;
class CKnobLabels;
class CMultiChangeDisplay;
class CUIParamController;
class CValueList;

class CKnob : public CView, public CUIParamUpdateHandler {
 public:
  // A named frame range of the image set; empty when last < first.
  struct CRange {
    int32_t first = 0;
    int32_t last = -1;
    bool empty() const { return last < first; }
  };
  // Display values per group: the affected groups (each once), the group of each value
  // and the values, kept in step.
  struct CGroupValues {
    CArray<int32_t> groups;
    CArray<int32_t> valueGroups;
    CArray<double> values;
    void clear() {
      groups.clear();
      valueGroups.clear();
      values.clear();
    }
    void copyFrom(const CGroupValues& other);
  };
  struct CDrawItem {
    CIntPoint position;
    CImageDrawItem image;
    int32_t frame = -1;  // the image's index in the set
  };
  enum Layout : int32_t { layoutNone = -1, layoutStrip = 0, layoutLayered = 1, layoutComposite = 2 };
  enum RangeIndex : int32_t {
    rangeBase = 0,
    rangeIndicator,
    rangeLed,
    rangeColor,
    rangeColorHover,
    rangeHairlines,
    rangeHairlineZero,
    rangePointer,
    rangeLight,
    rangeTeeth,
    rangeStatic,
    rangeStaticColor,
    rangeCount
  };
  static constexpr int32_t maxDrawItems = 8;
  static constexpr double glowSeconds = 0.15;

  // How the pointer drag in progress moves the value: not at all, by the distance
  // moved, or to the angle of the pointer around the centre.
  enum class DragMode : uint8_t { none, linear, radial };

  double centerX = 0.0, centerY = 0.0;  // "center-x", "center-y"
  DragMode dragMode = DragMode::none;
  CTarget<CColorSwatch*> colorSwatch;   // "color-swatch"
  int32_t colorIndex = 0;               // "color-index"
  double currentValue = -1.0;
  CIntPoint imagePosition;
  CIntPoint zeroMarkPosition;           // (0, 0): no zero mark
  double centerViewX = 0.0, centerViewY = 0.0;
  double innerRadiusView = 0.0, outerRadiusView = 0.0;
  CRange ranges[rangeCount];
  CGroupValues dragBase;
  double dragStartX = 0.0, dragStartY = 0.0;
  CDrawItem drawItems[maxDrawItems];
  int32_t drawCount = 0;
  int32_t layout = layoutNone;
  int32_t element = 0;                  // "element"
  CTarget<CGlobalSettings*> globalSettings;
  double glowLevel = 0.0;
  double glowStartTime = -1.0;
  bool glowTarget = false;
  double innerRadius = 0.0;             // "inner-radius"
  bool ctrlAtPress = false;
  bool mouseOver = false;
  bool glowAnimating = false;
  bool labelsEnabled = false;           // "is-knob-labels"
  bool labelsShown = false;
  bool linkInversed = false;            // "is-link-inversed"
  bool readoutHover = false;
  bool axisInverted = false;
  bool usePointerColor = false;         // "is-use-knob-pointer-color"
  bool linkActive = false;
  bool listeningToRender = false;
  CTarget<CView*> labelMinView;         // "knob-path-label-min"
  CTarget<CView*> labelMaxView;         // "knob-path-label-max"
  CTarget<CValueList*> labelValues;     // "knob-path-label-values"
  CKnobLabels* labelsView = nullptr;
  CColor pointerColor;
  int64_t pointerColorSerial = -1;
  CArray<CTarget<CKnob*>*> linkedKnobs;  // owned
  CTarget<CMultiChangeDisplay*> multiChangeDisplay;  // "multichange-display"
  double outerRadius = 0.0;             // "outer-radius"
  CUIParam* uiParam = nullptr;          // the child "ui-param"
  CUIParamController* controller = nullptr;  // the child ".ui-param-controller"
  double zoneStart = 0.0, zoneEnd = 0.0;     // "zone-start", "zone-end"

  CKnob() = default;
  ~CKnob() override;

  [[nodiscard]] CError* init() override;
  [[nodiscard]] CError* initChilds() override;
  [[nodiscard]] CError* release() override;

  // ---- the parameter (unnamed registration) -------------------------------------------
  void performRegisterUIParam(CUIParam* param) override;
  void onUIParamActivated(CUIParam* param) override;
  void onUIParamDeactivated(CUIParam* param) override;
  [[nodiscard]] CError* onUIParamChanged(CUIParam* param, int32_t firstElement, int32_t elementCount) override;
  // Disabled while the element is below 0 or the bound parameter is inactive.
  [[nodiscard]] CError* updateEnabledState();

  // ---- mouse ----------------------------------------------------------------------------
  [[nodiscard]] CError* onMouseEnter(CAttrMap& params) override;
  [[nodiscard]] CError* onMouseExit(CAttrMap& params) override;
  [[nodiscard]] CError* onMouseMove(CAttrMap& params) override;
  [[nodiscard]] CError* onMousePress(CAttrMap& params) override;
  [[nodiscard]] CError* onMousePressR(CAttrMap& params) override;
  [[nodiscard]] CError* onMouseRelease(CAttrMap& params) override;
  [[nodiscard]] CError* onMouseReleaseR(CAttrMap& params) override;
  [[nodiscard]] CError* onMouseWheel(CAttrMap& params) override;
  // A drag of this knob, or of a linked knob led by another (leader).
  void startDrag(bool forceLinear, bool doubleClick, bool alt, CKnob* leader, bool fromLevelMeter,
                 bool levelMeterVertical, double x, double y);
  void stopDrag();
  // The absolute value of a radial drag at a view-relative point.
  void setRadialValue(double x, double y);
  // The value of a radial drag at the point (clockwise from the left, dead zone between
  // "zone-end" and "zone-start").
  double radialValue(double x, double y) const;

  // ---- linked knobs and multi-group changes ---------------------------------------------
  void collectValues(CGroupValues& record, bool selectedGroupOnly);
  void applyValues(const CGroupValues& record, bool insideGesture);
  double getLinkDelta();
  void applyLinkDelta(double delta);
  void initLinkedKnobs();
  void setLinkActive(bool active, bool doubleClick, bool alt, double x, double y);
  [[nodiscard]] CError* showMultiChange(bool show);
  [[nodiscard]] CError* updateMultiChange();
  // The linked knob of an index when its target resolves, else null.
  CKnob* linkedKnob(int32_t index);

  // ---- layout and drawing -----------------------------------------------------------------
  [[nodiscard]] CError* handleViewAreaUpdate(const CRect& total, const CRect& clip) override { return onAreaUpdated(total, clip); }
  [[nodiscard]] virtual CError* onAreaUpdated(const CRect& total, const CRect& clip);
  bool prepareDraw() override;
  void draw(CDrawContext& context) override;
  // A range of the image set by name (empty name: the view's current range); found
  // tells whether the set names it.
  CRange findImageRange(const CString& name, bool* found = nullptr) const;

  // ---- hover glow and labels ------------------------------------------------------------
  void updateHoverGlow();
  void updateRenderListening();
  void updateFrameTicks() override;
  [[nodiscard]] CError* updateKnobLabels();

  // ---- attributes and events ------------------------------------------------------------
  [[nodiscard]] virtual CError* attrElement(CAttrValue& value);
  [[nodiscard]] virtual CError* onAdjustValue(CAttrMap& params);
  [[nodiscard]] virtual CError* onKnobLabelValuesChange();
  [[nodiscard]] virtual CError* onReadoutEnter();
  [[nodiscard]] virtual CError* onReadoutExit();
  [[nodiscard]] virtual CError* onWindowRender();

  BVK_ATTR_HANDLER(CKnob, attrElement)
  static void regAttrs(CObjectClassInfo& info);

 private:
  [[nodiscard]] CError* handlePress(CAttrMap& params, bool rightButton);
  // The current display values of the recorded groups with the base's values plus
  // delta written in.
  void writeValues(const CGroupValues& record, double delta);
  bool baseWantsFrames() const;
  void addItem(int32_t frame, bool useRange, const CIntPoint& position, double opacity);
  // One layer of a frame as an item of its own.
  void addLayerItem(int32_t frame, bool useRange, int32_t layerIndex, const CIntPoint& position);
  int32_t frameOf(const CRange& range, double value) const;
  // The set's index of a frame (counted from the current range's start with useRange).
  int32_t imageIndex(int32_t frame, bool useRange) const;
  void releaseLinkedKnobs();
};

}  // namespace bvk
