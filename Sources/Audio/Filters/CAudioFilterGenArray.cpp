// Generator arrays and their items.
#include "Audio/Filters/CAudioFilterGenArray.h"

#include "Audio/Filters/CAudioFilterGen.h"

namespace bvk {

CError* CAudioFilterGenArrayItem::init() {
  if (CError* err = CObject::init()) return BVK_NOTE(err, getFullName());
  if (!dynamic_cast<CAudioFilterGenArray*>(parent))
    return BVK_ERR_NOTE(nullptr, getFullName(),
                      "@bvkstr_CAudioFilterGenArrayItem_init_InvalidParent CAudioFilterGenArray class parent expected.");
  if (CError* err = findObjectByAttr(generator, "fltgen", true)) return BVK_PASS(err);
  index = getAttrInt("index");
  return nullptr;
}

CError* CAudioFilterGenArray::initChilds() {
  if (CError* err = CObject::initChilds()) return BVK_PASS(err);
  for (int32_t i = 0; i < children.count; ++i) {
    CAudioFilterGenArrayItem* item = dynamic_cast<CAudioFilterGenArrayItem*>(children[i]);
    if (!item || item->index < 0) continue;
    if (item->index >= table.count && !table.resize(item->index + 1))
      return BVK_ERR(nullptr, "@bvkstr_CAudioFilterGenArray_initChilds_NoMemory No memory for generator index %1 at %2.",
                     CString::fromInt(item->index), getFullName());
    table[item->index] = item;
  }
  return nullptr;
}

CAudioFilterGen* CAudioFilterGenArray::getGen(int32_t index) const {
  if (index < 0 || index >= table.count) return nullptr;
  CAudioFilterGenArrayItem* item = table[index];
  return item ? item->generator : nullptr;
}

}  // namespace bvk
