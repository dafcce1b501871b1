// The text wrapper's line layout of one paragraph of mark-up: fonts by style, glyphs
// and inline images placed side by side, forced breaks, wrapping at blanks and the
// horizontal alignment of every line.
#include <cmath>

#include "Graphics/CImageLayer.h"
#include "Graphics/CImageSet.h"
#include "Platform/CMemPool.h"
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

// What a break restores of the scan, so that the text after it is laid out again as it
// was before the scan passed it: the line's height and image offset, the style flags,
// the line's rule flag and the number of colour names (the images after the break
// append theirs again).
struct LineState {
  double lineHeight = 0.0;
  double imageOffset = 0.0;
  Style style;
  bool isRule = false;
  int32_t colorNameCount = 0;
};

// Where the line may break: the last blank seen.
struct BreakRecord {
  int32_t textIndex = 0;
  double breakWidth = 0.0;
  LineState state;
};

// Where a word too long for a line may break when long words are broken: after its
// last '/' so far (count: the glyphs of the line up to and including it; 0 none).
struct SlashRecord {
  int32_t count = 0;
  int32_t nextIndex = 0;
  double pen = 0.0;
  LineState state;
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

// The state of one paragraph's scan, shared by its steps.
struct CTextWrapper::ParagraphScan {
  CParagraph& p;
  int32_t index = 0;
  CString text;
  int32_t n = 0;
  double s = 1.0;
  double wrapWidth = 0.0;
  double ascent = 0.0, descent = 0.0, height = 0.0;
  // The vertical shift of the line height modifier, and the line height of the font.
  double m = 0.0, lineBase = 0.0;

  // The glyphs of the line so far, and where the next one goes.
  CArray<CGlyph, sizeof(CGlyph)> pending;
  double pen = 0.0;
  double lineHeight = 0.0;
  double imageOffset = 0.0;
  bool isRuleLine = false;
  int32_t lineStart = 0;
  int32_t blankCount = 0;
  bool previousPlaced = false;
  textLayoutImpl::BreakRecord brk;
  textLayoutImpl::SlashRecord slash;
  textLayoutImpl::Style style;

