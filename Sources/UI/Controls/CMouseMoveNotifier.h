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

  [[nodiscard]] CError* init() override;

  [[nodiscard]] CError* onMouseCancel(CAttrMap& params) override;
  [[nodiscard]] CError* onMouseCancelR(CAttrMap& params) override;
  [[nodiscard]] CError* onMouseEnter(CAttrMap& params) override;
  [[nodiscard]] CError* onMouseEnterTop(CAttrMap& params) override;
  [[nodiscard]] CError* onMouseExit(CAttrMap& params) override;
  [[nodiscard]] CError* onMouseExitTop(CAttrMap& params) override;
  [[nodiscard]] CError* onMouseTopExit(CAttrMap& params) override;
  [[nodiscard]] CError* onMouseMove(CAttrMap& params) override;
  [[nodiscard]] CError* onMousePress(CAttrMap& params) override;
  [[nodiscard]] CError* onMousePressR(CAttrMap& params) override;
  [[nodiscard]] CError* onMouseRelease(CAttrMap& params) override;
  [[nodiscard]] CError* onMouseReleaseR(CAttrMap& params) override;
  [[nodiscard]] CError* onMouseWheel(CAttrMap& params) override;
  [[nodiscard]] CError* onMouseXButtonPress(CAttrMap& params) override;
  [[nodiscard]] CError* onMouseXButtonRelease(CAttrMap& params) override;

  // The event to the parent, then under its configured name to the target; events
  // without parameters are run without a record.
  [[nodiscard]] CError* forwardEvent(int32_t which);
  [[nodiscard]] CError* forwardEventWithParams(int32_t which, CAttrMap& params);

  // The received event's name and the attribute naming what the target gets.
  static const char* receivedName(int32_t which);
  static const char* attributeName(int32_t which);
};

}  // namespace bvk
