// The text view's temporary edit box: a child made from the run-time template
// "editbox-popup-tag", placed over the edited paragraph, whose text view "readout"
// takes the key focus and hands its text back when it loses it.
#include <cmath>

#include "Core/System/CError.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Text/CTextView.h"
#include "UI/Text/CTextWrapper.h"
#include "UI/Windows/CWindowSharedData.h"

namespace bvk {

namespace {

// v with exactly four decimals ("12.5000", "-0.2500").
CString fourDecimals(double v) {
  const double scaled = v * 10000.0;
  const int64_t n = static_cast<int64_t>(scaled >= 0.0 ? std::floor(scaled + 0.5) : -std::floor(0.5 - scaled));
  CString out;
  CString::setInt(out, n, 4);
  return out;
}

const CString& readoutSuffix() {
  static const CString suffix(".readout");
  return suffix;
}

}  // namespace

CError* CTextView::beginEdit(int32_t index, bool check) {
  const CString& askEvent = getAttrString("editbox-can-rename-event");
  if (check && !askEvent.isEmpty()) {
    const CString& targetPath = getAttrString("editbox-can-rename-target");
    CObject* target = targetPath.isEmpty() ? nullptr : findObject(targetPath);
    if (!target) return nullptr;
    if (CError* err = target->runEventNoParams(CString(askEvent))) return BVK_NOTE(err, getFullName());
    return nullptr;
  }
  editRequestIndex = index;
  editRequested = 1;
  queueAreaUpdate();
  return nullptr;
}

CError* CTextView::openEditBox() {
  closeEditBox();
  int32_t i = editRequestIndex;
  if (i < 0) i = wrapper->selectedParagraph;
  centreParagraph = i;
  if (CError* err = scrollToParagraph(0.0)) return BVK_NOTE(err, getFullName());
  editParagraph = i;
  wrapper->updateLayout();
  const CTextWrapper::CParagraph& p =
      i >= 0 && i < wrapper->paragraphs.count ? *wrapper->paragraphs[i] : wrapper->nullParagraph;

  auto inherit = [this](const char* own, const char* base) {
    const CString& v = getAttrString(own);
    return v == "inherit" ? CString(getAttrString(base)) : CString(v);
  };
  const CString& keyboardTag = getAttrString("virtual-keyboard-tag");
  const bool full = getAttrBool("is-editbox-full");
  CAttrMap params;
  params.findOrAdd("accept-chars")->setText(getAttrString("accept-chars"));
  params.findOrAdd("virtual-keyboard-tag")->setText(keyboardTag.isEmpty() ? CString("ui:virtual-keyboard") : keyboardTag);
  params.findOrAdd("max-paragraph-length")->setInt(maxParagraphLength);
  params.findOrAdd("paragraph-index")->setInt(i);
  params.findOrAdd("placement")->setText(getAttrString("editbox-placement"));
  params.findOrAdd("placement-match")->setText(getFullName());
  params.findOrAdd("readout-placement")->setText(getAttrString("editbox-readout-placement"));
  params.findOrAdd("readout-placement-match")->setText(getFullName());
  params.findOrAdd("tab-group")->setText(getAttrString("tab-group"));
  params.findOrAdd("text-alignment")->setText(inherit("editbox-text-alignment", "text-alignment"));
  params.findOrAdd("text-alignment-v")->setText(inherit("editbox-text-alignment-v", "text-alignment-v"));
  params.findOrAdd("temp-editbox-owner")->setText(getFullName());
  params.findOrAdd("title")->setText(p.text);
  params.findOrAdd("z-index")->setInt(getAttrInt("z-index") + 10000);
  params.findOrAdd("width")->setText(CString(full ? "100%" : "compact"));
  params.findOrAdd("height")->setText(CString(full ? "100%" : "compact"));
  if (!full) {
    const double b = area ? area->var(CViewArea::varInnerLeft) : 0.0;
    params.findOrAdd("outer-border")->setText(CString("L") + fourDecimals(b) + " T" + fourDecimals(p.y / windowScale()));
    // As wide as the row it edits (a list's row runs the view's width, as its selection
    // bar does), in design units.
    const double row = lastTotal.width / windowScale() - b;
    if (row >= 1.0) params.findOrAdd("row-width")->setText(fourDecimals(row));
  }

  CObject* box = nullptr;
  if (CError* err = createChild(box, getAttrString("editbox-popup-tag"), CString("temp-editbox"), true, nullptr, &params))
    return BVK_NOTE(err, getFullName());
  editBoxPath = box->getFullName();
  listenObject(editBoxPath + readoutSuffix(), CString("editbox-text-changed"), CString("editbox-text-changed"));
  if (CError* err = changeKeyFocus(editBoxPath + readoutSuffix(), true)) return BVK_NOTE(err, getFullName());
  wrapper->mouseMove(false, -1.0, -1.0);
  updateDrawLayers();
  invalidate();
  if (CError* err = sendEventNoParams(CString("editbox-shown"), 0)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

void CTextView::closeEditBox() {
  if (!editBoxPath.isEmpty()) {
    if (CObject* box = findObject(editBoxPath)) {
      unlistenObject(editBoxPath + readoutSuffix(), CString("editbox-text-changed"));
      box->releaseBridged();
    }
  }
  editBoxPath = CString();
  editParagraph = -1;
  invalidate();
  CError::logAndDestroy(sendEventNoParams(CString("editbox-hidden"), 0));
}

CError* CTextView::onEditboxTextChanged(CAttrMap& params) {
  // The click that ended the edit (on the list, outside the box) starts no new one; an
  // edit ended by a key (Return, Escape) leaves the next click to start one.
  suppressClickEdit = isMousePressed ? 1 : 0;
  closeEditBox();
  CAttrValue* cancelled = params.findValue("is-cancelled");
  if (cancelled && cancelled->toBool()) return nullptr;
  CAttrValue* text = params.findValue("text");
  CString t(text ? text->toText() : CString());
  if (t.isEmpty()) t = getAttrString("editbox-empty-value");
  int32_t index = 0;
  if (!isEditboxOnDblClick && !isEditboxOnSingleClick)
    if (CAttrValue* v = params.findValue("paragraph-index")) index = v->toInt();
  if (t == paragraphText(index)) return nullptr;
  wrapper->updateParagraphText(index, t);
  if (CError* err = updateTextSize()) return BVK_NOTE(err, getFullName());
  if (CError* err = onTextChanged()) return BVK_NOTE(err, getFullName());
  invalidate();
  if (CError* err = requestScrollerUpdate()) return BVK_NOTE(err, getFullName());
  CAttrMap changed;
  changed.findOrAdd("paragraph-index")->setInt(index);
  if (CError* err = sendEvent(CString("paragraph-text-changed"), changed, 0)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CTextView::onEditboxTimer() {
  if (editDelayTimer) {
    unlistenObject(editDelayTimer->getFullName(), CString("tick"));
    editDelayTimer->releaseBridged();
    editDelayTimer = nullptr;
  }
  if (CWindowSharedData* shared = getSharedData()) shared->clearPendingClickView(this);
  if (CError* err = beginEdit(-1, true)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

}  // namespace bvk
