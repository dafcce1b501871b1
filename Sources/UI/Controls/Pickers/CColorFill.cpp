// Colour fills.
#include "UI/Controls/Pickers/CColorFill.h"

namespace bvk {

void CColorFill::draw(CDrawContext& context) { fillLayerRect(context, 0, &color, 255); }

bool CColorFill::drawBlended(CDrawContext& context, double opacity) {
  return fillLayerRectBlended(context, 0, &color, 255, opacity);
}

}  // namespace bvk
