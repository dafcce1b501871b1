// The colour picker ("ui:color-picker"): the editor of the user interface's own colour
// palette. It draws nothing itself; it coordinates the views the description places
// around it (each named by a path attribute) and writes what the user edits into one
// palette colour, "ui.palette.<name>" (a CDynamicColor), chosen in the colour list view.
//
//   "color-list-object" list view of the palette's colours (its "selected-paragraph-changed")
//   "color-list"        the palette's colour list (rows "[IMG=...] Title;<name>")
//   "grad", "grad-selector", "color-fill"  saturation/value square, its mark, its hue fill
//   "spec", "spec-selector"                hue strip and its mark
//   "color-readout"     the tone as six hexadecimal digits ("title", "text-changed"),
//                       enabled by the picker so that a tone can be typed
//   "brightness-param", "contrast-param", "opacity-param"  sliders' ui-params
//   "enabled-checkbox"  on/off switch of colours in enabled mode
//   "edit-group-*"      the views around each property (shown or made transparent)
//   "update-timer"      its "tick" commits pending edits
//
// Drags and slider moves only raise changed flags; each tick writes every changed
// property into the colour once, in a fixed order (tone, brightness, contrast, enabled,
// opacity). A reload ("palette-updated-from-param" of "ui.palette", or a new row)
// brings every control to the colour's values. The square and the strip are 256
// unscaled units each; positions are divided by the window scale.
//
// Main thread only.
#pragma once
#include <cstdint>

#include "Core/Objects/CTarget.h"
#include "UI/Controls/CPicture.h"
#include "UI/Controls/Pickers/CColorFill.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"
#include "UI/Styles/CDynamicColor.h"
#include "UI/Views/CView.h"

namespace bvk {

class CColorPicker : public CView {
 public:
  CTarget<CUIParam*> brightnessParam;   // "brightness-param"
  CTarget<CColorFill*> colorFill;       // "color-fill"
  CTarget<CValueList*> colorList;       // "color-list"
  CTarget<CView*> colorListView;        // "color-list-object" (a text view)
  CTarget<CObject*> toneReadout;        // "color-readout"
  CTarget<CUIParam*> contrastParam;     // "contrast-param"
  CTarget<CView*> brightnessGroup;      // "edit-group-brightness"
  CTarget<CView*> contrastGroup;        // "edit-group-contrast"
  CTarget<CView*> enabledGroup;         // "edit-group-enabled"
  CTarget<CView*> opacityGroup;         // "edit-group-opacity"
  CTarget<CView*> toneGroup;            // "edit-group-tone"
  CTarget<CView*> enabledCheckbox;      // "enabled-checkbox" (a button; "is-active" of another view)
  CTarget<CPicture*> gradient;          // "grad"
  CTarget<CPicture*> gradientSelector;  // "grad-selector"
  double saturation = 0.0;
  double value = 0.0;
  bool toneGuard = false;
  bool draggingGradient = false;
  bool draggingSpectrum = false;
  CTarget<CUIParam*> opacityParam;  // "opacity-param"
  bool brightnessChanged = false;
  bool contrastChanged = false;
  bool enabledChanged = false;
  bool opacityChanged = false;
  bool toneChanged = false;
  CTarget<CPicture*> spectrum;  // "spec"
  double hueColor[3] = {0.0, 0.0, 0.0};
  CTarget<CPicture*> spectrumSelector;  // "spec-selector"
  CTarget<CDynamicColor*> selectedColor;  // "ui.palette.<name>"
  CTarget<CObject*> updateTimer;          // "update-timer"; only its "tick" is used

  CColorPicker() = default;
  ~CColorPicker() override = default;

  [[nodiscard]] CError* init() override;
  [[nodiscard]] CError* initChilds() override;
  [[nodiscard]] CError* onMouseMove(CAttrMap& params) override;
  [[nodiscard]] CError* onMousePress(CAttrMap& params) override;
  [[nodiscard]] CError* onMouseRelease(CAttrMap& params) override;

  [[nodiscard]] virtual CError* onBrightnessUpdate();
  [[nodiscard]] virtual CError* onColorReadoutChanged();
  [[nodiscard]] virtual CError* onColorIndexUpdate();
  [[nodiscard]] virtual CError* onContrastUpdate();
  [[nodiscard]] virtual CError* onEnabledUpdate();
  [[nodiscard]] virtual CError* onOpacityUpdate();
  [[nodiscard]] virtual CError* onPaletteUpdatedFromParam();
  [[nodiscard]] virtual CError* onUpdateTimer();

  [[nodiscard]] CError* loadSelectedColor();
  // Points in window pixels relative to the gradient or the spectrum picture.
  void setGradientSelection(double x, double y);
  void setSpectrumSelection(double x, double y);
  [[nodiscard]] CError* updateToneReadout();
  void syncSelectorsFromReadout();

  // The pointer relative to the picture's outer area; false when outside it (or when
  // there is no open window).
  virtual bool pointerIn(CView* picture, double& x, double& y);
  // The selected row of the list view (-1: none).
  virtual int32_t selectedRow();
  // The check box's on state.
  virtual bool checkboxActive();

  // The tone text of a hue colour at a saturation and value.
  static CString toneText(const double hue[3], double saturation, double value);
  // The slider position (0..1) of a brightness in an editable range; an empty range
  // puts it at 1 above the bound and at 0 on or below it.
  static double brightnessPosition(double brightness, double min, double max);

  static void regAttrs(CObjectClassInfo& info);

 private:
  double windowScale() const;
  bool toneEditable();
  [[nodiscard]] CError* commit();
};

}  // namespace bvk
