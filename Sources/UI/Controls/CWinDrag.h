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
//   and copies it to the system clipboard as plain text ("copy-to-clipboard"). The
//   window is never taller than its screen: a long message (its text view ".message")
//   scrolls inside it.
// - CStatusLineController ("ui:status-line-controller") jumps between the bottom and
//   the top edge of its window each time the pointer enters it, laid out at once; the
//   pointer, no longer on it, is then over what lies there now (the line hears its exit).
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
  // The part of the screen's height the window leaves free, and the width of the
  // message's scroll bar when it needs one (units).
  static constexpr double screenMargin = 32.0;
  static constexpr double scrollerWidth = 10.0;
  bool fitted = false;    // the message's greatest height is set
  bool scrolled = false;  // the message got its scroll bar
  double keptHeight = 0.0;  // the window's height when it was last kept on its screen (points)

  // "copy-to-clipboard": the "title-message" text on the clipboard; never fails.
  [[nodiscard]] virtual CError* onCopyToClipboard();
  // After the frame's own update, the window fits its screen (fitToScreen).
  [[nodiscard]] CError* handleViewAreaUpdate(const CRect& total, const CRect& clip) override;
  // The frame's phase, then the window listens to its window's "render".
  [[nodiscard]] CError* initChilds() override;
  // "render" of its window: a window that grew past its screen's edge since it was
  // placed is moved back onto the screen.
  [[nodiscard]] virtual CError* onWindowRender();
  static void regAttrs(CObjectClassInfo& info);

 private:
  // A message taller than the screen allows (the work area of the owner window's screen,
  // less screenMargin and the rest of the window) stops growing there and scrolls, with
  // a scroll bar: the title bar and the buttons stay on the screen.
  [[nodiscard]] CError* fitToScreen();
};

class CStatusLineController : public CFrame {
 public:
  [[nodiscard]] CError* onMouseEnter(CAttrMap& params) override;
};

}  // namespace bvk
