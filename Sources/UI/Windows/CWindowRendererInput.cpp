// The window renderer's input: the window's native mouse, wheel, key and drop events
// as framework events with their parameter records, and the routing of those events
// to the views of the window (hit test, click-through and decorative views, capture
// by intercepting views, popups and their openers, the press/release/cancel protocol,
// key codes and key focus, the auto-click, the host's wheel, dropped files). Every press
// and every key first ends a click's pending action (CWindowSharedData::cancelPendingClick).
//
// The shared input state of all windows (held button, pressed view, press-origin
// view, popup, pointer) lives in the window shared data. Errors of view handlers are
// returned stamped with this file's location and the renderer's name.
#include <cstdio>

#include "Core/System/CLog.h"
#include "Platform/CPlatformWindow.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CHIDInfo.h"
#include "UI/Windows/CWindowRenderer.h"
#include "UI/Windows/CWindowSharedData.h"

namespace bvk {

namespace {

constexpr int32_t buttonNone = 63;   // '?'
constexpr int32_t buttonLeft = 76;   // 'L'
constexpr int32_t buttonRight = 82;  // 'R'

void runLoggedEvent(CObject* object, const char* event, CAttrMap& params) {
  CError::logAndDestroy(object->runEvent(CString(event), params));
}

int32_t readInt(CAttrMap& params, const char* key) {
  CAttrValue* v = params.findValue(key);
  return v ? v->toInt() : 0;
}

bool readBool(CAttrMap& params, const char* key) {
  CAttrValue* v = params.findValue(key);
  return v && v->toBool();
}

// Copies an entry with its type; a missing one becomes an empty value (reading false).
void copyEntry(CAttrMap& from, CAttrMap& to, const char* key) {
  CAttrValue* out = to.findOrAdd(key);
  if (!out) return;
  if (CAttrValue* in = from.findValue(key))
    *out = *in;
  else
    out->setText(CString());
}

CView* viewAt(CObject* from, const CString& path) {
  return path.isEmpty() ? nullptr : dynamic_cast<CView*>(from->findObject(path));
}

bool isBlocked(CWindowRenderer* window) { return window && window->rootView && window->rootView->getAttrBool("is-blocked"); }

CView* climbClickThrough(CView* v) {
  while (v && v->isClickThrough) v = v->parentView;
  return v;
}

CView* climbDecorative(CView* v) {
  while (v && v->isDecorative) v = v->parentView;
  return v;
}

// The seam's button number as the framework's button code.
int32_t buttonCode(int32_t button) {
  switch (button) {
    case platformButtonLeft:
      return buttonLeft;
    case platformButtonRight:
      return buttonRight;
    default:
      return button;
  }
}

}  // namespace

bool CWindowRenderer::isWithin(CView* view, CView* other) {
  if (!view || !other) return false;
  return view == other || view->isDescendantOf(other->getFullName());
}

// ---- native events ------------------------------------------------------------------------

void CWindowRenderer::raiseMouseEvent(const CPlatformWindowEvent& event) {
  int32_t button = buttonNone;
  bool isDown = false, isMove = false, isWheel = false;
  switch (event.type) {
    case CPlatformWindowEvent::mouseDown:
      button = buttonCode(event.button);
      isDown = true;
      break;
    case CPlatformWindowEvent::mouseUp:
      button = buttonCode(event.button);
      break;
    case CPlatformWindowEvent::mouseMove:
      // Drags of the left and right button; others move without a button.
      isMove = true;
      if (event.button == platformButtonLeft || event.button == platformButtonRight) {
        button = buttonCode(event.button);
        isDown = true;
      }
      break;
    case CPlatformWindowEvent::mouseWheel:
      // Movements below 0.01 (and none at all) are no wheel step.
      if (!(event.wheelDelta >= 0.01 || event.wheelDelta <= -0.01)) return;
      isWheel = true;
      break;
    default:
      return;
  }
  const int32_t clickCount = isWheel ? 0 : event.clickCount;
  CAttrMap params;
  if (button == buttonLeft && isDown && (event.modifiers & platformModControl)) {
    params.findOrAdd("is-right-click-simulated")->setInt(1);
    button = buttonRight;
  }
  if (isWheel) {
    params.findOrAdd("delta")->setInt(event.wheelDelta > 0.0 ? 1 : -1);
  } else if (!isMove) {
    params.findOrAdd("button")->setInt(button);
    params.findOrAdd("is-button-down")->setInt(isDown ? 1 : 0);
    params.findOrAdd("is-double-click")->setInt(clickCount > 0 && clickCount % 2 == 0 ? 1 : 0);
  }
  // The position as the window system read it with the event (global points).
  params.findOrAdd("x")->setDouble(event.x);
  params.findOrAdd("y")->setDouble(event.y);
  params.findOrAdd("is-button-l")->setInt((event.buttons & platformButtonsLeft) ? 1 : 0);
  params.findOrAdd("is-button-r")->setInt((event.buttons & platformButtonsRight) ? 1 : 0);
  params.findOrAdd("is-alt")->setInt((event.modifiers & platformModAlt) ? 1 : 0);
  params.findOrAdd("is-ctrl")->setInt((event.modifiers & platformModCommand) ? 1 : 0);
  params.findOrAdd("is-shift")->setInt((event.modifiers & platformModShift) ? 1 : 0);
  const char* name = isWheel ? "mouse-wheel" : isMove ? "mouse-move" : "mouse-button";
  if (!isMove && !isWheel && (button == 4 || button == 3)) {
    params.findOrAdd("xbutton")->setInt(button == 4 ? 1 : 2);
    name = "mouse-xbutton";
  }
  runLoggedEvent(this, name, params);
}

void CWindowRenderer::raiseKeyPress(const CPlatformWindowEvent& event) {
  if (handleKey(event.keyCode, event.modifiers)) {
    if (platformWindow) platformWindow->flushKeyEvents();
  } else if (platformWindow) {
    platformWindow->returnKeyToHost();
  }
}

bool CWindowRenderer::handleKey(int32_t keyCode, uint32_t modifiers) {
  CKeyFocusWindow* focus = nullptr;
  {
    CKeyFocusLock lock;
    focus = getKeyFocusWindow();
  }
  // A window that holds the key focus takes every key; without one, the open pop-up or
  // else the window the key reached takes it (no view of it holds the keys, so its own
  // view hears them).
  if (focus && focus != this) {
    CWindowRenderer* other = dynamic_cast<CWindowRenderer*>(focus);
    return other && other->platformWindow && other->handleKey(keyCode, modifiers);
  }
  // No view holds the keys: the open pop-up hears them, wherever the keyboard is (a
  // window of the editor that has it stands in for the pop-up, which may not have it).
  CWindowSharedData* shared = sharedData.resolve();
  CWindowRenderer* popup = shared ? shared->getPopupWindow() : nullptr;
  if (!focus && popup && popup != this && !popup->closing && popup->platformWindow)
    return popup->handleKey(keyCode, modifiers);
  // A key without a code of the framework is dropped.
  keyUsed = 0;
  if (keyCode == 0) return false;
  CAttrMap params;
  params.findOrAdd("is-alt")->setInt((modifiers & platformModAlt) ? 1 : 0);
  params.findOrAdd("is-ctrl")->setInt((modifiers & platformModCommand) ? 1 : 0);
  params.findOrAdd("is-shift")->setInt((modifiers & platformModShift) ? 1 : 0);
  params.findOrAdd("keycode")->setInt(keyCode);
  runLoggedEvent(this, "key-press", params);
  return keyUsed != 0;
}

bool CWindowRenderer::injectKey(int32_t keyCode, bool shift, bool alt, bool ctrl) {
  uint32_t modifiers = 0;
  if (shift) modifiers |= platformModShift;
  if (alt) modifiers |= platformModAlt;
  if (ctrl) modifiers |= platformModCommand;
  return handleKey(keyCode, modifiers);
}

void CWindowRenderer::raiseDropFiles(const CPlatformWindowEvent& event) {
  CAttrMap params;
  const int32_t count = static_cast<int32_t>(event.paths.size());
  for (int32_t i = 0; i < count; ++i) {
    char key[16];
    std::snprintf(key, sizeof key, "%d", i);
    params.findOrAdd(key)->setText(CString::fromUtf8(event.paths[static_cast<size_t>(i)].c_str()));
  }
  params.findOrAdd("count")->setInt(count);
  params.findOrAdd("x")->setDouble(event.x);
  params.findOrAdd("y")->setDouble(event.y);
  runLoggedEvent(this, "drop-files", params);
}

// ---- routing --------------------------------------------------------------------------------

CError* CWindowRenderer::onMouseXButton(CAttrMap& params) { return onMouseButton(params); }

CError* CWindowRenderer::onMouseButton(CAttrMap& params) {
  CWindowSharedData* shared = sharedData.resolve();
  if (!shared) return nullptr;
  CHIDInfo& hid = shared->hidInfo;
  hid.updateFromEvent(params, false);
  int32_t button = readInt(params, "button");
  const bool press = readBool(params, "is-button-down");
  if (press) {
    // Whatever the press is on, in this window or another, a click's pending action ends
    // before it: the press is the user doing something else (a second click on the same
    // item arms it again at its release).
    if (CError* err = shared->cancelPendingClick()) return BVK_NOTE(err, getFullName());
    shared->rightClickSimulated = readBool(params, "is-right-click-simulated") ? 1 : 0;
    if (CError* err = updateActualPos(true)) return BVK_NOTE(err, getFullName());
    if (shared->heldButton == button) shared->heldButton = buttonNone;
    if (shared->heldButton != buttonNone) return nullptr;
    shared->heldButton = button;
  } else {
    if (button == buttonLeft && shared->rightClickSimulated) button = buttonRight;
    if (CError* err = updateActualPos(true)) return BVK_NOTE(err, getFullName());
    if (shared->heldButton != button) {
      if (shared->heldButton == buttonNone) shared->setPressedView(nullptr);
      return nullptr;
    }
    shared->heldButton = buttonNone;
  }

  CView* under = shared->findViewAtMouse(this, false, true);
  CView* pressed = viewAt(this, shared->pressedViewPath);
  CView* origin = viewAt(this, shared->pressOriginViewPath);
  CView* opener = viewAt(this, shared->popupOpenerPath);
  CView* popupRoot = shared->getPopupView();

  CView* target = nullptr;
  if (pressed) {
    const bool allowChilds = pressed->getAttrBool("is-intercepting-allow-childs");
    if (allowChilds && isWithin(under, pressed))
      target = under;
    else if (allowChilds && !under)
      target = nullptr;
    else
      target = pressed;
    if (!press) shared->setPressedView(nullptr);
  } else {
    if (press && readBool(params, "is-double-click")) {
      CView* v = shared->findViewAtMouse(this, false, false);
      const CString& shot = v ? v->getAttrString("is-screenshot-on-double-click") : emptyString;
      if (!shot.isEmpty()) {
        if (CObject* taker = v->findObject(shot)) {
          if (CError* err = taker->runEventNoParams(CString("take-screenshot"))) return BVK_NOTE(err, getFullName());
        }
      }
    }
    target = climbClickThrough(under);
    if (!target && popupRoot && press) {
      if (CError* err = popupRoot->runEventNoParams(CString("close-window"))) return BVK_NOTE(err, getFullName());
      return nullptr;
    }
  }

  if (!press) {
    if (origin && origin != target && !(origin == opener && isWithin(target, popupRoot)) && !origin->isDisabledInTree()) {
      CAttrMap none;
      if (CError* err = origin->runEvent(CString(button == buttonLeft ? "mouse-cancel" : "mouse-cancel-r"), none))
        return BVK_NOTE(err, getFullName());
    }
    shared->setPressOriginView(nullptr);
    if (popupRoot && target && target == opener && !opener->getAttrBool("is-drop-down-behavior-disabled")) return nullptr;
  }
  if (!target) return nullptr;
  if (!press && !popupRoot && origin && origin != target && target->isDescendantOf(origin->getFullName())) {
    CView* a = target->rootView ? target->rootView : target;
    CView* b = origin->rootView ? origin->rootView : origin;
    if (a->getAttrString("window") == b->getAttrString("window")) target = origin;
  }
  if (press && popupRoot && !shared->popupOpenerPath.isEmpty() && !isWithin(target, popupRoot)) {
    if (CError* err = popupRoot->runEventNoParams(CString("close-window"))) return BVK_NOTE(err, getFullName());
  }
  if (!press) {
    const bool dropDown = popupRoot && origin && isWithin(origin, opener) && isWithin(target, popupRoot);
    if (target != origin && !dropDown) return nullptr;
  }
  CWindowRenderer* targetWindow = target->getWindow();
  if (!targetWindow || isBlocked(targetWindow)) return nullptr;

  CAttrMap record;
  const CRect box = target->area ? target->area->totalRect() : CRect();
  CError::logAndDestroy(targetWindow->updateActualPos(true));
  const double ratio = targetWindow->pixelRatio();
  record.findOrAdd("x")->setDouble((hid.x - targetWindow->actualX) * ratio - box.x);
  record.findOrAdd("y")->setDouble((hid.y - targetWindow->actualY) * ratio - box.y);
  copyEntry(params, record, "is-alt");
  copyEntry(params, record, "is-ctrl");
  copyEntry(params, record, "is-shift");
  const char* name;
  if (press) {
    shared->setPressOriginView(target);
    if (button == buttonLeft || !target->isTextView()) {
      if (!isHelperWindow) {
        if (CError* err = shared->setFocusView(target, false)) return BVK_NOTE(err, getFullName());
      }
      shared->setPressedWindow(this);
    }
    if (target->getAttrBool("is-intercepting")) shared->setPressedView(target);
    copyEntry(params, record, "is-double-click");
    name = button == buttonLeft ? "mouse-press" : "mouse-press-r";
  } else {
    name = button == buttonLeft ? "mouse-release" : "mouse-release-r";
  }
  if (readInt(params, "xbutton") > 0) {
    copyEntry(params, record, "xbutton");
    copyEntry(params, record, "is-xbutton1");
    copyEntry(params, record, "is-xbutton2");
    name = press ? "mouse-xbutton-press" : "mouse-xbutton-release";
  }
  if (!target->isDisabledInTree()) {
    if (CError* err = target->runEvent(CString(name), record)) return BVK_NOTE(err, getFullName());
    if (CError* err = target->updateLayout()) return BVK_NOTE(err, getFullName());
  }

  CView* hover = shared->findViewAtMouse(this, false, false);
  if (hover != target) {
    if (CError* err = shared->setMouseView(hover)) return BVK_NOTE(err, getFullName());
  }
  CView* hint = shared->findViewAtMouse(this, true, false);
  if (hint != target) {
    if (CError* err = shared->changeHintView(hint, nullptr)) return BVK_NOTE(err, getFullName());
    targetWindow->mouseInside = 0;
  }
  return nullptr;
}

CError* CWindowRenderer::onMouseMove(CAttrMap& params) {
  mouseMoved = 1;
  CWindowSharedData* shared = sharedData.resolve();
  if (!shared) return nullptr;
  CHIDInfo& hid = shared->hidInfo;
  hid.updateFromEvent(params, false);
  if (CError* err = updateActualPos(true)) return BVK_NOTE(err, getFullName());
  CView* pressed = viewAt(this, shared->pressedViewPath);
  CView* under = shared->findViewAtMouse(this, false, false);
  CView* hint = shared->findViewAtMouse(this, true, false);

  CView* hoverOther = nullptr;
  CView* target = nullptr;
  if (pressed) {
    if (pressed->getAttrBool("is-intercepting-hover-other")) hoverOther = climbDecorative(under);
    const bool allowChilds = pressed->getAttrBool("is-intercepting-allow-childs");
    if (allowChilds && isWithin(under, pressed)) {
      target = under;
    } else if (allowChilds && !under) {
      if (CError* err = onMouseExit()) return BVK_NOTE(err, getFullName());
      return nullptr;
    } else {
      target = pressed;
      if (hid.cursorHidden) hint = pressed;
    }
  } else {
    if (!under) {
      if (CError* err = onMouseExit()) return BVK_NOTE(err, getFullName());
      return nullptr;
    }
    target = under;
  }
  target = climbDecorative(target);
  if (!target) return nullptr;
  CWindowRenderer* targetWindow = target->getWindow();
  if (!targetWindow || isBlocked(targetWindow)) return nullptr;
  CWindowRenderer* popup = shared->getPopupWindow();
  if (popup && popup != targetWindow && !isWithin(target, viewAt(this, shared->popupOpenerPath))) {
    if (CError* err = shared->setMouseView(hoverOther ? hoverOther : target)) return BVK_NOTE(err, getFullName());
    if (CError* err = shared->changeHintView(hint, nullptr)) return BVK_NOTE(err, getFullName());
  }
  targetWindow->mouseInside = 1;
  if (!target->isDisabledInTree()) {
    CAttrMap record;
    const CRect box = target->area ? target->area->totalRect() : CRect();
    CError::logAndDestroy(targetWindow->updateActualPos(true));
    const double ratio = targetWindow->pixelRatio();
    record.findOrAdd("x")->setDouble((hid.x - targetWindow->actualX) * ratio - box.x);
    record.findOrAdd("y")->setDouble((hid.y - targetWindow->actualY) * ratio - box.y);
    record.findOrAdd("button")->setInt(shared->heldButton);
    copyEntry(params, record, "is-button-l");
    copyEntry(params, record, "is-button-r");
    copyEntry(params, record, "is-alt");
    copyEntry(params, record, "is-ctrl");
    copyEntry(params, record, "is-shift");
    const int32_t delta = readInt(params, "delta");
    if (delta != 0) {
      record.findOrAdd("delta")->setInt(delta < 0 ? -1 : 1);
      if (CError* err = target->runEvent(CString("mouse-wheel"), record)) return BVK_NOTE(err, getFullName());
    } else {
      if (CError* err = target->runEvent(CString("mouse-move"), record)) return BVK_NOTE(err, getFullName());
      if (hoverOther && hoverOther != target) {
        if (CError* err = hoverOther->runEvent(CString("mouse-move"), record)) return BVK_NOTE(err, getFullName());
      }
    }
  }
  if (!pressed) {
    if (CError* err = shared->setMouseView(target)) return BVK_NOTE(err, getFullName());
  }
  if (CError* err = shared->changeHintView(hint, nullptr)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CWindowRenderer::onMouseWheel(CAttrMap& params) {
  if (CError* err = onMouseMove(params)) return BVK_PASS(err);
  return nullptr;
}

bool CWindowRenderer::injectMouseWheel(bool negative) {
  CWindowSharedData* shared = sharedData.resolve();
  if (!shared) return true;
  CHIDInfo& hid = shared->hidInfo;
  hid.updateFromSystem(false, false);
  CAttrMap params;
  params.findOrAdd("delta")->setInt(negative ? -1 : 1);
  params.findOrAdd("x")->setDouble(hid.x);
  params.findOrAdd("y")->setDouble(hid.y);
  params.findOrAdd("is-button-l")->setInt(hid.leftButton);
  params.findOrAdd("is-button-r")->setInt(hid.rightButton);
  params.findOrAdd("is-alt")->setInt(hid.alt);
  params.findOrAdd("is-ctrl")->setInt(hid.ctrl);
  params.findOrAdd("is-shift")->setInt(hid.shift);
  runLoggedEvent(this, "mouse-wheel", params);
  return true;
}

CError* CWindowRenderer::onMouseExit() {
  CWindowSharedData* shared = sharedData.resolve();
  if (!shared || !mouseInside || isBlocked(this) || viewAt(this, shared->pressedViewPath)) return nullptr;
  mouseInside = 0;
  if (CError* err = shared->setMouseView(nullptr)) return BVK_NOTE(err, getFullName());
  if (CError* err = shared->changeHintView(nullptr, this)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CWindowRenderer::leaveWhenPointerOutside() {
  CWindowSharedData* shared = sharedData.resolve();
  if (!shared || !rootView || closing || !nativeOpen) return nullptr;
  CHIDInfo& hid = shared->hidInfo;
  hid.updateFromSystem(true, false);
  CRect r;
  getScreenRect(r);
  if (hid.x >= r.x && hid.y >= r.y && hid.x < r.x + r.width && hid.y < r.y + r.height) return nullptr;
  mouseInside = 0;
  if (CError* err = shared->setMouseView(nullptr)) return BVK_NOTE(err, getFullName());
  if (CError* err = shared->changeHintView(nullptr, this)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CWindowRenderer::onKeyPress(CAttrMap& params) { return onKey(params, true); }

CError* CWindowRenderer::onKeyRelease(CAttrMap& params) { return onKey(params, false); }

CError* CWindowRenderer::onKey(CAttrMap& params, bool press) {
  CWindowSharedData* shared = sharedData.resolve();
  if (!shared) return nullptr;
  shared->hidInfo.updateModifiersFromEvent(params);
  // Any key ends a click's pending action, whichever view or window the key goes to.
  if (press)
    if (CError* err = shared->cancelPendingClick()) return BVK_NOTE(err, getFullName());
  if (isBlocked(this)) return nullptr;
  if (CError* err = dispatchKey(params, press)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CWindowRenderer::dispatchKey(CAttrMap& params, bool press) {
  const int32_t alt = readBool(params, "is-alt") ? 1 : 0;
  const int32_t ctrl = readBool(params, "is-ctrl") ? 1 : 0;
  const int32_t shift = readBool(params, "is-shift") ? 1 : 0;
  int32_t code = readInt(params, "keycode");
  if (ctrl) {
    switch (code) {
      case 'A':
      case 'a':
        code = 0xE014;
        break;
      case 'C':
      case 'c':
      case 0xE002:
        code = 0xE016;
        break;
      case 'V':
      case 'v':
        code = 0xE017;
        break;
      case 'X':
      case 'x':
        code = 0xE015;
        break;
      case 'Y':
      case 'y':
        code = 0xE019;
        break;
      case 'Z':
      case 'z':
        code = shift ? 0xE019 : 0xE018;
        break;
      case 0xE003:
      case 0xE004:
      case 0xE007:
      case 0xE008:
      case 0xE00B:
      case 0xE00C:
        break;
      default:
        code = 0;
        break;
    }
  }
  if (shift) {
    if (code == 0xE018) code = 0xE019;
    if (code == 0xE002) code = 0xE017;
  }
  if (code == 0 || code == 0xE00F || code == 0xE010) return nullptr;
  CWindowSharedData* shared = sharedData.resolve();
  CView* focus = shared ? viewAt(this, shared->focusViewPath) : nullptr;
  if (!focus) {
    // No view holds the keys: Escape closes the open pop-up, and the window's own view
    // hears the rest (a list window steps through its list).
    CWindowRenderer* popup = shared ? shared->getPopupWindow() : nullptr;
    if (code == 0xE001 && popup && !popup->closing) {
      keyUsed = 1;
      if (press)
        if (CError* err = popup->runEventNoParams(CString("close-window"))) return BVK_NOTE(err, getFullName());
      return nullptr;
    }
    focus = rootView;
    // The main window's own view does nothing with keys: they are the host's.
    if (!isMainWindow) keyUsed = 1;
  } else if (!focus->isDisabledInTree()) {
    keyUsed = 1;
  }
  if (!focus || focus->isDisabledInTree()) return nullptr;
  CAttrMap record;
  record.findOrAdd("is-alt")->setInt(alt);
  record.findOrAdd("is-ctrl")->setInt(ctrl);
  record.findOrAdd("is-shift")->setInt(shift);
  record.findOrAdd("keycode")->setInt(code);
  if (CError* err = focus->runEvent(CString(press ? "key-press" : "key-release"), record))
    return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CWindowRenderer::onAutoClickTimer() {
  CWindowSharedData* shared = sharedData.resolve();
  if (!shared || !rootView) return nullptr;
  const double now = shared->animationTime;
  const double timeout = rootView->getAttrDouble("auto-click-timeout");
  if (autoClickDeadline < 1.0) {
    autoClickDeadline = now + timeout;
    return nullptr;
  }
  if (now < autoClickDeadline) return nullptr;
  autoClickDeadline = now + timeout;
  CView* v = climbClickThrough(shared->findViewAtMouse(this, false, false));
  if (!v || !v->isTextView() || v->isDisabledInTree() || v->getWindow() != this || isBlocked(this)) return nullptr;
  CAttrMap record;
  const CRect box = v->area ? v->area->totalRect() : CRect();
  record.findOrAdd("x")->setDouble((shared->hidInfo.x - actualX) * pixelRatio() - box.x);
  record.findOrAdd("y")->setDouble((shared->hidInfo.y - actualY) * pixelRatio() - box.y);
  if (CError* err = v->runEvent(CString("auto-click"), record)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CWindowRenderer::onDropFiles(CAttrMap& params) {
  CWindowSharedData* shared = sharedData.resolve();
  if (!shared) return nullptr;
  shared->hidInfo.updateFromEvent(params, true);
  if (CError* err = updateActualPos(true)) return BVK_NOTE(err, getFullName());
  for (CView* v = shared->findViewAtMouse(this, false, false); v; v = v->parentView) {
    if (!v->getAttrBool("is-drop-files-enabled")) continue;
    // What the view makes of the files is its own business.
    if (CError* err = v->runEvent(CString("drop-files"), params)) CError::destroy(err);
    break;
  }
  return nullptr;
}

}  // namespace bvk
