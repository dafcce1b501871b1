// The first base of every view: its place in the view tree and its layout area.
//
// A view is a root view when it has "is-root-view" or no parent object; any other
// view's parent object is its parent view (a view under an object that is no view
// is refused by CView::init). The base creates the view's CViewArea under the parent
// view's area, keeps the tree-wide products (effective opacity and draw opacity,
// disabled state of the ancestors, the "is-dynamic" flag), the z-order value and the
// pending redraw requests, and turns the placement attributes into the area's
// setters. Values in design units become window pixels by multiplication with the
// window's total scale (the root area's scale variable).
//
// "z-index": a number is the view's z-order value; a number followed by " ^" is
// relative to the parent view's value; without the attribute a view takes its
// parent's value (0 for a root view).
//
// Border syntax ("inner-border", "outer-border", "spread", "opaque-border"): items
// separated by blanks, each a number for all four sides, or side letters L, T, R, B
// (any case) before a number for those sides; later items override earlier ones
// ("LR5 T2"). A "*" before an item keeps its values unrounded.
//
// Main thread only.
#pragma once
#include <cstdint>

#include "Core/Memory/CArray.h"
#include "Core/Memory/CMemPtr.h"
#include "Core/Objects/CObject.h"
#include "Graphics/CRect.h"
#include "UI/Layout/CViewArea.h"

namespace bvk {

struct CIntRect;
struct CDrawContext;

class CViewBasePlacement : public CObject, public CViewAreaUpdateHandler {
 public:
  CViewBasePlacement* parentBase = nullptr;  // the parent view, null for a root view
  CViewBasePlacement* rootBase = nullptr;    // the root view of the tree (itself for a root)
  CMemPtr<CViewArea> area;                   // null until init
  double opacity = 1.0;                      // own "opacity"
  double drawOpacity = 1.0;                  // own "draw-opacity"
  double effectiveOpacity = 1.0;             // product of "opacity" along the parent views
  double effectiveDrawOpacity = 1.0;         // product of "draw-opacity"
  bool disabled = false;                     // own "is-disabled"
  bool ancestorDisabled = false;             // a parent view is disabled
  int32_t zOrder = 0;
  bool isRootView = false;
  bool isDynamic = false;                    // own "is-dynamic" or a dynamic parent view
  bool isDecorative = false;
  bool isClickThrough = false;
  bool isScrollable = false;
  bool debug = false;
  // Redraw requests since the window last took them: the whole view, or rectangles in
  // window pixels.
  bool dirtyWhole = false;
  CArray<CRect, 4 * sizeof(CRect)> dirtyRects;
  bool matchPending = false;  // "placement-match" names a view not found yet

  CViewBasePlacement() = default;
  ~CViewBasePlacement() override;

  // ---- phases ---------------------------------------------------------------------
  [[nodiscard]] CError* init() override;
  [[nodiscard]] CError* initChilds() override;

  // ---- state ----------------------------------------------------------------------
  bool isDisabledInTree() const { return disabled || ancestorDisabled; }
  double totalScale() const { return area ? area->totalScale() : 1.0; }
  // The views among the children (objects whose parent view is this view).
  template <class F>
  void forEachChildView(F f) {
    for (int32_t i = 0; i < children.count; ++i) {
      CViewBasePlacement* c = dynamic_cast<CViewBasePlacement*>(children[i]);
      if (c && c->parentBase == this) f(c);
    }
  }

  // Queues a redraw of the whole view.
  void invalidate();
  // Queues a redraw of a view-relative rectangle (nothing while the whole view is
  // dirty or for a rectangle thinner than 1e-5).
  void invalidateRect(const CRect& rect);
  // Forgets the redraw requests (the window has taken them).
  void resetDirty();
  // The layout pass of the view's area tree.
  [[nodiscard]] CError* updateLayout();
  void setOpacity(double value);
  void setDrawOpacity(double value);
  // Resolves "placement-match" to the matched view's area; false while not found.
  bool resolvePlacementMatch();

  // Border syntax into four values (left, top, right, bottom), multiplied by the total
  // scale with the scale flag and rounded half away from zero with the round flag.
  void parseBorder(const CString& text, double& left, double& top, double& right, double& bottom, bool round,
                   bool scale) const;

