// The children of a view that its state base reads: view states ("ui:view-state")
// and view commands ("ui:view-command").
#pragma once

#include "Core/Objects/CObject.h"

namespace bvk {

// A named look of its view: "color-state" and "image-set-range", and any other
// attribute, which the view takes while the state is set (see CViewBaseState).
class CViewState : public CObject {
 public:
  const CString& colorState() const { return getAttrString("color-state"); }
  const CString& imageSetRange() const { return getAttrString("image-set-range"); }
  // Whether an attribute is the state's own (its name and scheme link as an object, its
  // look) rather than one it gives the view.
  static bool isOwnAttr(const CString& name) {
    return name == "full-name" || name == "scheme" || name == "color-state" || name == "image-set-range";
  }
};

// What a view does on one of its events ("on-event"):
//   "toggle-attr"               a bool attribute of the view that is inverted;
//   "run-event"                 an event run on the object named by "run-event-target"
//                               (the view when empty), with a parameter record made of
//                               the children of the object named by "run-event-params"
//                               (each child's "attr" set to its "value") and of the
//                               incoming parameters named in "run-event-forward-params"
//                               (names separated by blanks).
// A target that cannot be found is logged and skipped.
class CViewCommand : public CObject {
 public:
  bool answers(const CString& eventName) const { return getAttrString("on-event") == eventName; }
  // Runs the command for the view with the incoming event's parameters.
  [[nodiscard]] CError* run(CObject* view, CAttrMap& params);
};

}  // namespace bvk
