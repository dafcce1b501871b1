// The text view's key focus: taking and losing the focus, the caret blink, the key
// dispatch with Enter and Tab, tab groups, "copy" and "paste", and the on-screen
// keyboard that a view opens while it holds the focus.
#include "Core/System/CError.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Params/CValueList.h"
#include "UI/Text/CTextView.h"
#include "UI/Text/CTextWrapper.h"
#include "UI/Text/TextViewSupport.h"
#include "UI/Views/CKeyCodes.h"
#include "UI/Windows/CGlobalSettings.h"

namespace bvk {

using namespace textview;

namespace {

// Made at each use: a static string this long would hold memory of the pool, which is
// torn down before the statics of the program are destroyed.
CString cursorTimerPath() { return CString(".window-renderer.cursor-timer"); }



// Shown: the area and every ancestor's area visible.
bool isShown(CView* view) {
  for (CViewBasePlacement* v = view; v; v = v->parentBase)
    if (!v->area || !v->area->isEffectivelyVisible()) return false;
  return true;
}

}  // namespace

// The virtual-keyboard switch of the global settings.
static bool keyboardWanted(CTextView& view) {
  if (!view.isVirtualKeyboardAllowed) return false;
  CGlobalSettings* settings = view.globalSettings.resolve();
  return settings && settings->showVirtualKeyboard;
}

CError* CTextView::onFocus(CAttrMap& params) {
  hasFocus = 1;
  focusText = paragraphText(0);
  CObject* root = rootView ? static_cast<CObject*>(rootView) : this;
  listenObject(root->resolvePath(cursorTimerPath()), CString("tick"), CString("cursor-timer"));
  if (CError* err = updateLayout()) return BVK_NOTE(err, getFullName());
  const bool selectAll = isSelectAllOnFocus || paramBool(params, "is-tab");
  wrapper->beginEdit(selectAll, isSelectAllOnFocus != 0);
  updateDrawLayers();
  if (keyboardWanted(*this)) {
    keyboardRequested = 1;
    queueAreaUpdate();
  }
  if (CError* err = runCommand(CString("focus"), params)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CTextView::onBlur(CAttrMap& params) {
  if (keyboardWanted(*this)) {
    CAttrMap none;
    if (CError* err = runEvent(CString("popup-toggle"), none)) return BVK_NOTE(err, getFullName());
  }
  hasFocus = 0;
  wrapper->hideCaret();
  updateDrawLayers();
  CObject* root = rootView ? static_cast<CObject*>(rootView) : this;
  unlistenObject(root->resolvePath(cursorTimerPath()), CString("tick"));
  const bool cancelled = wrapper->isCancelled != 0;
  if (CError* err = runCommand(CString("blur"), params)) return BVK_NOTE(err, getFullName());
  if (cancelled) {
    const CString restore(focusText);
    if (CError* err = setAttrString(CString("title"), restore, true)) return BVK_NOTE(err, getFullName());
  } else if (CError* err = onTextChanged()) {
    return BVK_NOTE(err, getFullName());
  }
  CAttrMap result;
  result.findOrAdd("text")->setText(paragraphText(0));
  result.findOrAdd("paragraph-index")->setInt(getAttrInt("paragraph-index"));
  result.findOrAdd("is-cancelled")->setInt(cancelled ? 1 : 0);
  if (CError* err = sendEvent(CString("editbox-text-changed"), result, 0)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CTextView::onKeyPress(CAttrMap& params) {
  const int32_t code = paramInt(params, "keycode");
  const bool ctrl = paramBool(params, "is-ctrl");
  const bool shift = paramBool(params, "is-shift");
  if (isAcceptEnter && code == keyEnter) {
    if (CError* err = changeKeyFocus(CString(), false)) return BVK_NOTE(err, getFullName());
    return nullptr;
  }
  if (code != keyTab || ctrl) {
    // A password never reaches the clipboard: copy and cut do nothing.
    if (wrapper->isPassword && (code == CTextWrapper::keyCopy || code == CTextWrapper::keyCut)) return nullptr;
    bool handled = false;
    wrapper->handleKey(code, ctrl, shift, handled);
    // Escape cancels (the model sets its cancel flag) and ends the editing.
    const bool finished = code == CTextWrapper::keyEscape && wrapper->isCancelled;
    updateDrawLayers();
    if (CError* err = updateTextSize()) return BVK_NOTE(err, getFullName());
    if (finished)
      if (CError* err = releaseFocus()) return BVK_NOTE(err, getFullName());
    return nullptr;
  }
  if (CError* err = focusNextInTabGroup(shift)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CTextView::stepSelection(int32_t keycode, bool& handled) {
  handled = false;
  if (!wrapper) return nullptr;
  const int32_t n = wrapper->paragraphCount();
  int32_t direction = 0, target = 0;
  wrapper->updateLayout();
  const double row = wrapper->fontAscent + wrapper->fontDescent + wrapper->paragraphSpacing;
  const int32_t page = row > 0.0 && lastClip.height > row ? static_cast<int32_t>(lastClip.height / row) - 1 : 1;
  const int32_t current = wrapper->selectedParagraph;
  switch (keycode) {
    case CKeyCodes::keyUp: direction = -1; target = current < 0 ? 0 : current - 1; break;
    case CKeyCodes::keyDown: direction = 1; target = current + 1; break;
    case CKeyCodes::keyPageUp: direction = -1; target = current - (page > 1 ? page : 1); break;
    case CKeyCodes::keyPageDown: direction = 1; target = current + (page > 1 ? page : 1); break;
    case CKeyCodes::keyHome: direction = 1; target = 0; break;
    case CKeyCodes::keyEnd: direction = -1; target = n - 1; break;
    default: return nullptr;
  }
  handled = true;
  if (n <= 0) return nullptr;
  target = target < 0 ? 0 : target >= n ? n - 1 : target;
  // Past disabled paragraphs in the key's direction, else back the other way.
  int32_t pick = -1;
  for (int32_t i = target; i >= 0 && i < n; i += direction)
    if (!wrapper->paragraphs[i]->isDisabled) {
      pick = i;
      break;
    }
  for (int32_t i = target; pick < 0 && i >= 0 && i < n; i -= direction)
    if (!wrapper->paragraphs[i]->isDisabled) pick = i;
  if (pick < 0 || pick == current) return nullptr;
  // A click's pending edit belonged to the paragraph that was selected.
  dropClickEdit();
  wrapper->selectParagraph(pick);
  updateDrawLayers();
  // Into view: the least scroll that shows the whole paragraph.
  if (isScrollable && area) {
    double tw = 0.0, th = 0.0;
    wrapper->getTextSize(tw, th);
    const double ratio = area->var(CViewArea::varRatioY);
    if (th > 0.0 && ratio < 1.0) {
      const CTextWrapper::CParagraph* p = wrapper->paragraphs[pick];
      const double top = p->y, bottom = p->y + (p->height > 0.0 ? p->height : row);
      const double offset = getAttrDouble("offset-y");
      double o = offset;
      if (top < offset * th) o = top / th;
      else if (bottom > (offset + ratio) * th) o = bottom / th - ratio;
      o = o < 0.0 ? 0.0 : o > 1.0 - ratio ? 1.0 - ratio : o;
      if (o != offset) {
        if (CError* err = setAttrDouble(CString("offset-y"), o, true)) return BVK_NOTE(err, getFullName());
        if (CError* err = requestScrollerUpdate()) return BVK_NOTE(err, getFullName());
      }
    }
  }
  if (CError* err = sendEventNoParams(CString("selected-paragraph-changed"), 0)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CTextView::changeKeyFocus(const CString& path, bool tab) {
  CObject* window = getWindowObject();
  if (!window) return nullptr;
  CAttrMap params;
  params.findOrAdd("key-focus-view")->setText(path);
  params.findOrAdd("is-tab")->setInt(tab ? 1 : 0);
  if (CError* err = window->runEvent(CString("change-key-focus"), params)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CTextView::focusNextInTabGroup(bool backwards) {
  CTextView* owner = this;
  const CString& ownerPath = getAttrString("temp-editbox-owner");
  if (!ownerPath.isEmpty())
    if (CTextView* named = dynamic_cast<CTextView*>(findObject(ownerPath))) owner = named;
  if (owner->tabGroup.isEmpty()) return nullptr;
  CObject* root = owner->rootView ? static_cast<CObject*>(owner->rootView) : owner;
  CValueList* list = dynamic_cast<CValueList*>(root->findObject(owner->tabGroup));
  if (!list) return nullptr;
  const CStringArray& names = list->titles;
  const int32_t n = names.count;
  if (n < 2) return nullptr;
  const CString& ownerName = owner->getFullName();
  int32_t index = -1;
  for (int32_t i = 0; i < n && index < 0; ++i)
    if (names[i] && *names[i] == ownerName) index = i;
  if (index < 0) return nullptr;
  CView* candidate = nullptr;
  for (int32_t step = 0; step < 2 * n && !candidate; ++step) {
    index = (index + (backwards ? n - 1 : 1)) % n;
    CView* view = names[index] ? dynamic_cast<CView*>(findObject(*names[index])) : nullptr;
    if (view && view != owner && view != this && isShown(view) && !view->isDisabledInTree()) candidate = view;
  }
  if (!candidate) return nullptr;
  CTextView* text = dynamic_cast<CTextView*>(candidate);
  if (text && (text->isEditboxOnDblClick || text->isEditboxOnSingleClick)) {
    if (CError* err = text->beginEdit(0, true)) return BVK_NOTE(err, getFullName());
  } else if (CError* err = changeKeyFocus(candidate->getFullName(), true)) {
    return BVK_NOTE(err, getFullName());
  }
  return nullptr;
}

CError* CTextView::onCursorTimer() {
  wrapper->blinkCaret();
  updateDrawLayers();
  return nullptr;
}

CError* CTextView::onCopy() {
  // A password never reaches the clipboard.
  if (wrapper->isPassword) return nullptr;
  wrapper->selectAll(false);
  wrapper->copy();
  wrapper->collapseSelection(true);
  updateDrawLayers();
  return nullptr;
}

CError* CTextView::onPaste() {
  wrapper->beginEdit(true, false);
  wrapper->deleteSelection(false);
  wrapper->paste();
  wrapper->hideCaret();
  updateDrawLayers();
  if (CError* err = updateTextSize()) return BVK_NOTE(err, getFullName());
  if (CError* err = onTextChanged()) return BVK_NOTE(err, getFullName());
  return nullptr;
}

// ---- on-screen keyboard ------------------------------------------------------------------

CError* CTextView::openVirtualKeyboard() {
  keyboardRequested = 0;
  CObject* window = getWindowObject();
  if (window) {
    const CString last(window->getAttrString("last-virtual-keyboard"));
    if (!last.isEmpty())
      if (CObject* keyboard = findObject(last))
        if (CError* err = keyboard->runEventNoParams(CString("close-window"))) return BVK_NOTE(err, getFullName());
  }
  CAttrMap params;
  params.findOrAdd("popup-tag")->setText(getAttrString("virtual-keyboard-tag"));
  params.findOrAdd("is-popup-toggle-always-create")->setInt(1);
  params.findOrAdd("window-alignment")->setText(CString("bottom-local-center"));
  if (CError* err = runEvent(CString("popup-toggle"), params)) return BVK_NOTE(err, getFullName());
  if (window) {
    const CString opened(localPopupOpen ? localPopupPath : CString());
    if (CError* err = window->setAttrString(CString("last-virtual-keyboard"), opened, true))
      return BVK_NOTE(err, getFullName());
  }
  return nullptr;
}

CError* CTextView::onVirtualKeyboardPress(CAttrMap& params) {
  CAttrValue* keyValue = params.findValue("key");
  const CString key(keyValue ? keyValue->toText() : CString());
  if (key.isEmpty()) return nullptr;
  CObject* caps = nullptr;
  if (CAttrValue* path = params.findValue("caps-button")) {
    const CString text(path->toText());
    if (!text.isEmpty()) caps = findObject(text);
  }
  const bool capsOn = caps && caps->getAttrBool("is-active");
  int32_t code;
  if (key == "OK") {
    code = keyEnter;
  } else if (key == "Cancel") {
    code = keyEscape;
  } else if (key == "Bkspace") {
    code = keyBackspace;
  } else if (key == "Tab") {
    code = keyTab;
  } else if (key == "CAPS") {
    if (caps)
      if (CError* err = caps->setAttrInt(CString("is-active"), capsOn ? 0 : 1, true)) return BVK_NOTE(err, getFullName());
    return nullptr;
  } else {
    // The key's text is UTF-8 when it is narrow: its first character, decoded.
    const CString text(key.isWide() ? key : CString::fromUtf8(key.c_str()));
    code = static_cast<int32_t>(text.isEmpty() ? 0 : text.charAt(0));
    if (code >= 'A' && code <= 'Z' && !capsOn) code += 32;
  }
  CAttrMap press;
  press.findOrAdd("is-ctrl")->setInt(0);
  press.findOrAdd("is-shift")->setInt(0);
  press.findOrAdd("keycode")->setInt(code);
  if (CError* err = runEvent(CString("key-press"), press)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

}  // namespace bvk
