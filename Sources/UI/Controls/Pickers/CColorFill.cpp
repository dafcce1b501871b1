// Colour fills.
#include "UI/Controls/Pickers/CColorFill.h"

#include "UI/Bitmaps/CLinearBitmap.h"

namespace bvk {

void CColorFill::draw(CDrawContext& context) { fillLayerRect(context, 0, &color, 255); }

bool CColorFill::drawBlended(CDrawContext& context, double opacity) {
  return fillLayerRectBlended(context, 0, &color, 255, opacity);
}

double CColorFill::getCoverOpacity(const CDrawContext&, const CIntRect&) {
  // Cross-faded, the fill is blended over what lies below it: it covers nothing.
  const CViewStateBlock* b = stateBlock.get();
  if (b && b->crossFade) return 0.0;
  // The colour and alpha draw() fills with: from the opaque alpha on, the pixels are
  // replaced, not blended.
  return CLinearBitmap::fillAlpha(*fillColor(&color), effectiveDrawOpacity) >= CLinearBitmap::opaqueAlpha ? 1.0 : 0.0;
}

}  // namespace bvk
