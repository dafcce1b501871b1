// An image set of the shared object tree ("imageset", e.g. "shared::is.button"): it
// loads a compiled-in image set resource named by its "file" attribute and keeps it
// while the tree lives. Views name it in their "image-set" attribute; the caption
// mark-up and the text views fetch single images by name through findImage.
#pragma once

#include "Core/Objects/CObject.h"

namespace bvk {

class CImage;
class CImageSet;

class CImageSetObject : public CObject {
 public:
  CImageSet* imageSet = nullptr;  // owned; null until a "file" has loaded

  CImageSetObject() = default;
  ~CImageSetObject() override;

  // "file": loads the named resource (or file) into a new set, which replaces the old
  // one; on failure the old set stays. Nothing for an empty name or an inert object.
  [[nodiscard]] virtual CError* attrFile(CAttrValue& v);

  // The image of a set (an object path from the root of the shared tree, "is.button")
  // by range name: null when the set cannot be found; a name not in the set logs a
  // line and gives the first image; an index outside the set gives the first image
  // only with the fallback flag.
  static CImage* findImage(const CString& setPath, const CString& imageName, bool fallback);

  BVK_ATTR_HANDLER(CImageSetObject, attrFile)
  static void regAttrs(CObjectClassInfo& info);
};

}  // namespace bvk
