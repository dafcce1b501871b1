// The knob labels ("ui:knob-labels"): a picture that a knob opens around itself while
// the pointer is over it, showing the texts of its value list ".scale" as captions on
// an arc about the knob's centre: the first text at the lower left, the middle one
// straight above the centre, the last at the lower right (252 degrees clockwise on the
// screen, or the part of a turn "label-sweep" gives: 0.8 brings the ends further under
// the knob), each caption centred at "label-radius" design units from the centre. The
// centre is the parent knob's "center-x" and "center-y" (fractions of its size). The
// captions are made from the run-time template named by "label-tag" (children
// "label"); with "use-small-circles" only every third text gets a caption and the
// picture itself is not drawn. The captions follow the list ("values-changed") and are
// placed again at every area update.
//
// The unit also holds the colour ramp of the knobs' pointer colour.
//
// Main thread (layout and events); draw on the render threads.
#pragma once
#include <cstdint>

#include "Core/Memory/CArray.h"
#include "Core/Objects/CTarget.h"
#include "UI/Controls/CPicture.h"

namespace bvk {

class CCaption;
class CColor;
class CValueList;

class CKnobLabels : public CPicture {
 public:
  CKnobLabels() = default;
  ~CKnobLabels() override = default;

  [[nodiscard]] CError* init() override;
  [[nodiscard]] CError* initChilds() override;
  [[nodiscard]] CError* handleViewAreaUpdate(const CRect& total, const CRect& clip) override;
  void draw(CDrawContext& context) override;

  // Rebuilds the captions (when the list changed) and places them.
  [[nodiscard]] CError* layoutLabels();
  // "scale-values-change": the list changed.
  [[nodiscard]] virtual CError* onScaleValuesChange();
  // One caption per item of the list; null where no caption is made.
  const CArray<CCaption*>& getLabelViews() const { return labelViews; }

  static void regAttrs(CObjectClassInfo& info);

 private:
  bool labelsDirty = false;
  double centerX = 0.0, centerY = 0.0;  // the parent's "center-x", "center-y"
  CArray<CCaption*> labelViews;         // one per item; null where no caption is made
  double labelRadius = 0.0;             // "label-radius"
  double labelSweep = 0.7;              // "label-sweep": the part of a turn the labels span
  CTarget<CValueList*> scaleList;       // ".scale"
  bool useSmallCircles = false;         // "use-small-circles"
};

// A brightness ramp of a base colour (red, green, blue in 0..1) into a colour record:
// entry i is the colour scaled by i / 255, its saturation raised by 65 % up to entry
// 193, the boost fading out towards entry 242 while the brightness gains up to 35 %.
// The record's change count goes up by one.
void buildColorRamp(CColor& color, const double base[3]);
// Hue, saturation and value (each 0..1) of an RGB colour (0..1).
void rgbToHsv(const double rgb[3], double hsv[3]);

}  // namespace bvk
