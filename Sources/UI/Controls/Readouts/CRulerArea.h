// The label view of a ruler ("ui:ruler-area"): it owns the caption records of the
// ruler's labels, which the ruler adds, removes and fills after each layout of its
// scale, lays them out before drawing and draws them in the colour named by its
// "text-color". Keeping the labels in a view of their own lets a description place
// them apart from the hairlines (beside a meter, outside a clipped area).
//
// The caption list changes only on the main thread (by the owning ruler, between
// renders); prepareDraw and draw run on the render threads.
#pragma once
#include <cstdint>

#include "Core/Memory/CArray.h"
#include "UI/Views/CView.h"

namespace bvk {

class CCaptionText;

class CRulerArea : public CView {
 public:
  CArray<CCaptionText*> captions;  // owned

  CRulerArea() = default;
  ~CRulerArea() override;

  [[nodiscard]] CError* init() override;
  // True without captions; otherwise lays them out in order and answers as the last
  // one laid out (stopping at the first that fails).
  bool prepareDraw() override;
  void draw(CDrawContext& context) override;

  // A new default caption at the end of the list (null when no memory).
  CCaptionText* appendCaption();
  // Deletes the caption at an index; the later ones move down.
  void removeCaption(int32_t index);
  int32_t captionCount() const { return captions.count; }
  CCaptionText* captionAt(int32_t index) const { return captions[index]; }
};

}  // namespace bvk
