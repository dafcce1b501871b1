// The text view's drawing: the draw layers of hover, selection and caret, the prepare
// pass (visible lines and glyphs, their colours, the sub-list arrow, the remove glyph)
// and the draw pass.
#include <cmath>

#include "Graphics/CColor.h"
#include "Graphics/CImageLayer.h"
#include "Graphics/CImageSet.h"
#include "Platform/CMemPool.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Params/CDynList.h"
#include "UI/Text/CTextView.h"
#include "UI/Text/CTextWrapper.h"
#include "UI/Text/TextViewSupport.h"
#include "UI/Views/CRenderTileGrid.h"
#include "UI/Views/CViewColorTable.h"
#include "UI/Views/CViewServices.h"

namespace bvk {

using namespace textview;

namespace {


// The size of an image layer (with its extra frame) at the window scale.
void layerSize(const CImageLayer& layer, double scale, int32_t& w, int32_t& h) {
  const double k = layer.scale > 0.0 ? scale / layer.scale : scale;
  w = static_cast<int32_t>((layer.width + layer.extraWidth) * k);
  h = static_cast<int32_t>((layer.height + layer.extraHeight) * k);
}

}  // namespace

void CTextView::clearDrawLines() {
  for (CLineDraw* line : drawLines) {
    if (!line) continue;
    for (CGlyphDraw* g : line->glyphs) memDelete(g);
    line->glyphs.~CArray<CGlyphDraw*>();
    memFree(line);
  }
  drawLines.clear();
}

int32_t CTextView::hoveredParagraph() const {
  if (!wrapper) return -1;
  const int32_t h = wrapper->hoveredParagraph;
  return h >= 0 && h < wrapper->paragraphs.count ? h : -1;
}

void CTextView::updateDrawLayers() {
  if (!wrapper || drawLayers.count <= selectionLayers[2]) return;
  if (wrapper->hoveredParagraph >= wrapper->paragraphs.count) wrapper->hoveredParagraph = -1;
  const int32_t h = wrapper->hoveredParagraph;
  const int32_t s = wrapper->selectedParagraph;
  const double width = lastTotal.width;
  auto paragraphRect = [&](int32_t i) {
    const CTextWrapper::CParagraph* p =
        i >= 0 && i < wrapper->paragraphs.count ? wrapper->paragraphs[i] : &wrapper->nullParagraph;
    return CRect(0.0, p->y, width, p->height);
  };
  if (h != s)
    setDrawLayerRect(hoverLayer, paragraphRect(h));
  else
    clearDrawLayerRect(hoverLayer);
  setDrawLayerRect(selectedLayer, paragraphRect(s));
  bool used = false;
  for (int32_t i = 0; i < 3; ++i) {
    const CRect& r = wrapper->selectionRects[i];
    setDrawLayerRect(selectionLayers[i], r);
    if (r.width >= 1e-5 && r.height >= 1e-5) used = true;
  }
  const CTextWrapper::CLine* caretLine = wrapper->isCaretVisible ? wrapper->findLine(wrapper->caret.lineY, true) : nullptr;
  if (caretLine) {
    const CRect r(wrapper->caret.x, caretLine->y, 2.0, caretLine->totalHeight);
    setDrawLayerRect(caretLayer, r);
    if (r.height >= 1e-5) used = true;
  } else {
    clearDrawLayerRect(caretLayer);
  }
  if (used) layersInUse = 1;
}

bool CTextView::prepareDraw() {
  if (!wrapper || !area) return false;
  const CRect total = area->totalRect();
  if (pendingHoverX != 0.0 || pendingHoverY != 0.0) {
    wrapper->mouseMove(false, pendingHoverX - total.x, pendingHoverY - total.y);
    pendingHoverX = pendingHoverY = 0.0;
  }
  // Colours of the backgrounds: only a slot that names a colour of its own.
  CColor* fallback = colorTable ? colorTable->defaultColor() : nullptr;
  auto slotColor = [&](int32_t slot) -> CColor* {
    if (!colorTable || slot >= colorTable->names.count || !colorTable->names[slot] || colorTable->names[slot]->isEmpty())
      return nullptr;
    CColor* c = colorTable->getColor(slot);
    return c == fallback ? nullptr : c;
  };
  hoverColor = slotColor(slotHover);
  selectColor = slotColor(slotSelect);
  selectTextColor = slotColor(slotSelectText);

  wrapper->updateLayout();
  const CRect clip = area->clipRect();
  const double top = clip.y - total.y;
  const double bottom = top + clip.height;
  // The visible lines: the last line whose key is at most top, and those after it
  // whose key lies above the bottom.
  auto* node = wrapper->lineIndex.lowerBound(top);
  if (!node || node->key > top) {
    auto* before = node ? decltype(wrapper->lineIndex)::prev(node) : wrapper->lineIndex.last();
    if (before) node = before;
  }
  if (!node) node = wrapper->lineIndex.first();
  int32_t lineCount = 0;
  for (auto* n = node; n && (n == node || n->key < bottom); n = decltype(wrapper->lineIndex)::next(n)) ++lineCount;
  // Resize the records, dropping the surplus with their glyph items.
  while (drawLines.count > lineCount) {
    CLineDraw* line = drawLines.last();
    for (CGlyphDraw* g : line->glyphs) memDelete(g);
    line->glyphs.~CArray<CGlyphDraw*>();
    memFree(line);
    drawLines.removeAt(drawLines.count - 1);
  }
  while (drawLines.count < lineCount) {
    CLineDraw* line = static_cast<CLineDraw*>(memAlloc(sizeof(CLineDraw)));
    if (!line) return false;
    std::memset(static_cast<void*>(line), 0, sizeof(CLineDraw));
    new (&line->glyphs) CArray<CGlyphDraw*>();
    drawLines.append(line);
  }

  const double scale = windowScale();
  const int32_t ay = static_cast<int32_t>(roundHalf(total.y));
  CDynList* list = textSource.resolve();
  const double clipLeft = clip.x, clipRight = clip.x + clip.width;
  int32_t li = 0;
  for (auto* n = node; li < lineCount; n = decltype(wrapper->lineIndex)::next(n), ++li) {
    const CTextWrapper::CLine& L = *n->value;
    CLineDraw& R = *drawLines[li];
    R.y = n->key;
    R.hasRule = 0;
    const CTextWrapper::CParagraph* p = static_cast<int32_t>(L.paragraphIndex) < wrapper->paragraphs.count
                                            ? wrapper->paragraphs[static_cast<int32_t>(L.paragraphIndex)]
                                            : &wrapper->nullParagraph;
    const bool disabled = p->isDisabled != 0;
    const bool selected = static_cast<int32_t>(L.paragraphIndex) == wrapper->selectedParagraph;
    const double opacity = disabled ? disabledParagraphOpacity : 1.0;
    R.hasSubList = subListArrow && list &&
                           list->getSubListId(listId, static_cast<int32_t>(L.paragraphIndex)) != -1
                       ? 1
                       : 0;
    // The visible glyphs.
    int32_t first = -1, count = 0;
    double x = total.x + L.x;
    double firstX = 0.0;
    for (int32_t k = 0; k < L.glyphs.count; ++k) {
      const CTextWrapper::CGlyph& G = L.glyphs[k];
      if (G.isRule) R.hasRule = 1;
      if (first < 0) {
        if (x + G.advance >= clipLeft || G.isRule) {
          first = k;
          firstX = x;
          count = 1;
        }
      } else if (x < clipRight) {
        ++count;
      } else {
        break;
      }
      x += G.advance;
      if (G.isSpace) x += L.justifyExtra;
    }
    while (R.glyphs.count > count) {
      memDelete(R.glyphs.last());
      R.glyphs.removeAt(R.glyphs.count - 1);
    }
    while (R.glyphs.count < count) {
      CGlyphDraw* g = memNew<CGlyphDraw>();
      if (!g) return false;
      std::memset(static_cast<void*>(g), 0, sizeof(CGlyphDraw));
      R.glyphs.append(g);
    }
    const CColor* lastTextColor = nullptr;
    x = firstX;
    for (int32_t j = 0; j < count; ++j) {
      const CTextWrapper::CGlyph& G = L.glyphs[first + j];
      CGlyphDraw& item = *R.glyphs[j];
      item.x0 = x;
      item.x1 = x + G.advance;
      item.px = snapPixel(x);
      item.py = snapPixel(G.offsetY + L.y + ay + L.imageOffset);
      const int32_t layers = G.image ? (G.image->layers.count < 8 ? G.image->layers.count : 8) : 0;
      item.layerCount = layers;
      for (int32_t k = 0; k < layers; ++k) {
        CImageLayer* layer = G.image->layers[k];
        const CColor* color = nullptr;
        if (selected && (G.isCharacter || G.useTextColor) && selectTextColor) {
          color = selectTextColor;
        } else if (G.colorIndex == -1) {
          color = colorTable ? colorTable->getColor(slotText + static_cast<int32_t>(G.colorMode)) : nullptr;
          if (G.colorMode == 0) lastTextColor = color;
        } else if (colorTable && colorTable->palette) {
          CString name = G.colorIndex < p->colorNames.count && p->colorNames[G.colorIndex]
                             ? *p->colorNames[G.colorIndex]
                             : CString();
          if (layer && layer->kind != 0) name += (CString("[") + CString::fromInt(layer->kind) + "]");
          color = colorTable->palette->getColor(name, 0.0);
        }
        requestPreparedImage(item.layers[k], layer, color, false, false, opacity);
      }
      x += G.advance;
      if (G.isSpace) x += L.justifyExtra;
    }
    if (R.hasSubList) {
      int32_t w = 0, h = 0;
      layerSize(*subListArrow, scale, w, h);
      R.arrowX = static_cast<int32_t>(roundHalf(total.x + total.width - w));
      R.arrowY = static_cast<int32_t>(roundHalf((L.totalHeight - h) * 0.5 + L.y + ay + L.imageOffset));
      requestPreparedImage(R.arrowImage, subListArrow, lastTextColor ? lastTextColor : hoverColor, false, false, 1.0);
    }
  }
  updateRemoveGlyphRect(true);
  return true;
}

void CTextView::updateRemoveGlyphRect(bool prepare) {
  const int32_t h = hoveredParagraph();
  if (!removeGlyph || h < 0 || removeGlyph->layers.count == 0 || !area) {
    removeGlyphRect[0] = removeGlyphRect[1] = removeGlyphRect[2] = removeGlyphRect[3] = 0;
    return;
  }
  const bool selected = h == wrapper->selectedParagraph;
  const CViewDrawLayer& layer = drawLayers[selected ? selectedLayer : hoverLayer];
  const double scale = windowScale();
  CImageLayer* g = removeGlyph->layers[0];
  int32_t gw = 0, gh = 0;
  layerSize(*g, scale, gw, gh);
  removeGlyphRect[2] = gw;
  removeGlyphRect[3] = gh;
  removeGlyphRect[0] = static_cast<int32_t>(layer.unclipped.x + layer.unclipped.width - gw - 4.0 * scale);
  const CTextWrapper::CParagraph& p = *wrapper->paragraphs[h];
  const double sy = snapPixel(area->totalRect().y);
  const double y = (std::trunc(p.height) - gh) * 0.5 + std::trunc(p.y + sy);
  removeGlyphRect[1] = snapPixel(y);
  if (prepare) {
    CColor* color = colorTable ? colorTable->getColor(selected ? slotSelectText : slotText) : nullptr;
    requestPreparedImage(removeGlyphImage, g, color, false, false, 1.0);
  }
}

void CTextView::draw(CDrawContext& context) {
  if (!context.target || !area || drawLayers.count <= textLayer) return;
  CIntRect r;
  if (!context.clipLayerRect(drawLayers[textLayer], r)) return;
  if (wrapper && wrapper->selectedParagraph >= 0 && selectColor && !isDisabledInTree())
    fillLayerRect(context, selectedLayer, selectColor, 255);
  if (hoverColor) fillLayerRect(context, hoverLayer, hoverColor, 255);

  // The clip in window pixels; its top and bottom relative to the area's y.
  const double ay = area->totalRect().y;
  const double left = r.x + context.origin.x, right = left + r.width;
  const double top = r.y + context.origin.y - ay, bottom = top + r.height;
  const bool hideUnderGlyph = removeGlyphRect[2] > 0;
  const double scale = windowScale();
  for (int32_t li = 0; li < drawLines.count; ++li) {
    const CLineDraw& R = *drawLines[li];
    // A line is passed over while the next one still starts at or above the clip.
    if (li + 1 < drawLines.count && drawLines[li + 1]->y <= top) continue;
    if (!(R.y < bottom)) break;
    for (const CGlyphDraw* g : R.glyphs) {
      if (g->x1 < left && !R.hasRule) continue;
      if (!(g->x0 < right)) break;
      if (hideUnderGlyph && g->py > removeGlyphRect[1] && g->py < removeGlyphRect[1] + removeGlyphRect[3] &&
          g->px > removeGlyphRect[0] - 16.0 * scale)
        continue;
      for (int32_t k = 0; k < g->layerCount; ++k)
        if (g->layers[k])
          context.target->drawLayer(*g->layers[k], g->px - context.origin.x, g->py - context.origin.y, r);
    }
    if (R.hasSubList && R.arrowImage)
      context.target->drawLayer(*R.arrowImage, R.arrowX - context.origin.x, R.arrowY - context.origin.y, r);
  }
  if (layersInUse) {
    for (int32_t layer : selectionLayers) invertLayerRect(context, layer);
    invertLayerRect(context, caretLayer);
  }
  if (removeGlyphRect[2] > 0 && removeGlyphImage)
    context.target->drawLayer(*removeGlyphImage, removeGlyphRect[0] - context.origin.x,
                              removeGlyphRect[1] - context.origin.y, r);
}

}  // namespace bvk
