// The scroll bar of a scrolled view ("ui:scroller-bar"), the child "bar" of a scroller
// container whose "scrolled-view" names the view. On its axis ("is-vertical": y) it
// keeps the visible range as two fractions of the content: offset in [0, 1 - ratio]
// and ratio in [the view's "min-ratio-x"/"min-ratio-y", 1], and a thumb that shows
// them, never shorter than 40 layout units (or the whole bar): a thumb enlarged that
// way follows the visible range lazily, and "is-show-real-range" adds an inverted
// strip for the real range. The bar writes "offset-x"/"offset-y" and
// "ratio-x"/"ratio-y" of the scrolled view and, when bound, the parameters
// ".ui-param-offset" and ".ui-param-ratio" (normalised); it follows the view's
// "update-scroller" and whole replacements of the parameters (presets, undo). A bar
// that is not resizable shows its container (view state "shown") only while not
// everything is visible. With "is-snapshots-enabled" a double-click switches between
// two stored views ("switch-snapshot").
//
// Input: a press on the thumb drags it (on a resizable bar, "is-resizeable", the grips
// at its ends move one edge and a right-button drag on the body zooms about the
// centre); a press on the track pages toward the pointer by "scroll-frame-size"
// visible ranges (whole "scroll-step-size" steps) at once and, after
// "scroll-hold-time" seconds, "scroll-fast-fps" times a second on the ticks of the
// update timer "scroll-timer", until the pressed point is visible; "scroll-start"
// ("delta") and "scroll-stop" scroll continuously at "scroll-screens-per-second"; the
// wheel zooms a resizable bar by 0.1 per unit of "delta" ("change-ratio-by" by
// "delta") and otherwise scrolls a window's root view. A step size of 0 or less
// does no stepping.
//
// Frames of the image set, from its range: 0 thumb middle (repeated), 1 end cap,
// 2 start cap (colour state "Hilite" while the pointer is over the thumb), 3 end grip,
// 4 start grip (resizable bars; "Hover" while the pointer is over the grip).
//
// Main thread, except prepareDraw and draw (render threads).
#pragma once
#include <cstdint>

#include "Core/Objects/CTarget.h"
#include "UI/Controls/CDragInfo.h"
#include "UI/Params/CUIParamUpdateHandler.h"
#include "UI/Views/CView.h"

namespace bvk {

class CUpdateTimer;

class CScrollerBar : public CView, public CUIParamUpdateHandler {
 public:
  enum Frame { frameMiddle = 0, frameEndCap, frameStartCap, frameEndGrip, frameStartGrip, frameCount };
  enum Zone { zoneBody = 0, zoneEndGrip, zoneStartGrip, zoneCount };
  struct CSnapshot {
    double offset = 0.0;
    double ratio = 1.0;
  };

  int32_t thumbLayers[frameCount] = {-1, -1, -1, -1, -1};
  double repeatRate = 0.0;  // steps per second
  double stepPerTick = 0.0;
  double autoTarget = 0.0;
  double nextStepTime = 0.0;
  CIntPoint framePositions[frameCount];
  int32_t snapshotIndex = 0;
  CImageDrawItem items[frameCount];
  int32_t panMoveCounter = 0;
  int32_t hoverZone = -1;
  CDragInfo drag;
  bool autoScroll = false, cursorHiddenForDrag = false, popupDrag = false, buttonHeld = false;
  bool resizable = false, showRealRange = false, snapshotsEnabled = false, vertical = false;
  int32_t activeZone = -1;
  CRect zones[zoneCount];
  int32_t realRangeLayer = -1;
  CTarget<CView*> scrolledView;
  double fastFps = 0.0, frameSize = 0.0, holdTime = 0.0;
  double offset = 0.0, ratio = 1.0;
  double screensPerSecond = 0.0, stepSize = 0.0;
  CTarget<CUpdateTimer*> timer;  // "scroll-timer"
  CSnapshot snapshots[2];
  double initTime = 0.0;
  int32_t offsetRegistration = -1, ratioRegistration = -1;
  double thumbStart = 0.0, thumbLength = 1.0;