  explicit ParagraphScan(CParagraph& paragraph) : p(paragraph) {}
  textLayoutImpl::LineState lineState() const {
    return textLayoutImpl::LineState{lineHeight, imageOffset, style, isRuleLine, p.colorNames.count};
  }
  void restore(const textLayoutImpl::LineState& r) {
    lineHeight = r.lineHeight;
    imageOffset = r.imageOffset;
    style = r.style;
    isRuleLine = r.isRule;
    p.colorNames.resize(r.colorNameCount);
  }
};

// What one step of the scan reads at a text index, and the glyph or inline image it
// places.
struct CTextWrapper::ScanStep {
  int32_t i = 0;
  uint32_t c = 0;
  int32_t next = 0;
  bool isLineFeed = false;
  bool isOrdinary = false;
  CImage* item = nullptr;
  bool isImage = false;
  bool isRuleImage = false;
  int32_t imageColorIndex = -1;
  double imageHeight = 0.0;
  const CImageLayer* glyphLayer = nullptr;
  double advance = 0.0;
};

void CTextWrapper::wrapParagraph(int32_t index) {
  using namespace textLayoutImpl;
  if (index < 0 || index >= paragraphs.count) return;
  CParagraph& p = *paragraphs[index];
  p.colorNames.clear();
  clearLines(p);
  positionsDirty = 1;
  const double wrapWidth = width - leftBorder - rightBorder;
  if (isTextWrapped && wrapWidth < 1.0) return;

  ParagraphScan sc(p);
  sc.index = index;
  sc.wrapWidth = wrapWidth;
  sc.s = windowScale();
  if (isPassword) {
    for (int32_t i = 0; i < p.text.length(); ++i) sc.text.appendChar('*');
  } else {
    sc.text = p.text;
  }
  if (index == markedParagraph) sc.text = CString::concat(activeParagraphPrefix, sc.text);

  sc.ascent = fontAscent;
  sc.descent = fontDescent;
  sc.height = fontHeight;
  sc.m = roundAway(lineHeightModifier * 0.5 * sc.s);
  sc.lineBase = sc.ascent + sc.descent;
  sc.n = sc.text.length();

  if (sc.n == 0) {
    CLine* line = memNew<CLine>();
    if (!line) return;
    line->contentHeight = sc.lineBase;
    line->paragraphIndex = static_cast<uint32_t>(index);
    alignLine(*line, 0.0, false, sc.s);
    if (!p.lines.append(line)) memDelete(line);
    return;
  }

  sc.lineHeight = sc.text == separatorText ? 0.0 : sc.lineBase;
  int32_t i = 0;
  while (i <= sc.n) {
    ScanStep st;
    st.i = i;
    st.c = i < sc.n ? sc.text.charAt(i) : 10u;
    st.next = i + 1;
    st.isLineFeed = st.c == 10u;
    st.isOrdinary = !st.isLineFeed;

    if (st.c == 32u) markBreak(sc, i);
    if (st.c == '[') readTag(sc, st);
    measureStep(sc, st);
    const bool broke = breakBefore(sc, st);
    if (st.isLineFeed || broke) {
      endLine(sc, st, broke);
    } else {
      placeStep(sc, st);
      // A '/' that starts the line is no break: it would stand alone.
      if (isLongWordBroken && st.c == '/' && st.glyphLayer && sc.pending.count > 1) markSlash(sc, st);
    }
    i = st.next;
  }
}

void CTextWrapper::alignLine(CLine& line, double lineWidth, bool isRule, double s) const {
  if (isRule) {
    line.x = 0.0;
    return;
  }
  const double area = areaWidth();
  if (isCaretKeptInView && !isTextWrapped && lineWidth > area) {
    // Scrolled: at most as far as shows the line's end with the caret after it.
    const double most = lineWidth + caretWidth - area;
    line.x = leftBorder - (scrollX < most ? scrollX : most);
    return;
  }
  switch (alignment) {
    case alignCentre: line.x = (width - lineWidth) * 0.5; break;
    case alignLeft: line.x = leftBorder; break;
    case alignRight: line.x = width - lineWidth - 2.0 * s - rightBorder; break;
    case alignJustify: line.x = leftBorder; break;
    default: line.x = 0.0; break;
  }
}

void CTextWrapper::markBreak(ParagraphScan& sc, int32_t i) {
  ++sc.blankCount;
  sc.brk.textIndex = i;
  sc.brk.breakWidth = sc.previousPlaced ? sc.pen + 1.0 : sc.pen;
  sc.brk.state = sc.lineState();
}

void CTextWrapper::readTag(ParagraphScan& sc, ScanStep& st) {
  const int32_t close = sc.text.findChar(']', st.i + 1);
  if (close < 0) return;
  const CString name = sc.text.substring(st.i + 1, close - st.i - 1);
  struct Switch {
    const char* on;
    const char* off;
    bool* flag;
  };
  textLayoutImpl::Style& style = sc.style;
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
    st.next = close + 1;
    st.isOrdinary = false;
  } else if (name == "BR") {
    st.next = close + 1;
    st.isLineFeed = true;
    st.isOrdinary = false;
  } else if (CString::matchWildcard(name, "IMG=*")) {
    readImageTag(sc, st, name, close);
  }
}

void CTextWrapper::readImageTag(ParagraphScan& sc, ScanStep& st, const CString& name, int32_t close) {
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
  if (!image) return;
  st.next = close + 1;
  st.isOrdinary = false;
  st.item = image;
  st.isImage = true;
  if (!colorName.isEmpty()) {
    sc.p.colorNames.addCopy(colorName);
    st.imageColorIndex = sc.p.colorNames.count - 1;
  }
  if (image->layers.count > 0 && image->layers[0]) {
    const CImageLayer& l = *image->layers[0];
    st.imageHeight = static_cast<double>(l.height + l.extraHeight) * sc.s * l.invScale;
  }
  if (st.imageHeight > sc.lineHeight) {
    sc.imageOffset = sc.height * 0.5 + st.imageHeight * 0.5 - sc.ascent;
    sc.lineHeight = st.imageHeight;
  }
  if (setName == "is.button" && imageName == "HR") {
    sc.imageOffset = 0.0;
    sc.isRuleLine = true;
    st.isRuleImage = true;
  }
}

