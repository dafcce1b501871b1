// Window-drag frames: framed panels that act on their window.
//
// - CWinDrag ("ui:window-drag") moves its window by exactly the pointer's movement
//   while the user drags it, when the window's root view has "is-window-draggable"
//   (from then on the window stays where the user put it, also one that opened centred
//   at its parent);
//   every release brings a window that lies too far off the screen back onto it
//   ("constrain-window"). Presses and releases run their commands always, moves only
//   during a drag. The root view of pop-up windows and the base of the error window
//   and the preset manager window.
// - CWinErrorMessage ("ui:win-error-message") shows an error message ("title-message")
//   and copies it to the system clipboard as plain text ("copy-to-clipboard").
// - CStatusLineController ("ui:status-line-controller") jumps between the bottom and
//   the top edge of its window each time the pointer enters it.
//
// Main thread only.
#pragma once

#include "Core/Objects/CTarget.h"
#include "UI/Controls/CFrame.h"

namespace bvk {

class CWinDrag : public CFrame {
 public:
  CTarget<CObject*> window;  // the window object named by the window root view's "window"
  bool enabled = false;      // the window root view's "is-window-draggable", at init
  bool dragging = false;
  double pressX = 0.0, pressY = 0.0;  // global pointer position at the press
  double startX = 0.0, startY = 0.0;  // the window's "actual-x", "actual-y" at the press

  CWinDrag() = default;
  ~CWinDrag() override = default;

  [[nodiscard]] CError* init() override;
  [[nodiscard]] CError* onMousePress(CAttrMap& params) override;
  [[nodiscard]] CError* onMouseMove(CAttrMap& params) override;
  [[nodiscard]] CError* onMouseRelease(CAttrMap& params) override;

 protected:
  // The root view of the window that holds the frame.
  CView* windowRoot() { return rootView ? rootView : this; }
  // The global pointer position kept by the window shared data.
  bool pointer(double& x, double& y);
};

class CWinErrorMessage : public CWinDrag {
 public:
  // "copy-to-clipboard": the "title-message" text on the clipboard; never fails.
  [[nodiscard]] virtual CError* onCopyToClipboard();
  static void regAttrs(CObjectClassInfo& info);
};

class CStatusLineController : public CFrame {
 public:
  [[nodiscard]] CError* onMouseEnter(CAttrMap& params) override;
};

}  // namespace bvk
