// Image frames of the views: resolving frames, aligning, preparing and drawing them.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "Core/System/CLog.h"
#include "Graphics/CColor.h"
#include "Graphics/CImageLayer.h"
#include "Graphics/CImageSet.h"
#include "UI/Views/CRenderTileGrid.h"
#include "UI/Views/CView.h"
#include "UI/Views/CViewColorTable.h"
#include "UI/Views/CViewServices.h"

namespace bvk {

namespace {

inline double imageRound(double v) { return v >= 0.0 ? std::floor(v + 0.5) : -std::floor(0.5 - v); }

inline int32_t truncToInt(double v) {
  if (!(v > -1073741824.0)) return v != v ? 0 : -1073741824;
  if (!(v < 1073741824.0)) return 1073741824;
  return static_cast<int32_t>(v);
}

}  // namespace

void CView::frameSize(const CImageLayer& layer, double scale, int32_t& width, int32_t& height) {
  width = truncToInt(layer.invScale * scale * (layer.width + layer.extraWidth));
  height = truncToInt(layer.invScale * scale * (layer.height + layer.extraHeight));
}

CImage* CView::resolveFrame(int32_t frame, bool useRange) const {
  if (!imageSet) return nullptr;
  int64_t index = frame;
  if (useRange) {
    const CString& stateRange = activeImageSetRange();
    const CString& range = !stateRange.isEmpty() ? stateRange : getAttrString("image-set-range");
    index += imageSet->findRange(range);
  }
  if (index < 0 || index >= imageSet->images.count) return nullptr;
  return imageSet->images[static_cast<int32_t>(index)];
}

void CView::getAlignedImageCoords(int32_t frame, bool useRange, int32_t alignH, int32_t alignV, int32_t layer,
                                  CIntPoint& out) {
  if (layer == 0) {
    const CString& name = getFullName();
    if (name.isEmpty()) {
      logText("getAlignedImageCoords CLIP 0", true);
    } else {
      char line[1024];
      std::snprintf(line, sizeof line, "getAlignedImageCoords CLIP 0 // %s", CString::copyNarrow(name).c_str());
      logText(line, true);
    }
  }
  const CImage* image = resolveFrame(frame, useRange);
  if (!image || image->layers.count == 0 || layer < 0 || layer >= drawLayers.count) return;
  const CIntRect& r = drawLayers[layer].unclipped;
  int32_t fw = 0, fh = 0;
  frameSize(*image->layers[0], totalScale(), fw, fh);
  auto place = [](int32_t start, int32_t size, int32_t frameSize, int32_t alignment) {
    if (alignment == 1) return start + size - frameSize;
    if (alignment == 0) return start + static_cast<int32_t>(imageRound((size - frameSize) * 0.5));
    return start;
  };
  out.x = place(r.x, r.width, fw, alignH);
  out.y = place(r.y, r.height, fh, alignV);
}

void CView::requestImageFrame(CImageDrawItem& item, int32_t frame, bool useRange, bool absolute,
                              const CColor* colorOverride, double opacity) {
  CImage* image = resolveFrame(frame, useRange);
  if (!image) {
    item.count = 0;
    return;
  }
  const int32_t n = image->layers.count;
  if (!item.layers.resize(n)) {
    item.count = 0;
    return;
  }
  item.count = n;
  if (n == 0) return;
  bool done = false;
  if (drawnDisabled && colorTable) {
    colorTable->update();
    if (const CColor* disabledColor = colorTable->disabledColor) {
      for (int32_t i = 0; i < n; ++i) {
        const CColor* c = i == 0 && colorOverride ? colorOverride : disabledColor;
        requestPreparedImage(item.layers[i], image->layers[i], c, false, absolute, opacity);
      }
      done = true;
    }
  }
  if (!done) {
    for (int32_t i = 0; i < n; ++i) {
      CImageLayer* layer = image->layers[i];
      const CColor* c = i == 0 && colorOverride ? colorOverride
                                                : (colorTable && layer ? colorTable->getSlotColor(layer->kind) : nullptr);
      requestPreparedImage(item.layers[i], layer, c, false, absolute, opacity);
    }
  }
  if (image->layers[0]) frameSize(*image->layers[0], totalScale(), item.width, item.height);
}

void CView::requestPreparedImage(CLayerBlit*& out, CImageLayer* layer, const CColor* color, bool disabledText,
                                 bool absolute, double opacity) {
  out = windowServices ? windowServices->takeLayerRequest() : nullptr;
  if (!out) return;
  if (drawnDisabled && colorTable) {
    colorTable->update();
    const CColor* d = disabledText ? colorTable->disabledTextColor : colorTable->disabledColor;
    if (d) color = d;
  }
  if (!layer || !color) {
    out->alpha = 0;
    return;
  }
  windowServices->addPrepareJob(out, layer, *color, absolute, opacity * effectiveDrawOpacity, totalScale());
}

void CView::drawImageFrame(CDrawContext& context, const CImageDrawItem& item, const CIntPoint& position, int32_t layer,
                           bool repeatX, bool repeatY) {
  if (item.count == 0 || !context.target || layer < 0 || layer >= drawLayers.count) return;
  CIntRect clip;
  if (layer == 1)
    clip = context.clip;
  else if (!context.clipLayerRect(drawLayers[layer], clip))
    return;
  if (clip.width <= 0 || clip.height <= 0) return;
  CLinearBitmap& target = *context.target;
  auto drawAt = [&](int32_t x, int32_t y) {
    for (int32_t i = 0; i < item.count; ++i) {
      const CLayerBlit* blit = item.layers[i];
      if (blit) target.drawLayer(*blit, x - context.origin.x, y - context.origin.y, clip);
    }
  };
  if (!repeatX && !repeatY) {
    drawAt(position.x, position.y);
    return;
  }
  if (item.width <= 0 || item.height <= 0) return;
  // First column or row at or before the tile's edge, one copy exactly at the position.
  auto firstStep = [](int32_t start, int32_t origin, int32_t size) {
    int64_t v = start;
    if (origin > v) v += (origin - v) - ((origin - v) % size);
    while (v > origin) v -= size;
    return v;
  };
  const int64_t x0 = repeatX ? firstStep(position.x, context.origin.x, item.width) : position.x;
  const int64_t y0 = repeatY ? firstStep(position.y, context.origin.y, item.height) : position.y;
  const int64_t xEnd = static_cast<int64_t>(context.origin.x) + context.nominalWidth;
  const int64_t yEnd = static_cast<int64_t>(context.origin.y) + context.nominalHeight;
  // The copies run over the whole tile, but only those whose layers reach into the clip
  // draw anything: the span of the layers around a copy's position skips the others
  // (a small image repeated over a strip would otherwise cost a call per copy per tile).
  int64_t spanLeft = INT64_MAX, spanRight = INT64_MIN, spanTop = INT64_MAX, spanBottom = INT64_MIN;
  for (int32_t i = 0; i < item.count; ++i) {
    const CLayerBlit* blit = item.layers[i];
    if (!blit || blit->alpha < 1) continue;
    spanLeft = std::min<int64_t>(spanLeft, blit->x);
    spanRight = std::max<int64_t>(spanRight, static_cast<int64_t>(blit->x) + blit->width);
    spanTop = std::min<int64_t>(spanTop, blit->y);
    spanBottom = std::max<int64_t>(spanBottom, static_cast<int64_t>(blit->y) + blit->height);
  }
  if (spanLeft >= spanRight || spanTop >= spanBottom) return;
  const int64_t clipLeft = static_cast<int64_t>(context.origin.x) + clip.x, clipRight = clipLeft + clip.width;
  const int64_t clipTop = static_cast<int64_t>(context.origin.y) + clip.y, clipBottom = clipTop + clip.height;
  // A progression from start: its first copy whose far edge passes the clip's near edge,
  // and its last copy (the first to reach the tile's end).
  auto firstReaching = [](int64_t start, int64_t size, int64_t farEdge, int64_t clipNear) {
    const int64_t before = clipNear - farEdge - start;  // copies at or below this offset end before the clip
    return before < 0 ? start : start + (before / size + 1) * size;
  };
  auto lastStep = [](int64_t start, int64_t size, int64_t end) {
    const int64_t gap = end - start - size;
    return gap <= 0 ? start : start + ((gap + size - 1) / size) * size;
  };
  const int64_t xFirst = repeatX ? firstReaching(x0, item.width, spanRight, clipLeft) : x0;
  const int64_t xLast = repeatX ? lastStep(x0, item.width, xEnd) : x0;
  const int64_t yFirst = repeatY ? firstReaching(y0, item.height, spanBottom, clipTop) : y0;
  const int64_t yLast = repeatY ? lastStep(y0, item.height, yEnd) : y0;
  // Layers inside their copy's columns: the copies of a row never overlap one another,
  // so each layer is drawn across the row's copies at once (the same pixels as copy by
  // copy).
  bool byLayer = repeatX;
  for (int32_t i = 0; i < item.count && byLayer; ++i) {
    const CLayerBlit* blit = item.layers[i];
    if (blit && blit->alpha >= 1 && (blit->x < 0 || static_cast<int64_t>(blit->x) + blit->width > item.width))
      byLayer = false;
  }
  for (int64_t y = yFirst; y <= yLast && y + spanTop < clipBottom; y += item.height) {
    if (y + spanBottom <= clipTop) continue;
    if (byLayer) {
      int64_t x = xFirst;
      while (x <= xLast && x + spanLeft < clipRight && x + spanRight <= clipLeft) x += item.width;
      int32_t copies = 0;
      for (int64_t c = x; c <= xLast && c + spanLeft < clipRight; c += item.width) ++copies;
      if (copies == 0) continue;
      for (int32_t i = 0; i < item.count; ++i) {
        const CLayerBlit* blit = item.layers[i];
        if (blit)
          target.drawLayerRepeated(*blit, static_cast<int32_t>(x - context.origin.x),
                                   static_cast<int32_t>(y - context.origin.y), item.width, copies, clip);
      }
      continue;
    }
    for (int64_t x = xFirst; x <= xLast && x + spanLeft < clipRight; x += item.width)
      if (x + spanRight > clipLeft) drawAt(static_cast<int32_t>(x), static_cast<int32_t>(y));
  }
}

void CView::getImageSetFrameColor(int32_t frame, bool useRange, CColor*& color, int32_t& meanValue) {
  color = nullptr;
  meanValue = 0;
  const CImage* image = resolveFrame(frame, useRange);
  if (!image || image->layers.count == 0 || !image->layers[0]) return;
  const CImageLayer* layer = image->layers[0];
  color = colorTable ? colorTable->getColor(layer->kind) : nullptr;
  meanValue = layer->meanValue;
}

void CView::getImageSetFrameSize(int32_t frame, bool useRange, double& width, double& height, bool scaled) const {
  width = height = 0.0;
  const CImage* image = resolveFrame(frame, useRange);
  if (!image || image->layers.count == 0 || !image->layers[0]) return;
  int32_t w = 0, h = 0;
  frameSize(*image->layers[0], scaled ? totalScale() : 1.0, w, h);
  width = w;
  height = h;
}

}  // namespace bvk
