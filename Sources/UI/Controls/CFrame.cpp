// Framed panels.
#include "UI/Controls/CFrame.h"

#include <cmath>

#include "Core/System/CError.h"
#include "Graphics/CColor.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Views/CViewColorTable.h"

namespace bvk {

namespace frameImpl {

inline double roundHalfAway(double v) { return v >= 0.0 ? std::floor(v + 0.5) : -std::floor(0.5 - v); }

}  // namespace frameImpl

int32_t CFrame::pieceImage(int32_t column, int32_t row) {
  static const int32_t images[columns][rows] = {{6, 1, 4}, {3, 8, 0}, {7, 2, 5}, {3, -1, -1}};
  return column >= 0 && column < columns && row >= 0 && row < rows ? images[column][row] : -1;
}

bool CFrame::isDrawn(int32_t column, int32_t row) const {
  if (column == 3) return row == 0 && !cornersOnly;
  if (cornersOnly) return column != 1 && row != 1;
  if (column == 1 && row == 1) return texturedBackground;
  return true;
}

CError* CFrame::init() {
  if (CError* err = CView::init()) return BVK_NOTE(err, getFullName());
  captionView.init(this, emptyString, emptyString, nullptr, CString("path-caption"));
  captionView.required = !getAttrString("path-caption").isEmpty();
  captionView.linkEvent(CString("title-changed"), CString("caption-changed"));
  auto flag = [this](const char* name, bool absent) {
    const CAttrValue* v = findAttr(name);
    return v ? const_cast<CAttrValue*>(v)->toBool() : absent;
  };
  hasBorders = flag("has-borders", true);
  hasCenter = flag("has-center", true);
  cornersOnly = flag("has-corners-only", false);
  fixedFrame = flag("is-fixed-frame", false);
  ignoreColorOpacity = flag("is-ignore-color-opacity", false);
  texturedBackground = flag("is-textured-background", false);
  textureOffsetX = getAttrInt("textured-background-offset-x");
  if (hasBorders || cornersOnly) {
    for (int32_t c = 0; c < columns; ++c)
      for (int32_t r = 0; r < rows; ++r) pieces[c][r].layer = addDrawLayer();
  }
  const CString& second = getAttrString("second-layer-color");
  if (!second.isEmpty() && colorTable && !sharedColor) {
    colorTable->setSlotName(0, emptyString);
    colorTable->setSlotName(1, CString("/") + second);
  }
  needsLayout = true;
  return nullptr;
}

CError* CFrame::handleViewAreaUpdate(const CRect& total, const CRect& clip) {
  if (CError* err = CView::handleViewAreaUpdate(total, clip)) return BVK_NOTE(err, getFullName());
  needsLayout = true;
  return nullptr;
}

CError* CFrame::onCaptionChanged() {
  needsLayout = true;
  invalidate();
  return nullptr;
}

void CFrame::layoutFrame() {
  valid = false;
  for (auto& column : pieces)
    for (CPiece& p : column) p.rect = CRect();
  const CRect& frame = fixedFrame ? lastClip : lastTotal;
  const double W = frame.width, H = frame.height;
  if (W < 0.1 || H < 0.1) {
    for (auto& column : pieces)
      for (CPiece& p : column) clearDrawLayerRect(p.layer);
    return;
  }
  auto size = [this](int32_t image, double& w, double& h) { getImageSetFrameSize(image, true, w, h, true); };
  double w4, h4, w5, h5, w6, h6, w7, h7;
  size(4, w4, h4);
  size(5, w5, h5);
  size(6, w6, h6);
  size(7, w7, h7);
  double left = w6 > w4 ? w6 : w4, right = w5 > w7 ? w5 : w7;
  double top = h6 > h7 ? h6 : h7, bottom = h4 > h5 ? h4 : h5;
  if (left + right > W) {
    const double excess = (left + right - W) / 2.0;
    left -= excess;
    right -= excess;
  }
  if (top + bottom > H) {
    const double excess = (top + bottom - H) / 2.0;
    top -= excess;
    bottom -= excess;
  }
  const double xs[3] = {0.0, left, W - right}, ws[3] = {left, W - left - right, right};
  const double ys[3] = {0.0, top, H - bottom}, hs[3] = {top, H - top - bottom, bottom};
  for (int32_t c = 0; c < 3; ++c)
    for (int32_t r = 0; r < 3; ++r)
      if (ws[c] > 0.1 && hs[r] > 0.1) pieces[c][r].rect = CRect(xs[c], ys[r], ws[c], hs[r]);
  valid = !pieces[0][0].rect.isEmpty();
  if (fixedFrame) {
    const double dx = lastClip.x - lastTotal.x, dy = lastClip.y - lastTotal.y;
    for (auto& column : pieces)
      for (CPiece& p : column) {
        p.rect.x += dx;
        p.rect.y += dy;
      }
  }
  // The caption's gap, centred in the top edge.
  CView* caption = captionView.resolve();
  if (caption && !caption->getAttrString("title").isEmpty()) {
    const double g = 5.0 * totalScale();
    const double c = caption->lastTotal.width;
    CRect& centre = pieces[1][0].rect;
    const double h = centre.width / 2.0 - c / 2.0 - g;
    pieces[3][0].rect = CRect(centre.x + h + c + 2.0 * g, centre.y, h, centre.height);
    centre.width = h;
  } else {
    pieces[3][0].rect = CRect();
  }
  for (auto& column : pieces)
    for (CPiece& p : column) {
      if (p.layer < 0) continue;
      if (p.rect.width > 0.0 && p.rect.height > 0.0)
        setDrawLayerRect(p.layer, p.rect);
      else
        clearDrawLayerRect(p.layer);
    }
}

void CFrame::updateImageCoords() {
  const double shift = frameImpl::roundHalfAway(textureOffsetX * totalScale());
  for (int32_t c = 0; c < columns; ++c)
    for (int32_t r = 0; r < rows; ++r) {
      CPiece& p = pieces[c][r];
      p.position = CIntPoint();
      if (!isDrawn(c, r) || p.layer < 0) continue;
      getAlignedImageCoords(pieceImage(c, r), true, c == 2 ? 1 : -1, r == 2 ? 1 : -1, p.layer, p.position);
      if (c == 1 || c == 3) p.position.x += static_cast<int32_t>(shift);
    }
}

void CFrame::takeFill() {
  int32_t mean = 0;
  fillColor = nullptr;
  getImageSetFrameColor(5, true, fillColor, mean);
  fillIndex = static_cast<uint32_t>(mean);
}

bool CFrame::prepareDraw() {
  opaque = false;
  if (!hasBorders && !cornersOnly) {
    takeFill();
    if (!fillColor) return false;
    opaque = fillColor->opacity > 0.99;
    return true;
  }
  if (needsLayout) {
    needsLayout = false;
    layoutFrame();
    updateImageCoords();
  }
  if (!valid) return true;
  fillColor = nullptr;
  if (hasCenter && !texturedBackground) takeFill();
  // Border pieces may be partly transparent (rounded corners): a bordered frame covers
  // nothing beneath it, whatever its centre's fill, so what lies under its corners is
  // drawn.
  opaque = false;
  for (int32_t c = 0; c < columns; ++c)
    for (int32_t r = 0; r < rows; ++r)
      if (isDrawn(c, r) && pieces[c][r].layer >= 0)
        requestImageFrame(pieces[c][r].item, pieceImage(c, r), true, ignoreColorOpacity, nullptr, 1.0);
  return true;
}

void CFrame::draw(CDrawContext& context) {
  if (!hasBorders && !cornersOnly) {
    if (fillColor) fillLayerRect(context, 1, fillColor, fillIndex);
    return;
  }
  if (!valid) return;
  if (fillColor && pieces[1][1].layer >= 0) fillLayerRect(context, pieces[1][1].layer, fillColor, fillIndex);
  for (int32_t c = 0; c < columns; ++c)
    for (int32_t r = 0; r < rows; ++r) {
      const CPiece& p = pieces[c][r];
      if (!isDrawn(c, r) || p.layer < 0 || p.rect.width <= 0.0 || p.rect.height <= 0.0) continue;
      drawImageFrame(context, p.item, p.position, p.layer, c == 1 || c == 3, r == 1);
    }
}

double CFrame::getCoverOpacity(const CDrawContext&, const CIntRect&) { return opaque ? 1.0 : 0.0; }

void CFrame::regAttrs(CObjectClassInfo& info) {
  CView::regAttrs(info);
  BVK_REG_EVENT(info, "caption-changed", CFrame, onCaptionChanged);
}

}  // namespace bvk
