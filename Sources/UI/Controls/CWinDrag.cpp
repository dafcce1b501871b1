// Window-drag frames, the error window and the status line.
#include "UI/Controls/CWinDrag.h"

#include "Core/System/CSystem.h"
#include "UI/Windows/CWindowRenderer.h"
#include "UI/Windows/CWindowSharedData.h"

namespace bvk {

CError* CWinDrag::init() {
  if (CError* err = CFrame::init()) return BVK_NOTE(err, getFullName());
  window.init(windowRoot(), emptyString, emptyString, this, CString("window"));
  enabled = windowRoot()->getAttrBool("is-window-draggable");
  return nullptr;
}

bool CWinDrag::pointer(double& x, double& y) {
  CWindowSharedData* shared = getSharedData();
  if (!shared) return false;
  x = shared->hidInfo.x;
  y = shared->hidInfo.y;
  return true;
}

CError* CWinDrag::onMousePress(CAttrMap& params) {
  if (CError* err = runCommand(CString("mouse-press"), params)) return BVK_NOTE(err, getFullName());
  CObject* w = enabled ? window.resolve() : nullptr;
  if (!w) return nullptr;
  dragging = true;
  startX = w->getAttrDouble("actual-x");
  startY = w->getAttrDouble("actual-y");
  pointer(pressX, pressY);
  return nullptr;
}

CError* CWinDrag::onMouseMove(CAttrMap& params) {
  if (!dragging || !enabled) return nullptr;
  if (CError* err = runCommand(CString("mouse-move"), params)) return BVK_NOTE(err, getFullName());
  CObject* w = window.resolve();
  double x = pressX, y = pressY;
  if (!w || !pointer(x, y)) return nullptr;
  if (auto* renderer = dynamic_cast<CWindowRenderer*>(w)) renderer->placedByUser = 1;
  if (CError* err = w->setAttrDouble(CString("x"), startX + (x - pressX), false)) return BVK_NOTE(err, getFullName());
  if (CError* err = w->setAttrDouble(CString("y"), startY + (y - pressY), true)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CWinDrag::onMouseRelease(CAttrMap& params) {
  if (CError* err = runCommand(CString("mouse-release"), params)) return BVK_NOTE(err, getFullName());
  if (!enabled) return nullptr;
  dragging = false;
  if (CObject* w = window.resolve()) {
    if (CError* err = w->runEventNoParams(CString("constrain-window"))) return BVK_NOTE(err, getFullName());
  }
  return nullptr;
}

CError* CWinErrorMessage::onCopyToClipboard() {
  CSystem::setClipboardText(getAttrString("title-message"));
  return nullptr;
}

void CWinErrorMessage::regAttrs(CObjectClassInfo& info) {
  CFrame::regAttrs(info);
  BVK_REG_EVENT(info, "copy-to-clipboard", CWinErrorMessage, onCopyToClipboard);
}

CError* CStatusLineController::onMouseEnter(CAttrMap& params) {
  if (CError* err = CFrame::onMouseEnter(params)) return BVK_NOTE(err, getFullName());
  const CString next(getAttrString("placement") == "bottom" ? "top" : "bottom");
  if (CError* err = setAttrString(CString("placement"), next, true)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

}  // namespace bvk
