// The text view's area: borders, width and height handed to the wrapper, the
// automatic height, the scroll ratios and offsets, centring a paragraph and the wheel.
#include <cmath>

#include "Core/System/CError.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Text/CTextView.h"
#include "UI/Text/CTextWrapper.h"
#include "UI/Text/TextViewSupport.h"

namespace bvk {

using namespace textview;

void CTextView::queueAreaUpdate() {
  if (area && area->network()) area->network()->queueAreaUpdate(area.get());
}

void CTextView::queueAreaResize() {
  if (area && area->network() && !area->passLink(CViewArea::passResize)) area->network()->queueAreaResize(area.get());
}

CError* CTextView::handleViewAreaUpdate(const CRect& total, const CRect& clip) {
  if (CError* err = onAreaUpdated(total, clip)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CTextView::updateCompactSize() {
  if (CError* err = updateTextSize()) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CTextView::onAreaUpdated(const CRect& total, const CRect& clip) {
  if (CError* err = CView::handleViewAreaUpdate(total, clip)) return BVK_NOTE(err, getFullName());
  if (!wrapper || !area) return nullptr;
  const double left = area->var(CViewArea::varInnerLeft), right = area->var(CViewArea::varInnerRight);
  const double top = area->var(CViewArea::varInnerTop), bottom = area->var(CViewArea::varInnerBottom);
  if (CLayoutNetwork::differ(left, wrapper->leftBorder) || CLayoutNetwork::differ(right, wrapper->rightBorder) ||
      CLayoutNetwork::differ(top, wrapper->topBorder) || CLayoutNetwork::differ(bottom, wrapper->bottomBorder)) {
    wrapper->leftBorder = left;
    wrapper->rightBorder = right;
    wrapper->topBorder = top;
    wrapper->bottomBorder = bottom;
    wrapper->setLayoutDirty();
  }
  double textWidth = 0.0, textHeight = 0.0;
  wrapper->getTextSize(textWidth, textHeight);

  if (maxTextHeight > 1.0 && CLayoutNetwork::differ(textHeight, lastTextHeight)) {
    lastTextHeight = textHeight;
    const double t = textHeight / windowScale();
    const double h = maxTextHeight + 8.0 > t ? t + 0.3 : maxTextHeight;
    if (CError* err = setAttrDouble(CString("height"), h, true)) return BVK_NOTE(err, getFullName());
    queueAreaResize();
  }
  if (CLayoutNetwork::differ(total.width, wrapper->width)) {
    wrapper->setWidth(total.width);
    queueAreaResize();
  }
  if (CLayoutNetwork::differ(total.height, wrapper->availableHeight)) {
    wrapper->setAvailableHeight(total.height);
    queueAreaResize();
  }
  updateDrawLayers();
  if (editRequested) {
    editRequested = 0;
    if (CError* err = openEditBox()) return BVK_NOTE(err, getFullName());
  }
  if (keyboardRequested)
    if (CError* err = openVirtualKeyboard()) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CTextView::attrMaxTextHeight(CAttrValue& v) {
  maxTextHeight = v.toDouble();
  queueAreaUpdate();
  return nullptr;
}

CView* CTextView::findScrollBar() {
  if (!isScrollable) return nullptr;
  return dynamic_cast<CView*>(findObject(CString(".scroller-v.bar")));
}

CError* CTextView::updateScrollRatios() {
  if (!isScrollable || !area || !wrapper) return nullptr;
  const double visibleW = lastClip.width, visibleH = lastClip.height;
  if (visibleH < 1.0) return nullptr;
  double tw = 0.0, th = 0.0;
  wrapper->getTextSize(tw, th);
  const double w = roundHalf(tw + wrapper->leftBorder + wrapper->rightBorder);
  const double h = roundHalf(th + wrapper->topBorder + wrapper->bottomBorder);
  struct Axis {
    double content, visible;
    const char* offset;
    const char* ratio;
  } axes[2] = {{w, visibleW, "offset-x", "ratio-x"}, {h, visibleH, "offset-y", "ratio-y"}};
  for (const Axis& a : axes) {
    double r = a.content > 1.0 ? a.visible / a.content : 1.0;
    r = clampRange(r, 0.0, 1.0);
    if (r > 0.99) r = 1.0;
    if (getAttrDouble(a.offset) > 1.0 - r)
      if (CError* err = setAttrDouble(CString(a.offset), 1.0 - r, true)) return BVK_NOTE(err, getFullName());
    if (CError* err = setAttrDouble(CString(a.ratio), r, true)) return BVK_NOTE(err, getFullName());
  }
  if (CView* bar = findScrollBar()) {
    const double m = roundHalf(wrapper->lineHeightModifier * 0.5 * windowScale());
    const double step = (2.0 * m + std::ceil(wrapper->fontAscent + wrapper->fontDescent)) / visibleH;
    if (CError* err = bar->setAttrDouble(CString("scroll-step-size"), step, true)) return BVK_NOTE(err, getFullName());
  }
  if (CError* err = requestScrollerUpdate()) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CTextView::scrollToParagraph(double flag) {
  const int32_t i = centreParagraph;
  if (i < 0 || !wrapper || lastTotal.height < 1.0) return nullptr;
  if (!isScrollable) return nullptr;
  const double r = area ? area->var(CViewArea::varRatioY) : 1.0;
  wrapper->updateLayout();
  double offset;
  if (i >= wrapper->paragraphs.count) {
    offset = 1.0 - r;
  } else {
    const double y0 = wrapper->paragraphs[i]->y;
    double y1 = y0;
    if (i + 1 < wrapper->paragraphs.count && wrapper->paragraphs[i + 1]->y >= 1.0) y1 = wrapper->paragraphs[i + 1]->y;
    if (flag != 0.0 && y0 <= 1.0) return nullptr;
    double tw = 0.0, th = 0.0;
    wrapper->getTextSize(tw, th);
    offset = th > 0.0 ? ((y0 + y1) * 0.5 - lastClip.height * 0.5) / th : 0.0;
    offset = clampRange(offset, 0.0, 1.0 - r);
  }
  if (CError* err = setAttrDouble(CString("offset-y"), offset, true)) return BVK_NOTE(err, getFullName());
  if (CError* err = requestScrollerUpdate()) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CTextView::onMouseWheel(CAttrMap& params) {
  if (CError* err = releaseFocus()) return BVK_NOTE(err, getFullName());
  if (!isScrollable || initState < 3) return nullptr;
  if (CError* err = forwardMouseWheel(params)) return BVK_NOTE(err, getFullName());
  if (CError* err = updateLayout()) return BVK_NOTE(err, getFullName());
  CPoint p;
  if (getMousePos(p, false, true) && p.x >= 0.0 && p.x < lastTotal.width && p.y >= 0.0 && p.y < lastTotal.height)
    wrapper->mouseMove(false, p.x, p.y);
  return nullptr;
}

}  // namespace bvk
