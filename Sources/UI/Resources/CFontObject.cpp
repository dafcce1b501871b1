// Font objects.
#include "UI/Resources/CFontObject.h"

#include <mutex>

#include "Core/Streams/CMemoryReader.h"
#include "Graphics/CImageSet.h"
#include "Platform/CMemPool.h"
#include "UI/Resources/ResourceDecodeLock.h"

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
  {
    std::lock_guard<std::mutex> guard(resourceDecodeLock());
    for (int32_t i = fonts.count - 1; i >= styleCount; --i) memDelete(fonts[i]);
    if (fonts.count > styleCount) fonts.count = styleCount;
    if (!fonts.resize(styleCount))
      return BVK_ERR_NOTE(nullptr, getFullName(), "@bvkstr_CFontObject_initChilds_NoMemory No memory for the font slots.");
  }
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
    const CString file = child->getAttrString("file");
    CResourceReader reader;
    CError* missing = reader.open(file);
    {
      std::lock_guard<std::mutex> guard(resourceDecodeLock());
      if (missing) {
        memDelete(fonts[style]);
        fonts[style] = memNew<CFont>();
        m_pendingFiles[style] = CString();
      } else {
        m_pendingFiles[style] = file;
        m_pending.store(true, std::memory_order_release);
      }
    }
    if (missing) return BVK_NOTE(missing, getFullName());
  }
  return nullptr;
}

void CFontObject::decodePending() {
  CError* failed = nullptr;
  {
    std::lock_guard<std::mutex> guard(resourceDecodeLock());
    if (!m_pending.load(std::memory_order_relaxed)) return;
    for (int32_t style = 0; style < styleCount && style < fonts.count && !failed; ++style) {
      if (m_pendingFiles[style].isEmpty()) continue;
      memDelete(fonts[style]);
      fonts[style] = memNew<CFont>();
      failed = fonts[style]->loadResource(m_pendingFiles[style]);
    }
    for (CString& file : m_pendingFiles) file = CString();
    m_pending.store(false, std::memory_order_release);
  }
  // The error is logged once the lock is let go.
  if (failed) CError::logAndDestroy(BVK_NOTE(failed, getFullName()));
}

}  // namespace bvk
