// Image-set objects.
#include "UI/Resources/CImageSetObject.h"

#include <mutex>

#include "Core/Streams/CMemoryReader.h"
#include "Graphics/CImageSet.h"
#include "Platform/CMemPool.h"
#include "UI/Resources/ResourceDecodeLock.h"

namespace bvk {

CImageSetObject::~CImageSetObject() { memDelete(imageSet); }

CError* CImageSetObject::attrFile(CAttrValue& v) {
  if (readOnly) return nullptr;
  const CString name(v.toText());
  if (name.isEmpty()) return nullptr;
  {
    CResourceReader reader;
    if (CError* err = reader.open(name)) return BVK_NOTE(err, getFullName());
  }
  std::lock_guard<std::mutex> guard(resourceDecodeLock());
  m_pendingFile = name;
  m_pending.store(true, std::memory_order_release);
  return nullptr;
}

void CImageSetObject::decodePending() {
  CError* failed = nullptr;
  {
    std::lock_guard<std::mutex> guard(resourceDecodeLock());
    if (!m_pending.load(std::memory_order_relaxed)) return;
    CImageSet* loaded = memNew<CImageSet>();
    if ((failed = loaded->loadResource(m_pendingFile))) {
      memDelete(loaded);
    } else {
      memDelete(imageSet);
      imageSet = loaded;
    }
    m_pendingFile = CString();
    m_pending.store(false, std::memory_order_release);
  }
  // The error is logged once the lock is let go.
  if (failed) CError::logAndDestroy(BVK_NOTE(failed, getFullName()));
}

CImage* CImageSetObject::findImage(const CString& setPath, const CString& imageName, bool fallback) {
  CObject* shared = sharedObject ? sharedObject->root : nullptr;
  auto* object = shared ? dynamic_cast<CImageSetObject*>(shared->findObject(setPath)) : nullptr;
  const CImageSet* set = object ? object->getImageSet() : nullptr;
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
