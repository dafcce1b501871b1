// A decorative view that paints pixels directly: the colour fill ("ui:color-fill"),
// which the colour picker uses as its colour preview.
#pragma once

#include "Graphics/CColor.h"
#include "UI/Views/CView.h"

namespace bvk {

// Fills its visible rectangle with palette entry 255 of a colour its owner sets (white
// until then), at the view's draw opacity times the colour's opacity; a disabled view
// fills with its disabled colour.
class CColorFill : public CView {
 public:
  CColor color;
  void draw(CDrawContext& context) override;
  bool drawBlended(CDrawContext& context, double opacity) override;
  // 1 when the fill is drawn opaque (it replaces every pixel of its rectangle), else 0.
  double getCoverOpacity(const CDrawContext& context, const CIntRect& rect) override;
};

}  // namespace bvk
