// Serial generators and their items.
#include "Audio/Filters/CAudioFilterSerialGen.h"

#include <cmath>

namespace bvk {

CError* CAudioFilterSerialGenItem::init() {
  if (CError* err = CObject::init()) return BVK_PASS(err);
  if (CError* err = findObjectByAttr(generator, "fltgen", true)) return BVK_PASS(err);
  if (!appendNumberList(getAttrString("adjust"), 1.0, adjust) ||
      !appendNumberList(getAttrString("adjust-pow"), 1.0, adjustPow))
    return BVK_ERR_NOTE(nullptr, getFullName(), "@bvkstr_CAudioFilterSerialGenItem_init_NoMemory No memory for the adjust lists.");
  return nullptr;
}

CError* CAudioFilterSerialGen::initChilds() {
  if (CError* err = CObject::initChilds()) return BVK_PASS(err);
  items.clear();
  for (int32_t i = 0; i < children.count; ++i) {
    if (CAudioFilterSerialGenItem* item = dynamic_cast<CAudioFilterSerialGenItem*>(children[i])) {
      if (!items.append(item))
        return BVK_ERR_NOTE(nullptr, getFullName(), "@bvkstr_CAudioFilterSerialGen_initChilds_NoMemory No memory for the item list.");
    }
  }
  return nullptr;
}

void CAudioFilterSerialGen::design(CAudioFilterDesign& design, const CAudioFilterGenParams& params,
                                   CDCDAWContext* context, double sampleRate) const {
  const int32_t n = params.values ? params.values->count : 0;
  CArray<double> scratch;
  if (!scratch.resize(n)) return;
  const CAudioFilterGenValues scaled = {n, scratch.data};
  const CAudioFilterGenParams itemParams = {params.names, &scaled, params.passThrough};
  for (int32_t k = 0; k < items.count; ++k) {
    const CAudioFilterSerialGenItem* item = items[k];
    for (int32_t j = 0; j < n; ++j) {
      const double factor = j < item->adjust.count ? item->adjust[j] : 1.0;
      const double exponent = j < item->adjustPow.count ? item->adjustPow[j] : 1.0;
      scratch[j] = std::pow(params.values->values[j], exponent) * factor;
    }
    item->generator->design(design, itemParams, context, sampleRate);
  }
}

}  // namespace bvk