void CTextWrapper::measureStep(ParagraphScan& sc, ScanStep& st) {
  using textLayoutImpl::roundAway;
  // A character (also a "[" that starts no tag).
  if (st.isOrdinary && st.c >= 32u) {
    const textLayoutImpl::Style& style = sc.style;
    const CFont* font = fonts[CMarkupScanner::fontSlotOf(style.bold, style.italic, style.superscript)];
    CImage* image = font ? textLayoutImpl::glyphImage(*font, st.c) : nullptr;
    if (image && image->layers.count > 0 && image->layers[0]) {
      st.item = image;
      st.glyphLayer = image->layers[0];
    }
  }

  if (st.glyphLayer) {
    st.advance = st.glyphLayer->advance * sc.s * st.glyphLayer->invScale;
    const uint32_t after = st.i + 1 < sc.n ? sc.text.charAt(st.i + 1) : 10u;
    st.advance = after == 10u ? roundAway(st.advance) : std::floor(st.advance);
  } else if (st.isImage && !st.isRuleImage && st.item->layers.count > 0 && st.item->layers[0]) {
    const CImageLayer& l = *st.item->layers[0];
    st.advance = std::trunc(static_cast<double>(l.width + l.extraWidth) * sc.s * l.invScale);
  }
}

bool CTextWrapper::breakBefore(ParagraphScan& sc, ScanStep& st) {
  const bool places = st.item != nullptr;
  if (!places || !isTextWrapped || !(sc.pen + st.advance > sc.wrapWidth)) return false;
  int32_t k = 0;
  if (st.c == 32u && !st.isImage) {
    k = sc.pending.count;
  } else {
    for (int32_t j = sc.pending.count - 1; j >= 1; --j) {
      if (sc.pending[j].isSpace) {
        k = j;
        break;
      }
    }
  }
  if (k <= 0) return isLongWordBroken && breakLongWord(sc, st);
  sc.pending.count = k;
  st.next = sc.brk.textIndex + 1;
  --sc.blankCount;
  sc.restore(sc.brk.state);
  return true;
}

bool CTextWrapper::breakLongWord(ParagraphScan& sc, ScanStep& st) {
  // Nothing placed yet: a glyph wider than the line stays on it.
  if (sc.pending.count == 0 || st.isImage) return false;
  const textLayoutImpl::SlashRecord& r = sc.slash;
  if (r.count > 0 && r.count <= sc.pending.count) {
    // After the last '/': the rest is laid out again from there.
    sc.pending.count = r.count;
    st.next = r.nextIndex;
    sc.brk.breakWidth = r.pen;
    sc.restore(r.state);
    return true;
  }
  // Before the glyph that does not fit, which starts the next line.
  st.next = st.i;
  sc.brk.breakWidth = sc.pen;
  return true;
}

void CTextWrapper::markSlash(ParagraphScan& sc, const ScanStep& st) {
  textLayoutImpl::SlashRecord& r = sc.slash;
  r.count = sc.pending.count;
  r.nextIndex = st.next;
  r.pen = sc.pen;
  r.state = sc.lineState();
}

