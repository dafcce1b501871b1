// The OK button ("ui:button-ok"): a button that confirms an action by showing
// "ok-title" in place of its title for "ok-title-timeout" seconds ("show-ok-title"),
// with its width frozen at the width it has with its own title. An interval timer
// made from the template "timer-tag" (child "ok-wait-timer") ends the confirmation
// with its first tick ("hide-ok-title"), which restores "title" and "width" as texts
// (so a "compact" width follows the title again). A second "show-ok-title" during a
// confirmation is ignored.
//
// Main thread.
#pragma once

#include "Core/Objects/CTarget.h"
#include "UI/Controls/Buttons/CButton.h"

namespace bvk {

class CIntervalTimer;

class CButtonOK : public CButton {
 public:
  CButtonOK() = default;
  ~CButtonOK() override = default;

  [[nodiscard]] virtual CError* onHideOkTitle();
  [[nodiscard]] virtual CError* onShowOkTitle();
  // True while the OK title is shown.
  bool isShowingOk() const { return showing; }

  static void regAttrs(CObjectClassInfo& info);

 private:
  bool showing = false;
  CString savedTitle;
  CString savedWidth;
  CTarget<CIntervalTimer*> timer;
};

}  // namespace bvk
