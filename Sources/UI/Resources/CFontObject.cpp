// Font objects.
#include "UI/Resources/CFontObject.h"

#include "Graphics/CImageSet.h"
#include "Platform/CMemPool.h"

namespace bvk {

CFontObject::~CFontObject() {
  for (int32_t i = fonts.count - 1; i >= 0; --i) memDelete(fonts[i]);
}

int32_t CFontObject::styleIndex(const CString& name) {
  static const char* const names[styleCount] = {"bold", "bold-italic", "italic", "regular", "superscript"};
  for (int32_t i = 0; i < styleCount; ++i)
    if (name == names[i]) return i;
  return -1;
}

CError* CFontObject::initChilds() {
  if (CError* err = CObject::initChilds()) return BVK_NOTE(err, getFullName());
  for (int32_t i = fonts.count - 1; i >= styleCount; --i) memDelete(fonts[i]);
  if (fonts.count > styleCount) fonts.count = styleCount;
  if (!fonts.resize(styleCount))
    return BVK_ERR_NOTE(nullptr, getFullName(), "@bvkstr_CFontObject_initChilds_NoMemory No memory for the font slots.");
  for (int32_t i = 0; i < children.count; ++i) {
    CObject* child = children[i];
    if (!child->getAttrBool("is-font-style")) continue;
    // A twin's short name carries its index ("regular#1"); the style is the name.
    CString name = child->getShortName();
    const int32_t hash = name.findChar('#');
    if (hash > 0) name = name.substring(0, hash);
    const int32_t style = styleIndex(name);
    if (style < 0)
      return BVK_ERR_NOTE(nullptr, getFullName(), "@bvkstr_CFontObject_initChilds_UnknownFontStyle Unknown font style '%1'.",
                          name);
    memDelete(fonts[style]);
    fonts[style] = memNew<CFont>();
    if (CError* err = fonts[style]->loadResource(child->getAttrString("file"))) return BVK_NOTE(err, getFullName());
  }
  return nullptr;
}

}  // namespace bvk
