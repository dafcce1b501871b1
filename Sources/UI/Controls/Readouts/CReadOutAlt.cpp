// The editable read-out: binding to the parameter, text layout and drawing. Focus,
// mouse, keys, tab groups and the on-screen keyboard are in CReadOutAltEdit.cpp.
#include "UI/Controls/Readouts/CReadOutAlt.h"

#include <cmath>

#include "Core/System/CError.h"
#include "Graphics/CImageLayer.h"
#include "Graphics/CImageSet.h"
#include "Platform/CMemPool.h"
#include "UI/Bitmaps/CLinearBitmap.h"
#include "UI/Controls/ControlSupport.h"
#include "UI/Layout/CLayoutNetwork.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Params/CUIParam.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Views/CRenderTileGrid.h"
#include "UI/Views/CViewColorTable.h"
#include "UI/Windows/CGlobalSettings.h"

namespace bvk {

namespace {

bool readoutSame(double a, double b) { return std::fabs(a - b) <= 2.2204461e-16 * (std::fabs(a) + std::fabs(b)); }

bool readoutSameRect(const CRect& a, const CRect& b) {
  return readoutSame(a.x, b.x) && readoutSame(a.y, b.y) && readoutSame(a.width, b.width) &&
         readoutSame(a.height, b.height);
}

// Snapped to 1/128, then to a whole pixel.
int32_t readoutSnap(double v) { return controls::roundToInt(controls::roundHalfAway(v * 128.0) / 128.0); }

}  // namespace

// ---- undo history -----------------------------------------------------------------------

void CReadOutAlt::CHistory::clear() {
  for (int32_t i = records.count - 1; i >= 0; --i) memDelete(records[i]);
  records.clear();
  index = -1;
}

void CReadOutAlt::CHistory::resize(int32_t n) {
  while (records.count > n) {
    memDelete(records[records.count - 1]);
    records.removeAt(records.count - 1);
  }
  while (records.count < n) {
    CRecord* r = memNew<CRecord>();
    if (!r) return;
    records.append(r);
  }
}

void CReadOutAlt::CHistory::assign(const CHistory& other) {
  if (&other == this) return;
  clear();
  for (int32_t i = 0; i < other.records.count; ++i) {
    CRecord* r = memNew<CRecord>();
    if (!r) break;
    r->caret = other.records[i]->caret;
    r->text = other.records[i]->text;
    records.append(r);
  }
  index = other.index;
}

// ---- life -------------------------------------------------------------------------------

CReadOutAlt::~CReadOutAlt() { glyphList.clear(); }

CError* CReadOutAlt::init() {
  const CString& fullName = getFullName();
  if (CError* err = CView::init()) return BVK_NOTE(err, fullName);
  element = -1;
  globalSettings.init(this, CString("ui.global-settings"), emptyString, nullptr, emptyString);
  globalSettings.required = true;
  caretLayer = addDrawLayer();
  selectionLayer = addDrawLayer();
  textLayer = addDrawLayer();
  setAcceptChars(getAttrString("accept-chars"));
  isSelectAllOnFocus = getAttrBool("is-select-all-on-focus") ? 1 : 0;
  isVirtualKeyboardAllowed = getAttrBool("is-virtual-keyboard-allowed") ? 1 : 0;
  maxParagraphLength = getAttrInt("max-paragraph-length");
  wordBreakChars = getAttrString("word-break-chars");

  if (!getAttrString("bridge").isEmpty() || !getAttrString("shared-attribute").isEmpty()) {
    CUIParam* child = nullptr;
    if (CError* err = readout::createUIParamChild(*this, child)) return BVK_NOTE(err, fullName);
  }
  if (CError* err = joinTabGroup()) return BVK_NOTE(err, fullName);
  return nullptr;
}

CError* CReadOutAlt::initChilds() {
  const CString& fullName = getFullName();
  if (CError* err = CView::initChilds()) return BVK_NOTE(err, fullName);
  if (CError* err = setElement(getAttrInt("element"))) return BVK_NOTE(err, fullName);
  const CString width(getAttrString("width"));
  if (width != "compact")
    if (CError* err = setAttrString(CString("compact-width"), width, true)) return BVK_NOTE(err, fullName);
  const CString height(getAttrString("height"));
  if (height != "compact")
    if (CError* err = setAttrString(CString("compact-height"), height, true)) return BVK_NOTE(err, fullName);
  if (colorTable) colorTable->setSlotName(0, getAttrString("text-color"));
  return nullptr;
}

CError* CReadOutAlt::release() {
  if (listeningToCursor) {
    unlistenObject(cursorTimerPath, CString("tick"));
    listeningToCursor = false;
  }
  boundParam = nullptr;
  return CView::release();
}

void CReadOutAlt::detachFromParent() {
  leaveTabGroup();
  CView::detachFromParent();
}

// ---- the parameter ----------------------------------------------------------------------

void CReadOutAlt::performRegisterUIParam(CUIParam* param) {
  if (param) boundParam = param;
}

CError* CReadOutAlt::updateEnabledState() {
  const bool on = boundParam && boundParam->checkActivity();
  if (CError* err = setDisabled(!on)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CString CReadOutAlt::currentValueText(bool withDefault) {
  CString text;
  if (boundParam && element >= 0) boundParam->getValueText(element, text, 0, -1, 0);
  if (text.isEmpty() && withDefault) text = getAttrString("default-value");
  return text;
}

CError* CReadOutAlt::onUIParamChanged(CUIParam*, int32_t, int32_t) {
  const CString text = currentValueText(true);
  if (CError* err = setAttrString(CString("title"), text, true)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CReadOutAlt::attrTitle(CAttrValue& value) {
  if (CError* err = setEditText(CString(value.toText()))) return BVK_NOTE(err, getFullName());
  return nullptr;
}

void CReadOutAlt::setAcceptChars(const CString& text) {
  acceptChars.destroy();
  for (int32_t i = 0; i < text.length(); ++i) {
    const uint32_t c = text.charAt(i);
    if (c >= 1 && c <= lastCharCode) acceptChars.insert(c, 1);
  }
}

bool CReadOutAlt::isCharAccepted(uint32_t code) const {
  if (code < 1 || code > lastCharCode) return false;
  return acceptChars.empty() || acceptChars.contains(code);
}

CString CReadOutAlt::filterText(const CString& text) const {
  CString out;
  for (int32_t i = 0; i < text.length(); ++i) {
    const uint32_t c = text.charAt(i);
    if (isCharAccepted(c)) out.appendCode(c);
  }
  return out;
}

CError* CReadOutAlt::setEditText(const CString& text) {
  CString t = filterText(text);
  if (maxParagraphLength >= 1 && t.length() > maxParagraphLength) t = t.substring(0, maxParagraphLength);
  if (t.length() == editText.length() && CString::compareWhole(t, editText) == 0) return nullptr;
  editText = t;
  if (CError* err = setAttrString(CString("title"), editText, false)) return BVK_NOTE(err, getFullName());
  if (CError* err = updateTextSize()) return BVK_NOTE(err, getFullName());
  invalidate();
  return nullptr;
}

void CReadOutAlt::commitText() {
  if (!boundParam) return;
  const CString current = currentValueText(false);
  const CString wanted = editText.isEmpty() ? CString(getAttrString("default-value")) : editText;
  if (current == wanted) return;
  boundParam->beginChange(0, -1, nullptr, 0);
  boundParam->setValueText(element, wanted, 0);
  boundParam->endChange(0);
}

// ---- attributes -------------------------------------------------------------------------

CError* CReadOutAlt::attrFontName(CAttrValue& value) {
  const CString path(value.toText());
  if (path.isEmpty())
    return BVK_ERR_NOTE(nullptr, getFullName(),
                        "@bvkstr_CReadOutAlt_attrFontName_FontNameEmpty Attribute 'font-name' is empty");
  CFontObject* found = dynamic_cast<CFontObject*>(findObject(path));
  if (!found)
    return BVK_ERR_NOTE(nullptr, getFullName(), "@bvkstr_CReadOutAlt_attrFontName_NoFont Font '%1' not found.", path);
  if (found == font) return nullptr;
  font = found;
  if (CError* err = updateTextSize()) return BVK_NOTE(err, getFullName());
  invalidate();
  return nullptr;
}

CError* CReadOutAlt::attrTextAlignment(CAttrValue& value) {
  const CString text(value.toText());
  const int32_t code = text == "right" ? 1 : (text == "center" ? 0 : -1);
  if (code == textAlignment) return nullptr;
  textAlignment = code;
  layoutText();
  invalidate();
  return nullptr;
}

CError* CReadOutAlt::attrTextAlignmentV(CAttrValue& value) {
  const CString text(value.toText());
  const int32_t code = text == "bottom" ? 1 : (text == "center" ? 0 : -1);
  if (code == textAlignmentV) return nullptr;
  textAlignmentV = code;
  layoutText();
  invalidate();
  return nullptr;
}

CError* CReadOutAlt::attrTextColor(CAttrValue& value) {
  if (colorTable) colorTable->setSlotName(0, CString(value.toText()));
  invalidate();
  return nullptr;
}

CError* CReadOutAlt::updateTextSize() {
  layoutText();
  const double m = totalScale() > 0.0 ? totalScale() : 1.0;
  if (getAttrString("width") == "compact")
    if (CError* err = setAttrDouble(CString("compact-width"), textWidth / m, true)) return BVK_NOTE(err, getFullName());
  if (getAttrString("height") == "compact")
    if (CError* err = setAttrDouble(CString("compact-height"), std::ceil(textHeight) / m, true))
      return BVK_NOTE(err, getFullName());
  return nullptr;
}

// ---- layout -----------------------------------------------------------------------------

CImageLayer* CReadOutAlt::glyphOf(uint32_t code, bool* substitute) const {
  if (substitute) *substitute = false;
  const CFont* f = font ? font->font(CFontObject::styleRegular) : nullptr;
  if (!f) return nullptr;
  auto layerAt = [&](uint32_t index) -> CImageLayer* {
    if (index >= static_cast<uint32_t>(f->images.count)) return nullptr;
    const CImage* image = f->images[static_cast<int32_t>(index)];
    return image && image->layers.count > 0 ? image->layers[0] : nullptr;
  };
  if (CImageLayer* layer = layerAt(code)) return layer;
  CImageLayer* question = layerAt(63);
  if (question && substitute) *substitute = true;
  return question;
}

CRect CReadOutAlt::innerBox() const {
  if (!area) return CRect();
  const CRect& t = area->totalRect();
  const double l = area->var(CViewArea::varInnerLeft), r = area->var(CViewArea::varInnerRight);
  const double tp = area->var(CViewArea::varInnerTop), b = area->var(CViewArea::varInnerBottom);
  return CRect(l, tp, t.width - l - r, t.height - tp - b);
}

void CReadOutAlt::layoutText() {
  const CFont* f = font ? font->font(CFontObject::styleRegular) : nullptr;
  const int32_t len = textLength();
  caretStops.clear();
  if (!f) {
    caretStops.append(0.0);
    textTop = textX = baselineY = textWidth = textHeight = 0.0;
    setDrawLayerRect(textLayer, CRect());
  } else {
    const double m = totalScale();
    textHeight = (f->ascent + f->descent) * m;
    textWidth = 0.0;
    for (int32_t i = 0; i < len; ++i) {
      caretStops.append(textWidth);
      const CImageLayer* g = glyphOf(editText.charAt(i), nullptr);
      double a = g ? g->advance * g->invScale * m : 0.0;
      a = i < len - 1 ? std::floor(a) : controls::roundHalfAway(a);
      textWidth += a;
    }
    caretStops.append(textWidth);
    const CRect box = innerBox();
    int32_t align = textAlignment;
    if (textWidth > box.width) {
      align = 1;
      clipLeft = box.x;
    } else {
      clipLeft = 0.0;
    }
    if (align == 1)
      textX = box.x + box.width - textWidth - 2.0 * m;
    else if (align == 0)
      textX = (box.width - textWidth) * 0.5 + box.x;
    else
      textX = box.x;
    if (textAlignmentV == 1)
      textTop = box.y + box.height - textHeight;
    else if (textAlignmentV == 0)
      textTop = (box.height - textHeight) * 0.5 + box.y;
    else
      textTop = box.y;
    baselineY = textTop + f->ascent * totalScale();
    setDrawLayerRect(textLayer, box);
  }
  updateCaret(false);
  updateSelection();
}

double CReadOutAlt::getCaretX(int32_t i, bool withScroll) const {
  double x = textX + (withScroll ? scrollX : 0.0);
  if (i < 0) return x;
  return x + (i < caretStops.count ? caretStops[i] : textWidth);
}

int32_t CReadOutAlt::findCaretIndex(bool withScroll, double x) const {
  const double o = textX + (withScroll ? scrollX : 0.0);
  if (o > x) return 0;
  const int32_t len = textLength();
  for (int32_t i = 0; i < len && i + 1 < caretStops.count; ++i)
    // Exactly at 60 % of a character still counts as before it.
    if (caretStops[i] + o + 0.6 * (caretStops[i + 1] - caretStops[i]) >= x) return i;
  return len;
}

void CReadOutAlt::updateCaret(bool force) {
  CRect rect;
  double s = 0.0;
  if (caret >= 0) {
    const double L = clipLeft;
    const double m = totalScale();
    const double stop = caret < caretStops.count ? caretStops[caret] : textWidth;
    const double cx = textX + stop;
    s = L == 0.0 ? 0.0 : scrollX;
    if (s + cx < L) s = L - cx;
    if (L != 0.0 && textX + s > L) s = L - textX;
    const double next = caret + 1 < caretStops.count && caret < textLength() ? caretStops[caret + 1] : textWidth;
    const double most = textWidth - next + 2.0 * m;
    if (s > most) s = most;
    rect = CRect(s + cx - 1.0, textTop, 2.0 * m, textHeight);
    if (L - 2.0 * m > s + cx - 1.0) rect = CRect();
  }
  if (!readoutSame(s, scrollX)) {
    scrollX = s;
    invalidate();
  }
  if (!readoutSameRect(rect, caretRect)) {
    invalidateRect(caretRect);
    caretRect = rect;
    setDrawLayerRect(caretLayer, rect);
    invalidateRect(rect);
  } else if (force) {
    invalidateRect(rect);
  }
}

void CReadOutAlt::updateSelection() {
  CRect rect;
  if (hasSelection()) {
    const int32_t lo = selectionAnchor < selectionEnd ? selectionAnchor : selectionEnd;
    const int32_t hi = selectionAnchor < selectionEnd ? selectionEnd : selectionAnchor;
    const double x0 = std::fmax(clipLeft, getCaretX(lo, true));
    const double width = getCaretX(hi, true) - x0;
    rect = CRect(x0, textTop, width, textHeight);
    if (!(width < 0.00001 || textHeight < 0.00001)) {
      const CRect box = innerBox();
      const double left = controls::roundHalfAway(box.x), top = controls::roundHalfAway(box.y);
      const double right = controls::roundHalfAway(box.x + box.width);
      const double bottom = controls::roundHalfAway(box.y + box.height);
      const double cx0 = std::fmax(x0, left), cx1 = std::fmin(x0 + width, right);
      const double cy0 = std::fmax(textTop, top), cy1 = std::fmin(textTop + textHeight, bottom);
      rect = cx1 > cx0 && cy1 > cy0 ? CRect(cx0, cy0, cx1 - cx0, cy1 - cy0) : CRect(x0, textTop, 0.0, 0.0);
    }
  }
  if (!readoutSameRect(rect, selectionRect)) {
    invalidateRect(selectionRect);
    selectionRect = rect;
    setDrawLayerRect(selectionLayer, rect);
    invalidateRect(rect);
  }
}

int32_t CReadOutAlt::clampIndex(int32_t i) const {
  const int32_t len = textLength();
  return i < -1 ? -1 : (i > len ? len : i);
}

void CReadOutAlt::placeCaret(int32_t c, int32_t anchor, int32_t end) {
  const int32_t clamped = clampIndex(c);
  if (clamped != caret) {
    isCaretShown = 1;
    isBlinkSkipped = 1;
  }
  caret = clamped;
  selectionAnchor = clampIndex(anchor);
  selectionEnd = clampIndex(end);
}

void CReadOutAlt::setCaret(int32_t c, int32_t anchor, int32_t end, bool keepScroll) {
  if (c != caret) {
    isCaretShown = 1;
    isBlinkSkipped = 1;
  }
  const bool keep = keepScroll && scrollX != 0.0;
  const double o = keep ? getCaretX(caret, false) : 0.0;
  caret = clampIndex(c);
  selectionAnchor = clampIndex(anchor);
  selectionEnd = clampIndex(end);
  if (keep) {
    scrollX += getCaretX(caret, false) - o;
    invalidate();
  }
  updateCaret(false);
  updateSelection();
}

CError* CReadOutAlt::onAreaUpdated(const CRect& total, const CRect& clip) {
  const CString& fullName = getFullName();
  if (CError* err = CView::handleViewAreaUpdate(total, clip)) return BVK_NOTE(err, fullName);
  const double m = totalScale();
  if (!readoutSame(m, lastScale) || std::isnan(m) || std::isnan(lastScale)) {
    lastScale = m;
    if (area && area->network() && !area->passLink(CViewArea::passResize)) area->network()->queueAreaResize(area.get());
  }
  layoutText();
  const int32_t c = caret, a = selectionAnchor, e = selectionEnd;
  caret = selectionAnchor = selectionEnd = -1;
  updateCaret(false);
  updateSelection();
  placeCaret(c, a, e);
  updateCaret(false);
  updateSelection();
  if (isKeyboardPending)
    if (CError* err = openKeyboard()) return BVK_NOTE(err, fullName);
  return nullptr;
}

// ---- drawing ----------------------------------------------------------------------------

bool CReadOutAlt::prepareDraw() {
  glyphList.clear();
  const CColor* color = nullptr;
  if (colorTable) {
    const int32_t bank = colorTable->selectBank(CString(isFocused || isHovered ? "Hover" : ""));
    colorTable->update();
    color = colorTable->getSlotColorIn(bank, 0);
  }
  if (!font || !area) return true;
  const double ox = area->totalRect().x, oy = area->totalRect().y;
  double limit = clipLeft;
  const CImageLayer* dot = nullptr;
  double d = 0.0;
  if (!isFocused && clipLeft != 0.0) {
    const CFont* f = font->font(CFontObject::styleRegular);
    if (f && f->images.count >= 47 && f->images[46] && f->images[46]->layers.count > 0) {
      dot = f->images[46]->layers[0];
      d = std::floor(dot->advance * dot->invScale * totalScale());
      limit = clipLeft + 3.0 * d;
    }
  }
  double firstX = 0.0;
  bool haveFirst = false;
  const int32_t len = textLength();
  for (int32_t i = 0; i < len; ++i) {
    const double x = getCaretX(i, true);
    if (!isFocused && x < limit) continue;
    bool substitute = false;
    CImageLayer* layer = glyphOf(editText.charAt(i), &substitute);
    if (!layer) continue;
    CGlyph g;
    g.x = readoutSnap(ox + x);
    g.y = readoutSnap(oy + baselineY);
    requestPreparedImage(g.image, layer, color, true, false, substitute ? 0.5 : 1.0);
    glyphList.append(g);
    if (!haveFirst && editText.charAt(i) != 32) {
      firstX = x;
      haveFirst = true;
    }
  }
  if (dot) {
    for (int32_t k = 1; k <= 3; ++k) {
      CGlyph g;
      g.x = readoutSnap(ox + firstX - k * d);
      g.y = readoutSnap(oy + baselineY);
      requestPreparedImage(g.image, const_cast<CImageLayer*>(dot), color, true, false, 1.0);
      glyphList.append(g);
    }
  }
  return true;
}

void CReadOutAlt::draw(CDrawContext& context) {
  if (!context.target) return;
  CIntRect clip;
  if (textLayer >= 0 && textLayer < drawLayers.count && context.clipLayerRect(drawLayers[textLayer], clip)) {
    for (const CGlyph& g : glyphList)
      if (g.image) context.target->drawLayer(*g.image, g.x - context.origin.x, g.y - context.origin.y, clip);
  }
  if (!isFocused) return;
  if (hasSelection())
    invertLayerRect(context, selectionLayer);
  else if (caret >= 0 && isCaretShown)
    invertLayerRect(context, caretLayer);
}

void CReadOutAlt::regAttrs(CObjectClassInfo& info) {
  CView::regAttrs(info);
  info.regAttr("element", attrElementHandler);
  info.regAttr("font-name", attrFontNameHandler);
  info.regAttr("text-alignment", attrTextAlignmentHandler);
  info.regAttr("text-alignment-v", attrTextAlignmentVHandler);
  info.regAttr("text-color", attrTextColorHandler);
  info.regAttr("title", attrTitleHandler);
  BVK_REG_EVENT(info, "copy", CReadOutAlt, onCopy);
  BVK_REG_EVENT(info, "cursor-timer", CReadOutAlt, onCursorTimer);
  BVK_REG_EVENT(info, "paste", CReadOutAlt, onPaste);
  BVK_REG_EVENT_PARAMS(info, "virtual-keyboard-press", CReadOutAlt, onVirtualKeyboardPress);
}

}  // namespace bvk
