// A picture ("ui:picture"): image 0 of the view's current image-set range, tinted with
// the view's colours, aligned inside the view ("pic-alignment-h": "left", "center",
// "right"; "pic-alignment-v": "top", "center", "bottom"; any other word is left or
// top), optionally repeated ("is-tiling-x", "is-tiling-y") and cut by a crop margin
// ("crop": border syntax in design units, "0" for none). With "pic-alignment-target"
// another view computes the position, inside its own draw layer of the picture's
// layer index. Its compact size is the image's own size.
#pragma once

#include "Core/Objects/CTarget.h"
#include "UI/Views/CView.h"

namespace bvk {

class CPicture : public CView {
 public:
  CIntPoint imagePosition;         // window pixels, renewed at every area update
  CTarget<CView*> alignmentTarget;
  int32_t alignH = -1, alignV = -1;
  double cropLeft = 0.0, cropTop = 0.0, cropRight = 0.0, cropBottom = 0.0;  // pixels
  CImageDrawItem item;
  bool hasCrop = false, tileX = false, tileY = false;
  int32_t drawLayer = 1;  // the main layer, or a layer of its own with a crop

  [[nodiscard]] CError* init() override;
  [[nodiscard]] CError* handleViewAreaUpdate(const CRect& total, const CRect& clip) override;
  // Sets "compact-width" and "compact-height" to the image's size at scale 1.
  [[nodiscard]] CError* updateCompactSize() override;
  bool prepareDraw() override;
  void draw(CDrawContext& context) override;
};

}  // namespace bvk
