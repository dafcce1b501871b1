// The editable read-out: focus, mouse, keys, undo, clipboard, tab groups and the
// on-screen keyboard.
#include <cmath>

#include "Core/System/CError.h"
#include "Core/System/CSystem.h"
#include "UI/Controls/ControlSupport.h"
#include "UI/Controls/Readouts/CReadOutAlt.h"
#include "UI/Layout/CLayoutNetwork.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Params/CValueList.h"
#include "UI/Windows/CGlobalSettings.h"
#include "UI/Windows/CWindowRenderer.h"

namespace bvk {

// ---- focus ------------------------------------------------------------------------------

bool CReadOutAlt::keyboardWanted() {
  if (!isVirtualKeyboardAllowed) return false;
  CGlobalSettings* settings = globalSettings.resolve();
  return settings && settings->showVirtualKeyboard;
}

CError* CReadOutAlt::onFocus(CAttrMap& params) {
  const CString& fullName = getFullName();
  focusText = editText;
  isFocused = 1;
  const bool tab = controls::eventBool(params, "is-tab");
  if (isSelectAllOnFocus || tab) {
    placeCaret(textLength(), 0, textLength());
    updateCaret(false);
    updateSelection();
    if (!tab) isFocusSelectAll = 1;
  }
  history.clear();
  isFirstKey = 1;
  invalidate();
  // The caret blinks on the ticks of the window's caret timer, when there is one.
  if (!listeningToCursor && rootView) {
    if (CObject* timer = rootView->findObject(CString(".window-renderer.cursor-timer"))) {
      cursorTimerPath = timer->getFullName();
      listenObject(cursorTimerPath, CString("tick"), CString("cursor-timer"));
      listeningToCursor = true;
    }
  }
  if (keyboardWanted()) {
    isKeyboardPending = 1;
    if (area && area->network()) area->network()->queueAreaUpdate(area.get());
  }
  if (CError* err = runCommand(CString("focus"), params)) return BVK_NOTE(err, fullName);
  return nullptr;
}

CError* CReadOutAlt::onBlur(CAttrMap& params) {
  const CString& fullName = getFullName();
  if (keyboardWanted()) {
    CAttrMap none;
    if (CError* err = runEvent(CString("popup-toggle"), none)) return BVK_NOTE(err, fullName);
  }
  isFocused = 0;
  invalidate();
  if (listeningToCursor) {
    unlistenObject(cursorTimerPath, CString("tick"));
    listeningToCursor = false;
  }
  if (CError* err = runCommand(CString("blur"), params)) return BVK_NOTE(err, fullName);
  if (caret != -1) {
    isCaretShown = 1;
    isBlinkSkipped = 1;
  }
  caret = selectionAnchor = selectionEnd = -1;
  updateCaret(false);
  updateSelection();
  if (CError* err = setAttrString(CString("title"), editText, false)) return BVK_NOTE(err, fullName);
  if (editText.length() == focusText.length() && CString::compareWhole(editText, focusText) == 0) return nullptr;
  focusText = editText;
  commitText();
  CAttrMap changed;
  changed.findOrAdd("text")->setString(editText);
  changed.findOrAdd("paragraph-index")->setInt(0);
  changed.findOrAdd("is-cancelled")->setInt(0);
  if (CError* err = sendEvent(CString("editbox-text-changed"), changed, 0)) return BVK_NOTE(err, fullName);
  return nullptr;
}

CError* CReadOutAlt::endEditing() {
  if (CError* err = releaseFocus()) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CReadOutAlt::onCursorTimer() {
  if (isBlinkSkipped) {
    isBlinkSkipped = 0;
    return nullptr;
  }
  isCaretShown = isCaretShown ? 0 : 1;
  updateCaret(true);
  return nullptr;
}

// ---- mouse ------------------------------------------------------------------------------

CError* CReadOutAlt::onMouseEnter(CAttrMap&) {
  isHovered = 1;
  invalidate();
  return nullptr;
}

CError* CReadOutAlt::onMouseExit(CAttrMap&) {
  isHovered = 0;
  invalidate();
  return nullptr;
}

CError* CReadOutAlt::onMousePress(CAttrMap& params) {
  isMousePressed = 1;
  if (isFocusSelectAll) {
    isUndoPending = 1;
    return nullptr;
  }
  if (controls::eventBool(params, "is-double-click")) {
    placeCaret(textLength(), 0, textLength());
  } else {
    const int32_t i = findCaretIndex(true, controls::eventDouble(params, "x"));
    placeCaret(i, i, i);
  }
  updateCaret(false);
  updateSelection();
  isUndoPending = 1;
  return nullptr;
}

CError* CReadOutAlt::onMouseMove(CAttrMap& params) {
  if (!isFocused || !isMousePressed || isFocusSelectAll) return nullptr;
  const int32_t i = findCaretIndex(true, controls::eventDouble(params, "x"));
  placeCaret(i, selectionAnchor, i);
  selectionEnd = caret;
  updateCaret(false);
  updateSelection();
  return nullptr;
}

CError* CReadOutAlt::onMouseRelease(CAttrMap&) {
  isMousePressed = 0;
  isFocusSelectAll = 0;
  return nullptr;
}

// ---- undo -------------------------------------------------------------------------------

void CReadOutAlt::pushUndoState() {
  history.index += 1;
  history.resize(history.index + 1);
  if (history.index < history.count()) {
    history[history.index].caret = caret;
    history[history.index].text = editText;
  }
}

CError* CReadOutAlt::stepHistory(int32_t d) {
  if (d < 0 && history.index == history.count() - 1) pushUndoState();
  int32_t i = history.index + d;
  while (i >= 0 && i < history.count() && history[i].text == editText) i += d;
  if (i < 0 || i >= history.count()) return nullptr;
  const CString text = history[i].text;
  const int32_t c = history[i].caret;
  if (CError* err = setEditText(text)) return BVK_NOTE(err, getFullName());
  placeCaret(c, -1, -1);
  updateCaret(false);
  updateSelection();
  history.index = i;
  return nullptr;
}

int32_t CReadOutAlt::findWordStart(int32_t p, int32_t d) const {
  const int32_t len = textLength();
  auto isBreak = [&](int32_t i) { return wordBreakChars.findChar(editText.charAt(i)) >= 0; };
  CArray<int32_t> starts;
  for (int32_t i = 0; i < len; ++i)
    if (!isBreak(i) && (i == 0 || isBreak(i - 1))) starts.append(i);
  int32_t k = -1;
  for (int32_t i = 0; i < starts.count; ++i)
    if (starts[i] <= p) k = i;
  if (k < 0) return 0;
  if (d < 0 && starts[k] < p) return starts[k];
  if (d > 0) return k + 1 < starts.count ? starts[k + 1] : len;
  return k > 0 ? starts[k - 1] : 0;
}

// ---- keys -------------------------------------------------------------------------------

CError* CReadOutAlt::insertText(const CString& t) {
  const CString& fullName = getFullName();
  const bool breakChar = t.length() == 1 && wordBreakChars.findChar(t.charAt(0)) >= 0;
  if (!breakChar && isUndoPending) {
    isUndoPending = 0;
    pushUndoState();
  }
  if (hasSelection()) {
    const int32_t lo = selectionAnchor < selectionEnd ? selectionAnchor : selectionEnd;
    const int32_t hi = selectionAnchor < selectionEnd ? selectionEnd : selectionAnchor;
    CString text = editText.substring(0, lo);
    text.append(t);
    text.append(editText.substring(hi));
    if (CError* err = setEditText(text)) return BVK_NOTE(err, fullName);
    placeCaret(lo + t.length(), -1, -1);
    updateCaret(false);
    updateSelection();
    return nullptr;
  }
  // Without a caret the text goes to the end.
  const int32_t at = caret < 0 ? textLength() : caret;
  CString text = editText.substring(0, at);
  text.append(t);
  text.append(editText.substring(at));
  if (CError* err = setEditText(text)) return BVK_NOTE(err, fullName);
  setCaret(at + t.length(), -1, -1, true);
  return nullptr;
}

CError* CReadOutAlt::onKeyPress(CAttrMap& params) {
  const CString& fullName = getFullName();
  const int32_t code = controls::eventInt(params, "keycode");
  if (code <= 0) return nullptr;
  const bool ctrl = controls::eventBool(params, "is-ctrl");
  const bool shift = controls::eventBool(params, "is-shift");
  const bool selection = hasSelection();
  const int32_t lo = selectionAnchor < selectionEnd ? selectionAnchor : selectionEnd;
  const int32_t hi = selectionAnchor < selectionEnd ? selectionEnd : selectionAnchor;
  const int32_t len = textLength();
  // A caret of -1 (a focus that placed none) counts as the end of the text.
  const int32_t at = caret < 0 ? len : caret;
  if (isFirstKey) {
    isFirstKey = 0;
    pushUndoState();
    savedHistory.assign(history);
  }
  if (static_cast<uint32_t>(code) <= lastCharCode) {
    if (maxParagraphLength > 0 && len >= maxParagraphLength) return nullptr;
    if (!acceptChars.empty() && !acceptChars.contains(static_cast<uint32_t>(code))) return nullptr;
    if (wordBreakChars.findChar(static_cast<uint32_t>(code)) >= 0) isUndoPending = 1;
    CString t;
    t.appendCode(static_cast<uint32_t>(code));
    if (CError* err = insertText(t)) return BVK_NOTE(err, fullName);
    return nullptr;
  }
  auto moveTo = [&](int32_t target) {
    if (shift) {
      const int32_t anchor = selection ? selectionAnchor : at;
      placeCaret(target, anchor, target);
      selectionEnd = caret;
    } else {
      placeCaret(target, -1, -1);
    }
    updateCaret(false);
    updateSelection();
  };
  auto deleteSelection = [&]() -> CError* {
    pushUndoState();
    isUndoPending = 1;
    CString text = editText.substring(0, lo);
    text.append(editText.substring(hi));
    if (CError* err = setEditText(text)) return err;
    setCaret(lo, -1, -1, false);
    return nullptr;
  };
  switch (code) {
    case keyEscape:
      history.assign(savedHistory);
      if (CError* err = stepHistory(-1)) return BVK_NOTE(err, fullName);
      if (CError* err = endEditing()) return BVK_NOTE(err, fullName);
      return nullptr;
    case keyDelete: {
      if (selection) {
        if (CError* err = deleteSelection()) return BVK_NOTE(err, fullName);
        return nullptr;
      }
      if (at >= len) return nullptr;
      int32_t e = at + 1;
      if (ctrl) {
        pushUndoState();
        isUndoPending = 1;
        e = findWordStart(at + 1, 1);
      }
      CString text = editText.substring(0, at);
      text.append(editText.substring(e));
      if (CError* err = setEditText(text)) return BVK_NOTE(err, fullName);
      return nullptr;
    }
    case keyBackspace: {
      if (selection) {
        if (CError* err = deleteSelection()) return BVK_NOTE(err, fullName);
        return nullptr;
      }
      if (at <= 0) return nullptr;
      int32_t s = at - 1;
      if (ctrl) {
        pushUndoState();
        isUndoPending = 1;
        s = findWordStart(at - 1, -1);
      }
      CString text = editText.substring(0, s);
      text.append(editText.substring(at));
      if (CError* err = setEditText(text)) return BVK_NOTE(err, fullName);
      setCaret(s, -1, -1, false);
      return nullptr;
    }
    case keyTab:
      if (CError* err = moveTabFocus(shift)) return BVK_NOTE(err, fullName);
      return nullptr;
    case keyReturn:
      if (CError* err = endEditing()) return BVK_NOTE(err, fullName);
      return nullptr;
    case keyHome:
    case keyPageUp:
    case keyUp:
      moveTo(0);
      return nullptr;
    case keyEnd:
    case keyPageDown:
    case keyDown:
      moveTo(len);
      return nullptr;
    case keyLeft:
    case keyRight: {
      const bool left = code == keyLeft;
      int32_t target;
      if (!shift && selection) {
        target = left ? lo : hi;
      } else if (ctrl) {
        target = findWordStart(at, left ? -1 : 1);
      } else {
        target = left ? at - 1 : at + 1;
      }
      moveTo(target < 0 ? 0 : (target > len ? len : target));
      return nullptr;
    }
    case keySelectAll:
      setCaret(len, 0, len, false);
      return nullptr;
    case keyCut:
      if (!selection) return nullptr;
      CSystem::setClipboardText(editText.substring(lo, hi - lo));
      isUndoPending = 1;
      if (CError* err = insertText(CString())) return BVK_NOTE(err, fullName);
      return nullptr;
    case keyCopy:
      if (selection) CSystem::setClipboardText(editText.substring(lo, hi - lo));
      return nullptr;
    case keyPaste: {
      CString clip;
      CSystem::getClipboardText(clip);
      const CString t = filterText(clip);
      if (t.isEmpty()) return nullptr;
      isUndoPending = 1;
      if (CError* err = insertText(t)) return BVK_NOTE(err, fullName);
      return nullptr;
    }
    case keyUndo:
    case keyRedo:
      if (CError* err = stepHistory(code == keyUndo ? -1 : 1)) return BVK_NOTE(err, fullName);
      return nullptr;
    default:
      return nullptr;
  }
}

// ---- clipboard --------------------------------------------------------------------------

CError* CReadOutAlt::onCopy() {
  CSystem::setClipboardText(editText);
  return nullptr;
}

CError* CReadOutAlt::onPaste() {
  CString clip;
  CSystem::getClipboardText(clip);
  if (CError* err = setEditText(clip)) return BVK_NOTE(err, getFullName());
  placeCaret(-1, -1, -1);
  updateCaret(false);
  updateSelection();
  commitText();
  return nullptr;
}

// ---- tab groups -------------------------------------------------------------------------

CString CReadOutAlt::tabGroupListName(const CString& group) {
  CString name("tab-group-value-list-");
  CString g = group;
  g.replaceAll(CString("."), CString("--"));
  g.replaceAll(CString("#"), CString("--"));
  name.append(g);
  return name;
}

CError* CReadOutAlt::joinTabGroup() {
  const CString& fullName = getFullName();
  const CString group(getAttrString("tab-group"));
  if (group.isEmpty()) {
    tabGroupPath = CString();
    return nullptr;
  }
  const CString name = tabGroupListName(group);
  tabGroupPath = CString(".");
  tabGroupPath.append(name);
  CObject* top = rootView ? static_cast<CObject*>(rootView) : this;
  CValueList* list = dynamic_cast<CValueList*>(top->findObject(tabGroupPath));
  if (!list) {
    CObject* made = nullptr;
    if (CError* err = top->createChild(made, getAttrString("value-list-manual-tag"), name, true, nullptr, nullptr))
      return BVK_NOTE(err, fullName);
    list = dynamic_cast<CValueList*>(made);
    if (!list)
      return BVK_ERR_NOTE(nullptr, fullName,
                          "@bvkstr_CTextView_init_FailTabGroupValueList Unable to create tab group value list");
  }
  CStringArray values;
  values.assign(list->titles);
  values.addCopy(fullName);
  if (CError* err = list->setValues(values)) return BVK_NOTE(err, fullName);
  return nullptr;
}

void CReadOutAlt::leaveTabGroup() {
  if (tabGroupPath.isEmpty() || !rootView) return;
  CValueList* list = dynamic_cast<CValueList*>(rootView->findObject(tabGroupPath));
  if (!list) return;
  CStringArray values;
  values.assign(list->titles);
  const CString& fullName = getFullName();
  for (int32_t i = 0; i < values.count; ++i) {
    if (values[i] && *values[i] == fullName) {
      values.removeAt(i);
      CError::logAndDestroy(list->setValues(values));
      return;
    }
  }
}

CError* CReadOutAlt::moveTabFocus(bool backwards) {
  if (tabGroupPath.isEmpty() || !rootView) return nullptr;
  CValueList* list = dynamic_cast<CValueList*>(rootView->findObject(tabGroupPath));
  if (!list) return nullptr;
  const int32_t n = list->titles.count;
  const CString& fullName = getFullName();
  int32_t i = -1;
  for (int32_t k = 0; k < n && i < 0; ++k)
    if (list->titles[k] && *list->titles[k] == fullName) i = k;
  if (i < 0) return nullptr;
  const int32_t d = backwards ? -1 : 1;
  CView* target = nullptr;
  for (int32_t step = 0; step < 2 * n && !target; ++step) {
    i += d;
    if (i < 0) i = n - 1;
    if (i >= n) i = 0;
    if (!list->titles[i]) continue;
    CView* v = dynamic_cast<CView*>(findObject(*list->titles[i]));
    if (!v || v == this || !v->area || !v->area->isEffectivelyVisible() || v->isDisabledInTree()) continue;
    target = v;
  }
  if (!target) return nullptr;
  CWindowRenderer* window = getWindow();
  if (!window) return nullptr;
  CAttrMap params;
  params.findOrAdd("key-focus-view")->setString(target->getFullName());
  params.findOrAdd("is-tab")->setInt(1);
  if (CError* err = window->runEvent(CString("change-key-focus"), params)) return BVK_NOTE(err, fullName);
  return nullptr;
}

// ---- the on-screen keyboard -------------------------------------------------------------

CError* CReadOutAlt::openKeyboard() {
  const CString& fullName = getFullName();
  isKeyboardPending = 0;
  CWindowRenderer* window = getWindow();
  if (!window) return nullptr;
  const CString last(window->getAttrString("last-virtual-keyboard"));
  if (!last.isEmpty()) {
    if (CObject* previous = findObject(last))
      if (CError* err = previous->runEventNoParams(CString("close-window"))) return BVK_NOTE(err, fullName);
  }
  CAttrMap params;
  params.findOrAdd("popup-tag")->setString(getAttrString("virtual-keyboard-tag"));
  params.findOrAdd("is-popup-toggle-always-create")->setInt(1);
  params.findOrAdd("window-alignment")->setString(CString("bottom-local-center"));
  if (CError* err = runEvent(CString("popup-toggle"), params)) return BVK_NOTE(err, fullName);
  if (CError* err = window->setAttrString(CString("last-virtual-keyboard"), localPopupPath, true))
    return BVK_NOTE(err, fullName);
  return nullptr;
}

int32_t CReadOutAlt::virtualKeyCode(const CString& label, bool capsOn) {
  if (label == "OK") return keyReturn;
  if (label == "Cancel") return keyEscape;
  if (label == "Bkspace") return keyBackspace;
  if (label == "Tab") return keyTab;
  if (label == "CAPS") return -1;
  if (label.isEmpty()) return -1;
  int32_t c = static_cast<int32_t>(label.charAt(0));
  if (!capsOn && c >= 65 && c <= 90) c += 32;
  return c;
}

CError* CReadOutAlt::onVirtualKeyboardPress(CAttrMap& params) {
  const CString& fullName = getFullName();
  CAttrValue* keyValue = params.findValue("key");
  const CString key = keyValue ? CString(keyValue->toText()) : CString();
  if (key.isEmpty()) return nullptr;
  CAttrValue* capsValue = params.findValue("caps-button");
  const CString capsPath = capsValue ? CString(capsValue->toText()) : CString();
  CObject* caps = capsPath.isEmpty() ? nullptr : findObject(capsPath);
  const bool capsOn = caps && caps->getAttrBool("is-active");
  if (key == "CAPS" && caps) {
    if (CError* err = caps->setAttrInt(CString("is-active"), capsOn ? 0 : 1, true)) return BVK_NOTE(err, fullName);
    return nullptr;
  }
  CAttrMap press;
  press.findOrAdd("is-ctrl")->setInt(0);
  press.findOrAdd("is-shift")->setInt(0);
  press.findOrAdd("keycode")->setInt(virtualKeyCode(key, capsOn));
  if (CError* err = runEvent(CString("key-press"), press)) return BVK_NOTE(err, fullName);
  return nullptr;
}

}  // namespace bvk
