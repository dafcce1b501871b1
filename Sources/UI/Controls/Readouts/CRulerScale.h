// The scale record of a ruler: the value range (linear, logarithmic or bent by a
// power), the positions of its ends along the ruler, and what a layout makes of them:
// hairlines (tick marks) by level and labels with their values. Rulers embed one and
// fill its inputs before every layout; level meters place their bars through
// valueToPosition on their ruler's record. Nothing here draws.
//
// Positions are device pixels along the ruler's axis. The maximum value lies at the
// start position, the minimum at the end position: a vertical ruler has start 0 and
// end height - 1 (maximum at the top), a horizontal one start width - 1 and end 0.
//
// Hairline levels: 3 the maximum end of a linear scale; 2, 1 and 0 the marks of the
// coarse, medium and fine step of the stepping entry in use (fine ones flagged); on a
// logarithmic scale every mark has level 1; the equal-division mode puts its first
// marks at level 1 and its refinements at level 0.
//
// Stepping entries hold three steps, fine to coarse, each absolute (value units) or
// relative (a fraction of the range, made absolute at each layout); the first entry
// whose medium step keeps 1.6 label sizes between marks is used.
//
// Main thread; valueToPosition and the readers of the output only read.
#pragma once
#include <cstdint>

#include "Core/Memory/CArray.h"
#include "Core/Memory/CPoolMap.h"
#include "Core/Objects/CTarget.h"
#include "Core/Text/CString.h"

namespace bvk {

class CUIParam;
class CValueList;

struct CRulerHairline {
  double position = 0.0;
  uint8_t flag = 0;  // set for hairlines of the finest step
};

struct CRulerLabel {
  double position = 0.0;
  CString text;
};

struct CRulerStep {
  uint8_t relative[3] = {0, 0, 0};
  double absolute[3] = {0.0, 0.0, 0.0};
  double relativeStep[3] = {0.0, 0.0, 0.0};
};

// An owning list of labels.
class CRulerLabelList {
 public:
  CRulerLabelList() = default;
  ~CRulerLabelList() { clear(); }
  CRulerLabelList(const CRulerLabelList&) = delete;
  CRulerLabelList& operator=(const CRulerLabelList&) = delete;

  int32_t count() const { return items.count; }
  CRulerLabel& operator[](int32_t i) { return *items[i]; }
  const CRulerLabel& operator[](int32_t i) const { return *items[i]; }
  // Appends a copy of the label.
  void add(const CRulerLabel& label);
  // Replaces the list by copies of another's labels.
  void assign(const CRulerLabelList& other);
  void clear();

 private:
  CArray<CRulerLabel*> items;
};

class CRulerScale {
 public:
  using CHairlines = CArray<CRulerHairline>;

  double start = 0.0;  // position of the maximum (t = 1)
  double end = 0.0;    // position of the minimum (t = 0)
  CPoolIntMap<CHairlines> hairlines;  // by level, output
  bool hideOverlappingLabels = false;  // "is-hide-overlapping-labels"
  bool labelsLinear = false;           // "is-labels-linear"
  bool logarithmic = false;
  bool waveform = false;               // "is-waveform"
  CString labelFormat;                 // "label-format", a checked printf format
  double labelSize = 0.0;              // "label-size", layout units
  CRulerLabelList labels;              // output
  int32_t lineCount = 0;               // "line-count"
  CUIParam* lineCountParam = nullptr;  // not owned
  CUIParam* scaleParam = nullptr;      // not owned
  CArray<CRulerStep> stepping;
  double labelDistance = 0.0;          // 1.6 x label size
  double power = 1.0;
  CTarget<CValueList*> titles;         // "titles"
  double minimum = 0.0;
  double maximum = 1.0;
  double visibleStart = 0.0, visibleEnd = 0.0;
  double pixelScale = 1.0;
  double lowPosition = 0.0;            // output: the smaller of start and end
  CArray<double> values;               // output: the value of each label
  double span = 0.0;                   // output: end - start, halved for a waveform

  CRulerScale() = default;
  CRulerScale(const CRulerScale&) = delete;
  CRulerScale& operator=(const CRulerScale&) = delete;

  // Rebuilds hairlines, labels and values from the inputs.
  void layout(bool vertical);
  // The position of a value (reversed: mirrored; absolute: from the start position on).
  double valueToPosition(double value, bool reversed, bool absolute);
  // The text of a label value: a title, the scale parameter's display value or the
  // value itself, formatted.
  CString formatLabel(double value);

  // The hairlines of a level (null when there are none).
  const CHairlines* hairlinesOf(int32_t level) const { return hairlines.get(level); }
  // Normalised position of a value, with or without the power curve.
  double normalized(double value, bool curve) const;
  // Offset of a normalised position from the low position.
  double offset(double t) const;

 private:
  void addHairline(int32_t level, double position, uint8_t flag);
  void addLabel(double position, const CString& text);
  void addMaximumMark();
  void layoutStepPass(int32_t pass, const CRulerStep& entry, bool vertical);
  void layoutEqualDivisions(int32_t level, double firstT, double step, int32_t depth);
  void layoutTitles();
  void removeDuplicateLabels(int32_t firstNew);
  CString formatNumber(double value, double low, double high, CValueList* titleList);
};

}  // namespace bvk
