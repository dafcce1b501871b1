// Colour swatches.
#include "UI/Styles/CColorSwatch.h"

#include "Core/System/CError.h"

namespace bvk {

CColorSwatch::~CColorSwatch() { colorNames.destroy(); }

CError* CColorSwatch::initChilds() {
  if (CError* err = CObject::initChilds()) return BVK_NOTE(err, getFullName());
  for (int32_t i = 0; i < children.count; ++i) {
    CObject* child = children[i];
    if (!child || !child->getAttrBool("is-color")) continue;
    colorNames.insert(child->getAttrInt("index"), CString(child->getAttrString("color")));
  }
  return nullptr;
}

const CString& CColorSwatch::colorName(int32_t index) const {
  const CString* name = colorNames.get(index);
  return name ? *name : emptyString;
}

}  // namespace bvk