  // ---- virtual operations ---------------------------------------------------------
  // How completely the view covers what lies below it in a tile rectangle (0..1).
  virtual double getCoverOpacity(const CDrawContext& context, const CIntRect& rect);
  // Stores the disabled flag; on a change runs "mouse-exit", redraws and passes the
  // change on (onDisabledChanged).
  [[nodiscard]] virtual CError* setDisabled(bool flag);
  [[nodiscard]] virtual CError* attrAlignmentH(CAttrValue& v);
  [[nodiscard]] virtual CError* attrAlignmentV(CAttrValue& v);
  [[nodiscard]] virtual CError* attrCompactWidth(CAttrValue& v);
  [[nodiscard]] virtual CError* attrCompactHeight(CAttrValue& v);
  [[nodiscard]] virtual CError* attrDrawOpacity(CAttrValue& v);
  [[nodiscard]] virtual CError* attrInlineAlignmentH(CAttrValue& v);
  [[nodiscard]] virtual CError* attrInlineAlignmentV(CAttrValue& v);
  [[nodiscard]] virtual CError* attrInnerBorder(CAttrValue& v);
  [[nodiscard]] virtual CError* attrIsDisabled(CAttrValue& v);
  [[nodiscard]] virtual CError* attrIsHidden(CAttrValue& v);
  [[nodiscard]] virtual CError* attrIsInlineVertical(CAttrValue& v);
  [[nodiscard]] virtual CError* attrIsNewInlineRow(CAttrValue& v);
  [[nodiscard]] virtual CError* attrIsVisible(CAttrValue& v);
  [[nodiscard]] virtual CError* attrMaxWidth(CAttrValue& v);
  [[nodiscard]] virtual CError* attrMaxHeight(CAttrValue& v);
  [[nodiscard]] virtual CError* attrMinRatioX(CAttrValue& v);
  [[nodiscard]] virtual CError* attrMinRatioY(CAttrValue& v);
  [[nodiscard]] virtual CError* attrMinWidth(CAttrValue& v);
  [[nodiscard]] virtual CError* attrMinHeight(CAttrValue& v);
  [[nodiscard]] virtual CError* attrOffsetX(CAttrValue& v);
  [[nodiscard]] virtual CError* attrOffsetY(CAttrValue& v);
  [[nodiscard]] virtual CError* attrOpacity(CAttrValue& v);
  [[nodiscard]] virtual CError* attrOpaqueBorder(CAttrValue& v);
  [[nodiscard]] virtual CError* attrOuterBorder(CAttrValue& v);
  [[nodiscard]] virtual CError* attrPlacement(CAttrValue& v);
  [[nodiscard]] virtual CError* attrRatioX(CAttrValue& v);
  [[nodiscard]] virtual CError* attrRatioY(CAttrValue& v);
  [[nodiscard]] virtual CError* attrScrollerWidth(CAttrValue& v);
  [[nodiscard]] virtual CError* attrScrollerHeight(CAttrValue& v);
  [[nodiscard]] virtual CError* attrSpread(CAttrValue& v);
  [[nodiscard]] virtual CError* attrWidth(CAttrValue& v);
  [[nodiscard]] virtual CError* attrHeight(CAttrValue& v);
  // The root view's tile grid: tiles whose background holds the view are painted
  // anew (a view was hidden).
  virtual void invalidateViewTiles(const CRect& rect, CViewBasePlacement* view) = 0;
  // The window checks which view lies under the mouse.
  [[nodiscard]] virtual CError* updateMouseOver() = 0;
  // Passes a change of the disabled state on to the child views.
  [[nodiscard]] virtual CError* onDisabledChanged();

  BVK_ATTR_HANDLER(CViewBasePlacement, attrAlignmentH)
  BVK_ATTR_HANDLER(CViewBasePlacement, attrAlignmentV)
  BVK_ATTR_HANDLER(CViewBasePlacement, attrCompactWidth)
  BVK_ATTR_HANDLER(CViewBasePlacement, attrCompactHeight)
  BVK_ATTR_HANDLER(CViewBasePlacement, attrDrawOpacity)
  BVK_ATTR_HANDLER(CViewBasePlacement, attrInlineAlignmentH)
  BVK_ATTR_HANDLER(CViewBasePlacement, attrInlineAlignmentV)
  BVK_ATTR_HANDLER(CViewBasePlacement, attrInnerBorder)
  BVK_ATTR_HANDLER(CViewBasePlacement, attrIsDisabled)
  BVK_ATTR_HANDLER(CViewBasePlacement, attrIsHidden)
  BVK_ATTR_HANDLER(CViewBasePlacement, attrIsInlineVertical)
  BVK_ATTR_HANDLER(CViewBasePlacement, attrIsNewInlineRow)
  BVK_ATTR_HANDLER(CViewBasePlacement, attrIsVisible)
  BVK_ATTR_HANDLER(CViewBasePlacement, attrMaxWidth)
  BVK_ATTR_HANDLER(CViewBasePlacement, attrMaxHeight)
  BVK_ATTR_HANDLER(CViewBasePlacement, attrMinRatioX)
  BVK_ATTR_HANDLER(CViewBasePlacement, attrMinRatioY)
  BVK_ATTR_HANDLER(CViewBasePlacement, attrMinWidth)
  BVK_ATTR_HANDLER(CViewBasePlacement, attrMinHeight)
  BVK_ATTR_HANDLER(CViewBasePlacement, attrOffsetX)
  BVK_ATTR_HANDLER(CViewBasePlacement, attrOffsetY)
  BVK_ATTR_HANDLER(CViewBasePlacement, attrOpacity)
  BVK_ATTR_HANDLER(CViewBasePlacement, attrOpaqueBorder)
  BVK_ATTR_HANDLER(CViewBasePlacement, attrOuterBorder)
  BVK_ATTR_HANDLER(CViewBasePlacement, attrPlacement)
  BVK_ATTR_HANDLER(CViewBasePlacement, attrRatioX)
  BVK_ATTR_HANDLER(CViewBasePlacement, attrRatioY)
  BVK_ATTR_HANDLER(CViewBasePlacement, attrScrollerWidth)
  BVK_ATTR_HANDLER(CViewBasePlacement, attrScrollerHeight)
  BVK_ATTR_HANDLER(CViewBasePlacement, attrSpread)
  BVK_ATTR_HANDLER(CViewBasePlacement, attrWidth)
  BVK_ATTR_HANDLER(CViewBasePlacement, attrHeight)
  static void regAttrs(CObjectClassInfo& info);

 protected:
  // Sets the area's visibility; a view that becomes hidden has its tiles repainted and
  // the mouse view checked (unless "is-weak-hide").
  void setVisibleFlag(bool visible);
  void updateEffectiveOpacities();

 private:
  [[nodiscard]] CError* sizeAttr(CAttrValue& v, int32_t axis);
  [[nodiscard]] CError* limitAttr(CAttrValue& v, int32_t axis, bool isMin);
  [[nodiscard]] CError* alignmentAttr(CAttrValue& v, int32_t which);
};

}  // namespace bvk
