// The text wrapper's editing model: caret, selection, keys, clipboard, undo and the
// hovered and selected paragraphs of lists.
//
// Positions are (paragraph, character index) pairs placed on the wrapped lines; the
// implicit break between two paragraphs counts as one character. Snapshots are taken
// before a change; undoing from the newest state first saves that state, so that redo
// can return to it.
#include <cmath>
#include <utility>

#include "Core/System/CSystem.h"
#include "Platform/CMemPool.h"
#include "UI/Text/CTextWrapper.h"

namespace bvk {

namespace textEditImpl {

constexpr double positionEpsilon = 2.2204461e-16;
constexpr uint32_t lastCharCode = 57343;
constexpr int32_t noLimit = 999999999;
// x values before the first and after the last glyph of any line, also of a line that
// starts left of the view or ends right of it.
constexpr double lineStartX = -1e9;
constexpr double lineEndX = 1e9;

inline bool nearlyEqual(double a, double b) { return std::fabs(a - b) <= (std::fabs(a) + std::fabs(b)) * positionEpsilon; }

}  // namespace textEditImpl

// ---- helpers ------------------------------------------------------------------------

void CTextWrapper::invalidate(const CRect& rect) {
  if (owner && !rect.isEmpty()) owner->invalidateTextRect(rect);
}

void CTextWrapper::invalidateAll() {
  if (owner) owner->invalidateTextView();
}

CRect CTextWrapper::paragraphRect(int32_t index) const {
  const CParagraph& p = paragraphAt(index);
  return CRect(-4.0, p.y, width + 8.0, p.height + 1.0);
}

void CTextWrapper::invalidateParagraph(int32_t index) {
  if (index < 0 || index >= paragraphs.count) return;
  invalidate(paragraphRect(index));
}

CRect CTextWrapper::caretRect(const CTextPosition& position) {
  const CLine* line = lineOf(position);
  if (!line) return CRect();
  return CRect(position.x, position.lineY, caretWidth, line->totalHeight);
}

void CTextWrapper::invalidateCaretAt(const CTextPosition& position) { invalidate(caretRect(position)); }

CTextWrapper::CLine* CTextWrapper::lineOf(const CTextPosition& position) {
  CLine* line = findLine(position.lineY, true);
  if (line && line->y == position.lineY) return line;
  // Line tops move off their index keys by centring and by the line-height modifier;
  // a position holds the line's own top.
  for (auto it = lineIndex.begin(); it != lineIndex.end(); ++it) {
    CLine* l = (*it).value;
    if (std::fabs(l->y - position.lineY) <= 1e-9) return l;
  }
  return line;
}

int32_t CTextWrapper::paragraphOf(const CTextPosition& position) {
  const CLine* line = lineOf(position);
  return line ? static_cast<int32_t>(line->paragraphIndex) : -1;
}

bool CTextWrapper::isSamePosition(const CTextPosition& a, const CTextPosition& b) {
  return a.index == b.index && textEditImpl::nearlyEqual(a.lineY, b.lineY) && textEditImpl::nearlyEqual(a.x, b.x);
}

bool CTextWrapper::hasSelection() const { return !isSamePosition(selectionStart, selectionEnd); }

// ---- caret --------------------------------------------------------------------------

void CTextWrapper::beginEdit(bool focused, bool selectAllOnFocus) {
  isCaretVisible = true;
  isBlinkSkip = true;
  isCancelled = false;
  // An editable line without wrapping scrolls to keep the caret in view while it shows.
  const uint8_t keep = !isReadOnly && !isTextWrapped ? 1 : 0;
  if (keep != isCaretKeptInView) {
    isCaretKeptInView = keep;
    scrollX = 0.0;
    // A line cut with three dots shows whole while it is edited.
    if (isCutWithEllipsis) setLayoutDirty();
    updateLayout();
    realignLines();
  }
  invalidateCaretAt(caret);
  if (focused && !isReadOnly) {
    isSelectAllPending = selectAllOnFocus;
    selectAll(true);
  }
  scrollToPosition(caret);
}

void CTextWrapper::hideCaret() {
  isCaretVisible = false;
  isBlinkSkip = false;
  invalidateCaretAt(caret);
  if (isCaretKeptInView) {
    // Without the caret a long line shows by its alignment again.
    isCaretKeptInView = 0;
    scrollX = 0.0;
    if (isCutWithEllipsis) setLayoutDirty();
    updateLayout();
    realignLines();
  }
  caret = CTextPosition();
  caret.lineY = -1.0;
  collapseSelection(true);
}

void CTextWrapper::blinkCaret() {
  if (isBlinkSkip) {
    isBlinkSkip = false;
    return;
  }
  isCaretVisible = !isCaretVisible;
  invalidateCaretAt(caret);
}

void CTextWrapper::refreshCaret() {
  const CLine* line = lineOf(caret);
  if (!line) return;
  setPosition(static_cast<int32_t>(line->paragraphIndex), static_cast<int32_t>(caret.index), caret, true, true, false);
  scrollToPosition(caret);
}

void CTextWrapper::scrollToPosition(const CTextPosition& position) {
  if (!isCaretKeptInView) return;
  updateLayout();
  const CLine* line = lineOf(position);
  const double area = areaWidth();
  double target = 0.0;
  if (line && line->width > area) {
    // The position's distance from the line's start, by the glyphs before it.
    double along = 0.0;
    for (const CGlyph& g : line->glyphs) {
      if (g.textIndex >= position.index) break;
      along += g.advance;
      if (g.isSpace) along += line->justifyExtra;
    }
    // As little a change as brings the caret inside the area, and never past the end.
    target = scrollX < along ? scrollX : along;
    if (target < along + caretWidth - area) target = along + caretWidth - area;
    const double most = line->width + caretWidth - area;
    if (target > most) target = most;
    if (target < 0.0) target = 0.0;
  }
  // A line that fits scrolls back, so that a longer line shows its start.
  if (target == scrollX) return;
  scrollX = target;
  realignLines();
}

bool CTextWrapper::realignLines() {
  const double s = windowScale();
  CTextPosition* positions[3] = {&caret, &selectionStart, &selectionEnd};
  const CLine* on[3] = {nullptr, nullptr, nullptr};
  for (int i = 0; i < 3; ++i)
    if (positions[i]->lineY != noLineY) on[i] = lineOf(*positions[i]);
  bool moved = false;
  for (CParagraph* p : paragraphs) {
    for (CLine* line : p->lines) {
      bool isRule = false;
      for (const CGlyph& g : line->glyphs) isRule = isRule || g.isRule;
      const double old = line->x;
      alignLine(*line, line->width, isRule, s);
      const double d = line->x - old;
      if (d == 0.0) continue;
      moved = true;
      for (int i = 0; i < 3; ++i) {
        if (on[i] != line) continue;
        positions[i]->x += d;
        positions[i]->desiredX += d;
      }
    }
  }
  if (moved) {
    updateSelectionRects();
    invalidateAll();
  }
  return moved;
}

// ---- positions ----------------------------------------------------------------------

CTextWrapper::CLine* CTextWrapper::findLine(double y, bool includeSeparators) {
  updateLayout();
  CLine* line = nullptr;
  if (lineIndex.count == 1) {
    const auto* node = lineIndex.first();
    if (y < node->key + node->value->totalHeight) line = node->value;
  } else if (lineIndex.count > 1 && y >= 0.0) {
    auto* node = lineIndex.lowerBound(y);
    if (!node || node->key > y) node = node ? lineIndex.prev(node) : lineIndex.last();
    if (!node) node = lineIndex.first();
    if (node->key <= y && y < node->key + node->value->totalHeight) line = node->value;
  }
  if (line && !includeSeparators && paragraphAt(static_cast<int32_t>(line->paragraphIndex)).text == separatorText)
    return nullptr;
  return line;
}

void CTextWrapper::placeCaretAt(const CLine* line, CTextPosition& out, bool redraw, bool updateDesired, double x) {
  if (redraw) invalidateCaretAt(out);
  if (!line) {
    out.lineY = noLineY;
    out.index = 0;
    out.x = 0.0;
  } else {
    double run = line->x;
    uint32_t index = line->startIndex;
    const int32_t n = line->glyphs.count;
    if (n > 0) {
      int32_t k = 0;
      for (; k < n; ++k) {
        const CGlyph& g = line->glyphs[k];
        if (run + g.advance * 0.5 > x) break;
        run += g.advance;
        if (run > x) {
          ++k;
          break;
        }
        if (g.isSpace) run += line->justifyExtra;
      }
      index = k < n ? line->glyphs[k].textIndex : line->glyphs[n - 1].textIndex + 1;
    }
    out.lineY = line->y;
    out.index = index;
    // A line scrolled to keep the caret in view starts left of the view: its x is true.
    out.x = run < 0.0 && !isCaretKeptInView ? 0.0 : run;
  }
  if (updateDesired) out.desiredX = out.x;
  if (redraw) invalidateCaretAt(out);
}

void CTextWrapper::normalizePosition(int32_t& paragraph, int32_t& index) const {
  const int32_t count = paragraphs.count;
  if (count == 0) {
    paragraph = 0;
    if (index < 0 || index > nullParagraph.text.length()) index = index < 0 ? 0 : nullParagraph.text.length();
    return;
  }
  if (paragraph < 0) paragraph = 0;
  if (paragraph >= count) paragraph = count - 1;
  for (;;) {
    if (index < 0) {
      if (paragraph == 0) {
        index = 0;
        return;
      }
      --paragraph;
      index += paragraphs[paragraph]->text.length() + 1;
      continue;
    }
    const int32_t length = paragraphs[paragraph]->text.length();
    if (index <= length) return;
    if (paragraph == count - 1) {
      index = length;
      return;
    }
    index -= length + 1;
    ++paragraph;
  }
}

void CTextWrapper::orderPositions(int32_t& paragraphA, int32_t& indexA, int32_t& paragraphB, int32_t& indexB) const {
  normalizePosition(paragraphA, indexA);
  normalizePosition(paragraphB, indexB);
  if (paragraphA > paragraphB || (paragraphA == paragraphB && indexA > indexB)) {
    std::swap(paragraphA, paragraphB);
    std::swap(indexA, indexB);
  }
}

void CTextWrapper::setPosition(int32_t paragraph, int32_t index, CTextPosition& out, bool redraw, bool updateDesired,
                               bool preferPrevious) {
  if (redraw) invalidateCaretAt(out);
  updateLayout();
  normalizePosition(paragraph, index);
  const CParagraph& p = paragraphAt(paragraph);
  const CLine* visited = nullptr;
  double x = 0.0;
  int32_t result = index;
  for (const CLine* line : p.lines) {
    if (static_cast<int32_t>(line->startIndex) > index) break;
    visited = line;
    double run = line->x;
    bool stopped = false;
    const int32_t n = line->glyphs.count;
    for (int32_t k = 0; k < n; ++k) {
      const CGlyph& g = line->glyphs[k];
      const bool stop = preferPrevious
                            ? (k == n - 1 || static_cast<int32_t>(line->glyphs[k + 1].textIndex) > index)
                            : static_cast<int32_t>(g.textIndex) >= index;
      if (stop) {
        result = static_cast<int32_t>(g.textIndex);
        stopped = true;
        break;
      }
      run += g.advance;
      if (g.isSpace) run += line->justifyExtra;
    }
    if (!stopped) result = index;
    x = run;
  }
  out.lineY = visited ? visited->y : noLineY;
  out.index = static_cast<uint32_t>(result);
  out.x = x;
  if (updateDesired) out.desiredX = x;
  if (redraw) invalidateCaretAt(out);
}

CTextWrapper::CLine* CTextWrapper::moveLines(CLine* line, int32_t count) {
  while (line && count < 0 && line->prev) {
    line = line->prev;
    ++count;
  }
  while (line && count > 0 && line->next) {
    line = line->next;
    --count;
  }
  return line;
}

int32_t CTextWrapper::wordStep(const CTextPosition& position, int32_t direction) {
  if (direction == 0) return 0;
  const CLine* line = lineOf(position);
  if (!line) return 0;
  int32_t paragraph = static_cast<int32_t>(line->paragraphIndex);
  int32_t index = static_cast<int32_t>(position.index) - (direction < 0 ? 1 : 0);
  const int32_t step = direction < 0 ? -1 : 1;
  int32_t count = 0;
  for (;;) {
    index += step;
    normalizePosition(paragraph, index);
    count += step;
    const CString& text = paragraphAt(paragraph).text;
    if (step < 0 && index < 1) {
      count -= 1;
      break;
    }
    if (step > 0 && index >= text.length() - 1) {
      count += 1;
      break;
    }
    if (index < text.length() && text.charAt(index) == 32u) break;
  }
  return count;
}

// ---- selection ----------------------------------------------------------------------

void CTextWrapper::invalidateSelection() {
  for (const CRect& r : selectionRects) invalidate(r);
}

void CTextWrapper::collapseSelection(bool redraw) {
  if (redraw) invalidateSelection();
  selectionStart = caret;
  selectionEnd = caret;
  updateSelectionRects();
  if (redraw) invalidateSelection();
}

void CTextWrapper::extendSelection(const CTextPosition& position) {
  invalidateSelection();
  selectionEnd = position;
  updateSelectionRects();
  invalidateSelection();
}

void CTextWrapper::updateSelectionRects() {
  for (CRect& r : selectionRects) r = CRect();
  if (isReadOnly || !hasSelection()) return;
  const CLine* lineStart = lineOf(selectionStart);
  const CLine* lineEnd = lineOf(selectionEnd);
  if (!lineStart || !lineEnd) return;
  int32_t pa = static_cast<int32_t>(lineStart->paragraphIndex), ia = static_cast<int32_t>(selectionStart.index);
  int32_t pb = static_cast<int32_t>(lineEnd->paragraphIndex), ib = static_cast<int32_t>(selectionEnd.index);
  const bool startFirst = pa < pb || (pa == pb && ia <= ib);
  const CTextPosition& first = startFirst ? selectionStart : selectionEnd;
  const CTextPosition& last = startFirst ? selectionEnd : selectionStart;
  const CLine* firstLine = startFirst ? lineStart : lineEnd;
  const CLine* lastLine = startFirst ? lineEnd : lineStart;
  if (firstLine == lastLine) {
    selectionRects[0] = CRect(first.x, first.lineY, last.x - first.x + 1.0, firstLine->totalHeight);
    return;
  }
  selectionRects[0] = CRect(first.x, first.lineY, width - first.x, firstLine->totalHeight);
  selectionRects[2] = CRect(0.0, last.lineY, last.x + 1.0, lastLine->totalHeight);
  const double middleTop = first.lineY + firstLine->totalHeight;
  const double middleHeight = last.lineY - middleTop;
  if (middleHeight >= 0.0) selectionRects[1] = CRect(0.0, middleTop, width, middleHeight);
}

void CTextWrapper::selectAll(bool moveCaret) {
  if (moveCaret) {
    const CLine* line = findLine(0.0, false);
    CTextPosition position = caret;
    placeCaretAt(line, position, false, false, textEditImpl::lineEndX);
    if (!isSamePosition(position, caret)) {
      invalidateCaretAt(caret);
      caret = position;
      caret.desiredX = position.x;
      invalidateCaretAt(caret);
      collapseSelection(true);
    }
  }
  invalidateSelection();
  updateLayout();
  setPosition(0, 0, selectionStart, false, false, false);
  const int32_t last = paragraphs.count > 0 ? paragraphs.count - 1 : 0;
  setPosition(last, paragraphAt(last).text.length(), selectionEnd, false, false, false);
  updateSelectionRects();
  invalidateSelection();
}

// ---- editing ------------------------------------------------------------------------

bool CTextWrapper::isCharAccepted(uint32_t code) const {
  if (code < 1 || code > textEditImpl::lastCharCode) return false;
  return acceptedChars.empty() || acceptedChars.contains(code);
}

void CTextWrapper::setAcceptedChars(const CString& text) {
  acceptedChars.destroy();
  for (int32_t i = 0; i < text.length(); ++i) {
    const uint32_t c = text.charAt(i);
    if (c >= 1 && c <= textEditImpl::lastCharCode) acceptedChars.findOrInsert(c);
  }
}

void CTextWrapper::insertChar(uint32_t character, int32_t advance) {
  const CLine* line = lineOf(caret);
  if (!line) return;
  const int32_t p = static_cast<int32_t>(line->paragraphIndex);
  const CString old = paragraphAt(p).text;
  if (maxParagraphLength >= 1 && maxParagraphLength <= old.length()) return;
  const int32_t at = static_cast<int32_t>(caret.index) < old.length() ? static_cast<int32_t>(caret.index) : old.length();
  CString text = old.substring(0, at);
  text.appendCode(character);
  text.append(old.substring(at));
  invalidateParagraph(p);
  setParagraphText(p, text);
  updateLayout();
  invalidateParagraph(p);
  setPosition(p, at + advance, caret, true, true, false);
}

void CTextWrapper::insertText(const CString& insert, bool advance) {
  const CLine* line = lineOf(caret);
  if (!line) return;
  const int32_t p = static_cast<int32_t>(line->paragraphIndex);
  const CString old = paragraphAt(p).text;
  const int32_t limit = maxParagraphLength >= 1 ? maxParagraphLength : textEditImpl::noLimit;
  const int32_t room = limit - old.length();
  if (room <= 0) return;
  const int32_t take = insert.length() < room ? insert.length() : room;
  const int32_t at = static_cast<int32_t>(caret.index) < old.length() ? static_cast<int32_t>(caret.index) : old.length();
  CString text = old.substring(0, at);
  text.append(insert.substring(0, take));
  text.append(old.substring(at));
  invalidateParagraph(p);
  setParagraphText(p, text);
  updateLayout();
  invalidateParagraph(p);
  setPosition(p, at + (advance ? take : 0), caret, true, true, false);
}

void CTextWrapper::splitParagraph() {
  const CLine* line = lineOf(caret);
  if (!line) return;
  const int32_t p = static_cast<int32_t>(line->paragraphIndex);
  const CString old = paragraphAt(p).text;
  const int32_t at = static_cast<int32_t>(caret.index) < old.length() ? static_cast<int32_t>(caret.index) : old.length();
  invalidateParagraph(p);
  insertParagraph(p, CString());
  setParagraphText(p, old.substring(0, at));
  setParagraphText(p + 1, old.substring(at));
  updateLayout();
  invalidateParagraph(p);
  invalidateParagraph(p + 1);
  setPosition(p + 1, 0, caret, true, true, false);
}

void CTextWrapper::deleteRange(int32_t paragraphA, int32_t indexA, int32_t paragraphB, int32_t indexB,
                               int32_t& outParagraph, int32_t& outIndex) {
  updateLayout();
  orderPositions(paragraphA, indexA, paragraphB, indexB);
  CString rest = paragraphAt(paragraphA).text.substring(0, indexA);
  rest.append(paragraphAt(paragraphB).text.substring(indexB));
  invalidateCaretAt(caret);
  invalidateParagraph(paragraphA);
  for (int32_t q = paragraphB; q > paragraphA; --q) {
    invalidateParagraph(q);
    removeParagraph(q);
  }
  setParagraphText(paragraphA, rest);
  updateLayout();
  invalidateParagraph(paragraphA);
  outParagraph = paragraphA;
  outIndex = indexA;
}

void CTextWrapper::deleteChars(const CTextPosition& position, int32_t count) {
  const int32_t p = paragraphOf(position);
  if (p < 0) return;
  const int32_t index = static_cast<int32_t>(position.index);
  int32_t outParagraph = 0, outIndex = 0;
  deleteRange(p, index, p, index + count, outParagraph, outIndex);
  setPosition(outParagraph, outIndex, caret, true, true, false);
  collapseSelection(true);
}

void CTextWrapper::deleteSelection(bool snapshot) {
  if (snapshot) pushUndoState();
  invalidateSelection();
  const int32_t pa = paragraphOf(selectionStart);
  const int32_t pb = paragraphOf(selectionEnd);
  if (pa >= 0 && pb >= 0 && hasSelection()) {
    int32_t outParagraph = 0, outIndex = 0;
    deleteRange(pa, static_cast<int32_t>(selectionStart.index), pb, static_cast<int32_t>(selectionEnd.index),
                outParagraph, outIndex);
    setPosition(outParagraph, outIndex, caret, true, true, false);
  }
  selectionStart = caret;
  selectionEnd = caret;
  updateSelectionRects();
  invalidateSelection();
}

void CTextWrapper::handleKey(int32_t code, bool wordModifier, bool extend, bool& handled) {
  applyKey(code, wordModifier, extend, handled);
  scrollToPosition(caret);
}

void CTextWrapper::applyKey(int32_t code, bool wordModifier, bool extend, bool& handled) {
  isCaretVisible = true;
  isBlinkSkip = true;
  handled = false;
  if (code < 1 || isReadOnly) return;
  if (code < keyFirst && !isCharAccepted(static_cast<uint32_t>(code))) return;
  CLine* line = lineOf(caret);
  if (!line) return;
  if (code == keyUndo) {
    undo();
    return;
  }
  if (code == keyRedo) {
    redo();
    return;
  }
  if (!hasSelection()) collapseSelection(true);

  auto finishMove = [&]() {
    if (extend)
      extendSelection(caret);
    else
      collapseSelection(true);
  };

  if (code < keyFirst) {
    if (code == 32) pushUndoState();
    deleteSelection(false);
    insertChar(static_cast<uint32_t>(code), 1);
    collapseSelection(true);
    return;
  }
  switch (code) {
    case keyEscape:
      isCancelled = true;
      handled = true;
      collapseSelection(true);
      break;
    case keyDelete:
    case keyBackspace: {
      const int32_t direction = code == keyDelete ? 1 : -1;
      pushUndoState();
      if (!hasSelection())
        deleteChars(caret, wordModifier ? wordStep(caret, direction) : direction);
      else
        deleteSelection(false);
      collapseSelection(true);
      break;
    }
    case keyTab:
      deleteSelection(true);
      insertText(CString("    "), true);
      collapseSelection(true);
      break;
    case keyReturn:
      deleteSelection(true);
      if (wordModifier)
        insertChar(10u, 1);
      else
        splitParagraph();
      collapseSelection(true);
      break;
    case keyHome:
    case keyEnd: {
      CLine* target = line;
      if (wordModifier) {
        auto* node = code == keyHome ? lineIndex.first() : lineIndex.last();
        if (node) target = node->value;
      }
      placeCaretAt(target, caret, true, true, code == keyHome ? textEditImpl::lineStartX : textEditImpl::lineEndX);
      finishMove();
      break;
    }
    case keyPageUp:
    case keyPageDown:
    case keyUp:
    case keyDown: {
      const int32_t count = code == keyUp ? -1 : code == keyDown ? 1 : code == keyPageUp ? -10 : 10;
      if (count < 0 && !line->prev)
        placeCaretAt(line, caret, true, true, textEditImpl::lineStartX);
      else if (count > 0 && !line->next)
        placeCaretAt(line, caret, true, true, textEditImpl::lineEndX);
      else
        placeCaretAt(moveLines(line, count), caret, true, false, caret.desiredX);
      finishMove();
      break;
    }
    case keyLeft:
    case keyRight: {
      const int32_t direction = code == keyLeft ? -1 : 1;
      const int32_t step = wordModifier ? wordStep(caret, direction) : direction;
      setPosition(static_cast<int32_t>(line->paragraphIndex), static_cast<int32_t>(caret.index) + step, caret, true,
                  true, code == keyLeft);
      isCaretVisible = true;
      finishMove();
      break;
    }
    case keySelectAll:
      selectAll(true);
      break;
    case keyCut:
      // A password gives nothing away: no copy, and nothing taken out either.
      if (isPassword) break;
      copy();
      deleteSelection(true);
      break;
    case keyCopy:
      copy();
      break;
    case keyPaste:
      deleteSelection(true);
      paste();
      invalidateAll();
      break;
    default:
      break;
  }
}

// ---- clipboard ----------------------------------------------------------------------

CString CTextWrapper::selectedText() {
  CString out;
  if (isPassword) return out;
  const int32_t pa0 = paragraphOf(selectionStart);
  const int32_t pb0 = paragraphOf(selectionEnd);
  if (pa0 < 0 || pb0 < 0 || !hasSelection()) return out;
  int32_t pa = pa0, a = static_cast<int32_t>(selectionStart.index);
  int32_t pb = pb0, b = static_cast<int32_t>(selectionEnd.index);
  orderPositions(pa, a, pb, b);
  if (pa == pb) return paragraphAt(pa).text.substring(a, b - a);
  for (int32_t q = pa; q <= pb; ++q) {
    const CString& text = paragraphAt(q).text;
    CString part = q == pa ? text.substring(a) : q == pb ? text.substring(0, b) : text;
    part.replaceAll(CString("\n"), CString("[BR]"));
    out.append(part);
    if (q != pb) out.append("\r\n");
  }
  return out;
}

void CTextWrapper::copy() {
  if (isPassword || !hasSelection() || paragraphOf(selectionStart) < 0 || paragraphOf(selectionEnd) < 0) return;
  CSystem::setClipboardText(selectedText());
}

void CTextWrapper::paste() {
  CString clip;
  CSystem::getClipboardText(clip);
  if (!acceptedChars.empty()) {
    CString kept;
    for (int32_t i = 0; i < clip.length(); ++i) {
      const uint32_t c = clip.charAt(i);
      if (isCharAccepted(c)) kept.appendCode(c);
    }
    clip = kept;
  }
  CStringArray lines;
  clip.split('\n', lines, true, true);
  for (int32_t k = 0; k < lines.count; ++k) {
    CString line;
    const CString& raw = *lines[k];
    for (int32_t i = 0; i < raw.length(); ++i)
      if (raw.charAt(i) != '\r') line.appendCode(raw.charAt(i));
    line.replaceAll(CString("[BR]"), CString("\n"));
    insertText(line, true);
    if (k + 1 < lines.count) splitParagraph();
  }
  collapseSelection(true);
}

// ---- undo ---------------------------------------------------------------------------

void CTextWrapper::resizeUndoStates(int32_t count) {
  if (count < 0) count = 0;
  while (undoStates.count > count) {
    memDelete(undoStates.last());
    --undoStates.count;
  }
  while (undoStates.count < count) {
    CUndoState* state = memNew<CUndoState>();
    if (!state) return;
    state->caret.lineY = -1.0;
    if (!undoStates.append(state)) {
      memDelete(state);
      return;
    }
  }
}

CTextWrapper::CUndoState* CTextWrapper::makeUndoState() {
  CUndoState* state = memNew<CUndoState>();
  if (!state) return nullptr;
  state->caret = caret;
  const CLine* line = lineOf(caret);
  int32_t ordinal = 0;
  if (line)
    for (const CLine* l = line->prev; l; l = l->prev) ++ordinal;
  state->lineOrdinal = ordinal;
  for (const CParagraph* p : paragraphs) state->texts.addCopy(p->sourceText);
  return state;
}

void CTextWrapper::pushUndoState() {
  CUndoState* state = makeUndoState();
  if (!state) return;
  ++undoIndex;
  resizeUndoStates(undoIndex + 1);
  if (undoStates.count != undoIndex + 1) {
    --undoIndex;
    memDelete(state);
    return;
  }
  memDelete(undoStates[undoIndex]);
  undoStates[undoIndex] = state;
}

void CTextWrapper::undo() {
  if (undoIndex < 0) return;
  if (undoIndex == undoStates.count - 1) {
    // Undoing from the newest state: keep it as the entry that redo returns to.
    CUndoState* current = makeUndoState();
    if (current && !undoStates.append(current)) memDelete(current);
  }
  restoreUndoState(*undoStates[undoIndex]);
  --undoIndex;
}

void CTextWrapper::redo() {
  // The state shown after an undo is the entry after undoIndex; redo goes one further.
  if (undoIndex + 2 > undoStates.count - 1) return;
  ++undoIndex;
  restoreUndoState(*undoStates[undoIndex + 1]);
}

void CTextWrapper::restoreUndoState(const CUndoState& state) {
  clear();
  for (int32_t i = 0; i < state.texts.count; ++i) addParagraph(*state.texts[i]);
  updateLayout();
  caret = state.caret;
  auto* node = lineIndex.first();
  const CLine* line = node ? node->value : nullptr;
  for (int32_t k = 0; line && k < state.lineOrdinal; ++k) line = line->next;
  caret.lineY = line ? line->y : noLineY;
  selectionStart = caret;
  selectionEnd = caret;
  updateSelectionRects();
  invalidateSelection();
  invalidateAll();
}

// ---- lists and mouse ----------------------------------------------------------------

void CTextWrapper::mouseMove(bool buttonDown, double x, double y) {
  const CLine* line = x >= 0.0 && x <= width ? findLine(y, false) : nullptr;
  if (isParagraphHoverable) {
    int32_t hovered = line ? static_cast<int32_t>(line->paragraphIndex) : -1;
    if (hovered >= 0 && paragraphAt(hovered).isDisabled) hovered = -1;
    if (hovered != hoveredParagraph) {
      invalidateParagraph(hoveredParagraph);
      hoveredParagraph = hovered;
      invalidateParagraph(hovered);
    }
  }
  if (buttonDown && !isSelectAllPending) {
    const CLine* at = findLine(y, false);
    if (at) {
      CTextPosition position = selectionEnd;
      placeCaretAt(at, position, false, false, x);
      extendSelection(position);
      scrollToPosition(selectionEnd);
    }
  }
}

void CTextWrapper::mousePress(bool doubleClick, double x, double y) {
  const CLine* line = findLine(y, false);
  if (!line || paragraphAt(static_cast<int32_t>(line->paragraphIndex)).isDisabled) return;
  if (!isReadOnly) {
    if (!doubleClick) {
      CTextPosition position = caret;
      placeCaretAt(line, position, false, false, x);
      invalidateCaretAt(caret);
      caret = position;
      caret.desiredX = position.x;
      invalidateCaretAt(caret);
      collapseSelection(true);
    } else {
      selectAll(true);
    }
  }
  if (isSelectAllPending) selectAll(true);
  scrollToPosition(caret);
}

void CTextWrapper::mouseRelease(double, double y) {
  const CLine* line = findLine(y, true);
  if (!line) return;
  const int32_t p = static_cast<int32_t>(line->paragraphIndex);
  if (paragraphAt(p).isDisabled) return;
  if (paragraphAt(p).text != separatorText) selectParagraph(p);
  if (isSelectAllPending) {
    isSelectAllPending = false;
    selectAll(true);
    scrollToPosition(caret);
  }
}

bool CTextWrapper::isParagraphDisabledAt(double, double y) {
  const CLine* line = findLine(y, true);
  return !line || paragraphAt(static_cast<int32_t>(line->paragraphIndex)).isDisabled;
}

bool CTextWrapper::selectParagraph(int32_t index) {
  int32_t target = index;
  if (paragraphAt(index).isDisabled) target = paragraphAt(selectedParagraph).isDisabled ? -1 : selectedParagraph;
  if (!isParagraphSelectable || target == selectedParagraph) return false;
  invalidateParagraph(selectedParagraph);
  selectedParagraph = target;
  invalidateParagraph(target);
  return true;
}

}  // namespace bvk
