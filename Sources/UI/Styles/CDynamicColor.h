// A named colour of the editor's palette ("ui:dynamic-color"), a child of the dynamic
// palette (or of another dynamic colour) in the user-interface description:
//
//   <ui:dynamic-palette _name="palette" color-list="ui.color-list">
//     <ui:dynamic-color _name="Action" palette="ui.palette" tone="d0d0d0" contrast="0.4112"
//         opacity="1" gradient-size="1" is-hoverable="true" hover-brightness="6"
//         editable-features="bct" title="Accent">
//       <ui:dynamic-color _name="Button" palette="ui.palette" is-copy-parent-color="true"
//           editable-features="bct" title="Buttons"/>
//     </ui:dynamic-color>
//   </ui:dynamic-palette>
//
// From a base tone (optionally two more for a gradient) and three shaping values
// ("brightness" added to the CIE lightness, "contrast" the lightness curve, "opacity")
// it computes the tables of its colour data record (CDynamicColorData), which the
// palette owns and caches; "gradient-size" tables, and a hover table with
// "is-hoverable" ("hover-brightness" raises its lightness). The palette answers for
// the colour's short name (the last component of its full name) and its hover name
// (name + "_Hover", or name + "Hover" when the name holds a "_": Button_Active gives
// Button_ActiveHover). A colour with "is-copy-parent-color" has no tables of its own:
// both names resolve to its parent dynamic colour.
//
// "editable-features" lists what the colour editor may change: b brightness,
// c contrast, e enabled (an on/off switch: brightness above 0), o opacity, t tone; "+"
// and "-" switch the following letters on or off ("+b-c"). "copy-default-from" names
// the colour whose current values it takes when a colour scheme leaves it out.
//
// Views never use a dynamic colour directly: they ask the palette by name. The palette
// sets the active flag once the scheme is applied; from then on every change of a
// colour attribute recomputes the tables at once (only when a value changed) and the
// palette writes the scheme back and tells the views.
//
// Main thread only.
#pragma once
#include <cstdint>

#include "Core/Objects/CObject.h"
#include "Core/Text/CString.h"

namespace bvk {

class CDynamicColorData;
class CDynamicPalette;

class CDynamicColor : public CObject {
 public:
  CDynamicColorData* colorData = nullptr;  // the palette's record; null for a copy-parent colour
  CString name;                            // short name: the palette key
  CString hoverName;
  CString copyDefaultFrom;             // "copy-default-from"
  double editableBrightnessMin = 0.0;  // "editable-brightness-min"
  double editableBrightnessMax = 0.0;  // "editable-brightness-max"
  CDynamicPalette* palette = nullptr;  // "palette"
  bool active = false;
  bool copyParent = false;  // "is-copy-parent-color"
  bool editableBrightness = false, editableContrast = false, editableEnabled = false, editableOpacity = false,
       editableTone = false;
  bool enabled = false;       // brightness above 0
  bool seenInScheme = false;  // scratch flag of the palette's scheme update
  double initialBrightness = 0.0, initialContrast = 0.0, initialOpacity = 0.0;
  uint32_t initialTone = 0, initialTone2 = 0, initialTone3 = 0;

  CDynamicColor() = default;
  ~CDynamicColor() override = default;

  // Finds the palette, reads the attributes and the editable features, takes its
  // record from the palette and registers its names. Tables are not computed here.
  [[nodiscard]] CError* init() override;

  // Recomputes the tables from the current attributes ("brightness", "contrast",
  // "opacity", "tone", "tone2", "tone3", "hover-brightness"); a change is reported to
  // the palette. The enabled flag is refreshed first, also for copy-parent colours.
  [[nodiscard]] CError* update();

  // Whether the colour editor may change any of brightness, contrast, opacity or tone
  // (the colours a scheme holds).
  bool hasSchemeFeatures() const { return editableBrightness || editableContrast || editableOpacity || editableTone; }
  // The colour whose tables this one shows: itself, or for copy-parent colours the
  // first ancestor dynamic colour that is not one.
  CDynamicColor* source();

  // Attribute handlers: recompute while active (the hover handler only when hoverable).
  [[nodiscard]] virtual CError* onColorAttrChanged();
  [[nodiscard]] virtual CError* onHoverAttrChanged();

  [[nodiscard]] static CError* onColorAttrChangedHandler(CObject* object, CAttrValue& value);
  [[nodiscard]] static CError* onHoverAttrChangedHandler(CObject* object, CAttrValue& value);
  static void regAttrs(CObjectClassInfo& info);
};

}  // namespace bvk
