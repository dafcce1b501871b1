// The caption text engine: measuring, laying out and drawing one line of mark-up.
#include "UI/Text/CCaptionText.h"

#include <cmath>
#include <cstdio>

#include "Core/System/CLog.h"
#include "Graphics/CImageLayer.h"
#include "Graphics/CImageSet.h"
#include "UI/Bitmaps/CLinearBitmap.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Resources/CImageSetObject.h"
#include "UI/Text/CTextMarkup.h"
#include "UI/Views/CRenderTileGrid.h"
#include "UI/Views/CView.h"
#include "UI/Views/CViewColorTable.h"
#include "UI/Views/CViewServices.h"

namespace bvk {

namespace captionTextImpl {

inline double roundHalfAway(double v) { return v >= 0.0 ? std::floor(v + 0.5) : -std::floor(0.5 - v); }

// A position snapped to 1/128 pixel, then to a whole pixel.
inline int32_t snapPixel(double v) {
  const double snapped = roundHalfAway(v * 128.0) * 0.0078125;
  const double r = roundHalfAway(snapped);
  if (!(r > -1073741824.0)) return -1073741824;
  if (!(r < 1073741824.0)) return 1073741824;
  return static_cast<int32_t>(r);
}

inline double fullWidth(const CImageLayer& l) { return static_cast<double>(l.width + l.extraWidth); }
inline double fullHeight(const CImageLayer& l) { return static_cast<double>(l.height + l.extraHeight); }

}  // namespace captionTextImpl

const CFont* CCaptionText::regularFont() const { return font ? font->font(CFontObject::styleRegular) : nullptr; }

void CCaptionText::logError() const {
  char line[1024];
  std::snprintf(line, sizeof line, "Errors in caption: %s", CString::copyNarrow(text).c_str());
  logText(line, true);
}

CImageLayer* CCaptionText::nextItem(const CFont& regular, int32_t& p, CString& colorName) const {
  colorName = CString();
  const int32_t n = text.length();
  const uint32_t c = text.charAt(p);
  if (c != '[') return findGlyphLayer(regular, c);
  auto skipTag = [&]() {
    logError();
    const int32_t close = text.findChar(']', p);
    p = close >= 0 ? close : n - 1;
  };
  if (p + 4 < n && text.charAt(p + 1) == 'I' && text.charAt(p + 2) == 'M' && text.charAt(p + 3) == 'G' &&
      text.charAt(p + 4) == '=') {
    const int32_t h = text.findChar('#', p + 5);
    // The colour part belongs to the tag only when its ":" comes before the tag's "]":
    // a colon in the text after the tag ("[IMG=is.button#Arrow] Ratio: 4") is text.
    const int32_t e = h >= 0 ? text.findChar(']', h + 1) : -1;
    int32_t colon = e >= 0 ? text.findChar(':', h + 1) : -1;
    if (colon > e) colon = -1;
    if (h < 0 || e < 0) {
      skipTag();
      return nullptr;
    }
    const CString setName = text.substring(p + 5, h - p - 5);
    const int32_t imageEnd = colon >= 0 ? colon : e;
    const CString imageName = text.substring(h + 1, imageEnd - h - 1);
    colorName = colon >= 0 ? text.substring(colon + 1, e - colon - 1) : CString("Text");
    p = e;
    const CImage* image = CImageSetObject::findImage(setName, imageName, true);
    return image && image->layers.count > 0 ? image->layers[0] : nullptr;
  }
  skipTag();
  return nullptr;
}

void CCaptionText::measure(double& width, double& height, bool precise) const {
  using namespace captionTextImpl;
  width = 0.0;
  height = 0.0;
  const CFont* regular = regularFont();
  if (!regular || text.isEmpty()) return;
  height = (regular->ascent + regular->descent) * scale;
  const double f = precise ? 1000.0 : 1.0;
  const int32_t n = text.length();
  CString colorName;
  for (int32_t i = 0; i < n; ++i) {
    const CImageLayer* layer = nextItem(*regular, i, colorName);
    if (!layer) continue;
    const double k = layer->invScale * scale;
    if (!colorName.isEmpty()) {
      width += roundHalfAway(fullWidth(*layer) * k);
      const double h = fullHeight(*layer) * k;
      if (h > height) height = h;
    } else if (i == n - 1) {
      width += roundHalfAway(layer->advance * k * f) / f;
    } else {
      width += std::floor(layer->advance * k);
    }
  }
}

bool CCaptionText::layout() {
  items.clear();
  if (!font) return false;
  if (text.isEmpty()) return true;
  const CFont* regular = regularFont();
  if (!regular || !owner) return true;
  // Without a palette there is no outline colour, and no text colour either.
  const CColor* outline = outlineColorIndex >= 0 ? owner->getColor(outlineColorIndex) : nullptr;
  if (outline) {
    layoutPass(*regular, outline, -1.0, 0.0);
    layoutPass(*regular, outline, 0.0, -1.0);
    layoutPass(*regular, outline, 1.0, 0.0);
    layoutPass(*regular, outline, 0.0, 1.0);
    const double m = captionTextImpl::roundHalfAway(scale);
    for (int32_t k = 1; k <= static_cast<int32_t>(m); ++k) {
      const double d = scale * 0.75 * k / m;
      layoutPass(*regular, outline, d, d);
    }
  }
  layoutPass(*regular, nullptr, 0.0, 0.0);
  return true;
}

void CCaptionText::layoutPass(const CFont& regular, const CColor* color, double dx, double dy) {
  using namespace captionTextImpl;
  double x = box.x;
  if (alignH == 1) {
    x += box.width - textWidth - rightGap * (owner ? owner->totalScale() : 1.0) - rightInset;
  } else if (alignH == 0) {
    const double free = (box.width - textWidth) / 2.0;
    x += free > 0.0 ? free : 0.0;
  }
  double y = box.y;
  if (alignV == 1)
    y += box.height - textHeight;
  else if (alignV == 0)
    y += (box.height - textHeight) / 2.0;
  const double lineHeight = (regular.ascent + regular.descent) * scale;
  const int32_t row = snapPixel(y + dy + regular.ascent * scale + (textHeight - lineHeight) / 2.0);
  x += dx;

  CViewPalette* palette = nullptr;
  if (owner) {
    const CView* top = owner->rootView ? owner->rootView : owner;
    palette = top->colorTable ? top->colorTable->palette : nullptr;
  }
  const int32_t n = text.length();
  CString colorName;
  for (int32_t i = 0; i < n; ++i) {
    CImageLayer* layer = nextItem(regular, i, colorName);
    if (!layer) continue;
    CPlacedItem* item = items.add();
    if (!item) return;
    *item = CPlacedItem();
    item->x = snapPixel(x);
    const bool isImage = !colorName.isEmpty();
    const CColor* c = color;
    if (!c) {
      if (isImage && colorName != "Text")
        c = palette ? palette->getColor(colorName, 0.0) : nullptr;
      else
        c = owner ? owner->getColor(textColorIndex) : nullptr;
    }
    const double k = layer->invScale * scale;
    double advance = 0.0;
    if (isImage) {
      item->y = snapPixel(box.y + box.height / 2.0 - fullHeight(*layer) * k / 2.0);
      advance = roundHalfAway(fullWidth(*layer) * k);
    } else {
      item->y = row;
      advance = i == n - 1 ? roundHalfAway(layer->advance * k) : std::floor(layer->advance * k);
    }
    if (owner) owner->requestPreparedImage(item->image, layer, c, true, false, 1.0);
    x += advance;
  }
}

void CCaptionText::draw(CDrawContext& context) const {
  if (!context.target) return;
  for (const CPlacedItem& item : items) {
    if (item.image) context.target->drawLayer(*item.image, item.x - context.origin.x, item.y - context.origin.y, context.clip);
  }
}

}  // namespace bvk
