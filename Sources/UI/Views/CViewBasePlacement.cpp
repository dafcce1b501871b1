// Placement base of the views: area, tree-wide products, redraw requests and the
// placement attributes.
#include "UI/Views/CViewBasePlacement.h"

#include <cmath>
#include <cstdio>

#include "Core/System/CLog.h"
#include "Platform/CMemPool.h"
#include "UI/Layout/CLayoutNetwork.h"

namespace bvk {

namespace {

inline double placementRound(double v) { return v >= 0.0 ? std::floor(v + 0.5) : -std::floor(0.5 - v); }

inline bool isBlank(uint32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool endsWith(const CString& s, uint32_t c) { return s.length() > 0 && s.charAt(s.length() - 1) == c; }

// A decimal number making up the whole text.
bool readNumber(const CString& text, double& out) {
  if (text.isEmpty()) return false;
  bool ok = false;
  const double v = parseDouble(text, &ok);
  if (!ok || !std::isfinite(v)) return false;
  out = v;
  return true;
}

// "N%" -> N x 0.01.
bool readPercent(const CString& text, double& out) {
  if (!endsWith(text, '%')) return false;
  double v = 0.0;
  if (!readNumber(CString::trimmed(text.substring(0, text.length() - 1)), v)) return false;
  out = v * 0.01;
  return true;
}

void logBorderSyntax(const CString& text, int kind) {
  char line[1024];
  std::snprintf(line, sizeof line, "Invalid border syntax: '%s' (%i)", CString::copyNarrow(text).c_str(), kind);
  logText(line, true);
}

}  // namespace

CViewBasePlacement::~CViewBasePlacement() = default;

// ---- phases -------------------------------------------------------------------------

CError* CViewBasePlacement::init() {
  if (CError* err = CObject::init()) return BVK_NOTE(err, getFullName());
  isRootView = getAttrBool("is-root-view") || !parent;
  parentBase = isRootView ? nullptr : dynamic_cast<CViewBasePlacement*>(parent);
  rootBase = parentBase && parentBase->rootBase ? parentBase->rootBase : this;
  isScrollable = getAttrBool("is-scrollable");
  debug = getAttrBool("debug");

  CViewArea* parentArea = parentBase ? parentBase->area.get() : nullptr;
  area.reset(memNew<CViewArea>(static_cast<CViewAreaUpdateHandler*>(this), parentArea,
                               parentArea ? isScrollable : false));
  int32_t level = getAttrInt("unclip-level");
  if (level == 0 && parentArea) {
    const int32_t inherited = parentArea->unclipLevel();
    level = inherited > 0 ? inherited + 1 : inherited;
  }
  if (level != 0) area->setUnclipLevel(level);

  isDynamic = getAttrBool("is-dynamic") || (parentBase && parentBase->isDynamic);
  isDecorative = getAttrBool("is-decorative");
  isClickThrough = getAttrBool("is-click-through");
  const int32_t parentZ = parentBase ? parentBase->zOrder : 0;
  const CString z = CString::trimmed(getAttrString("z-index"));
  if (z.isEmpty()) {
    zOrder = parentZ;
  } else if (endsWith(z, '^')) {
    zOrder = parentZ + CString::toInt(CString::trimmed(z.substring(0, z.length() - 1)), 0);
  } else {
    zOrder = CString::toInt(z, 0);
  }
  ancestorDisabled = parentBase ? parentBase->isDisabledInTree() : false;
  effectiveOpacity = (parentBase ? parentBase->effectiveOpacity : 1.0) * opacity;
  effectiveDrawOpacity = (parentBase ? parentBase->effectiveDrawOpacity : 1.0) * drawOpacity;
  return nullptr;
}

CError* CViewBasePlacement::initChilds() {
  if (CError* err = CObject::initChilds()) return BVK_NOTE(err, getFullName());
  if (matchPending) resolvePlacementMatch();
  return nullptr;
}

// ---- state --------------------------------------------------------------------------

void CViewBasePlacement::invalidate() {
  dirtyWhole = true;
  dirtyRects.clear();
  if (area) area->network()->queueAreaRedraw(area.get());
}

void CViewBasePlacement::invalidateRect(const CRect& rect) {
  if (dirtyWhole || !area || rect.width < 1e-5 || rect.height < 1e-5) return;
  const CRect& total = area->totalRect();
  dirtyRects.append(CRect(rect.x + total.x, rect.y + total.y, rect.width, rect.height));
  area->network()->queueAreaRedraw(area.get());
}

void CViewBasePlacement::resetDirty() {
  dirtyWhole = false;
  dirtyRects.clear();
}

CError* CViewBasePlacement::updateLayout() {
  if (!area) return nullptr;
  if (CError* err = area->layout()) return BVK_NOTE(err, getFullName());
  return nullptr;
}

void CViewBasePlacement::updateEffectiveOpacities() {
  effectiveOpacity = (parentBase ? parentBase->effectiveOpacity : 1.0) * opacity;
  effectiveDrawOpacity = (parentBase ? parentBase->effectiveDrawOpacity : 1.0) * drawOpacity;
  invalidate();
  forEachChildView([](CViewBasePlacement* c) { c->updateEffectiveOpacities(); });
}

void CViewBasePlacement::setOpacity(double value) {
  if (!CLayoutNetwork::differ(value, opacity)) return;
  opacity = value;
  updateEffectiveOpacities();
}

void CViewBasePlacement::setDrawOpacity(double value) {
  if (!CLayoutNetwork::differ(value, drawOpacity)) return;
  drawOpacity = value;
  updateEffectiveOpacities();
}

bool CViewBasePlacement::resolvePlacementMatch() {
  if (!area) return false;
  const CString path(getAttrString("placement-match"));
  if (path.isEmpty()) {
    area->setMatchArea(nullptr);
    matchPending = false;
    return true;
  }
  CViewBasePlacement* target = dynamic_cast<CViewBasePlacement*>(findObject(path));
  if (!target || !target->area) {
    matchPending = true;
    return false;
  }
  area->setMatchArea(target->area.get());
  matchPending = false;
  return true;
}

void CViewBasePlacement::setVisibleFlag(bool visible) {
  if (!area) return;
  const bool was = area->isVisible();
  area->setVisible(visible);
  if (was && !visible) {
    if (rootBase) rootBase->invalidateViewTiles(area->totalRect(), this);
    if (!getAttrBool("is-weak-hide")) {
      CError::logAndDestroy(updateMouseOver());
    }
  }
}

void CViewBasePlacement::parseBorder(const CString& text, double& left, double& top, double& right, double& bottom,
                                     bool round, bool scale) const {
  left = top = right = bottom = 0.0;
  const double factor = scale ? totalScale() : 1.0;
  const int32_t n = text.length();
  int32_t i = 0;
  while (i < n) {
    while (i < n && isBlank(text.charAt(i))) ++i;
    if (i >= n) break;
    const int32_t start = i;
    while (i < n && !isBlank(text.charAt(i))) ++i;
    int32_t k = start;
    bool exact = false;
    if (text.charAt(k) == '*') {
      exact = true;
      ++k;
    }
    bool sides[4] = {false, false, false, false};  // left, top, right, bottom
    bool named = false;
    for (; k < i; ++k) {
      const uint32_t c = text.charAt(k);
      const int side = (c == 'L' || c == 'l') ? 0 : (c == 'T' || c == 't') ? 1 : (c == 'R' || c == 'r') ? 2
                                                   : (c == 'B' || c == 'b') ? 3 : -1;
      if (side < 0) break;
      sides[side] = true;
      named = true;
    }
    const uint32_t c = k < i ? text.charAt(k) : 0;
    if (!(c == '-' || c == '+' || c == '.' || c == ',' || (c >= '0' && c <= '9'))) {
      logBorderSyntax(text, 1);
      return;
    }
    double v = 0.0;
    if (!readNumber(text.substring(k, i - k), v)) {
      logBorderSyntax(text, 2);
      return;
    }
    v *= factor;
    if (round && !exact) v = placementRound(v);
    if (!named) sides[0] = sides[1] = sides[2] = sides[3] = true;
    if (sides[0]) left = v;
    if (sides[1]) top = v;
    if (sides[2]) right = v;
    if (sides[3]) bottom = v;
  }
}

// ---- virtual operations -------------------------------------------------------------

double CViewBasePlacement::getCoverOpacity(const CDrawContext&, const CIntRect&) { return 0.0; }

CError* CViewBasePlacement::setDisabled(bool flag) {
  if (flag == disabled) return nullptr;
  disabled = flag;
  if (CError* err = runEventNoParams(CString("mouse-exit"))) return BVK_NOTE(err, getFullName());
  invalidate();
  if (CError* err = onDisabledChanged()) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CViewBasePlacement::onDisabledChanged() {
  const bool inTree = isDisabledInTree();
  for (int32_t i = 0; i < children.count; ++i) {
    CViewBasePlacement* c = dynamic_cast<CViewBasePlacement*>(children[i]);
    if (!c || c->parentBase != this || c->ancestorDisabled == inTree) continue;
    const bool before = c->isDisabledInTree();
    c->ancestorDisabled = inTree;
    if (before == c->isDisabledInTree()) continue;
    c->invalidate();
    if (CError* err = c->onDisabledChanged()) return BVK_PASS(err);
  }
  return nullptr;
}

// ---- attribute handlers -------------------------------------------------------------

CError* CViewBasePlacement::alignmentAttr(CAttrValue& v, int32_t which) {
  if (!area) return nullptr;
  const CString& text = v.toText();
  int32_t code = 0;
  if (text == "left" || text == "top") {
    code = -1;
  } else if (text == "center") {
    code = 0;
  } else if (text == "right" || text == "bottom") {
    code = 1;
  } else {
    switch (which) {
      case 0:
        return BVK_ERR(nullptr, "@bvkstr_CViewBasePlacement_attrAlignmentH_InvalidAlignment Invalid horizontal alignment '%1'.",
                       text);
      case 1:
        return BVK_ERR(nullptr, "@bvkstr_CViewBasePlacement_attrAlignmentV_InvalidAlignment Invalid vertical alignment '%1'.",
                       text);
      case 2:
        return BVK_ERR(nullptr,
                       "@bvkstr_CViewBasePlacement_attrInlineAlignmentH_InvalidAlignment Invalid inline horizontal alignment '%1'.",
                       text);
      default:
        return BVK_ERR(nullptr,
                       "@bvkstr_CViewBasePlacement_attrInlineAlignmentV_InvalidAlignment Invalid inline vertical alignment '%1'.",
                       text);
    }
  }
  switch (which) {
    case 0: area->setAlignmentH(code); break;
    case 1: area->setAlignmentV(code); break;
    case 2: area->setInlineAlignmentH(code); break;
    default: area->setInlineAlignmentV(code); break;
  }
  return nullptr;
}

CError* CViewBasePlacement::attrAlignmentH(CAttrValue& v) { return alignmentAttr(v, 0); }
CError* CViewBasePlacement::attrAlignmentV(CAttrValue& v) { return alignmentAttr(v, 1); }
CError* CViewBasePlacement::attrInlineAlignmentH(CAttrValue& v) { return alignmentAttr(v, 2); }
CError* CViewBasePlacement::attrInlineAlignmentV(CAttrValue& v) { return alignmentAttr(v, 3); }

CError* CViewBasePlacement::attrCompactWidth(CAttrValue& v) {
  if (!area || v.toText() == "auto") return nullptr;
  area->setCompactWidth(v.toDouble() * totalScale());
  return nullptr;
}

CError* CViewBasePlacement::attrCompactHeight(CAttrValue& v) {
  if (!area || v.toText() == "auto") return nullptr;
  area->setCompactHeight(v.toDouble() * totalScale());
  return nullptr;
}

CError* CViewBasePlacement::attrDrawOpacity(CAttrValue& v) {
  double d = 1.0;
  if (!v.readDouble(d)) d = 1.0;
  setDrawOpacity(d);
  return nullptr;
}

CError* CViewBasePlacement::attrOpacity(CAttrValue& v) {
  double d = 1.0;
  if (!v.readDouble(d)) d = 1.0;
  setOpacity(d);
  return nullptr;
}

CError* CViewBasePlacement::attrInnerBorder(CAttrValue& v) {
  if (!area) return nullptr;
  double l, t, r, b;
  parseBorder(v.toText(), l, t, r, b, false, false);
  area->setInnerBorderBottom(b);
  area->setInnerBorderLeft(l);
  area->setInnerBorderRight(r);
  area->setInnerBorderTop(t);
  return nullptr;
}

CError* CViewBasePlacement::attrOuterBorder(CAttrValue& v) {
  if (!area) return nullptr;
  double l, t, r, b;
  parseBorder(v.toText(), l, t, r, b, true, true);
  area->setOuterBorderBottom(b);
  area->setOuterBorderLeft(l);
  area->setOuterBorderRight(r);
  area->setOuterBorderTop(t);
  return nullptr;
}

CError* CViewBasePlacement::attrSpread(CAttrValue& v) {
  if (!area) return nullptr;
  double l, t, r, b;
  parseBorder(v.toText(), l, t, r, b, false, true);
  area->setSpreadBottom(b);
  area->setSpreadLeft(l);
  area->setSpreadRight(r);
  area->setSpreadTop(t);
  return nullptr;
}

CError* CViewBasePlacement::attrOpaqueBorder(CAttrValue& v) {
  if (!area) return nullptr;
  const CString& text = v.toText();
  if (CString::trimmed(text).isEmpty()) {
    area->setOpaqueBorder(false, 0.0, 0.0, 0.0, 0.0);
    return nullptr;
  }
  double l, t, r, b;
  parseBorder(text, l, t, r, b, false, false);
  area->setOpaqueBorder(true, l, t, r, b);
  return nullptr;
}

CError* CViewBasePlacement::attrIsDisabled(CAttrValue& v) {
  if (CError* err = setDisabled(v.toBool())) return BVK_PASS(err);
  return nullptr;
}

CError* CViewBasePlacement::attrIsHidden(CAttrValue& v) {
  setVisibleFlag(!v.toBool());
  return nullptr;
}

CError* CViewBasePlacement::attrIsVisible(CAttrValue& v) {
  setVisibleFlag(v.toBool());
  return nullptr;
}

CError* CViewBasePlacement::attrIsInlineVertical(CAttrValue& v) {
  if (area) area->setInlineVertical(v.toBool());
  return nullptr;
}

CError* CViewBasePlacement::attrIsNewInlineRow(CAttrValue& v) {
  if (area) area->setNewInlineRow(v.toBool());
  return nullptr;
}

CError* CViewBasePlacement::limitAttr(CAttrValue& v, int32_t axis, bool isMin) {
  if (!area) return nullptr;
  const CString text = CString::trimmed(v.toText());
  if (text.isEmpty()) return nullptr;
  double d = 0.0;
  if (isMin && text == "balanced") {
    axis == 0 ? area->setMinWidthBalanced() : area->setMinHeightBalanced();
  } else if (isMin && text == "compact") {
    axis == 0 ? area->setMinWidthCompact() : area->setMinHeightCompact();
  } else if (readPercent(text, d)) {
    if (isMin)
      axis == 0 ? area->setMinWidthPercent(d) : area->setMinHeightPercent(d);
    else
      axis == 0 ? area->setMaxWidthPercent(d) : area->setMaxHeightPercent(d);
  } else if (readNumber(text, d)) {
    d *= totalScale();
    if (isMin)
      axis == 0 ? area->setMinWidth(d) : area->setMinHeight(d);
    else
      axis == 0 ? area->setMaxWidth(d) : area->setMaxHeight(d);
  } else if (isMin) {
    if (axis == 0)
      return BVK_ERR(nullptr, "@bvkstr_CViewBasePlacement_attrMinWidth_BadMinWidth Invalid min-width syntax '%1'.", text);
    return BVK_ERR(nullptr, "@bvkstr_CViewBasePlacement_attrMinHeight_BadMinHeight Invalid min-height syntax '%1'.", text);
  } else {
    if (axis == 0)
      return BVK_ERR(nullptr, "@bvkstr_CViewBasePlacement_attrMaxWidth_BadMaxWidth Invalid max-width syntax '%1'.", text);
    return BVK_ERR(nullptr, "@bvkstr_CViewBasePlacement_attrMaxHeight_BadMaxHeight Invalid max-height syntax '%1'.", text);
  }
  return nullptr;
}

CError* CViewBasePlacement::attrMaxWidth(CAttrValue& v) { return limitAttr(v, 0, false); }
CError* CViewBasePlacement::attrMaxHeight(CAttrValue& v) { return limitAttr(v, 1, false); }
CError* CViewBasePlacement::attrMinWidth(CAttrValue& v) { return limitAttr(v, 0, true); }
CError* CViewBasePlacement::attrMinHeight(CAttrValue& v) { return limitAttr(v, 1, true); }

CError* CViewBasePlacement::attrMinRatioX(CAttrValue& v) {
  double d = 0.0001;
  if (!v.readDouble(d)) d = 0.0001;
  if (area) area->setMinRatioX(d);
  return nullptr;
}

CError* CViewBasePlacement::attrMinRatioY(CAttrValue& v) {
  double d = 0.0001;
  if (!v.readDouble(d)) d = 0.0001;
  if (area) area->setMinRatioY(d);
  return nullptr;
}

CError* CViewBasePlacement::attrOffsetX(CAttrValue& v) {
  if (area) area->setOffsetX(v.toDouble());
  return nullptr;
}

CError* CViewBasePlacement::attrOffsetY(CAttrValue& v) {
  if (area) area->setOffsetY(v.toDouble());
  return nullptr;
}

CError* CViewBasePlacement::attrRatioX(CAttrValue& v) {
  double d = 1.0;
  if (!v.readDouble(d)) d = 1.0;
  if (area) area->setRatioX(d);
  return nullptr;
}

CError* CViewBasePlacement::attrRatioY(CAttrValue& v) {
  double d = 1.0;
  if (!v.readDouble(d)) d = 1.0;
  if (area) area->setRatioY(d);
  return nullptr;
}

CError* CViewBasePlacement::attrScrollerWidth(CAttrValue& v) {
  if (area) area->setScrollerWidth(v.toDouble() * totalScale());
  return nullptr;
}

CError* CViewBasePlacement::attrScrollerHeight(CAttrValue& v) {
  if (area) area->setScrollerHeight(v.toDouble() * totalScale());
  return nullptr;
}

CError* CViewBasePlacement::attrPlacement(CAttrValue& v) {
  if (!area) return nullptr;
  static const struct {
    const char* name;
    int32_t kind;
  } kinds[] = {{"inline", 1},  {"full", 2},           {"top", 3},       {"bottom", 4},
               {"left", 5},    {"right", 6},          {"overlay", 7},   {"window-overlay", 8},
               {"match", 9},   {"placement-match", 9}, {"scroller-h", 10}, {"scroller-v", 11},
               {"scroller-p", 12}};
  const CString& text = v.toText();
  for (const auto& k : kinds) {
    if (text == k.name) {
      area->setPlacement(k.kind);
      if (k.kind == CViewArea::placementMatch) resolvePlacementMatch();
      return nullptr;
    }
  }
  return BVK_ERR(nullptr, "@bvkstr_CViewBasePlacement_attrPlacement_InvalidPlacement Invalid placement '%1'.", text);
}

CError* CViewBasePlacement::sizeAttr(CAttrValue& v, int32_t axis) {
  if (!area || area->placement() == CViewArea::placementMatch) return nullptr;
  const CString text = CString::trimmed(v.toText());
  if (text.isEmpty()) {
    if (axis == 0) return BVK_ERR(nullptr, "@bvkstr_CViewBasePlacement_attrWidth_EmptyWidth Width cannot be empty.");
    return BVK_ERR(nullptr, "@bvkstr_CViewBasePlacement_attrHeight_EmptyHeight Height cannot be empty.");
  }
  // A flowing view is docked first where its size follows its parent's.
  auto undock = [&]() -> CError* {
    if (getAttrString("placement") == "inline") {
      if (CError* err = setAttrString(CString("placement"), CString(axis == 0 ? "top" : "left"), true))
        return BVK_PASS(err);
    }
    return nullptr;
  };
  double d = 0.0;
  if (text == "balanced") {
    axis == 0 ? area->setWidthBalanced() : area->setHeightBalanced();
  } else if (text == "compact") {
    axis == 0 ? area->setWidthCompact() : area->setHeightCompact();
  } else if (text == "full-simple") {
    if (CError* err = undock()) return err;
    axis == 0 ? area->setWidthFullSimple() : area->setHeightFullSimple();
  } else if (text.find(CString("compact")) == 0) {
    if (text.length() < 9 || text.charAt(7) != ' ' || !readPercent(text.substring(8), d)) {
      if (axis == 0)
        return BVK_ERR(nullptr, "@bvkstr_CViewBasePlacement_attrWidth_BadCompactWidth Invalid compact width syntax '%1'.",
                       text);
      return BVK_ERR(nullptr, "@bvkstr_CViewBasePlacement_attrWidth_BadCompactHeight Invalid compact height syntax '%1'.",
                     text);
    }
    if (CError* err = undock()) return err;
    axis == 0 ? area->setWidthCompactPercent(d) : area->setHeightCompactPercent(d);
  } else if (readPercent(text, d)) {
    axis == 0 ? area->setWidthPercent(d) : area->setHeightPercent(d);
  } else if (readNumber(text, d)) {
    axis == 0 ? area->setWidth(d * totalScale()) : area->setHeight(d * totalScale());
  } else {
    if (axis == 0) return BVK_ERR(nullptr, "@bvkstr_CViewBasePlacement_attrWidth_BadWidth Invalid width syntax '%1'.", text);
    return BVK_ERR(nullptr, "@bvkstr_CViewBasePlacement_attrHeight_BadHeight Invalid height syntax '%1'.", text);
  }
  return nullptr;
}

CError* CViewBasePlacement::attrWidth(CAttrValue& v) { return sizeAttr(v, 0); }
CError* CViewBasePlacement::attrHeight(CAttrValue& v) { return sizeAttr(v, 1); }

void CViewBasePlacement::regAttrs(CObjectClassInfo& info) {
  CObject::regAttrs(info);
  info.regAttr("alignment-h", attrAlignmentHHandler);
  info.regAttr("alignment-v", attrAlignmentVHandler);
  info.regAttr("compact-width", attrCompactWidthHandler);
  info.regAttr("compact-height", attrCompactHeightHandler);
  info.regAttr("draw-opacity", attrDrawOpacityHandler);
  info.regAttr("inline-alignment-h", attrInlineAlignmentHHandler);
  info.regAttr("inline-alignment-v", attrInlineAlignmentVHandler);
  info.regAttr("inner-border", attrInnerBorderHandler);
  info.regAttr("is-disabled", attrIsDisabledHandler);
  info.regAttr("is-hidden", attrIsHiddenHandler);
  info.regAttr("is-inline-vertical", attrIsInlineVerticalHandler);
  info.regAttr("is-new-inline-row", attrIsNewInlineRowHandler);
  info.regAttr("is-visible", attrIsVisibleHandler);
  info.regAttr("max-width", attrMaxWidthHandler);
  info.regAttr("max-height", attrMaxHeightHandler);
  info.regAttr("min-ratio-x", attrMinRatioXHandler);
  info.regAttr("min-ratio-y", attrMinRatioYHandler);
  info.regAttr("min-width", attrMinWidthHandler);
  info.regAttr("min-height", attrMinHeightHandler);
  info.regAttr("offset-x", attrOffsetXHandler);
  info.regAttr("offset-y", attrOffsetYHandler);
  info.regAttr("opacity", attrOpacityHandler);
  info.regAttr("opaque-border", attrOpaqueBorderHandler);
  info.regAttr("outer-border", attrOuterBorderHandler);
  info.regAttr("placement", attrPlacementHandler);
  info.regAttr("ratio-x", attrRatioXHandler);
  info.regAttr("ratio-y", attrRatioYHandler);
  info.regAttr("scroller-width", attrScrollerWidthHandler);
  info.regAttr("scroller-height", attrScrollerHeightHandler);
  info.regAttr("spread", attrSpreadHandler);
  info.regAttr("width", attrWidthHandler);
  info.regAttr("height", attrHeightHandler);
}

}  // namespace bvk
