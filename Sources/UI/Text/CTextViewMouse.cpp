// The text view's mouse: hover, the caret and drag selection of editable text, the
// selection of list items with their results ("result-target", "popup-result"),
// sub-list popups, click-to-edit and the removal of items by their remove glyph.
//
// Click-to-edit: a click on the selected item of a list asks for its edit box after a
// delay ("paragraph-click-edit-delay"). The request is the windows' pending click
// (CWindowSharedData::setPendingClickView): the next press anywhere in the editor, a key
// or a change of the key focus ends it, as the next release here and a key that moves the
// selection do.
#include <cmath>

#include "Core/System/CError.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Params/CDynList.h"
#include "UI/Params/CValueList.h"
#include "UI/Text/CTextView.h"
#include "UI/Text/CTextWrapper.h"
#include "UI/Text/TextViewSupport.h"
#include "UI/Windows/CWindowSharedData.h"

namespace bvk {

using namespace textview;

CError* CTextView::onMouseEnter(CAttrMap& params) {
  if (CError* err = setState(CString("hover"), false)) return BVK_NOTE(err, getFullName());
  if (CError* err = runCommand(CString("mouse-enter"), params)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CTextView::onMouseExit(CAttrMap& params) {
  if (CError* err = unsetState(CString("hover"), false)) return BVK_NOTE(err, getFullName());
  if (CError* err = runCommand(CString("mouse-exit"), params)) return BVK_NOTE(err, getFullName());
  wrapper->mouseMove(false, -1.0, -1.0);
  updateDrawLayers();
  return nullptr;
}

CError* CTextView::onMouseTopExit(CAttrMap&) {
  wrapper->mouseMove(false, -1.0, -1.0);
  updateDrawLayers();
  return nullptr;
}

CError* CTextView::onMouseMove(CAttrMap& params) {
  pendingHoverX = pendingHoverY = 0.0;
  const double x = paramDouble(params, "x"), y = paramDouble(params, "y");
  const int32_t old = hoveredParagraph();
  const bool drag = isMousePressed && paramBool(params, "is-button-l");
  wrapper->mouseMove(drag, x, y);
  updateDrawLayers();
  if (hoveredParagraph() != old)
    if (CObject* window = getWindowObject())
      if (CError* err = window->runEventNoParams(CString("reset-auto-click"))) return BVK_NOTE(err, getFullName());
  updateRemoveGlyphHover(x, y);
  if (CError* err = runCommand(CString("mouse-move"), params)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

void CTextView::updateRemoveGlyphHover(double x, double y) {
  if (!removeGlyph) {
    isRemoveGlyphHovered = isRemoveGlyphPressed = 0;
    return;
  }
  updateRemoveGlyphRect(false);
  const CRect total = area ? area->totalRect() : CRect();
  const int32_t px = static_cast<int32_t>(roundHalf(x + total.x));
  const int32_t py = static_cast<int32_t>(roundHalf(y + total.y));
  const int32_t m = static_cast<int32_t>(roundHalf(windowScale() * 4.0));
  const int32_t* r = removeGlyphRect;
  const uint8_t hovered = r[0] - m <= px && px < r[0] + r[2] + m && r[1] - m <= py && py < r[1] + r[3] + m ? 1 : 0;
  if (hovered != isRemoveGlyphHovered) {
    isRemoveGlyphHovered = hovered;
    wrapper->invalidateParagraph(wrapper->hoveredParagraph);
  }
}

CError* CTextView::onMousePress(CAttrMap& params) {
  const double x = paramDouble(params, "x"), y = paramDouble(params, "y");
  updateRemoveGlyphHover(x, y);
  bool dbl = paramBool(params, "is-double-click");
  if (dbl && (isRemoveGlyphHovered || wrapper->isParagraphDisabledAt(x, y))) {
    params.findOrAdd("is-double-click")->setInt(0);
    dbl = false;
  }
  isMousePressed = 1;
  if (isRemoveGlyphHovered) {
    isRemoveGlyphPressed = 1;
    wrapper->invalidateParagraph(wrapper->hoveredParagraph);
    return nullptr;
  }
  if (isReadOnly()) {
    if (isEditboxOnSingleClick && !dbl) {
      if (CError* err = beginEdit(0, true)) return BVK_NOTE(err, getFullName());
    } else if (dbl) {
      if (isEditboxOnDblClick) {
        if (CError* err = beginEdit(0, true)) return BVK_NOTE(err, getFullName());
      } else {
        suppressClickEdit = 1;
        if (wrapper->selectedParagraph >= 0)
          if (CError* err = sendEventNoParams(CString("paragraph-dbl-clicked"), 0)) return BVK_NOTE(err, getFullName());
      }
    }
  }
  wrapper->mousePress(dbl, x, y);
  updateDrawLayers();
  if (CError* err = runCommand(CString("mouse-press"), params)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CTextView::sendListResult(CObject* target, int32_t index) {
  CAttrMap params;
  CDynList* list = textSource.resolve();
  if (list) {
    CPoolStringMap<CString> extra;
    list->getItemParams(listId, index, extra);
    for (auto* n = extra.first(); n; n = extra.next(n))
      params.findOrAdd(CString::copyNarrow(n->key).c_str())->setText(n->value);
  }
  params.findOrAdd("list-id")->setInt(list ? listId : -1);
  params.findOrAdd("index")->setInt(index);
  const CString* source = index >= 0 && index < sourceItems.count ? sourceItems[index] : nullptr;
  params.findOrAdd("text")->setText(source ? *source : paragraphText(index));
  CObject* root = rootView ? static_cast<CObject*>(rootView) : this;
  params.findOrAdd("source-popup")->setText(root->getFullName());
  if (CError* err = target->runEvent(CString("popup-result"), params)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CTextView::onMouseRelease(CAttrMap& params) {
  isMousePressed = 0;
  const double x = paramDouble(params, "x"), y = paramDouble(params, "y");
  if (wrapper->isParagraphDisabledAt(x, y)) return nullptr;
  if (isRemoveGlyphPressed) {
    if (CError* err = removeHoveredItem(x, y)) return BVK_NOTE(err, getFullName());
    return nullptr;
  }
  const int32_t old = wrapper->selectedParagraph;
  wrapper->mouseRelease(x, y);
  updateDrawLayers();
  const int32_t now = wrapper->selectedParagraph;
  const int32_t hovered = hoveredParagraph();
  const bool same = now == old && now >= 0 && hovered >= 0 && !wrapper->paragraphs[hovered]->isDisabled;
  if (now != old || doSendSameResult) {
    if (CError* err = sendEventNoParams(CString("selected-paragraph-changed"), 0)) return BVK_NOTE(err, getFullName());
    closeEditBox();
    const CString& targetPath = getAttrString("result-target");
    CObject* target = targetPath.isEmpty() ? nullptr : findObject(targetPath);
    bool opened = false;
    if (CError* err = openSubListPopup(now, opened)) return BVK_NOTE(err, getFullName());
    if (!opened && target) {
      const CString indexAttr(getAttrString("result-target-index-attr"));
      if (!indexAttr.isEmpty())
        if (CError* err = target->setAttrInt(indexAttr, now, true)) return BVK_NOTE(err, getFullName());
      const CString redirectAttr(getAttrString("result-target-redirect-attr"));
      if (!redirectAttr.isEmpty()) {
        const CString redirectPath(target->getAttrString(CString::copyNarrow(redirectAttr).c_str()));
        CObject* redirect = redirectPath.isEmpty() ? nullptr : findObject(redirectPath);
        if (redirect)
          if (CError* err = sendListResult(redirect, now)) return BVK_NOTE(err, getFullName());
      }
    }
  }
  if (same && getAttrBool("is-selected-paragraph-click-cancels")) {
    CDynList* list = textSource.resolve();
    if (!(list && list->getSubListId(listId, now) != -1))
      if (CError* err = runEventNoParams(CString("close-window"))) return BVK_NOTE(err, getFullName());
  }
  dropClickEdit();
  if (suppressClickEdit) {
    suppressClickEdit = 0;
  } else if (same && isEditboxOnClick) {
    CAttrMap timerParams;
    timerParams.findOrAdd("interval")->setDouble(getAttrDouble("paragraph-click-edit-delay"));
    CObject* timer = nullptr;
    if (CError* err = createChild(timer, getAttrString("interval-timer-tag"), CString("editbox-timer"), false, nullptr,
                                  &timerParams))
      return BVK_NOTE(err, getFullName());
    editDelayTimer = timer;
    listenObject(timer->getFullName(), CString("tick"), CString("editbox-timer"));
    // The windows end it at the next press, key or change of the key focus, wherever.
    if (CWindowSharedData* shared = getSharedData())
      if (CError* err = shared->setPendingClickView(this)) return BVK_NOTE(err, getFullName());
  }
  if (CError* err = runCommand(CString("mouse-release"), params)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

void CTextView::dropClickEdit() {
  if (editDelayTimer) {
    unlistenObject(editDelayTimer->getFullName(), CString("tick"));
    CObject::destroyTree(editDelayTimer);
    editDelayTimer = nullptr;
  }
  if (CWindowSharedData* shared = getSharedData()) shared->clearPendingClickView(this);
}

CError* CTextView::onCancelPendingClick() {
  dropClickEdit();
  return nullptr;
}

CError* CTextView::onMouseReleaseR(CAttrMap& params) {
  if (getAttrBool("is-right-click-selects"))
    if (CError* err = onMouseRelease(params)) return BVK_NOTE(err, getFullName());
  if (CError* err = runCommand(CString("mouse-release-r"), params)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CTextView::onAutoClick(CAttrMap& params) {
  const int32_t old = wrapper->selectedParagraph;
  wrapper->mouseRelease(paramDouble(params, "x"), paramDouble(params, "y"));
  updateDrawLayers();
  if (wrapper->selectedParagraph != old) {
    bool opened = false;
    if (CError* err = openSubListPopup(wrapper->selectedParagraph, opened)) return BVK_NOTE(err, getFullName());
  }
  return nullptr;
}

CError* CTextView::openSubListPopup(int32_t index, bool& opened) {
  opened = false;
  CDynList* list = textSource.resolve();
  if (!list) return nullptr;
  CAttrMap none;
  if (CError* err = runEvent(CString("popup-toggle"), none)) return BVK_NOTE(err, getFullName());
  if (list->getSubListId(listId, wrapper->selectedParagraph) == -1) return nullptr;
  opened = true;
  wrapper->updateLayout();
  const double top = index >= 0 && index < wrapper->paragraphs.count ? wrapper->paragraphs[index]->y : 0.0;
  CAttrMap params;
  params.findOrAdd("popup-tag")->setText(CString("ui:window-app-popup-list"));
  params.findOrAdd("is-local-popup")->setInt(1);
  params.findOrAdd("is-popup-window")->setInt(0);
  params.findOrAdd("is-same-width")->setInt(0);
  params.findOrAdd("original-opener")->setText(CString("{original-opener}"));
  params.findOrAdd("popup-dynamic-list-parent-id")->setInt(listId);
  params.findOrAdd("popup-dynamic-list-parent-item")->setInt(index);
  params.findOrAdd("popup-inner-border")->setText(CString("LR6"));
  params.findOrAdd("popup-result-target-redirect-attr")->setText(CString("original-opener"));
  params.findOrAdd("popup-text-alignment")->setText(CString("left"));
  params.findOrAdd("shift-x")->setInt(-5);
  params.findOrAdd("shift-y")->setDouble(top / windowScale());
  params.findOrAdd("window-alignment")->setText(CString("right"));
  if (CError* err = runEvent(CString("popup-toggle"), params)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CTextView::removeHoveredItem(double x, double y) {
  isRemoveGlyphPressed = 0;
  const int32_t h = hoveredParagraph();
  CValueList* values = valueSource.resolve();
  if (!values || h < 0) return nullptr;
  double tw = 0.0, th = 0.0;
  wrapper->getTextSize(tw, th);
  const double offset = isScrollable ? getAttrDouble("offset-y") : 0.0;
  const double s = th * offset;
  CStringArray items(values->itemTexts);
  if (h < items.count) items.removeAt(h);
  const int32_t selected = wrapper->selectedParagraph;
  if (selected > h)
    wrapper->selectParagraph(selected - 1);
  else if (selected == h)
    wrapper->selectParagraph(-1);
  wrapper->removeParagraph(h);
  wrapper->hoveredParagraph = -1;
  if (CError* err = values->setValues(items)) return BVK_NOTE(err, getFullName());
  wrapper->getTextSize(tw, th);
  if (isScrollable) {
    const double ratio = area ? area->var(CViewArea::varRatioY) : 1.0;
    double o = th > 0.0 ? s / th : 0.0;
    if (o > 1.0 - ratio) o = 1.0 - ratio;
    if (o < 0.0) o = 0.0;
    if (CError* err = setAttrDouble(CString("offset-y"), o, true)) return BVK_NOTE(err, getFullName());
    if (CError* err = requestScrollerUpdate()) return BVK_NOTE(err, getFullName());
  }
  const CRect total = area ? area->totalRect() : CRect();
  pendingHoverX = x + total.x;
  pendingHoverY = y + total.y;
  return nullptr;
}

}  // namespace bvk
