// The editor's palette ("ui:dynamic-palette", the object "ui.palette"): the single
// source of every drawing colour. Its children are the dynamic colours (CDynamicColor)
// and plain objects ("core:object" with a "title") that group them for the colour
// editor.
//
//   CColor* c = palette->getColor(CString("Panel"), 0.0);  // never null
//
// - Colours by name: getColor(name, gradient position 0..1) gives the colour table of
//   a colour's short name or hover name; a name it does not hold logs
//   "Color not found: '%s'" and gives the default grey (69, 69, 69).
// - Cache: the colour data records are saved as the local settings item
//   "ui-palette-cache" (type "adat", version 2; CPaletteData.h) when the palette leaves
//   the tree and anything changed, and loaded at the next start, so that colours whose
//   values did not change start from their stored tables. A damaged cache is logged
//   and dropped: the colours then start from the description's values.
// - Colour scheme: the user-interface parameter child ".ui-param-palette" holds the
//   scheme blob (raw data; CPaletteData.h). Each change of it is applied to the
//   colours (updateFromParam); a colour changed in the editor after start-up is written
//   back into it within one change gesture (writeToParam). A scheme that leaves out an
//   editable colour restores that colour's values (from its "copy-default-from" colour,
//   else its own initial values). A damaged blob applies the records before the
//   damage, restores the rest and reports the read error. Schemes are presets of
//   "audio.modMain.uicolor-params.palette" and ".mode-name", whose settings items are
//   "uicolor-palette" (local, "adat") and "uicolor-name" (local, "dstr", "Gray"); the
//   offered schemes are the global item "uicolor-presets".
// - Colour editor list: the value list named by "color-list" gets, in child order, one
//   item per editable colour among the palette's own children
//   ("[IMG=is.button#Color:Name] Title;Name") and a header for each titled plain child
//   (a not-available item); colours further down (copies under their parent colour)
//   are not listed.
//
// Events sent: "dynamic-palette-updated" after every change (views redraw, styles
// recompute) and "palette-updated-from-param" after each change of its parameter.
//
// Threads: everything runs on the main thread, getColor included (views resolve their
// colours while a frame is prepared). Tables are recomputed in place; every record has
// its tables from the moment it is made, so a colour pointer stays valid and readable
// for the palette's life.
#pragma once
#include <cstdint>

#include "Core/Memory/CArray.h"
#include "Core/Memory/CPoolMap.h"
#include "Core/Objects/CObject.h"
#include "Graphics/CColor.h"
#include "UI/Params/CUIParamUpdateHandler.h"
#include "UI/Styles/CPaletteData.h"
#include "UI/Views/CViewServices.h"

namespace bvk {

class CDynamicColor;
class CDynamicColorData;

class CDynamicPalette : public CObject, public CUIParamUpdateHandler, public CViewPalette {
 public:
  CColorDataTable colorData;                   // owned records by colour name
  CPoolStringMap<CDynamicColor*> colors;       // name -> colour (the parent of a copy-parent colour)
  CPoolStringMap<CDynamicColor*> hoverColors;  // hover name -> colour
  CColor defaultColor;                         // grey (69, 69, 69)
  bool cacheDirty = false;
  int32_t paletteParamId = 0;  // registration of ".ui-param-palette"
  bool updatingFromScheme = false;
  CArray<CDynamicColorData*> retired;  // records replaced while a colour may still hold them

  CDynamicPalette();
  ~CDynamicPalette() override;

  // ---- phases -------------------------------------------------------------------------
  // Loads the cache and registers ".ui-param-palette" (required).
  [[nodiscard]] CError* init() override;
  // After the colours registered: applies the current scheme, fills the colour list.
  [[nodiscard]] CError* initChilds() override;
  // Saves the cache (when changed), then leaves the tree.
  void detachFromParent() override;

  // ---- colours ------------------------------------------------------------------------
  CColor* getColor(const CString& name, double position) override;
  CColor* getDefaultColor() override { return &defaultColor; }
  // The record of a name, replaced by a new one unless it has exactly this gradient
  // size and hover choice (cached values and tables are then kept).
  CDynamicColorData* getColorData(const CString& name, int32_t gradientSize, bool hoverable);
  // name -> colour; a non-empty hover name -> colour. Later registrations replace.
  void registerColor(CDynamicColor* color, const CString& name, const CString& hoverName);
  // A colour recomputed its tables: the cache is dirty; once the palette is built and
  // outside a scheme update, the scheme is written back and the views are told.
  [[nodiscard]] CError* onColorChanged();

  // ---- cache and scheme ---------------------------------------------------------------
  [[nodiscard]] CError* loadCache();
  void saveCache();
  [[nodiscard]] CError* updateFromParam();
  // The records of a scheme blob of version 1 applied to the colours they name (other
  // versions apply none); a read error is handed back in readError, an attribute error
  // is returned.
  [[nodiscard]] CError* applySchemeRecords(const CByteArray& blob, CError*& readError);
  // Every colour of the colour table: restored when the scheme left it out, activated
  // and updated.
  [[nodiscard]] CError* restoreAndActivate();
  [[nodiscard]] CError* writeToParam();
  [[nodiscard]] CError* fillColorList();

  // The bound palette parameter, or null (unnamed or inactive handler, no parameter).
  CUIParam* paletteParam() const;

  [[nodiscard]] CError* onRegisteredUIParamChanged(const CChange& change, CUIParam* param, int32_t registrationId) override;

  static void regAttrs(CObjectClassInfo& info);
};

}  // namespace bvk
