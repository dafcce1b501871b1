// A serial generator: the sections of each of its items, in child order, into one
// design. Each item designs with the incoming values scaled by its own factors and
// exponents: value j becomes pow(value j, exponent j) · factor j (1.0 where an item
// lists fewer).
#pragma once
#include <cstdint>

#include "Audio/Filters/CAudioFilterGen.h"
#include "Core/Memory/CArray.h"

namespace bvk {

class CAudioFilterSerialGenItem;

class CAudioFilterSerialGen : public CAudioFilterGen {
 public:
  CArray<CAudioFilterSerialGenItem*> items;

  [[nodiscard]] CError* initChilds() override;
  void design(CAudioFilterDesign& design, const CAudioFilterGenParams& params, CDCDAWContext* context,
              double sampleRate) const override;
};

// One link: "fltgen" (object path of a generator, required), "adjust" and
// "adjust-pow" (comma-separated numbers by parameter position).
class CAudioFilterSerialGenItem : public CObject {
 public:
  CAudioFilterGen* generator = nullptr;
  CArray<double> adjust;
  CArray<double> adjustPow;

  [[nodiscard]] CError* init() override;
};

}  // namespace bvk
