// A bitmap font of the shared object tree ("font", e.g. "shared::font.micro"): one
// CFont per style, loaded from the compiled-in resources named by its style children
// (plain objects named "bold", "bold-italic", "italic", "regular" or "superscript",
// with "is-font-style" = "true" and "file" = the resource name).
//
// The glyphs are decoded when a style is first asked for (font), not when the shared
// tree is built: a plug-in instance that never opens an editor does not hold them, and
// every editor of the process shares the decoded fonts, which stay until the tree
// goes. initChilds checks the styles and that each resource is there.
#pragma once

#include <atomic>

#include "Core/Memory/CArray.h"
#include "Core/Objects/CObject.h"

namespace bvk {

class CFont;

class CFontObject : public CObject {
 public:
  // Style slots, by index.
  enum Style { styleBold = 0, styleBoldItalic = 1, styleItalic = 2, styleRegular = 3, styleSuperscript = 4 };
  static constexpr int32_t styleCount = 5;

  // Owned; exactly five slots after initChilds, null when not declared. A declared
  // slot holds its font once font() has decoded the styles.
  CArray<CFont*> fonts;

  CFontObject() = default;
  ~CFontObject() override;

  // Checks the style children and that their resources can be opened, and keeps the
  // resource names for decoding; the first failure ends it (styles taken before stay,
  // and a resource that cannot be opened leaves its slot a new, empty font).
  [[nodiscard]] CError* initChilds() override;

  // The font of a style slot, or null; the styles are decoded first when they wait for
  // it (the first caller decodes under a lock; a decoding error is logged and leaves
  // that slot a new, empty font and the later ones undecoded).
  CFont* font(int32_t style) {
    if (m_pending.load(std::memory_order_acquire)) decodePending();
    return style >= 0 && style < fonts.count ? fonts[style] : nullptr;
  }
  // True while styles wait to be decoded.
  bool isDecodePending() const { return m_pending.load(std::memory_order_acquire); }
  // The style index of a child name, or -1.
  static int32_t styleIndex(const CString& name);

 private:
  void decodePending();

  CString m_pendingFiles[styleCount];  // per slot, the resource to decode; under the decode lock
  std::atomic<bool> m_pending{false};
};

}  // namespace bvk
