// The editor's style ("ui:style", the object "ui.style"): turns a handful of user
// switches into the look attributes that frames, meters, scroll bars and panels read.
// The switches are three on/off colours of the palette ("ui.palette.FlatPanels",
// "ui.palette.LargerPanelBorder", "ui.palette.MeterInnerBorder": on while their
// brightness is above 0) and three attributes of its own, which the description binds
// to the global user options:
//
//   <ui:style _name="style" ui-shadows="{*/ui.global-data.ui-shadows ui-shadows}"
//       ui-spotlight="{*/ui.global-data.ui-spotlight ui-spotlight}"
//       ui-textures="{*/ui.global-data.ui-textures ui-textures}"/>
//
// It writes its results as its own attributes ("title-frame-spread",
// "title-frame-caption-border", "title-frame-spread-overlays", "meter-inner-border",
// "meter-inner-border-spread", "meter-inner-border-spread2", "is-global-light-hidden",
// "is-shadow-hidden", "overlay-gradient-opacity", "scroller-shadow-opacity",
// "overlay-texture-opacity", "overlay-texture-opacity-bg", "panel-color",
// "panel-gradient-color"), which views follow through references such as
// "{*/ui.style panel-color}". It recomputes on every change of a switch attribute
// ("ui-flat-panels" only triggers) and on every "dynamic-palette-updated" of the
// palette, then invalidates the open windows' root views.
//
// Main thread only.
#pragma once

#include "Core/Objects/CTarget.h"

namespace bvk {

class CDynamicColor;
class CDynamicPalette;
class CWindowSharedData;

class CStyle : public CObject {
 public:
  CTarget<CDynamicColor*> flatPanels;            // "ui.palette.FlatPanels" (missing: on)
  CTarget<CDynamicColor*> largerPanelBorder;     // "ui.palette.LargerPanelBorder" (missing: off)
  CTarget<CDynamicColor*> meterInnerBorder;      // "ui.palette.MeterInnerBorder" (missing: off)
  CTarget<CDynamicPalette*> palette;             // "ui.palette"
  CTarget<CWindowSharedData*> windowSharedData;  // "ui.window-shared-data"

  CStyle() = default;
  ~CStyle() override = default;

  // Sets up the references and listens to the palette's "dynamic-palette-updated".
  [[nodiscard]] CError* init() override;
  // Computes and sets the look attributes, then invalidates the open windows.
  [[nodiscard]] CError* updateStyle();

  [[nodiscard]] virtual CError* attrUiFlatPanels(CAttrValue& value);
  [[nodiscard]] virtual CError* attrUiShadows(CAttrValue& value);
  [[nodiscard]] virtual CError* attrUiSpotlight(CAttrValue& value);
  [[nodiscard]] virtual CError* attrUiTextures(CAttrValue& value);
  [[nodiscard]] virtual CError* onPaletteUpdated();

  BVK_ATTR_HANDLER(CStyle, attrUiFlatPanels)
  BVK_ATTR_HANDLER(CStyle, attrUiShadows)
  BVK_ATTR_HANDLER(CStyle, attrUiSpotlight)
  BVK_ATTR_HANDLER(CStyle, attrUiTextures)
  static void regAttrs(CObjectClassInfo& info);
};

}  // namespace bvk
