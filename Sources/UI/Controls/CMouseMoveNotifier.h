// The mouse-move notifier ("ui:mouse-move-notifier"): an invisible view laid over part
// of a control that passes on every mouse event it receives, to its parent view as the
// same event (with "is-send-to-parent") and to the view named by "target-view" under
// the name its "<event>-event" attribute gives ("mouse-enter-event", ...; empty: the
// target gets nothing of that event). The notifier itself runs no commands and takes
// no hover or pressed state. Names and target are read once, at init.
//
// Main thread only.
#pragma once

#include "Core/Objects/CTarget.h"
#include "UI/Views/CView.h"

namespace bvk {

class CMouseMoveNotifier : public CView {
 public:
  enum : int32_t {
    evCancel,
    evCancelR,
    evEnter,
    evEnterTop,
    evExit,
    evExitTop,
    evTopExit,
    evMove,
    evPress,
    evPressR,
    evRelease,
    evReleaseR,
    evWheel,
    evXButtonPress,
    evXButtonRelease,
    evCount
  };

  CView* parentTarget = nullptr;  // the parent view with "is-send-to-parent"
  CString eventNames[evCount];
  CTarget<CView*> target;  // "target-view"

  CError* init() override;

  CError* onMouseCancel(CAttrMap& params) override;
  CError* onMouseCancelR(CAttrMap& params) override;
  CError* onMouseEnter(CAttrMap& params) override;
  CError* onMouseEnterTop(CAttrMap& params) override;
  CError* onMouseExit(CAttrMap& params) override;
  CError* onMouseExitTop(CAttrMap& params) override;
  CError* onMouseTopExit(CAttrMap& params) override;
  CError* onMouseMove(CAttrMap& params) override;
  CError* onMousePress(CAttrMap& params) override;
  CError* onMousePressR(CAttrMap& params) override;
  CError* onMouseRelease(CAttrMap& params) override;
  CError* onMouseReleaseR(CAttrMap& params) override;
  CError* onMouseWheel(CAttrMap& params) override;
  CError* onMouseXButtonPress(CAttrMap& params) override;
  CError* onMouseXButtonRelease(CAttrMap& params) override;

  // The event to the parent, then under its configured name to the target; events
  // without parameters are run without a record.
  CError* forwardEvent(int32_t which);
  CError* forwardEventWithParams(int32_t which, CAttrMap& params);

  // The received event's name and the attribute naming what the target gets.
  static const char* receivedName(int32_t which);
  static const char* attributeName(int32_t which);
};

}  // namespace bvk
