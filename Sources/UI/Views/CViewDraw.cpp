// Draw layers and the primitive drawing operations of the views.
#include <cmath>

#include "Graphics/CColor.h"
#include "UI/Views/CRenderTileGrid.h"
#include "UI/Views/CView.h"
#include "UI/Views/CViewColorTable.h"

namespace bvk {

namespace {

inline double drawRound(double v) { return v >= 0.0 ? std::floor(v + 0.5) : -std::floor(0.5 - v); }

inline int32_t clampToInt(double v) {
  if (!(v > -1073741824.0)) return -1073741824;
  if (!(v < 1073741824.0)) return 1073741824;
  return static_cast<int32_t>(v);
}

inline int32_t imin(int32_t a, int32_t b) { return a < b ? a : b; }
inline int32_t imax(int32_t a, int32_t b) { return a > b ? a : b; }

}  // namespace

// ---- draw context -------------------------------------------------------------------

bool CDrawContext::getLayerRect(const CViewDrawLayer& layer, CIntRect& out) const {
  out = layer.rect;
  out.x -= origin.x;
  out.y -= origin.y;
  return out.width > 0 && out.height > 0;
}

bool CDrawContext::clipLayerRect(const CViewDrawLayer& layer, CIntRect& out) const {
  const int32_t x0 = imax(layer.rect.x - origin.x, clip.x);
  const int32_t y0 = imax(layer.rect.y - origin.y, clip.y);
  const int32_t x1 = imin(layer.rect.x - origin.x + layer.rect.width, clip.x + clip.width);
  const int32_t y1 = imin(layer.rect.y - origin.y + layer.rect.height, clip.y + clip.height);
  if (layer.rect.width <= 0 || layer.rect.height <= 0 || x1 <= x0 || y1 <= y0) {
    out = CIntRect();
    return false;
  }
  out.x = x0;
  out.y = y0;
  out.width = x1 - x0;
  out.height = y1 - y0;
  return true;
}

// ---- layers -------------------------------------------------------------------------

int32_t CView::snap(double v) { return clampToInt(drawRound(drawRound(v * 128.0) / 128.0)); }

CIntRect CView::snapRect(const CRect& r) {
  const int32_t x0 = snap(r.x), y0 = snap(r.y);
  const int32_t x1 = snap(r.x + r.width), y1 = snap(r.y + r.height);
  CIntRect out;
  out.x = x0;
  out.y = y0;
  out.width = x1 - x0;
  out.height = y1 - y0;
  return out;
}

int32_t CView::addDrawLayer() {
  CViewDrawLayer layer;
  layer.mainLayer = drawLayers.count == 0 ? -1 : 0;
  if (!drawLayers.append(layer)) return -1;
  return drawLayers.count - 1;
}

void CView::clipToMainLayer(CViewDrawLayer& layer) const {
  if (layer.mainLayer < 0 || layer.mainLayer >= drawLayers.count) return;
  const CIntRect& m = drawLayers[layer.mainLayer].rect;
  CIntRect& r = layer.rect;
  const int32_t x0 = imax(r.x, m.x), y0 = imax(r.y, m.y);
  const int32_t x1 = imin(r.x + r.width, m.x + m.width), y1 = imin(r.y + r.height, m.y + m.height);
  if (x1 > x0 && y1 > y0) {
    r.x = x0;
    r.y = y0;
    r.width = x1 - x0;
    r.height = y1 - y0;
  } else {
    r.width = 0;
    r.height = 0;
  }
}

void CView::setDrawLayerRect(int32_t index, const CRect& rect) {
  if (index < 2 || index >= drawLayers.count) return;
  CIntRect p = snapRect(rect);
  if (area) {
    p.x += snap(area->totalRect().x);
    p.y += snap(area->totalRect().y);
  }
  CViewDrawLayer& layer = drawLayers[index];
  layer.unclipped = p;
  layer.rect = p;
  clipToMainLayer(layer);
}

void CView::clearDrawLayerRect(int32_t index) {
  if (index < 2 || index >= drawLayers.count) return;
  drawLayers[index].rect = CIntRect();
  drawLayers[index].unclipped = CIntRect();
}

// ---- drawing ------------------------------------------------------------------------

const CColor* CView::layerFill(CDrawContext& context, int32_t layer, const CColor* color, CIntRect& rect) const {
  if (!context.target || layer < 0 || layer >= drawLayers.count) return nullptr;
  if (layer == 1)
    rect = context.clip;
  else if (!context.clipLayerRect(drawLayers[layer], rect))
    return nullptr;
  return fillColor(color);
}

const CColor* CView::fillColor(const CColor* color) const {
  if (drawnDisabled && colorTable && colorTable->disabledColor) return colorTable->disabledColor;
  return color;
}

void CView::fillLayerRect(CDrawContext& context, int32_t layer, const CColor* color, uint32_t paletteIndex) {
  CIntRect r;
  if (const CColor* c = layerFill(context, layer, color, r))
    context.target->fillRect(r, *c, paletteIndex, effectiveDrawOpacity);
}

bool CView::fillLayerRectBlended(CDrawContext& context, int32_t layer, const CColor* color, uint32_t paletteIndex,
                                 double opacity) {
  CIntRect r;
  const CColor* c = layerFill(context, layer, color, r);
  return !c || context.target->fillRectBlended(r, *c, paletteIndex, effectiveDrawOpacity, opacity);
}

void CView::invertLayerRect(CDrawContext& context, int32_t layer) {
  if (!context.target || layer < 0 || layer >= drawLayers.count) return;
  CIntRect r;
  if (context.clipLayerRect(drawLayers[layer], r)) context.target->xorRect(r, 255, 255, 255, 64);
}

void CView::drawLine(CDrawContext& context, const CIntPoint& p1, const CIntPoint& p2, const CColor* color,
                     uint32_t paletteIndex, double opacity) {
  if (!context.target) return;
  const int32_t alpha = CLinearBitmap::roundAlpha(opacity * 32768.0 * (color ? color->opacity : 1.0));
  if (alpha < CLinearBitmap::minAlpha) return;
  const Pixel32 px = color ? color->entryOrWhite(paletteIndex) : Pixel32{255, 255, 255, 255};
  const CIntRect& clip = context.clip;
  // The line along one axis at a fixed coordinate of the other, clipped to the context.
  auto span = [](int32_t at, int32_t clipAt, int32_t clipSize, int32_t a, int32_t b, int32_t clipStart,
                 int32_t clipLength, int32_t& from, int32_t& to) {
    if (at < clipAt || at >= clipAt + clipSize) return false;
    from = imin(a, b);
    to = imax(a, b);
    if (to < clipStart || from >= clipStart + clipLength) return false;
    from = imax(from, clipStart);
    to = imin(to, clipStart + clipLength - 1);
    return true;
  };
  int32_t from = 0, to = 0;
  if (p1.x != p2.x) {
    const int32_t y = p1.y - context.origin.y;
    if (span(y, clip.y, clip.height, p1.x - context.origin.x, p2.x - context.origin.x, clip.x, clip.width, from, to))
      context.target->drawHLine(from, to, y, px.r, px.g, px.b, alpha);
  } else {
    const int32_t x = p1.x - context.origin.x;
    if (span(x, clip.x, clip.width, p1.y - context.origin.y, p2.y - context.origin.y, clip.y, clip.height, from, to))
      context.target->drawVLine(x, from, to, px.r, px.g, px.b, alpha);
  }
}

}  // namespace bvk
