// The style: look attributes from the palette's switch colours and the user options.
#include "UI/Styles/CStyle.h"

#include "Core/System/CError.h"
#include "UI/Styles/CDynamicColor.h"
#include "UI/Styles/CDynamicPalette.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CWindowSharedData.h"

namespace bvk {

CError* CStyle::init() {
  if (CError* err = CObject::init()) return BVK_NOTE(err, getFullName());
  palette.init(this, CString("ui.palette"), emptyString, nullptr, emptyString);
  palette.required = true;
  palette.resolve();
  palette.linkEvent(CString("dynamic-palette-updated"), CString("palette-updated"));
  flatPanels.init(this, CString("ui.palette.FlatPanels"), emptyString, nullptr, emptyString);
  largerPanelBorder.init(this, CString("ui.palette.LargerPanelBorder"), emptyString, nullptr, emptyString);
  meterInnerBorder.init(this, CString("ui.palette.MeterInnerBorder"), emptyString, nullptr, emptyString);
  windowSharedData.init(this, CString("ui.window-shared-data"), emptyString, nullptr, emptyString);
  windowSharedData.required = true;
  windowSharedData.resolve();
  return nullptr;
}

CError* CStyle::updateStyle() {
  const CDynamicColor* f = flatPanels.resolve();
  const CDynamicColor* l = largerPanelBorder.resolve();
  const CDynamicColor* m = meterInnerBorder.resolve();
  const bool flat = f ? f->enabled : true;
  const bool larger = l ? l->enabled : false;
  const bool meter = m ? m->enabled : false;
  const bool shadows = getAttrBool("ui-shadows");
  const bool spotlight = getAttrBool("ui-spotlight");
  const bool textures = getAttrBool("ui-textures");

  auto text = [this](const char* attr, const char* value) {
    return setAttrString(CString(attr), CString(value), true);
  };
  auto number = [this](const char* attr, double value) { return setAttrDouble(CString(attr), value, true); };
  auto integer = [this](const char* attr, int32_t value) { return setAttrInt(CString(attr), value, true); };
  CError* err = nullptr;
  if (!err) err = text("title-frame-spread", larger ? "0.25" : "1");
  if (!err) err = text("title-frame-caption-border", larger ? "B4" : "B5.5");
  if (!err) err = text("title-frame-spread-overlays", larger ? "-1.75" : "-1");
  if (!err) err = text("meter-inner-border", meter ? "1" : "0");
  if (!err) err = text("meter-inner-border-spread", meter ? "3" : "2");
  if (!err) err = text("meter-inner-border-spread2", meter ? "5" : "4");
  if (!err) err = integer("is-global-light-hidden", spotlight ? 0 : 1);
  if (!err) err = integer("is-shadow-hidden", shadows ? 0 : 1);
  if (!err) err = number("overlay-gradient-opacity", flat ? 0.0 : spotlight ? 0.66 : 1.0);
  if (!err) err = number("scroller-shadow-opacity", shadows ? 0.33 : 0.0);
  if (!err) err = number("overlay-texture-opacity", textures ? (flat ? 0.75 : 1.0) : (flat ? 0.0 : 0.33));
  if (!err) err = number("overlay-texture-opacity-bg", textures ? 1.0 : 0.0);
  if (!err) err = text("panel-color", textures || flat ? "Panel" : "RealisticPanel");
  if (!err) err = text("panel-gradient-color", textures ? "PanelGradient" : "RealisticPanelGradient");
  if (err) return BVK_NOTE(err, getFullName());

  // The open windows redraw: each listed renderer's parent is its window's root view.
  if (CWindowSharedData* shared = windowSharedData.resolve()) {
    const CStringArray names(shared->windowList);
    for (int32_t i = 0; i < names.count; ++i) {
      CObject* window = names[i] ? findObject(*names[i]) : nullptr;
      if (CView* view = window ? dynamic_cast<CView*>(window->parent) : nullptr) view->invalidate();
    }
  }
  return nullptr;
}

CError* CStyle::attrUiFlatPanels(CAttrValue&) {
  if (CError* err = updateStyle()) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CStyle::attrUiShadows(CAttrValue&) {
  if (CError* err = updateStyle()) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CStyle::attrUiSpotlight(CAttrValue&) {
  if (CError* err = updateStyle()) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CStyle::attrUiTextures(CAttrValue&) {
  if (CError* err = updateStyle()) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CStyle::onPaletteUpdated() {
  if (CError* err = updateStyle()) return BVK_NOTE(err, getFullName());
  return nullptr;
}

void CStyle::regAttrs(CObjectClassInfo& info) {
  CObject::regAttrs(info);
  info.regAttr("ui-flat-panels", attrUiFlatPanelsHandler);
  info.regAttr("ui-shadows", attrUiShadowsHandler);
  info.regAttr("ui-spotlight", attrUiSpotlightHandler);
  info.regAttr("ui-textures", attrUiTexturesHandler);
  BVK_REG_EVENT(info, "palette-updated", CStyle, onPaletteUpdated);
}

}  // namespace bvk
