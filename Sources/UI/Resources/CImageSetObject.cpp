// Image-set objects.
#include "UI/Resources/CImageSetObject.h"

#include "Graphics/CImageSet.h"
#include "Platform/CMemPool.h"

namespace bvk {

CImageSetObject::~CImageSetObject() { memDelete(imageSet); }

CError* CImageSetObject::attrFile(CAttrValue& v) {
  if (readOnly) return nullptr;
  const CString name(v.toText());
  if (name.isEmpty()) return nullptr;
  CImageSet* loaded = memNew<CImageSet>();
  if (CError* err = loaded->loadResource(name)) {
    memDelete(loaded);
    return BVK_NOTE(err, getFullName());
  }
  memDelete(imageSet);
  imageSet = loaded;
  return nullptr;
}

CImage* CImageSetObject::findImage(const CString& setPath, const CString& imageName, bool fallback) {
  CObject* shared = sharedObject ? sharedObject->root : nullptr;
  const CImageSetObject* object = shared ? dynamic_cast<const CImageSetObject*>(shared->findObject(setPath)) : nullptr;
  const CImageSet* set = object ? object->imageSet : nullptr;
  if (!set) return nullptr;
  const int32_t index = set->findRange(imageName);
  if (CImage* image = set->getImage(index)) return image;
  return fallback ? set->getImage(0) : nullptr;
}

void CImageSetObject::regAttrs(CObjectClassInfo& info) {
  CObject::regAttrs(info);
  info.regAttr("file", attrFileHandler);
}

}  // namespace bvk
