// A bitmap font of the shared object tree ("font", e.g. "shared::font.micro"): one
// CFont per style, loaded from the compiled-in resources named by its style children
// (plain objects named "bold", "bold-italic", "italic", "regular" or "superscript",
// with "is-font-style" = "true" and "file" = the resource name).
#pragma once

#include "Core/Memory/CArray.h"
#include "Core/Objects/CObject.h"

namespace bvk {

class CFont;

class CFontObject : public CObject {
 public:
  // Style slots, by index.
  enum Style { styleBold = 0, styleBoldItalic = 1, styleItalic = 2, styleRegular = 3, styleSuperscript = 4 };
  static constexpr int32_t styleCount = 5;

  CArray<CFont*> fonts;  // owned; exactly five slots after initChilds, null when not declared

  CFontObject() = default;
  ~CFontObject() override;

  // Loads the five slots from the style children; the first failure ends it (slots
  // filled before stay filled).
  [[nodiscard]] CError* initChilds() override;

  // The font of a style slot, or null.
  CFont* font(int32_t style) const { return style >= 0 && style < fonts.count ? fonts[style] : nullptr; }
  // The style index of a child name, or -1.
  static int32_t styleIndex(const CString& name);
};

}  // namespace bvk
