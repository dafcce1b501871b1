// Pictures.
#include "UI/Controls/CPicture.h"

namespace bvk {

CError* CPicture::init() {
  if (CError* err = CView::init()) return BVK_NOTE(err, getFullName());
  const CString& h = getAttrString("pic-alignment-h");
  alignH = h == "center" ? 0 : h == "right" ? 1 : -1;
  const CString& v = getAttrString("pic-alignment-v");
  alignV = v == "center" ? 0 : v == "bottom" ? 1 : -1;
  alignmentTarget.init(this, emptyString, emptyString, nullptr, CString("pic-alignment-target"));
  alignmentTarget.required = !getAttrString("pic-alignment-target").isEmpty();
  cropLeft = cropTop = cropRight = cropBottom = 0.0;
  const CString crop = CString::trimmed(getAttrString("crop"));
  hasCrop = !crop.isEmpty() && crop != "0";
  tileX = getAttrBool("is-tiling-x");
  tileY = getAttrBool("is-tiling-y");
  drawLayer = 1;
  if (hasCrop) {
    parseBorder(crop, cropLeft, cropTop, cropRight, cropBottom, false, true);
    drawLayer = addDrawLayer();
  }
  return nullptr;
}

CError* CPicture::handleViewAreaUpdate(const CRect& total, const CRect& clip) {
  if (CError* err = CView::handleViewAreaUpdate(total, clip)) return BVK_NOTE(err, getFullName());
  if (hasCrop)
    setDrawLayerRect(drawLayer, CRect(cropLeft, cropTop, total.width - cropLeft - cropRight,
                                      total.height - cropTop - cropBottom));
  CView* target = alignmentTarget.resolve();
  (target ? target : this)->getAlignedImageCoords(0, true, alignH, alignV, drawLayer, imagePosition);
  return nullptr;
}

CError* CPicture::updateCompactSize() {
  double w = 0.0, h = 0.0;
  getImageSetFrameSize(0, true, w, h, false);
  if (CError* err = setAttrDouble(CString("compact-width"), w, true)) return BVK_NOTE(err, getFullName());
  if (CError* err = setAttrDouble(CString("compact-height"), h, true)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

bool CPicture::prepareDraw() {
  requestImageFrame(item, 0, true, false, nullptr, 1.0);
  return true;
}

void CPicture::draw(CDrawContext& context) { drawImageFrame(context, item, imagePosition, drawLayer, tileX, tileY); }

}  // namespace bvk
