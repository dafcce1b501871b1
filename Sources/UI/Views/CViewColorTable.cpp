// The colour table of a view and the colour-slot child.
#include "UI/Views/CViewColorTable.h"

#include <cstdio>

#include "Core/Startup/ProcessGlobals.h"
#include "Core/System/CLog.h"
#include "Graphics/CColor.h"
#include "Platform/CMemPool.h"
#include "Platform/CPlatform.h"
#include "UI/Layout/CLayoutNetwork.h"
#include "UI/Views/CView.h"
#include "UI/Views/CViewServices.h"

namespace bvk {

namespace {

void tableLog(const char* text, const CString& owner) {
  if (owner.isEmpty()) {
    logText(text, true);
    return;
  }
  char line[1024];
  std::snprintf(line, sizeof line, "%s // %s", text, CString::copyNarrow(owner).c_str());
  logText(line, true);
}

// Grows a string array to at least n entries (new entries empty).
void growNames(CStringArray& names, int32_t n) {
  if (names.count < n) names.resize(n);
}

}  // namespace

CViewColorTable::CViewColorTable(const CString& owner)
    : disabledName("Disabled"), disabledTextName("DisabledText"), ownerName(owner) {
  names.add();
  slotNames.add();
  bankNames.add();
}

CViewColorTable::~CViewColorTable() = default;

CColor* CViewColorTable::defaultColor() const {
  const CViewPalette* p = rootTable ? rootTable->palette : palette;
  return p ? const_cast<CViewPalette*>(p)->getDefaultColor() : nullptr;
}

CColor* CViewColorTable::resolveName(const CString& entry, const CString& bank, int32_t rawIndex) const {
  CString full;
  if (entry.length() > 0 && entry.charAt(0) == '/')
    full = entry.substring(1);
  else
    full = CString::concat(mainName, entry);
  if (full == "RAW" || entry == "RAW") {
    CColor* raw = rawIndex >= 0 && rawIndex < rawColors.getCount() ? rawColors[rawIndex] : nullptr;
    return raw ? raw : palette->getDefaultColor();
  }
  if (!bank.isEmpty()) {
    full.append("_");
    full.append(bank);
  }
  return palette->getColor(full, gradientPhase);
}

void CViewColorTable::update() {
  CViewColorTable* root = rootTable;
  if (!root) {
    tableLog("RootColors IS NULL", ownerName);
    return;
  }
  CViewPalette* p = root->palette;
  if (!p) {
    tableLog("PALETTE IS NULL", ownerName);
    return;
  }
  if (!dirty && p == palette) return;
  palette = p;
  const int32_t banks = bankNames.count;
  const int32_t n = names.count;
  const int32_t s = slotNames.count;
  if (!resolved.resize(banks * n) || !resolvedSlots.resize(banks * s)) return;
  for (int32_t b = 0; b < banks; ++b) {
    const CString& bank = *bankNames[b];
    for (int32_t i = 0; i < n; ++i) resolved[b * n + i] = resolveName(*names[i], bank, i);
    for (int32_t i = 0; i < s; ++i) resolvedSlots[b * s + i] = resolveName(*slotNames[i], bank, i);
  }
  disabledColor = p->getColor(disabledName, gradientPhase);
  disabledTextColor = p->getColor(disabledTextName, gradientPhase);
  lastRefreshTime = static_cast<double>(CPlatform::monotonicRawNs() - startTimeNs) * 1e-9;
  dirty = false;
}

CColor* CViewColorTable::getColor(int32_t index) {
  update();
  return getColorIn(currentBank, index);
}

CColor* CViewColorTable::getSlotColor(int32_t slot) {
  update();
  return getSlotColorIn(currentBank, slot);
}

CColor* CViewColorTable::getColorIn(int32_t bank, int32_t index) const {
  const int64_t at = static_cast<int64_t>(bank) * names.count + index;
  if (index < 0 || index >= names.count || at < 0 || at >= resolved.count) {
    char line[64];
    std::snprintf(line, sizeof line, "WRONG COLOR INDEX %i", static_cast<int>(index));
    logText(line, true);
    return defaultColor();
  }
  return resolved[static_cast<int32_t>(at)];
}

CColor* CViewColorTable::getSlotColorIn(int32_t bank, int32_t slot) const {
  const int64_t at = static_cast<int64_t>(bank) * slotNames.count + slot;
  if (slot < 0 || at < 0 || at >= resolvedSlots.count) {
    char line[128];
    std::snprintf(line, sizeof line, "WRONG SLOT INDEX %i (state %i) // %p", static_cast<int>(slot),
                  static_cast<int>(bank), static_cast<const void*>(this));
    logText(line, true);
    return defaultColor();
  }
  return resolvedSlots[static_cast<int32_t>(at)];
}

int32_t CViewColorTable::selectBank(const CString& name) {
  for (int32_t i = 0; i < bankNames.count; ++i) {
    if (*bankNames[i] == name) {
      currentBank = i;
      return i;
    }
  }
  bankNames.addCopy(name);
  currentBank = bankNames.count - 1;
  dirty = true;
  return currentBank;
}

void CViewColorTable::setMainName(const CString& name) {
  if (mainName == name) return;
  mainName = name;
  dirty = true;
}

void CViewColorTable::setColorName(int32_t index, const CString& name) {
  if (index < 0) return;
  growNames(names, index + 1);
  if (*names[index] == name) return;
  *names[index] = name;
  dirty = true;
}

void CViewColorTable::setSlotName(int32_t slot, const CString& name) {
  if (slot < 0) return;
  const int32_t before = slotNames.count;
  growNames(slotNames, slot + 1);
  if (slotNames.count != before) dirty = true;
  if (*slotNames[slot] == name) return;
  *slotNames[slot] = name;
  dirty = true;
}

void CViewColorTable::setRawColor(int32_t index, const CColor& color) {
  if (index < 0) return;
  if (!rawColors.growTo(index + 1)) return;
  if (!rawColors[index]) rawColors.reset(index, CMemPtr<CColor>(memNew<CColor>()));
  if (CColor* raw = rawColors[index]) *raw = color;
  dirty = true;
}

void CViewColorTable::setDisabledNames(const CString& name) {
  if (disabledName == name && disabledTextName == name) return;
  disabledName = name;
  disabledTextName = name;
  dirty = true;
}

void CViewColorTable::setGradientPhase(double phase) {
  if (!CLayoutNetwork::differ(phase, gradientPhase)) return;
  gradientPhase = phase;
  dirty = true;
}

void CViewColorTable::setPalette(CViewPalette* newPalette) {
  if (palette == newPalette) return;
  palette = newPalette;
  dirty = true;
}

// ---- colour slot --------------------------------------------------------------------

CError* CViewColorSlot::init() {
  if (CError* err = CObject::init()) return BVK_NOTE(err, getFullName());
  CView* view = dynamic_cast<CView*>(parent);
  if (!view || !view->colorTable || view->sharedColor) return nullptr;
  CString name(getAttrString("color"));
  if (name == ".") name = CString();
  view->colorTable->setSlotName(getAttrInt("slot"), name);
  view->invalidate();
  return nullptr;
}

}  // namespace bvk
