// The simple slider ("ui:simple-slider"): a linear slider whose handle shows the
// normalised value of element 0 of the user-interface parameter declared under it. Its
// child ".ui-param-controller" (CUIParamController) does the value arithmetic; the
// slider decides when it runs: a press acts only on the handle (within 0.4 handle
// widths and heights of its centre), a double-click there resets the element, a drag
// moves it (2 x "drag-precision" per point of travel), the wheel steps it anywhere on
// the slider, and after a drag the pointer is put back on the handle where it was
// grabbed. With "multichange-display" an Alt press shows that multi-change display
// while the drag runs (parameters that differ per group only).
//
// Frames of the view's image set ("image-set", from its "image-set-range"), each
// tinted from its own palette colour through the view's colour table: 0 handle and 1
// handle while dragging ("CSSliderBar", colour state "Hover" over the handle), 2, 3, 4
// the pit's start cap, middle and end cap ("CSSliderBarPit"), 5 the handle's shadow
// ("Shadow"; neither while dragging nor with "ui-style-shadow-hidden"). The handle and
// shadow frames are drawn with their origin at the handle centre, the caps with theirs
// at their centres on the axis, the middle piece at the view's start on the axis,
// clipped between the caps. "is-vertical" lays the slider out along y; value 0 is at
// the left or top end.
//
// Events, parameter callbacks and layout on the main thread; prepareDraw and draw on
// the render threads.
#pragma once
#include <cstdint>

#include "Core/Objects/CTarget.h"
#include "UI/Params/CUIParamUpdateHandler.h"
#include "UI/Views/CView.h"

namespace bvk {

class CGlobalSettings;
class CMultiChangeDisplay;
class CUIParamController;

class CSimpleSlider : public CView, public CUIParamUpdateHandler {
 public:
  enum Piece { itemStartCap = 0, itemMiddle, itemEndCap, itemShadow, itemHandle, itemHandleDragging, itemCount };

  double grabX = 0.0, grabY = 0.0;  // press point minus handle centre, view-relative
  CIntPoint handleCenter;           // absolute window pixels
  CIntPoint handleOrigin;
  double handleWidth = 0.0, handleHeight = 0.0;
  double travel = 0.0;
  CIntPoint pitPositions[3];
  int32_t pitLayers[3] = {1, 1, 1};
  CImageDrawItem items[itemCount];
  CTarget<CGlobalSettings*> globalSettings;
  bool hover = false;
  bool shadowHidden = false;
  bool vertical = false;
  CTarget<CMultiChangeDisplay*> multiChangeDisplay;  // "multichange-display"
  double value = 0.0;
  CUIParamController* controller = nullptr;  // the child ".ui-param-controller"

  CSimpleSlider() = default;
  ~CSimpleSlider() override = default;

  [[nodiscard]] CError* init() override;
  [[nodiscard]] CError* initChilds() override;

  // ---- the parameter -------------------------------------------------------------------
  void onUIParamActivated(CUIParam* param) override;
  void onUIParamDeactivated(CUIParam* param) override;
  [[nodiscard]] CError* onUIParamChanged(CUIParam* param, int32_t firstElement, int32_t elementCount) override;

  // ---- input ---------------------------------------------------------------------------
  [[nodiscard]] CError* onMouseExit(CAttrMap& params) override;
  [[nodiscard]] CError* onMouseMove(CAttrMap& params) override;
  [[nodiscard]] CError* onMousePress(CAttrMap& params) override;
  [[nodiscard]] CError* onMouseRelease(CAttrMap& params) override;
  [[nodiscard]] CError* onMouseWheel(CAttrMap& params) override;
  // Whether a view-relative point lies within 0.4 handle widths and heights of the
  // handle's centre (bounds included).
  bool isOverHandle(double x, double y) const;

  // ---- layout and drawing --------------------------------------------------------------
  [[nodiscard]] CError* handleViewAreaUpdate(const CRect& total, const CRect& clip) override { return onAreaUpdated(total, clip); }
  [[nodiscard]] virtual CError* onAreaUpdated(const CRect& total, const CRect& clip);
  [[nodiscard]] CError* updateCompactSize() override { return updateContentSize(); }
  // "compact-width" and "compact-height": the handle frame's size at scale 1.
  [[nodiscard]] virtual CError* updateContentSize();
  bool prepareDraw() override;
  void draw(CDrawContext& context) override;

  [[nodiscard]] virtual CError* attrUiStyleShadowHidden(CAttrValue& value);
  BVK_ATTR_HANDLER(CSimpleSlider, attrUiStyleShadowHidden)
  static void regAttrs(CObjectClassInfo& info);

 private:
  // Tints the next frames: the colour table's base name and colour state.
  void useColor(const char* name, const char* state);
};

}  // namespace bvk
