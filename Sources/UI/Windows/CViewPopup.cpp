// Members of CView (UI/Views/CView.h) kept here, beside the window renderer they need.
// The view's popups and window commands: toggling popups by tag, recording the popups
// a view opened, forwarding popup results, the error-message popup, and the window
// commands "close-window", "minimize-window" and the close queue's question.
//
// A popup is local (recorded by the view that opened it) or global (recorded by the
// root view of the top-level window under its tag, so that any view toggling the tag
// finds it); the window opener tells which in "popup-created".
#include <cmath>
#include <mutex>

#include "Core/System/CError.h"
#include "Core/System/CLog.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CWindowRenderer.h"
#include "UI/Windows/CWindowSharedData.h"

namespace bvk {

namespace {

bool paramBool(CAttrMap& p, const char* name) {
  CAttrValue* v = p.findValue(name);
  return v && v->toBool();
}

double paramDouble(CAttrMap& p, const char* name) {
  CAttrValue* v = p.findValue(name);
  return v ? v->toDouble() : 0.0;
}

}  // namespace

CError* CView::onPopupToggle(CAttrMap& p) {
  CAttrValue* tagValue = p.findValue("popup-tag");
  const CString tag = tagValue ? tagValue->toText() : CString();
  CString closing;
  const bool alwaysClose = paramBool(p, "is-popup-toggle-always-close");
  const bool alwaysCreate = paramBool(p, "is-popup-toggle-always-create");
  bool skipGlobal = false;
  // The local popup.
  if (!localPopupPath.isEmpty()) {
    CObject* local = findObject(localPopupPath);
    if (!local) {
      localPopupPath = CString();
      localPopupOpen = false;
      if (alwaysClose) return nullptr;
    } else {
      closing = local->getFullName();
      if (CError* err = local->runEventNoParams(CString("close-window"))) return BVK_NOTE(err, getFullName());
      if (!alwaysCreate || alwaysClose) {
        localPopupPath = CString();
        localPopupOpen = false;
        return nullptr;
      }
      skipGlobal = true;
    }
  }
  // The global popup of the tag.
  CWindowRenderer* window = getWindow();
  if (!skipGlobal && window) {
    CWindowRenderer* top = window->findTopWindow();
    CView* topRoot = top ? top->rootView : nullptr;
    const CString* entry = topRoot ? topRoot->popupWindowsByTag.get(tag) : nullptr;
    CWindowRenderer* open = entry ? dynamic_cast<CWindowRenderer*>(findObject(*entry)) : nullptr;
    if (open) {
      closing = open->getFullName();
      if (CError* err = open->runEventNoParams(CString("close-window"))) return BVK_NOTE(err, getFullName());
      if (!alwaysCreate) return nullptr;
    }
  }
  // Open.
  if (tag.isEmpty() || !window) return nullptr;
  const bool showErrors = paramBool(p, "do-showerror");
  CAttrMap q(p);
  for (const char* name : {"do-showerror", "is-manual-coords", "is-same-width", "shift-x", "shift-y", "tag", "width-modif"})
    q.erase(CString(name));
  q.findOrAdd("opener")->setString(getFullName());
  const CViewScaleRecord* scale = area ? area->scaleRecord() : nullptr;
  const double s = scale ? scale->total : 1.0;
  const double invBacking = scale ? scale->invBacking : 1.0;
  const CRect total = area ? area->totalRect() : CRect();
  double x = 0.0, y = 0.0;
  if (paramBool(p, "is-manual-coords")) {
    x = paramDouble(p, "shift-x") * s;
    y = paramDouble(p, "shift-y") * s;
    q.findOrAdd("is-manual-coords")->setInt(1);
  } else {
    x = total.x + paramDouble(p, "shift-x") * s;
    y = total.y + total.height + paramDouble(p, "shift-y") * s;
  }
  // The window's position as it is now: the host may have moved an embedded editor.
  if (window->nativeOpen) {
    CError::logAndDestroy(window->runEventNoParams(CString("update-window-origin")));
  }
  q.findOrAdd("window-x")->setDouble(x * invBacking + window->getAttrDouble("actual-x"));
  q.findOrAdd("window-y")->setDouble(y * invBacking + window->getAttrDouble("actual-y"));
  if (paramBool(p, "is-same-width"))
    q.findOrAdd("popup-width")->setDouble((paramDouble(p, "width-modif") * s + total.width) / s);
  else
    q.findOrAdd("popup-width")->setString(CString("compact"));
  q.findOrAdd("window-tag")->setString(tag);
  CWindowSharedData* shared = getSharedData();
  if (!shared)
    return BVK_ERR_NOTE(nullptr, getFullName(), "@bvkstr_CView_onPopupToggle_NoSharedData Unable to find the window shared data.");
  CString name("popup-");
  name += CString::fromInt(++shared->popupCounter);
  name = name.replaceChar(':', '-');
  CView* owner = this;
  if (tag == "ui:spectrum-editor") {
    CView* topRoot = getTopWindowRootView();
    if (topRoot) owner = topRoot;
  }
  if (CError* err = shared->openWindow(owner->getFullName(), tag, name, q, closing, showErrors))
    return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CView::onPopupCreated(CAttrMap& p) {
  CAttrValue* windowValue = p.findValue("window");
  const CString windowPath = windowValue ? windowValue->toText() : CString();
  if (paramBool(p, "is-local-popup")) {
    localPopupPath = windowPath;
    localPopupOpen = true;
  } else if (CWindowRenderer* window = getWindow()) {
    CWindowRenderer* top = window->findTopWindow();
    CAttrValue* tagValue = p.findValue("window-tag");
    if (top && top->rootView && tagValue) top->rootView->popupWindowsByTag.insert(tagValue->toText(), windowPath);
  }
  if (CError* err = runCommand(CString("popup-created"), p)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CView::onPopupResult(CAttrMap& p) {
  if (CAttrValue* source = p.findValue("source")) {
    if (source->toText() == getFullName()) {
      logTextNoted("Infinite loop caused by popup-result-target", getFullName());
      return nullptr;
    }
  }
  if (CError* err = runCommand(CString("popup-result"), p)) return BVK_NOTE(err, getFullName());
  const CString& targetPath = getAttrString("popup-result-target");
  if (CObject* target = targetPath.isEmpty() ? nullptr : findObject(targetPath)) {
    CAttrMap forwarded(p);
    forwarded.findOrAdd("source")->setString(getFullName());
    if (CError* err = target->runEvent(CString("popup-result"), forwarded)) return BVK_NOTE(err, getFullName());
  }
  // The open pop-up closes, unless this view lives in it: a switch inside a pop-up
  // window (one that cycles its items without a list) keeps its own window open.
  if (CWindowRenderer* window = getWindow()) {
    CWindowSharedData* shared = getSharedData();
    if (!shared || shared->getPopupWindow() != window)
      if (CError* err = window->runEventNoParams(CString("popup-close"))) return BVK_NOTE(err, getFullName());
  }
  return nullptr;
}

CError* CView::onPopupClosed() {
  CAttrMap params;
  if (CError* err = runCommand(CString("popup-closed"), params)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

bool CView::showError(CError* error, const CString& title, bool copyButton) {
  if (!error) return false;
  CString text;
  bool allLines = false;
  {
    std::lock_guard<std::recursive_mutex> lock(logMutex());
    allLines = logFilePath && logFilePath[0];
  }
  CError::takeText(error, text, allLines);
  showErrorPopup(text, title, copyButton);
  return true;
}

void CView::showErrorPopup(const CString& text, const CString& title, bool copyButton) {
  CAttrMap p;
  p.findOrAdd("do-showerror")->setInt(0);
  p.findOrAdd("is-popup-toggle-always-create")->setInt(1);
  p.findOrAdd("popup-tag")->setString(getAttrString("win-error-message-tag"));
  const CString trimmedTitle = title.trimmed();
  if (!trimmedTitle.isEmpty()) p.findOrAdd("title")->setString(trimmedTitle);
  p.findOrAdd("is-copy-to-clipboard-hidden")->setInt(copyButton ? 0 : 1);
  p.findOrAdd("title-message")->setString(text.trimmed());
  p.findOrAdd("owner-window")->setString(rootView ? rootView->getFullName() : getFullName());
  CError::logAndDestroy(runEvent(CString("popup-toggle"), p));
}

CError* CView::onCloseWindow() {
  CWindowRenderer* window = getWindow();
  if (!window) return nullptr;
  if (CError* err = window->runEventNoParams(CString("close-window"))) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CView::onMinimizeWindow() {
  CWindowRenderer* window = getWindow();
  if (!window) return nullptr;
  if (CError* err = window->runEventNoParams(CString("minimize-window"))) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CView::onPreCloseWindow(CAttrMap& p) {
  if (CError* err = answerCloseRequest(p, true, false)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CView::answerCloseRequest(CAttrMap& p, bool confirm, bool bridged) {
  CAttrValue* id = p.findValue("queue-id");
  CAttrValue* closerPath = p.findValue("window-closer");
  CObject* closer = nullptr;
  if (CError* err = findObjectChecked<CObject>(closer, closerPath ? closerPath->toText() : emptyString))
    return BVK_NOTE(err, getFullName());
  CAttrMap r;
  r.findOrAdd("queue-id")->setInt(id ? id->toInt() : 0);
  r.findOrAdd("window")->setString(getFullName());
  const CString event(confirm ? "confirm-close-window" : "deny-close-window");
  if (bridged) {
    closer->postBridgedCall(getFullName(), event, r);
    return nullptr;
  }
  if (CError* err = closer->runEvent(event, r)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

}  // namespace bvk
