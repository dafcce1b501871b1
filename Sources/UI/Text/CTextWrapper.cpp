// The text wrapper's paragraph store, setters, vertical layout and diagnostic dump.
#include "UI/Text/CTextWrapper.h"

#include <cmath>

#include "Core/System/CError.h"
#include "Graphics/CImageSet.h"
#include "Platform/CMemPool.h"
#include "UI/Resources/CFontObject.h"

namespace bvk {

namespace textWrapperImpl {

inline double roundHalfAway(double v) { return v >= 0.0 ? std::floor(v + 0.5) : -std::floor(0.5 - v); }

inline bool differs(double a, double b) { return std::fabs(a - b) > (std::fabs(a) + std::fabs(b)) * 2.2204461e-16; }

// Hundredths with two decimals: 1234 -> "12.34", -150 -> "-1.50".
inline CString hundredths(double v) {
  const double r = roundHalfAway(v * 100.0);
  const int64_t n = static_cast<int64_t>(r);
  const uint64_t a = n < 0 ? static_cast<uint64_t>(-(n + 1)) + 1u : static_cast<uint64_t>(n);
  CString s;
  if (n < 0) s.appendChar('-');
  s.append(CString::fromInt64(static_cast<int64_t>(a / 100u)));
  s.appendChar('.');
  s.append(CString::fromInt64(static_cast<int64_t>(a % 100u), 2));
  return s;
}

}  // namespace textWrapperImpl

CTextWrapperOwner::~CTextWrapperOwner() = default;

CTextWrapper::CTextWrapper(CTextWrapperOwner* owner_) : owner(owner_) {}

CTextWrapper::~CTextWrapper() {
  for (int32_t i = paragraphs.count - 1; i >= 0; --i) freeParagraph(paragraphs[i]);
  paragraphs.clear();
  clearLines(nullParagraph);
  lineIndex.destroy();
  resizeUndoStates(0);
  acceptedChars.destroy();
}

double CTextWrapper::windowScale() const { return owner ? owner->getTextScale() : 1.0; }

CTextWrapper::CParagraph& CTextWrapper::paragraphAt(int32_t index) {
  return index >= 0 && index < paragraphs.count ? *paragraphs[index] : nullParagraph;
}

const CTextWrapper::CParagraph& CTextWrapper::paragraphAt(int32_t index) const {
  return index >= 0 && index < paragraphs.count ? *paragraphs[index] : nullParagraph;
}

void CTextWrapper::clearLines(CParagraph& paragraph) {
  for (int32_t i = paragraph.lines.count - 1; i >= 0; --i) memDelete(paragraph.lines[i]);
  paragraph.lines.clear();
}

void CTextWrapper::freeParagraph(CParagraph* paragraph) {
  if (!paragraph) return;
  clearLines(*paragraph);
  memDelete(paragraph);
}

int32_t CTextWrapper::addParagraph(const CString& text) {
  const int32_t index = paragraphs.count;
  CParagraph* p = memNew<CParagraph>();
  if (!p) return -1;
  if (!paragraphs.append(p)) {
    memDelete(p);
    return -1;
  }
  setParagraphText(index, text);
  return index;
}

void CTextWrapper::insertParagraph(int32_t index, const CString& text) {
  if (index < 0 || index > paragraphs.count) return;
  CParagraph* p = memNew<CParagraph>();
  if (!p) return;
  if (!paragraphs.insertAt(index, p)) {
    memDelete(p);
    return;
  }
  setParagraphText(index, text);
  for (int32_t i = index + 1; i < paragraphs.count; ++i)
    for (CLine* line : paragraphs[i]->lines) line->paragraphIndex = static_cast<uint32_t>(i);
  positionsDirty = 1;
}

void CTextWrapper::removeParagraph(int32_t index) {
  if (index < 0 || index >= paragraphs.count) return;
  // The index points at the lines being freed; the next position pass rebuilds it.
  lineIndex.destroy();
  freeParagraph(paragraphs[index]);
  paragraphs.removeAt(index);
  for (int32_t i = index; i < paragraphs.count; ++i)
    for (CLine* line : paragraphs[i]->lines) line->paragraphIndex = static_cast<uint32_t>(i);
  positionsDirty = 1;
}

void CTextWrapper::truncateParagraphs(int32_t count) {
  if (count < 0) count = 0;
  updateLayout();
  int32_t n = paragraphs.count;
  while (n > count) removeParagraph(--n);
}

void CTextWrapper::setParagraphText(int32_t index, const CString& text) {
  if (index < 0 || index >= paragraphs.count) return;
  CParagraph& p = *paragraphs[index];
  p.isDisabled = 0;
  p.text = text;
  p.sourceText = text;
  if (p.text.length() >= 5 && p.text.substring(0, 5) == "[N/A]") {
    p.isDisabled = 1;
    p.text = p.text.substring(5);
  }
  if (maxParagraphLength > 0 && p.text.length() > maxParagraphLength) p.text = p.text.substring(0, maxParagraphLength);
  changedParagraphs.append(index);
}

bool CTextWrapper::updateParagraphText(int32_t index, const CString& text) {
  if (index < 0 || index >= paragraphs.count) return false;
  if (CString::compareWhole(paragraphs[index]->text, text) == 0) return false;
  setParagraphText(index, text);
  return true;
}

void CTextWrapper::clear() {
  lineIndex.destroy();
  for (int32_t i = paragraphs.count - 1; i >= 0; --i) freeParagraph(paragraphs[i]);
  paragraphs.clear();
  changedParagraphs.clear();
  positionsDirty = 1;
  layoutDirty = 1;
}

void CTextWrapper::setMarkedParagraph(int32_t index) {
  if (index == markedParagraph) return;
  if (changedParagraphs.indexOf(markedParagraph) < 0) changedParagraphs.append(markedParagraph);
  markedParagraph = index;
  if (changedParagraphs.indexOf(index) < 0) changedParagraphs.append(index);
  if (owner) owner->requestTextAreaUpdate();
}

CError* CTextWrapper::setFontObject(CFontObject* fontObject) {
  if (!fontObject) return BVK_ERR(nullptr, "@bvkstr_CTextWrapper_setFontObject_NoFontObject Font object is empty.");
  for (int32_t k = 0; k < 5; ++k) {
    CFont* f = fontObject->font(k);
    if (!f) f = fontObject->font(CFontObject::styleRegular);
    if (f != fonts[k]) {
      fonts[k] = f;
      layoutDirty = 1;
    }
  }
  return nullptr;
}

void CTextWrapper::setWidth(double value) {
  if (!textWrapperImpl::differs(value, width)) return;
  width = value;
  layoutDirty = 1;
}

void CTextWrapper::setAvailableHeight(double value) {
  if (!textWrapperImpl::differs(value, availableHeight)) return;
  availableHeight = value;
  if (isTopAligned == 0) layoutDirty = 1;
}

void CTextWrapper::setTextWrapped(bool value) {
  const uint8_t v = value ? 1 : 0;
  if (v == isTextWrapped) return;
  isTextWrapped = v;
  layoutDirty = 1;
}

void CTextWrapper::setAlignment(uint32_t value) {
  if (value == alignment) return;
  alignment = value;
  layoutDirty = 1;
}

void CTextWrapper::setTopAligned(uint32_t value) {
  if (value == isTopAligned) return;
  isTopAligned = value;
  layoutDirty = 1;
}

void CTextWrapper::setLineHeightModifier(double value) {
  if (!textWrapperImpl::differs(value, lineHeightModifier)) return;
  lineHeightModifier = value;
  positionsDirty = 1;
}

void CTextWrapper::setParagraphSpacing(double value) {
  if (!textWrapperImpl::differs(value, paragraphSpacing)) return;
  paragraphSpacing = value;
  positionsDirty = 1;
}

void CTextWrapper::updateLayout() {
  using namespace textWrapperImpl;
  while (paragraphs.count == 0 && !allowNoParagraphs) {
    if (addParagraph(CString()) < 0) break;
  }
  const double s = windowScale();
  const bool scaleChanged = differs(s, lastScale);
  const CFont* regular = fonts[CFontObject::styleRegular];
  if ((layoutDirty || scaleChanged) && regular) {
    layoutDirty = 0;
    fontAscent = regular->ascent * s * 0.9998;
    fontDescent = regular->descent * s;
    fontHeight = regular->refHeight * s;
    for (int32_t i = 0; i < paragraphs.count; ++i) wrapParagraph(i);
  } else {
    // wrapParagraph never queues, so the queue stays as it is while we walk it.
    for (int32_t k = 0; k < changedParagraphs.count; ++k) wrapParagraph(changedParagraphs[k]);
  }
  changedParagraphs.clear();

  if (!positionsDirty && !scaleChanged) return;
  positionsDirty = 0;
  lastScale = s;
  lineIndex.destroy();
  textWidth = 0.0;
  double y = 0.0;
  CLine* previous = nullptr;
  bool anyLine = false;
  const double m = roundHalfAway(lineHeightModifier * 0.5 * s);
  for (int32_t i = 0; i < paragraphs.count; ++i) {
    CParagraph& p = *paragraphs[i];
    p.y = y;
    p.height = 0.0;
    if (i > 0) y += paragraphSpacing * s;
    for (CLine* line : p.lines) {
      anyLine = true;
      line->prev = previous;
      const double h = line->contentHeight + 2.0 * m;
      line->totalHeight = std::ceil(h);
      line->y = y + (std::ceil(h) - h) * 0.5;
      if (previous) previous->next = line;
      auto* node = lineIndex.findOrInsert(y);
      if (node) node->value = line;
      y += line->totalHeight;
      p.height += line->totalHeight;
      if (line->width > textWidth) textWidth = line->width;
      previous = line;
    }
  }
  if (previous) previous->next = nullptr;
  textHeight = anyLine ? y : fontAscent + fontDescent;
  if (isTopAligned == 0 && paragraphs.count > 0) {
    const double d = (availableHeight - textHeight) * 0.5;
    for (CParagraph* p : paragraphs) {
      p->y += d;
      for (CLine* line : p->lines) line->y += d;
    }
  }
}

void CTextWrapper::getTextSize(double& outWidth, double& outHeight) {
  updateLayout();
  outWidth = textWidth;
  outHeight = textHeight;
}

void CTextWrapper::dumpLayout(CStringArray& out) {
  using namespace textWrapperImpl;
  const CFont* regular = fonts[CFontObject::styleRegular];
  if (!regular) return;
  const double s = windowScale();
  auto add = [&out](const CString& a) { out.addCopy(a); };
  add(CString::concat(CString("FontAscent "), hundredths(regular->ascent * s * 0.9998)));
  add(CString::concat(CString("FontDescent "), hundredths(regular->descent * s)));
  add(CString::concat(CString("FontHeight "), hundredths(regular->refHeight * s)));
  {
    CString line("LineHeightModifier ");
    line.append(hundredths(2.0 * roundHalfAway(lineHeightModifier * 0.5 * s)));
    line.append(" (original ");
    line.append(hundredths(lineHeightModifier));
    line.append(", winscale ");
    line.append(hundredths(s));
    line.append(")");
    add(line);
  }
  updateLayout();
  {
    CString line("TextSize ");
    line.append(hundredths(textWidth));
    line.append(" x ");
    line.append(hundredths(textHeight));
    add(line);
  }
  add(CString::concat(CString("AvailableHeight "), hundredths(availableHeight)));
  const double d = isTopAligned == 0 ? (availableHeight - textHeight) * 0.5 : 0.0;
  add(CString::concat(CString("AlignOffsetY "), hundredths(d)));
  for (int32_t i = 0; i < paragraphs.count; ++i) {
    const CParagraph& p = *paragraphs[i];
    const CString pi = CString::concat(CString::concat(CString("Paragraph["), CString::fromInt(i)), "]");
    add(CString::concat(CString::concat(pi, ".StartY "), hundredths(p.y)));
    for (int32_t j = 0; j < p.lines.count; ++j) {
      const CLine& line = *p.lines[j];
      const CString lj = CString::concat(CString::concat(CString::concat(pi, ".Line["), CString::fromInt(j)), "]");
      add(CString::concat(CString::concat(lj, ".StartY "), hundredths(line.y)));
      add(CString::concat(CString::concat(lj, ".Height "), hundredths(line.totalHeight)));
      for (int32_t k = 0; k < line.glyphs.count; ++k) {
        const CString ck = CString::concat(CString::concat(CString::concat(lj, ".Char["), CString::fromInt(k)), "]");
        add(CString::concat(CString::concat(ck, ".ShiftY "), hundredths(line.glyphs[k].offsetY)));
      }
    }
  }
}

}  // namespace bvk
