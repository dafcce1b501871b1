// The colour picker: selection geometry, loading a palette colour into the controls and
// committing the edits on the update timer's tick.
#include "UI/Controls/Pickers/CColorPicker.h"

#include <cmath>
#include <cstdio>

#include "Core/System/CLog.h"
#include "UI/Controls/Buttons/CButton.h"
#include "UI/Controls/Knobs/CKnobLabels.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Styles/CDynamicColorData.h"
#include "UI/Text/CTextView.h"
#include "UI/Text/CTextWrapper.h"

namespace bvk {

namespace {

double pickerClamp01(double x) { return x < 0.0 ? 0.0 : x > 1.0 ? 1.0 : x; }

// Half away from zero.
double pickerRound(double v) { return v >= 0.0 ? std::floor(v + 0.5) : -std::floor(0.5 - v); }

const CString& pickerTitleAttr() {
  static const CString name("title");
  return name;
}
const CString& pickerValueAttr() {
  static const CString name("shared-attribute-value");
  return name;
}
const CString& pickerOpacityAttr() {
  static const CString name("opacity");
  return name;
}
const CString& pickerHiddenAttr() {
  static const CString name("is-hidden");
  return name;
}

}  // namespace

CError* CColorPicker::init() {
  if (CError* err = CView::init()) return BVK_NOTE(err, getFullName());
  toneGuard = false;
  draggingGradient = false;
  draggingSpectrum = false;
  brightnessChanged = contrastChanged = enabledChanged = opacityChanged = toneChanged = true;
  return nullptr;
}

CError* CColorPicker::initChilds() {
  if (CError* err = CView::initChilds()) return BVK_NOTE(err, getFullName());
  auto bind = [this](auto& target, const char* attr) {
    target.init(this, emptyString, emptyString, this, CString(attr));
    target.required = true;
  };
  bind(colorFill, "color-fill");
  bind(colorList, "color-list");
  bind(colorListView, "color-list-object");
  bind(toneReadout, "color-readout");
  bind(gradient, "grad");
  bind(gradientSelector, "grad-selector");
  bind(spectrum, "spec");
  bind(spectrumSelector, "spec-selector");
  bind(updateTimer, "update-timer");
  bind(brightnessParam, "brightness-param");
  bind(contrastParam, "contrast-param");
  bind(enabledCheckbox, "enabled-checkbox");
  bind(opacityParam, "opacity-param");
  bind(brightnessGroup, "edit-group-brightness");
  bind(contrastGroup, "edit-group-contrast");
  bind(enabledGroup, "edit-group-enabled");
  bind(opacityGroup, "edit-group-opacity");
  bind(toneGroup, "edit-group-tone");
  // The tone read-out has no parameter, so it disabled itself; its typed text is the
  // picker's to take, so the picker enables it.
  if (auto* readout = dynamic_cast<CView*>(toneReadout.resolve()))
    if (CError* err = readout->setDisabled(false)) return BVK_NOTE(err, getFullName());

  setGradientSelection(0.0, 0.0);
  setSpectrumSelection(0.0, 0.0);

  colorListView.linkEvent(CString("selected-paragraph-changed"), CString("color-index-update"));
  brightnessParam.linkEvent(CString("value-changed"), CString("brightness-update"));
  toneReadout.linkEvent(CString("text-changed"), CString("color-readout-changed"));
  contrastParam.linkEvent(CString("value-changed"), CString("contrast-update"));
  enabledCheckbox.linkEvent(CString("state-changed"), CString("enabled-update"));
  opacityParam.linkEvent(CString("value-changed"), CString("opacity-update"));
  updateTimer.linkEvent(CString("tick"), CString("update-timer"));

  if (CError* err = onColorIndexUpdate()) return BVK_NOTE(err, getFullName());

  const CString palettePath("ui.palette");
  CObject* palette = findObject(palettePath);
  listenObject(palette ? palette->getFullName() : palettePath, CString("palette-updated-from-param"),
               CString("palette-updated-from-param"));
  return nullptr;
}

// ---- geometry ------------------------------------------------------------------------------

double CColorPicker::windowScale() const {
  const double s = totalScale();
  return s > 0.0 ? s : 1.0;
}

void CColorPicker::setGradientSelection(double x, double y) {
  const double s = windowScale();
  saturation = pickerClamp01(x / s / 256.0);
  value = 1.0 - pickerClamp01(y / s / 256.0);
  if (CPicture* mark = gradientSelector.resolve()) {
    if (mark->area) {
      mark->area->setOuterBorderLeft((saturation * 256.0 - 15.0) * s);
      mark->area->setOuterBorderTop(((1.0 - value) * 256.0 - 15.0) * s);
    }
  }
}

void CColorPicker::setSpectrumSelection(double, double y) {
  const double s = windowScale();
  const double hue = 1.0 - pickerClamp01(y / s / 256.0);
  CColor::hueToRgb(hueColor, hue);
  if (CColorFill* fill = colorFill.resolve()) {
    fill->color.setColor(static_cast<int32_t>(pickerRound(hueColor[0] * 255.0)),
                         static_cast<int32_t>(pickerRound(hueColor[1] * 255.0)),
                         static_cast<int32_t>(pickerRound(hueColor[2] * 255.0)), 0.5, 1.0, 0.0);
    fill->invalidate();
  }
  if (CPicture* mark = spectrumSelector.resolve()) {
    if (mark->area) mark->area->setOuterBorderTop(-256.0 * hue * s);
  }
}

CString CColorPicker::toneText(const double hue[3], double sat, double val) {
  int bytes[3];
  for (int c = 0; c < 3; ++c) {
    const double lifted = pickerClamp01(hue[c] + (1.0 - hue[c]) * (1.0 - sat));
    bytes[c] = static_cast<int>(pickerRound(lifted * val * 255.0));
  }
  char text[16];
  std::snprintf(text, sizeof text, "%02x%02x%02x", bytes[0] & 255, bytes[1] & 255, bytes[2] & 255);
  return CString(text);
}

double CColorPicker::brightnessPosition(double brightness, double min, double max) {
  const double range = max - min;
  // An empty (or reversed) range has no position in it: above the bound the slider
  // stands at the top, otherwise at the bottom.
  if (!(range > 0.0)) return brightness > max ? 1.0 : 0.0;
  return pickerClamp01((brightness - min) / range);
}

bool CColorPicker::toneEditable() {
  CDynamicColor* color = selectedColor.resolve();
  return color && color->editableTone;
}

// ---- the tone text and the selectors ---------------------------------------------------------

CError* CColorPicker::updateToneReadout() {
  if (!toneEditable()) return nullptr;
  CObject* readout = toneReadout.get();
  if (!readout) return nullptr;
  if (CError* err = readout->setAttrString(pickerTitleAttr(), toneText(hueColor, saturation, value), true))
    return BVK_NOTE(err, getFullName());
  toneChanged = false;
  return nullptr;
}

void CColorPicker::syncSelectorsFromReadout() {
  if (toneGuard) return;
  CObject* readout = toneReadout.get();
  if (!readout) return;
  const int32_t n = parseHexColor(readout->getAttrString("title"));
  if (n == -1) return;
  const double rgb[3] = {((n >> 16) & 255) / 255.0, ((n >> 8) & 255) / 255.0, (n & 255) / 255.0};
  double hsv[3];
  rgbToHsv(rgb, hsv);
  const double s = windowScale();
  setSpectrumSelection(0.0, (1.0 - hsv[0]) * 256.0 * s);
  setGradientSelection(hsv[1] * 256.0 * s, (1.0 - hsv[2]) * 256.0 * s);
}

// ---- loading a colour ------------------------------------------------------------------------

int32_t CColorPicker::selectedRow() {
  CView* list = colorListView.get();
  if (!list) return -1;
  if (auto* text = dynamic_cast<CTextView*>(list)) return text->wrapper ? text->wrapper->selectedParagraph : -1;
  // Another view names its row in "selected-paragraph".
  CAttrValue* v = list->findAttr("selected-paragraph");
  return v ? v->toText().toInt(-1) : -1;
}

bool CColorPicker::checkboxActive() {
  CView* box = enabledCheckbox.get();
  if (!box) return false;
  if (auto* button = dynamic_cast<CButton*>(box)) return button->activeState;
  return box->getAttrBool("is-active");
}

CError* CColorPicker::loadSelectedColor() {
  CValueList* list = colorList.get();
  if (!list) return nullptr;
  const int32_t index = selectedRow();
  CString item;
  if (index >= 0 && index < list->itemTexts.count) item = *list->itemTexts[index];
  CStringArray parts;
  item.split(';', parts, false, true);
  if (parts.count != 2) return nullptr;

  selectedColor.init(this, CString("ui.palette.") + *parts[1], emptyString, this, emptyString);
  selectedColor.required = true;
  CDynamicColor* color = selectedColor.get();
  CObject* readout = toneReadout.get();
  CUIParam* brightness = brightnessParam.get();
  CUIParam* contrast = contrastParam.get();
  CUIParam* opacity = opacityParam.get();
  CView* box = enabledCheckbox.get();
  CPicture* grad = gradient.get();
  CPicture* spec = spectrum.get();
  CPicture* gradMark = gradientSelector.get();
  CPicture* specMark = spectrumSelector.get();
  CView* groups[5] = {brightnessGroup.get(), contrastGroup.get(), enabledGroup.get(), opacityGroup.get(),
                      toneGroup.get()};
  if (!color || !readout || !brightness || !contrast || !opacity || !box || !grad || !spec || !gradMark || !specMark)
    return nullptr;
  for (CView* g : groups)
    if (!g) return nullptr;

  const int32_t enabled = color->enabled ? 1 : 0;
  const int32_t tone = color->editableTone ? 1 : 0;
  const int32_t bright = color->editableBrightness ? 1 : 0;
  const bool enabledMode = color->editableEnabled;
  struct IntWrite {
    CObject* object;
    const CString& name;
    int32_t value;
  };
  if (CError* err = readout->setAttrString(pickerTitleAttr(), CString(color->getAttrString("tone")), true))
    return BVK_NOTE(err, getFullName());
  const double position = brightnessPosition(color->getAttrDouble("brightness"), color->editableBrightnessMin,
                                             color->editableBrightnessMax);
  if (CError* err = brightness->setAttrDouble(pickerValueAttr(), position, true)) return BVK_NOTE(err, getFullName());
  if (CError* err = box->setAttrInt(CString("is-active"), enabled, true)) return BVK_NOTE(err, getFullName());
  if (box->parent) {
    if (CError* err = box->parent->setAttrInt(CString("checked"), enabled, true)) return BVK_NOTE(err, getFullName());
  }
  if (CError* err = contrast->setAttrDouble(pickerValueAttr(), 1.0 - color->getAttrDouble("contrast"), true))
    return BVK_NOTE(err, getFullName());
  if (CError* err = opacity->setAttrDouble(pickerValueAttr(), color->getAttrDouble("opacity"), true))
    return BVK_NOTE(err, getFullName());
  const IntWrite writes[] = {
      {grad, pickerOpacityAttr(), tone},
      {spec, pickerOpacityAttr(), tone},
      {gradMark, pickerHiddenAttr(), 1 - tone},
      {specMark, pickerHiddenAttr(), 1 - tone},
      {groups[0], pickerOpacityAttr(), bright},
      {groups[1], pickerOpacityAttr(), color->editableContrast ? 1 : 0},
      {groups[2], pickerOpacityAttr(), bright},
      {groups[3], pickerOpacityAttr(), color->editableOpacity ? 1 : 0},
      {groups[4], pickerOpacityAttr(), tone},
      // The brightness slider and the on/off switch share one place.
      {groups[0], pickerHiddenAttr(), enabledMode ? 1 : 0},
      {groups[2], pickerHiddenAttr(), enabledMode ? 0 : 1},
  };
  for (const IntWrite& w : writes) {
    if (CError* err = w.object->setAttrInt(w.name, w.value, true)) return BVK_NOTE(err, getFullName());
  }
  syncSelectorsFromReadout();
  contrastChanged = false;
  opacityChanged = false;
  toneChanged = false;
  return nullptr;
}

// ---- events ----------------------------------------------------------------------------------

CError* CColorPicker::onBrightnessUpdate() {
  brightnessChanged = true;
  return nullptr;
}
CError* CColorPicker::onContrastUpdate() {
  contrastChanged = true;
  return nullptr;
}
CError* CColorPicker::onEnabledUpdate() {
  enabledChanged = true;
  return nullptr;
}
CError* CColorPicker::onOpacityUpdate() {
  opacityChanged = true;
  return nullptr;
}

CError* CColorPicker::onColorIndexUpdate() {
  if (CError* err = loadSelectedColor()) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CColorPicker::onPaletteUpdatedFromParam() {
  if (CError* err = loadSelectedColor()) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CColorPicker::onColorReadoutChanged() {
  if (!toneEditable()) return nullptr;
  CObject* readout = toneReadout.get();
  if (!readout) return nullptr;
  CDynamicColor* color = selectedColor.resolve();
  if (CError* err = color->setAttrString(CString("tone"), CString(readout->getAttrString("title")), true))
    return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CColorPicker::onUpdateTimer() {
  if (CError* err = commit()) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CColorPicker::commit() {
  auto colorOrLog = [this]() -> CDynamicColor* {
    CDynamicColor* color = selectedColor.resolve();
    if (!color) logTextNoted("target null", getFullName());
    return color;
  };
  if (toneChanged) {
    CDynamicColor* color = colorOrLog();
    if (!color) return nullptr;
    if (CError* err = updateToneReadout()) return BVK_PASS(err);
    if (color->editableTone) {
      CObject* readout = toneReadout.get();
      if (!readout) return nullptr;
      // The palette answers the write with a reload; the guard keeps the selectors
      // where the user put them. It is dropped whether or not the write succeeded.
      toneGuard = true;
      CError* err = color->setAttrString(CString("tone"), CString(readout->getAttrString("title")), true);
      toneGuard = false;
      if (err) return BVK_PASS(err);
    }
  }
  if (brightnessChanged) {
    brightnessChanged = false;
    CDynamicColor* color = colorOrLog();
    if (!color) return nullptr;
    if (color->editableBrightness && !color->editableEnabled) {
      CUIParam* p = brightnessParam.get();
      if (!p) return nullptr;
      const double v = p->getAttrDouble("shared-attribute-value");
      const double min = color->editableBrightnessMin, max = color->editableBrightnessMax;
      const int32_t b = static_cast<int32_t>(pickerRound(v * (max - min) + min));
      if (CError* err = color->setAttrInt(CString("brightness"), b, true)) return BVK_PASS(err);
    }
  }
  if (contrastChanged) {
    contrastChanged = false;
    CDynamicColor* color = colorOrLog();
    if (!color) return nullptr;
    if (color->editableContrast) {
      CUIParam* p = contrastParam.get();
      if (!p) return nullptr;
      if (CError* err = color->setAttrDouble(CString("contrast"), 1.0 - p->getAttrDouble("shared-attribute-value"), true))
        return BVK_PASS(err);
    }
  }
  if (enabledChanged) {
    enabledChanged = false;
    CDynamicColor* color = colorOrLog();
    if (!color) return nullptr;
    if (color->editableBrightness && color->editableEnabled) {
      const double b = color->getAttrDouble(checkboxActive() ? "editable-brightness-max" : "editable-brightness-min");
      if (CError* err = color->setAttrDouble(CString("brightness"), b, true)) return BVK_PASS(err);
    }
  }
  if (opacityChanged) {
    opacityChanged = false;
    CDynamicColor* color = colorOrLog();
    if (!color) return nullptr;
    if (color->editableOpacity) {
      CUIParam* p = opacityParam.get();
      if (!p) return nullptr;
      if (CError* err = color->setAttrDouble(CString("opacity"), p->getAttrDouble("shared-attribute-value"), true))
        return BVK_PASS(err);
    }
  }
  return nullptr;
}

// ---- mouse -----------------------------------------------------------------------------------

bool CColorPicker::pointerIn(CView* picture, double& x, double& y) {
  CPoint p{0.0, 0.0};
  const bool inside = picture && picture->getMousePos(p, false, true);
  x = p.x;
  y = p.y;
  return inside;
}

CError* CColorPicker::onMousePress(CAttrMap& params) {
  double x = 0.0, y = 0.0;
  if (pointerIn(gradient.resolve(), x, y)) {
    if (toneEditable()) {
      draggingGradient = true;
      setGradientSelection(x, y);
      toneChanged = true;
    }
    return nullptr;
  }
  if (pointerIn(spectrum.resolve(), x, y)) {
    if (toneEditable()) {
      draggingSpectrum = true;
      setSpectrumSelection(x, y);
      toneChanged = true;
    }
    return nullptr;
  }
  if (CError* err = CView::onMousePress(params)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CColorPicker::onMouseMove(CAttrMap& params) {
  double x = 0.0, y = 0.0;
  if (draggingGradient) {
    pointerIn(gradient.resolve(), x, y);
    setGradientSelection(x, y);
    toneChanged = true;
    return nullptr;
  }
  if (draggingSpectrum) {
    if (toneEditable()) {
      pointerIn(spectrum.resolve(), x, y);
      setSpectrumSelection(x, y);
      toneChanged = true;
    }
    return nullptr;
  }
  if (CError* err = CView::onMouseMove(params)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CColorPicker::onMouseRelease(CAttrMap& params) {
  draggingGradient = false;
  draggingSpectrum = false;
  if (CError* err = CView::onMouseRelease(params)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

void CColorPicker::regAttrs(CObjectClassInfo& info) {
  CView::regAttrs(info);
  BVK_REG_EVENT(info, "brightness-update", CColorPicker, onBrightnessUpdate);
  BVK_REG_EVENT(info, "color-readout-changed", CColorPicker, onColorReadoutChanged);
  BVK_REG_EVENT(info, "color-index-update", CColorPicker, onColorIndexUpdate);
  BVK_REG_EVENT(info, "contrast-update", CColorPicker, onContrastUpdate);
  BVK_REG_EVENT(info, "enabled-update", CColorPicker, onEnabledUpdate);
  BVK_REG_EVENT(info, "opacity-update", CColorPicker, onOpacityUpdate);
  BVK_REG_EVENT(info, "palette-updated-from-param", CColorPicker, onPaletteUpdatedFromParam);
  BVK_REG_EVENT(info, "update-timer", CColorPicker, onUpdateTimer);
}

}  // namespace bvk
