// Half-band filter generator.
#include "Audio/Filters/CAudioFilterHBFGen.h"

#include "Audio/Filters/DCDAWOps.h"

namespace bvk {

CError* CAudioFilterHBFGen::init() {
  if (CError* err = CObject::init()) return BVK_NOTE(err, getFullName());
  a.clear();
  b.clear();
  if (!appendNumberList(getAttrString("a"), 0.0, a) || !appendNumberList(getAttrString("b"), 0.0, b))
    return BVK_ERR_NOTE(nullptr, getFullName(), "@bvkstr_CAudioFilterHBFGen_init_NoMemory No memory for the coefficient lists.");
  if (a.count == 0)
    return BVK_ERR_NOTE(nullptr, getFullName(), "@bvkstr_CAudioFilterHBFGen_init_NoCoeffsA Not enough 'a' coefficients defined.");
  if (b.count == 0)
    return BVK_ERR_NOTE(nullptr, getFullName(), "@bvkstr_CAudioFilterHBFGen_init_NoCoeffsB Not enough 'b' coefficients defined.");
  if (a.count != b.count)
    return BVK_ERR_NOTE(nullptr, getFullName(),
                      "@bvkstr_CAudioFilterHBFGen_init_CoeffsCountError Coefficient count should match in 'a' and 'b' coefficient lists.");
  // The half-band kernels run one to eight pairs.
  if (a.count > dcdawHalfBandMaxPairs)
    return BVK_ERR_NOTE(nullptr, getFullName(),
                      "@bvkstr_CAudioFilterHBFGen_init_TooManyCoeffs Too many coefficients defined (%1 pairs, at most %2).",
                      CString::fromInt(a.count), CString::fromInt(dcdawHalfBandMaxPairs));
  return nullptr;
}

void CAudioFilterHBFGen::design(CAudioFilterDesign& design, const CAudioFilterGenParams&, CDCDAWContext* context,
                                double) const {
  CAudioFilterSection* section = design.appendSection(context, a.count);
  if (!section) return;
  if (!section->setA(a.data, a.count) || !section->setB(b.data, b.count)) design.dropLastSection();
}

}  // namespace bvk
