// The mouse-move notifier: every mouse event to the parent and the target.
#include "UI/Controls/CMouseMoveNotifier.h"

namespace bvk {

namespace {

struct CNotifierEvent {
  const char* received;
  const char* attribute;
};

const CNotifierEvent notifierEvents[CMouseMoveNotifier::evCount] = {
    {"mouse-cancel", "mouse-cancel-event"},
    {"mouse-cancel-r", "mouse-cancel-r-event"},
    {"mouse-enter", "mouse-enter-event"},
    {"mouse-enter-top", "mouse-enter-top-event"},
    {"mouse-exit", "mouse-exit-event"},
    {"mouse-exit-top", "mouse-exit-top-event"},
    {"mouse-top-exit", "mouse-top-exit-event"},
    {"mouse-move", "mouse-move-event"},
    {"mouse-press", "mouse-press-event"},
    {"mouse-press-r", "mouse-press-r-event"},
    {"mouse-release", "mouse-release-event"},
    {"mouse-release-r", "mouse-release-r-event"},
    {"mouse-wheel", "mouse-wheel-event"},
    {"mouse-xbutton-press", "mouse-xbutton-press-event"},
    {"mouse-xbutton-release", "mouse-xbutton-release-event"},
};

}  // namespace

const char* CMouseMoveNotifier::receivedName(int32_t which) { return notifierEvents[which].received; }
const char* CMouseMoveNotifier::attributeName(int32_t which) { return notifierEvents[which].attribute; }

CError* CMouseMoveNotifier::init() {
  if (CError* err = CView::init()) return BVK_NOTE(err, getFullName());
  parentTarget = getAttrBool("is-send-to-parent") ? parentView : nullptr;
  for (int32_t i = 0; i < evCount; ++i) eventNames[i] = getAttrString(attributeName(i));
  target.init(this, emptyString, emptyString, nullptr, CString("target-view"));
  return nullptr;
}

CError* CMouseMoveNotifier::forwardEvent(int32_t which) {
  const CString received(receivedName(which));
  if (parentTarget) {
    if (CError* err = parentTarget->runEventNoParams(received)) return BVK_NOTE(err, getFullName());
  }
  if (eventNames[which].isEmpty()) return nullptr;
  if (CView* view = target.resolve()) {
    if (CError* err = view->runEventNoParams(eventNames[which])) return BVK_NOTE(err, getFullName());
  }
  return nullptr;
}

CError* CMouseMoveNotifier::forwardEventWithParams(int32_t which, CAttrMap& params) {
  const CString received(receivedName(which));
  if (parentTarget) {
    if (CError* err = parentTarget->runEvent(received, params)) return BVK_NOTE(err, getFullName());
  }
  if (eventNames[which].isEmpty()) return nullptr;
  if (CView* view = target.resolve()) {
    if (CError* err = view->runEvent(eventNames[which], params)) return BVK_NOTE(err, getFullName());
  }
  return nullptr;
}

CError* CMouseMoveNotifier::onMouseCancel(CAttrMap&) { return forwardEvent(evCancel); }
CError* CMouseMoveNotifier::onMouseCancelR(CAttrMap&) { return forwardEvent(evCancelR); }
CError* CMouseMoveNotifier::onMouseEnter(CAttrMap&) { return forwardEvent(evEnter); }
CError* CMouseMoveNotifier::onMouseEnterTop(CAttrMap&) { return forwardEvent(evEnterTop); }
CError* CMouseMoveNotifier::onMouseExit(CAttrMap&) { return forwardEvent(evExit); }
CError* CMouseMoveNotifier::onMouseExitTop(CAttrMap&) { return forwardEvent(evExitTop); }
CError* CMouseMoveNotifier::onMouseTopExit(CAttrMap&) { return forwardEvent(evTopExit); }
CError* CMouseMoveNotifier::onMouseMove(CAttrMap& p) { return forwardEventWithParams(evMove, p); }
CError* CMouseMoveNotifier::onMousePress(CAttrMap& p) { return forwardEventWithParams(evPress, p); }
CError* CMouseMoveNotifier::onMousePressR(CAttrMap& p) { return forwardEventWithParams(evPressR, p); }
CError* CMouseMoveNotifier::onMouseRelease(CAttrMap& p) { return forwardEventWithParams(evRelease, p); }
CError* CMouseMoveNotifier::onMouseReleaseR(CAttrMap& p) { return forwardEventWithParams(evReleaseR, p); }
CError* CMouseMoveNotifier::onMouseWheel(CAttrMap& p) { return forwardEventWithParams(evWheel, p); }
CError* CMouseMoveNotifier::onMouseXButtonPress(CAttrMap& p) { return forwardEventWithParams(evXButtonPress, p); }
CError* CMouseMoveNotifier::onMouseXButtonRelease(CAttrMap& p) { return forwardEventWithParams(evXButtonRelease, p); }

}  // namespace bvk
