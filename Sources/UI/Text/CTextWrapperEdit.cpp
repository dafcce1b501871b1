// The text wrapper's editing model: caret, selection, keys, clipboard, undo, lists.
#include "UI/Text/CTextWrapper.h"
#include "Core/Memory/CMemPool.h"

namespace bvk {

void CTextWrapper::beginEdit(bool, bool) {}
void CTextWrapper::hideCaret() {}
void CTextWrapper::blinkCaret() {}
void CTextWrapper::refreshCaret() {}
void CTextWrapper::invalidateCaretAt(const CTextPosition&) {}
CTextWrapper::CLine* CTextWrapper::findLine(double, bool) { return nullptr; }
void CTextWrapper::placeCaretAt(const CLine*, CTextPosition&, bool, bool, double) {}
void CTextWrapper::setPosition(int32_t, int32_t, CTextPosition&, bool, bool, bool) {}
void CTextWrapper::normalizePosition(int32_t&, int32_t&) const {}
void CTextWrapper::orderPositions(int32_t&, int32_t&, int32_t&, int32_t&) const {}
CTextWrapper::CLine* CTextWrapper::moveLines(CLine* line, int32_t) { return line; }
int32_t CTextWrapper::wordStep(const CTextPosition&, int32_t) { return 0; }
bool CTextWrapper::isSamePosition(const CTextPosition&, const CTextPosition&) { return true; }
CTextWrapper::CLine* CTextWrapper::lineOf(const CTextPosition&) { return nullptr; }
int32_t CTextWrapper::paragraphOf(const CTextPosition&) { return -1; }
void CTextWrapper::collapseSelection(bool) {}
void CTextWrapper::extendSelection(const CTextPosition&) {}
void CTextWrapper::selectAll(bool) {}
void CTextWrapper::updateSelectionRects() {}
void CTextWrapper::invalidateSelection() {}
bool CTextWrapper::hasSelection() const { return false; }
void CTextWrapper::handleKey(int32_t, bool, bool, bool& handled) { handled = false; }
bool CTextWrapper::isCharAccepted(uint32_t) const { return true; }
void CTextWrapper::setAcceptedChars(const CString&) {}
void CTextWrapper::insertChar(uint32_t, int32_t) {}
void CTextWrapper::insertText(const CString&, bool) {}
void CTextWrapper::splitParagraph() {}
void CTextWrapper::deleteRange(int32_t paragraphA, int32_t indexA, int32_t, int32_t, int32_t& outParagraph,
                               int32_t& outIndex) {
  outParagraph = paragraphA;
  outIndex = indexA;
}
void CTextWrapper::deleteChars(const CTextPosition&, int32_t) {}
void CTextWrapper::deleteSelection(bool) {}
CString CTextWrapper::selectedText() { return CString(); }
void CTextWrapper::copy() {}
void CTextWrapper::paste() {}
void CTextWrapper::pushUndoState() {}
void CTextWrapper::undo() {}
void CTextWrapper::redo() {}
void CTextWrapper::restoreUndoState(const CUndoState&) {}
void CTextWrapper::resizeUndoStates(int32_t count) {
  while (undoStates.count > count) {
    memDelete(undoStates.last());
    undoStates.count--;
  }
}
void CTextWrapper::mouseMove(bool, double, double) {}
void CTextWrapper::mousePress(bool, double, double) {}
void CTextWrapper::mouseRelease(double, double) {}
bool CTextWrapper::isParagraphDisabledAt(double, double) { return true; }
bool CTextWrapper::selectParagraph(int32_t) { return false; }
void CTextWrapper::invalidateParagraph(int32_t) {}
CRect CTextWrapper::paragraphRect(int32_t index) const {
  const CParagraph& p = paragraphAt(index);
  return CRect(-4.0, p.y, width + 8.0, p.height + 1.0);
}
CRect CTextWrapper::caretRect(const CTextPosition&) { return CRect(); }
void CTextWrapper::invalidate(const CRect&) {}
void CTextWrapper::invalidateAll() {}
void CTextWrapper::setCaretTo(int32_t, int32_t) {}

}  // namespace bvk
