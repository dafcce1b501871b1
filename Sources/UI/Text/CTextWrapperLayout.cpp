// The text wrapper's line layout of one paragraph of mark-up: fonts by style, glyphs
// and inline images placed side by side, forced breaks, wrapping at blanks and the
// horizontal alignment of every line.
#include <cmath>

#include "Core/Memory/CMemPool.h"
#include "Other/CImageLayer.h"
#include "Other/CImageSet.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Resources/CImageSetObject.h"
#include "UI/Text/CTextMarkup.h"
#include "UI/Text/CTextWrapper.h"

namespace bvk {

namespace textLayoutImpl {

inline double roundAway(double v) { return v >= 0.0 ? std::floor(v + 0.5) : -std::floor(0.5 - v); }

// The style flags of the scan.
struct Style {
  bool bold = false, italic = false, color1 = false, color2 = false, superscript = false;
};

// Where the line may break: the last blank seen, with what must be restored when the
// line breaks there.
struct BreakRecord {
  int32_t textIndex = 0;
  double lineHeight = 0.0;
  double imageOffset = 0.0;
  double breakWidth = 0.0;
  // Restored too, so that the text after the break is laid out again as it was
  // before the scan passed it: the style flags, the line's rule flag and the number
  // of colour names (the images after the blank append theirs again).
  Style style;
  bool isRule = false;
  int32_t colorNameCount = 0;
};

// The glyph image of a character in a font: its own entry, else entry 164 when the
// font has at least 165 images, else none.
inline CImage* glyphImage(const CFont& font, uint32_t code) {
  if (code < static_cast<uint32_t>(font.images.count) && font.images[static_cast<int32_t>(code)])
    return font.images[static_cast<int32_t>(code)];
  if (font.images.count >= 165) return font.images[164];
  return nullptr;
}

}  // namespace textLayoutImpl

void CTextWrapper::wrapParagraph(int32_t index) {
  using namespace textLayoutImpl;
  if (index < 0 || index >= paragraphs.count) return;
  CParagraph& p = *paragraphs[index];
  p.colorNames.clear();
  clearLines(p);
  positionsDirty = 1;
  const double wrapWidth = width - leftBorder - rightBorder;
  if (isTextWrapped && wrapWidth < 1.0) return;

  const double s = windowScale();
  CString text;
  if (isPassword) {
    for (int32_t i = 0; i < p.text.length(); ++i) text.appendChar('*');
  } else {
    text = p.text;
  }
  if (index == markedParagraph) text = CString::concat(activeParagraphPrefix, text);

  const double ascent = fontAscent;
  const double descent = fontDescent;
  const double height = fontHeight;
  const double m = roundAway(lineHeightModifier * 0.5 * s);
  const double lineBase = ascent + descent;
  const int32_t n = text.length();

  auto alignLine = [&](CLine& line, double lineWidth, bool isRule) {
    if (isRule) {
      line.x = 0.0;
      return;
    }
    switch (alignment) {
      case alignCentre: line.x = (width - lineWidth) * 0.5; break;
      case alignLeft: line.x = leftBorder; break;
      case alignRight: line.x = width - lineWidth - 2.0 * s - rightBorder; break;
      case alignJustify: line.x = leftBorder; break;
      default: line.x = 0.0; break;
    }
  };

  if (n == 0) {
    CLine* line = memNew<CLine>();
    if (!line) return;
    line->contentHeight = lineBase;
    line->paragraphIndex = static_cast<uint32_t>(index);
    alignLine(*line, 0.0, false);
    if (!p.lines.append(line)) memDelete(line);
    return;
  }

  // Scan state.
  CArray<CGlyph, sizeof(CGlyph)> pending;
  double pen = 0.0;
  double lineHeight = text == separatorText ? 0.0 : lineBase;
  double imageOffset = 0.0;
  bool isRuleLine = false;
  int32_t lineStart = 0;
  int32_t blankCount = 0;
  bool previousPlaced = false;
  BreakRecord brk;
  Style style;

  int32_t i = 0;
  while (i <= n) {
    uint32_t c = i < n ? text.charAt(i) : 10u;
    int32_t next = i + 1;
    bool isLineFeed = c == 10u;
    bool isOrdinary = !isLineFeed;

    // What this step places: a font glyph or an inline image.
    CImage* item = nullptr;
    bool isImage = false;
    bool isRuleImage = false;
    int32_t imageColorIndex = -1;
    double imageHeight = 0.0;

    if (c == 32u) {
      ++blankCount;
      brk.textIndex = i;
      brk.lineHeight = lineHeight;
      brk.imageOffset = imageOffset;
      brk.breakWidth = previousPlaced ? pen + 1.0 : pen;
      brk.style = style;
      brk.isRule = isRuleLine;
      brk.colorNameCount = p.colorNames.count;
    }

    if (c == '[') {
      const int32_t close = text.findChar(']', i + 1);
      if (close >= 0) {
        const CString name = text.substring(i + 1, close - i - 1);
        struct Switch {
          const char* on;
          const char* off;
          bool* flag;
        };
        const Switch switches[] = {{"B", "/B", &style.bold},
                                   {"I", "/I", &style.italic},
                                   {"C1", "/C1", &style.color1},
                                   {"C2", "/C2", &style.color2},
                                   {"SUP", "/SUP", &style.superscript}};
        bool isStyleTag = false;
        for (const Switch& sw : switches) {
          if (name == sw.on || name == sw.off) {
            *sw.flag = name == sw.on;
            isStyleTag = true;
            break;
          }
        }
        if (isStyleTag) {
          next = close + 1;
          isOrdinary = false;
        } else if (name == "BR") {
          next = close + 1;
          isLineFeed = true;
          isOrdinary = false;
        } else if (CString::matchWildcard(name, "IMG=*")) {
          CStringArray parts;
          name.substring(4).split(':', parts, true, true);
          CString setName, imageName, colorName;
          if (parts.count > 0) {
            CStringArray refs;
            parts[0]->split('#', refs, true, true);
            if (refs.count > 0) setName = *refs[0];
            if (refs.count > 1) imageName = *refs[1];
            if (parts.count > 1) colorName = *parts[1];
          }
          CImage* image = parts.count > 0 ? CImageSetObject::findImage(setName, imageName, true) : nullptr;
          if (image) {
            next = close + 1;
            isOrdinary = false;
            item = image;
            isImage = true;
            if (!colorName.isEmpty()) {
              p.colorNames.addCopy(colorName);
              imageColorIndex = p.colorNames.count - 1;
            }
            if (image->layers.count > 0 && image->layers[0]) {
              const CImageLayer& l = *image->layers[0];
              imageHeight = static_cast<double>(l.height + l.extraHeight) * s * l.invScale;
            }
            if (imageHeight > lineHeight) {
              imageOffset = height * 0.5 + imageHeight * 0.5 - ascent;
              lineHeight = imageHeight;
            }
            if (setName == "is.button" && imageName == "HR") {
              imageOffset = 0.0;
              isRuleLine = true;
              isRuleImage = true;
            }
          }
        }
      }
    }

    // A character (also a "[" that starts no tag).
    const CImageLayer* glyphLayer = nullptr;
    if (isOrdinary && c >= 32u) {
      const CFont* font = fonts[CMarkupScanner::fontSlotOf(style.bold, style.italic, style.superscript)];
      CImage* image = font ? glyphImage(*font, c) : nullptr;
      if (image && image->layers.count > 0 && image->layers[0]) {
        item = image;
        glyphLayer = image->layers[0];
      }
    }

    const bool places = item != nullptr;
    double advance = 0.0;
    if (glyphLayer) {
      advance = glyphLayer->advance * s * glyphLayer->invScale;
      const uint32_t after = i + 1 < n ? text.charAt(i + 1) : 10u;
      advance = after == 10u ? roundAway(advance) : std::floor(advance);
    } else if (isImage && !isRuleImage && item->layers.count > 0 && item->layers[0]) {
      const CImageLayer& l = *item->layers[0];
      advance = std::trunc(static_cast<double>(l.width + l.extraWidth) * s * l.invScale);
    }
    const double right = pen + advance;

    bool broke = false;
    if (places && isTextWrapped && right > wrapWidth) {
      int32_t k = 0;
      if (c == 32u && !isImage) {
        k = pending.count;
      } else {
        for (int32_t j = pending.count - 1; j >= 1; --j) {
          if (pending[j].isSpace) {
            k = j;
            break;
          }
        }
      }
      if (k > 0) {
        pending.count = k;
        next = brk.textIndex + 1;
        --blankCount;
        lineHeight = brk.lineHeight;
        imageOffset = brk.imageOffset;
        style = brk.style;
        isRuleLine = brk.isRule;
        p.colorNames.resize(brk.colorNameCount);
        broke = true;
      }
    }

    if (isLineFeed || broke) {
      CLine* line = memNew<CLine>();
      if (line) {
        if (pending.count > 0 && line->glyphs.reserve(pending.count)) {
          for (const CGlyph& g : pending) line->glyphs.append(g);
        }
        line->contentHeight = lineHeight;
        line->startIndex = static_cast<uint32_t>(lineStart);
        line->paragraphIndex = static_cast<uint32_t>(index);
        line->imageOffset = imageOffset;
        line->justifyExtra = 0.0;
        const double lineWidth = broke ? brk.breakWidth : pen;
        line->width = lineWidth;
        alignLine(*line, lineWidth, isRuleLine);
        if (!isRuleLine && alignment == alignJustify && broke && blankCount > 0)
          line->justifyExtra = (wrapWidth - lineWidth) / blankCount;
        if (!p.lines.append(line)) memDelete(line);
      }
      pending.clear();
      lineHeight = lineBase;
      imageOffset = 0.0;
      isRuleLine = false;
      blankCount = 0;
      pen = 0.0;
      lineStart = next;
      previousPlaced = false;
    } else {
      if (places) {
        CGlyph* g = pending.add();
        if (g) {
          g->colorMode = style.color2 ? 2u : (style.color1 ? 1u : 0u);
          g->image = item;
          g->colorIndex = isImage ? imageColorIndex : -1;
          g->advance = advance;
          g->useTextColor = isImage && imageColorIndex >= 0 ? 0 : 1;
          g->isCharacter = isImage ? 0 : 1;
          g->isRule = isRuleLine ? 1 : 0;
          g->isSpace = !isImage && c == 32u ? 1 : 0;
          g->textIndex = static_cast<uint32_t>(i);
          if (!isImage)
            g->offsetY = m + std::ceil(lineBase) - std::ceil(descent) + (style.superscript ? -0.5 * height : 0.0);
          else if (isRuleImage)
            g->offsetY = m;
          else
            g->offsetY = m + lineBase * 0.5 - imageHeight * 0.5;
        }
        pen = right;
      }
      previousPlaced = places;
    }
    i = next;
  }
}

}  // namespace bvk