  CScrollerBar() = default;
  ~CScrollerBar() override = default;

  [[nodiscard]] CError* init() override;
  [[nodiscard]] CError* initChilds() override;

  // ---- input -----------------------------------------------------------------------
  [[nodiscard]] CError* onMouseExit(CAttrMap& params) override;
  [[nodiscard]] CError* onMouseMove(CAttrMap& params) override;
  [[nodiscard]] CError* onMousePress(CAttrMap& params) override;
  [[nodiscard]] CError* onMousePressR(CAttrMap& params) override;
  [[nodiscard]] CError* onMouseRelease(CAttrMap& params) override;
  [[nodiscard]] CError* onMouseReleaseR(CAttrMap& params) override;
  [[nodiscard]] CError* onMouseWheel(CAttrMap& params) override;

  // ---- layout and drawing ------------------------------------------------------------
  [[nodiscard]] CError* handleViewAreaUpdate(const CRect& total, const CRect& clip) override { return onAreaUpdated(total, clip); }
  [[nodiscard]] virtual CError* onAreaUpdated(const CRect& total, const CRect& clip);
  void draw(CDrawContext& context) override;
  bool prepareDraw() override;

  // ---- own operations ----------------------------------------------------------------
  [[nodiscard]] virtual CError* attrScrollStepSize(CAttrValue& v);
  [[nodiscard]] virtual CError* onChangeRatioBy(CAttrMap& params);
  [[nodiscard]] virtual CError* onScrollStart(CAttrMap& params);
  [[nodiscard]] virtual CError* onScrollStop();
  [[nodiscard]] virtual CError* onScrollTimer();
  [[nodiscard]] virtual CError* onScrolledViewChanged();
  [[nodiscard]] virtual CError* onSwitchSnapshot();
  [[nodiscard]] virtual CError* onUpdateScroller();
  [[nodiscard]] CError* onRegisteredUIParamChanged(const CChange& change, CUIParam* param, int32_t registrationId) override;

  // ---- the model ---------------------------------------------------------------------
  [[nodiscard]] CError* setOffset(double value, bool notify, bool thumbFollows);
  // mode 1 moves the start edge, 0 resizes about the centre, -1 moves the end edge.
  [[nodiscard]] CError* setRatio(double value, int32_t mode, bool notify);
  [[nodiscard]] CError* syncFromScrolledView();
  void layoutThumb();
  [[nodiscard]] CError* switchSnapshot();
  [[nodiscard]] CError* pressZone(bool right, bool pan, bool fromPress, double x, double y);
  // page: "scroll-frame-size" steps, else continuous scrolling.
  [[nodiscard]] CError* startAutoScroll(bool page, int32_t direction, double target);
  void stopAutoScroll() { autoScroll = false; }

  // The bar's length along its axis (window pixels) and the minimum thumb length as a
  // fraction of it (0 while the bar is shorter than 0.1 pixel).
  double barLength() const;
  double minThumbLength() const;
  // The user interface's clock in seconds.
  static double now();

  BVK_ATTR_HANDLER(CScrollerBar, attrScrollStepSize)
  static void regAttrs(CObjectClassInfo& info);

 private:
  const char* offsetAttr() const { return vertical ? "offset-y" : "offset-x"; }
  const char* ratioAttr() const { return vertical ? "ratio-y" : "ratio-x"; }
  // The scrolled view's offset and ratio on the bar's axis (0 and 1 when it does not
  // scroll).
  void readScrolledView(CView* view, double& o, double& r) const;
  CUIParam* boundParam(int32_t registration) const;
  void writeParam(int32_t registration, double value);
  CRect along(double start, double length) const;
  static bool zoneContains(const CRect& r, double x, double y);
  int32_t zoneAt(double x, double y) const;
  void setHover(int32_t zone);
  void endPopupDrag();
};

}  // namespace bvk
