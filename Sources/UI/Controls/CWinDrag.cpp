// Window-drag frames, the error window and the status line.
#include "UI/Controls/CWinDrag.h"

#include <cmath>

#include "Core/System/CError.h"
#include "Core/System/CSystem.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Text/CTextView.h"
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

CError* CWinErrorMessage::handleViewAreaUpdate(const CRect& total, const CRect& clip) {
  if (CError* err = CWinDrag::handleViewAreaUpdate(total, clip)) return BVK_NOTE(err, getFullName());
  if (CError* err = fitToScreen()) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CWinErrorMessage::fitToScreen() {
  auto* message = dynamic_cast<CTextView*>(findObject(CString(".message")));
  CWindowRenderer* w = getWindow();
  if (!message || !message->wrapper || !message->area || !area || !w) return nullptr;
  const double scale = message->windowScale();
  if (!(scale > 0.0)) return nullptr;
  if (!fitted) {
    // The screen of the window that opened the message, else the first screen.
    CRect screen, frame;
    auto* owner = dynamic_cast<CView*>(findObject(getAttrString("owner-window")));
    CWindowRenderer* ownerWindow = owner ? owner->getWindow() : nullptr;
    if (!ownerWindow || !ownerWindow->getScreenRects(screen, frame)) CWindowRenderer::getMainScreenVisibleRect(screen);
    if (screen.height < 1.0) return nullptr;
    fitted = true;
    const double screenUnits = screen.height * w->pixelRatio() / scale;
    const double rest = (area->totalRect().height - message->area->totalRect().height) / scale;
    const double most = std::floor(screenUnits - rest - screenMargin);
    if (CError* err = message->setAttrDouble(CString("max-text-height"), most > 1.0 ? most : 2.0, true))
      return BVK_NOTE(err, getFullName());
  }
  if (!scrolled && message->maxTextHeight > 1.0) {
    double textWidth = 0.0, textHeight = 0.0;
    message->wrapper->getTextSize(textWidth, textHeight);
    if (textHeight / scale >= message->maxTextHeight + 8.0) {
      scrolled = true;
      if (CError* err = message->setAttrDouble(CString("scroller-width"), scrollerWidth, true))
        return BVK_NOTE(err, getFullName());
    }
  }
  return nullptr;
}

CError* CWinErrorMessage::initChilds() {
  if (CError* err = CWinDrag::initChilds()) return BVK_NOTE(err, getFullName());
  if (CWindowRenderer* w = getWindow())
    listenObject(w->getFullName(), CString("render"), CString("win-error-message-render"));
  return nullptr;
}

CError* CWinErrorMessage::onWindowRender() {
  // The window may grow after it was placed (its text is laid out on the first frames):
  // it is kept on its screen, once for each height it takes.
  CWindowRenderer* w = getWindow();
  CRect screen, frame;
  // A window the user moved stays where the user put it.
  if (!w || !area || w->placedByUser || !w->getScreenRects(screen, frame)) return nullptr;
  const double height = area->totalRect().height * w->invPixelRatio();
  if (!(std::fabs(height - keptHeight) > 0.5)) return nullptr;
  keptHeight = height;
  double x = frame.x, y = frame.y;
  w->keepOnScreen(x, y, area->totalRect().width * w->invPixelRatio(), height);
  if (x == frame.x && y == frame.y) return nullptr;
  if (CError* err = w->setAttrDouble(CString("x"), x, false)) return BVK_NOTE(err, getFullName());
  if (CError* err = w->setAttrDouble(CString("y"), y, true)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

void CWinErrorMessage::regAttrs(CObjectClassInfo& info) {
  CFrame::regAttrs(info);
  BVK_REG_EVENT(info, "win-error-message-render", CWinErrorMessage, onWindowRender);
  BVK_REG_EVENT(info, "copy-to-clipboard", CWinErrorMessage, onCopyToClipboard);
}

CError* CStatusLineController::onMouseEnter(CAttrMap& params) {
  if (CError* err = CFrame::onMouseEnter(params)) return BVK_NOTE(err, getFullName());
  const CString next(getAttrString("placement") == "bottom" ? "top" : "bottom");
  if (CError* err = setAttrString(CString("placement"), next, true)) return BVK_NOTE(err, getFullName());
  // The line and what it moves lie at their new places at once, for the next frame and
  // for the pointer.
  if (CError* err = updateLayout()) return BVK_NOTE(err, getFullName());
  CWindowSharedData* shared = getSharedData();
  if (!shared) return nullptr;
  // The pointer no longer rests on the line: the line hears its exit and the view under
  // the pointer now its enter right after this entry, as if the pointer had moved, so
  // that the line jumps again as soon as the pointer comes onto it, from wherever it
  // comes. The hint follows with the next frame.
  CView* under = shared->findViewAtMouse(getWindow(), false, false);
  while (under && under->isDecorative) under = under->parentView;
  if (CError* err = shared->setMouseView(under)) return BVK_NOTE(err, getFullName());
  shared->followPointerSoon();
  return nullptr;
}

}  // namespace bvk
