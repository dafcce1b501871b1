// An image set of the shared object tree ("imageset", e.g. "shared::is.button"): it
// names a compiled-in image set resource by its "file" attribute and keeps the set
// while the tree lives. Views name it in their "image-set" attribute; the caption
// mark-up and the text views fetch single images by name through findImage.
//
// The set's pixels are decoded when something first asks for them (getImageSet: a
// view of an editor binding its "image-set", an image looked up by name), not when the
// shared tree is built: a plug-in instance that never opens an editor does not hold
// them, and every editor of the process shares the one decoded set, which stays until
// the tree goes. The "file" attribute only checks that the resource is there.
#pragma once

#include <atomic>

#include "Core/Objects/CObject.h"

namespace bvk {

class CImage;
class CImageSet;

class CImageSetObject : public CObject {
 public:
  // Owned; null until a "file" has been decoded (or a set was put here directly).
  // Read it through getImageSet, which decodes a pending "file" first.
  CImageSet* imageSet = nullptr;

  CImageSetObject() = default;
  ~CImageSetObject() override;

  // "file": checks that the named resource (or file) can be opened and keeps its name
  // for decoding; the set held so far stays until the new one has been decoded (an
  // error then is logged and leaves the old set). A resource that cannot be opened
  // gives its error and changes nothing. Nothing for an empty name or an inert object.
  [[nodiscard]] virtual CError* attrFile(CAttrValue& v);

  // The set, decoded now when a "file" waits for it; null without one. Any thread may
  // ask: the first decodes under a lock, the others wait for it.
  CImageSet* getImageSet() {
    if (m_pending.load(std::memory_order_acquire)) decodePending();
    return imageSet;
  }
  // True while a "file" waits to be decoded.
  bool isDecodePending() const { return m_pending.load(std::memory_order_acquire); }

  // The image of a set (an object path from the root of the shared tree, "is.button")
  // by range name: null when the set cannot be found; a name not in the set logs a
  // line and gives the first image; an index outside the set gives the first image
  // only with the fallback flag.
  static CImage* findImage(const CString& setPath, const CString& imageName, bool fallback);

  BVK_ATTR_HANDLER(CImageSetObject, attrFile)
  static void regAttrs(CObjectClassInfo& info);

 private:
  void decodePending();

  CString m_pendingFile;  // the resource to decode; guarded by the decode lock
  std::atomic<bool> m_pending{false};
};

}  // namespace bvk
