// The colours of a view by name. A view names its colours instead of holding them:
// the table keeps the names and the colour records resolved from them through the
// editor's palette, for every colour bank (a bank is a view state's "color-state";
// the empty name is the plain bank).
//
// A colour name of index i resolves to: the raw colour i when the entry is "RAW" (or
// the main colour name is "RAW" and the entry empty); the palette colour of the name
// without its "/" when it begins with "/"; else the palette colour of the main colour
// name followed by the entry. Outside the plain bank "_" and the bank name are
// appended ("Button" + "Text" in bank "Active" is "ButtonText_Active"). Slot names
// (the tints of image layers by layer kind) resolve the same way, raw slot j taking
// raw colour j.
//
// Threads: names, banks and the refresh (update) belong to the main thread; the
// window refreshes every table it draws while it prepares the frame, so that the
// render threads only read resolved colours, each with the bank its draw context
// carries (getColorIn, getSlotColorIn).
#pragma once
#include <cstdint>

#include "Core/Memory/CArray.h"
#include "Core/Memory/CMemPtr.h"
#include "Core/Memory/COwnedArray.h"
#include "Core/Objects/CObject.h"
#include "Core/Text/CString.h"

namespace bvk {

class CColor;
class CViewPalette;

class CViewColorTable {
 public:
  CString mainName;                 // the view's "color"
  CArray<CColor*> resolved;         // banks x names, row per bank
  CStringArray names;               // index 0 is the main colour itself
  CStringArray slotNames;           // by slot number (layer kind)
  CStringArray bankNames;           // the empty name is the plain bank
  int32_t currentBank = 0;
  CColor* disabledColor = nullptr;
  CString disabledName;
  CColor* disabledTextColor = nullptr;
  CString disabledTextName;
  CViewPalette* palette = nullptr;  // the root table's palette, copied at each refresh
  double gradientPhase = 0.0;       // 0..1, passed to every palette lookup
  double lastRefreshTime = 0.0;     // seconds since load of the last refresh
  bool dirty = true;
  COwnedArray<CColor, CMemDeleter> rawColors;  // index-aligned with the names (null: none)
  CViewColorTable* rootTable = nullptr;
  CArray<CColor*> resolvedSlots;    // banks x slot names, row per bank
  CString ownerName;

  explicit CViewColorTable(const CString& owner);
  ~CViewColorTable();
  CViewColorTable(const CViewColorTable&) = delete;
  CViewColorTable& operator=(const CViewColorTable&) = delete;

  // Rebuilds the resolved colours when dirty or when the root table's palette
  // changed. Without a root table or palette the old colours stay ("RootColors IS
  // NULL", "PALETTE IS NULL").
  void update();

  // Refresh, then the colour of an index (or slot) in the current bank; an index
  // outside the table logs a line and gives the palette's default colour (null without
  // a palette). Main thread.
  CColor* getColor(int32_t index);
  CColor* getSlotColor(int32_t slot);
  // The same in a given bank without a refresh: what draws on render threads use.
  CColor* getColorIn(int32_t bank, int32_t index) const;
  CColor* getSlotColorIn(int32_t bank, int32_t slot) const;
  // The palette's default colour, or null without a palette.
  CColor* defaultColor() const;

  // Makes the bank of the name current, appending the name (and setting dirty) when
  // it is new; returns its index.
  int32_t selectBank(const CString& name);

  // Setters; each sets dirty when something changed. Lists grow as needed.
  void setMainName(const CString& name);
  void setColorName(int32_t index, const CString& name);
  void setSlotName(int32_t slot, const CString& name);
  void setRawColor(int32_t index, const CColor& color);
  void setDisabledNames(const CString& name);
  void setGradientPhase(double phase);
  void setPalette(CViewPalette* newPalette);

 private:
  CColor* resolveName(const CString& entry, const CString& bank, int32_t rawIndex) const;
};

// A child of a view that names one colour slot of its view's table: "slot" (the slot
// number, 0 by default) and "color" (the slot's colour name, "." for the view's main
// colour). Read when it is initialised; a view that shares another's table is left
// alone.
class CViewColorSlot : public CObject {
 public:
  [[nodiscard]] CError* init() override;
};

}  // namespace bvk
