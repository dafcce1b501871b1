// The drag tracker of the controls that are dragged with the mouse (the scroll bar,
// the parameter controller behind knobs and sliders): turns the pointer's movement
// during a drag into a delta per update and an accumulated value on both axes, in
// window pixels, optionally finer (the shift-key precision of the global settings),
// bounded by limits, or following another tracker. It hides the cursor while the drag
// lasts, can bring it back to a return position when the drag ends, lets the window
// wrap it around the screen edge, and ignores the jumps the program makes with it
// (the window tells it through handleHIDInfoUpdate before the pointer moves).
//
// Limits: in range mode (setLimits) a value stays at a limit while the sum of the raw
// movement lies beyond it, and moves by the whole delta once the sum comes back;
// otherwise (setLimitAtFirstItem, setOverlapLimits) the value is clamped and the
// delta is left as it was.
//
// Main thread only: the owner's mouse handlers and the window's pointer moves.
#pragma once

#include "Core/Memory/CArray.h"
#include "Core/Objects/CTarget.h"
#include "Graphics/CRect.h"
#include "UI/Windows/CHIDInfo.h"

namespace bvk {

class CGlobalSettings;
class CView;

class CDragInfo : public CHIDInfoUpdateHandler {
 public:
  // The movement of one drag (a fresh item: all zero, scales 1).
  struct CItem {
    double deltaX = 0.0, deltaY = 0.0;  // of the last update, after the limits
    double scaleX = 1.0, scaleY = 1.0;  // multipliers of the raw movement
    double valueX = 0.0, valueY = 0.0;  // accumulated
    double rawSumX = 0.0, rawSumY = 0.0;  // the deltas before the limits since start
  };

  double speed = 1.0;  // 1.0 at start; the owner multiplies what it reads by it
  bool limitMinX = false, limitMinY = false, limitMaxX = false, limitMaxY = false;
  double minX = 0.0, minY = 0.0, maxX = 0.0, maxY = 0.0;
  CArray<CItem*> items;  // always exactly one
  CTarget<CGlobalSettings*> globalSettings;
  bool rangeMode = false;
  bool cursorHidden = false;  // hidden by this tracker, a show is owed
  bool restoreCursorOption = false;
  bool dragging = false;
  bool vertical = false;
  double lastX = 0.0, lastY = 0.0;  // pointer at the last update, window pixels
  CDragInfo* parentTracker = nullptr;
  bool hideCursor = false;
  double returnX = 0.0, returnY = 0.0;  // window pixels
  CView* view = nullptr;

  CDragInfo();
  // As stop, then the items go.
  ~CDragInfo() override;
  CDragInfo(const CDragInfo&) = delete;
  CDragInfo& operator=(const CDragInfo&) = delete;

  // Begins a drag of the view (registered once with the pointer state); never fails.
  [[nodiscard]] CError* start(CView* owner, CDragInfo* parent, bool isVertical, bool hide, bool restore);
  // Takes the pointer's movement since the last update into the item (fine: the
  // shift-key precision; scaled: times the window's native scale).
  void update(bool fine, bool scaled);
  void stop();
  // Range mode between minimum and maximum on the drag axis.
  void setLimits(double minimum, double maximum);
  // Clamps the drag axis at the item's current value (towards 0 it stays free).
  void setLimitAtFirstItem();
  // Keeps rect, moved by the value, touching area.
  void setOverlapLimits(const CRect& area, const CRect& rect);
  // Puts the cursor back to the return position during the drag.
  void restoreCursor();
  // Moves the cursor to the centre of a view-relative rectangle and returns there.
  void setCursorReturnRect(const CRect& rect);
  // Lets the window wrap the cursor around the screen edge.
  void wrapMouseCursor();
  // The program moved the pointer: not a drag movement.
  void handleHIDInfoUpdate() override;

  // The pointer in window pixels: (pointer - window position) x window scale.
  void getPointerPosition(CPoint& out);
  // Distance between the return position and the pointer; 0 without a view.
  double getReturnDistance();

  CItem* item() const { return items.count > 0 ? items[0] : nullptr; }
  CItem* addItem();
  void freeItems();

 private:
  void applyItem(CItem& it);
  bool isTabletMode();
};

}  // namespace bvk