void CTextWrapper::cutWithEllipsis(ParagraphScan& sc) {
  using textLayoutImpl::roundAway;
  const CFont* font = fonts[CMarkupScanner::fontSlotOf(false, false, false)];
  CImage* dot = font ? textLayoutImpl::glyphImage(*font, '.') : nullptr;
  if (!dot || dot->layers.count == 0 || !dot->layers[0] || sc.pending.count == 0) return;
  const CImageLayer& layer = *dot->layers[0];
  const double advance = roundAway(layer.advance * sc.s * layer.invScale);
  // Glyphs go from the end (blanks before the dots too) until the dots fit after them.
  while (sc.pending.count > 0 &&
         (sc.pen + 3.0 * advance > sc.wrapWidth || sc.pending[sc.pending.count - 1].isSpace)) {
    sc.pen -= sc.pending[sc.pending.count - 1].advance;
    sc.pending.removeAt(sc.pending.count - 1);
  }
  CGlyph last{};
  if (sc.pending.count > 0)
    last = sc.pending[sc.pending.count - 1];
  else
    last.offsetY = sc.m + std::ceil(sc.lineBase) - std::ceil(sc.descent);
  for (int i = 0; i < 3; ++i) {
    CGlyph* g = sc.pending.add();
    if (!g) return;
    *g = last;
    g->image = dot;
    g->colorIndex = -1;
    g->advance = advance;
    g->useTextColor = 1;
    g->isCharacter = 1;
    g->isRule = 0;
    g->isSpace = 0;
    sc.pen += advance;
  }
}

void CTextWrapper::endLine(ParagraphScan& sc, const ScanStep& st, bool broke) {
  if (isCutWithEllipsis && !isCaretKeptInView && !isTextWrapped && !sc.isRuleLine && sc.pen > sc.wrapWidth)
    cutWithEllipsis(sc);
  CLine* line = memNew<CLine>();
  if (line) {
    if (sc.pending.count > 0 && line->glyphs.reserve(sc.pending.count)) {
      for (const CGlyph& g : sc.pending) line->glyphs.append(g);
    }
    line->contentHeight = sc.lineHeight;
    line->startIndex = static_cast<uint32_t>(sc.lineStart);
    line->paragraphIndex = static_cast<uint32_t>(sc.index);
    line->imageOffset = sc.imageOffset;
    line->justifyExtra = 0.0;
    const double lineWidth = broke ? sc.brk.breakWidth : sc.pen;
    line->width = lineWidth;
    alignLine(*line, lineWidth, sc.isRuleLine, sc.s);
    if (!sc.isRuleLine && alignment == alignJustify && broke && sc.blankCount > 0)
      line->justifyExtra = (sc.wrapWidth - lineWidth) / sc.blankCount;
    if (!sc.p.lines.append(line)) memDelete(line);
  }
  sc.pending.clear();
  sc.lineHeight = sc.lineBase;
  sc.imageOffset = 0.0;
  sc.isRuleLine = false;
  sc.blankCount = 0;
  sc.pen = 0.0;
  sc.lineStart = st.next;
  sc.previousPlaced = false;
  sc.slash.count = 0;
}

void CTextWrapper::placeStep(ParagraphScan& sc, const ScanStep& st) {
  const bool places = st.item != nullptr;
  if (places) {
    if (CGlyph* g = sc.pending.add()) {
      const textLayoutImpl::Style& style = sc.style;
      g->colorMode = style.color2 ? 2u : (style.color1 ? 1u : 0u);
      g->image = st.item;
      g->colorIndex = st.isImage ? st.imageColorIndex : -1;
      g->advance = st.advance;
      g->useTextColor = st.isImage && st.imageColorIndex >= 0 ? 0 : 1;
      g->isCharacter = st.isImage ? 0 : 1;
      g->isRule = sc.isRuleLine ? 1 : 0;
      g->isSpace = !st.isImage && st.c == 32u ? 1 : 0;
      g->textIndex = static_cast<uint32_t>(st.i);
      if (!st.isImage)
        g->offsetY =
            sc.m + std::ceil(sc.lineBase) - std::ceil(sc.descent) + (style.superscript ? -0.5 * sc.height : 0.0);
      else if (st.isRuleImage)
        g->offsetY = sc.m;
      else
        g->offsetY = sc.m + sc.lineBase * 0.5 - st.imageHeight * 0.5;
    }
    sc.pen = sc.pen + st.advance;
  }
  sc.previousPlaced = places;
}

}  // namespace bvk
