// Helpers of the text wrapper tests: an owner that records what the wrapper asks of
// its view, fonts with round metrics for every style slot, and a few readers of the
// laid-out lines.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/System/CSystem.h"
#include "Platform/CClipboard.h"
#include "Platform/CMemPool.h"
#include "TextTestSupport.h"
#include "UI/Text/CTextWrapper.h"
#include "support/TestStrings.h"

namespace texttest {

using bvk::CRect;
using bvk::CTextWrapper;

// The view side of a wrapper: the window scale it reports and the requests it got.
class RecordingOwner : public bvk::CTextWrapperOwner {
 public:
  double scale = 1.0;
  int areaUpdates = 0;
  int wholeRedraws = 0;
  std::vector<CRect> rects;

  double getTextScale() const override { return scale; }
  void requestTextAreaUpdate() override { ++areaUpdates; }
  void invalidateTextRect(const CRect& rect) override { rects.push_back(rect); }
  void invalidateTextView() override { ++wholeRedraws; }
};

// Fonts for the wrapper: ascent 10 (after the wrapper's factor 0.9998), descent 4.5 and
// height 12, so that a line's content is 14.5. Printable ASCII as 5 x 10 boxes
// advancing `advance`, the blank advancing 3, "W" advancing 20, glyph 164 advancing 7.
inline CFont* wrapperFont(double advance) {
  std::vector<GlyphBox> glyphs;
  glyphs.push_back({32, 1, 1, 0, -1, 3.0});
  for (uint32_t c = 33; c < 127; ++c) glyphs.push_back({c, 5, 10, 0, -10, advance});
  glyphs.push_back({'W', 18, 10, 1, -10, 20.0});
  glyphs.push_back({164, 5, 10, 0, -10, 7.0});
  CFont* font = makeFont(10.0 / 0.9998, 4.5, glyphs);
  font->refHeight = 12.0;
  font->setImage(127, new CImage());
  return font;
}

// The regular (6.4), bold (7.4) and superscript (4.2) fonts of a wrapper, owned here.
struct WrapperFonts {
  CFont* regular = wrapperFont(6.4);
  CFont* bold = wrapperFont(7.4);
  CFont* superscript = wrapperFont(4.2);

  WrapperFonts() = default;
  WrapperFonts(const WrapperFonts&) = delete;
  WrapperFonts& operator=(const WrapperFonts&) = delete;
  ~WrapperFonts() {
    bvk::memDelete(regular);
    bvk::memDelete(bold);
    bvk::memDelete(superscript);
  }

  // Every slot: bold and bold italic bold, italic regular.
  void install(CTextWrapper& w) const {
    w.fonts[bvk::CFontObject::styleBold] = bold;
    w.fonts[bvk::CFontObject::styleBoldItalic] = bold;
    w.fonts[bvk::CFontObject::styleItalic] = regular;
    w.fonts[bvk::CFontObject::styleRegular] = regular;
    w.fonts[bvk::CFontObject::styleSuperscript] = superscript;
    w.setLayoutDirty();
  }
};

// The lines of dumpLayout as standard strings.
inline std::vector<std::string> dumpLines(CTextWrapper& w) {
  bvk::CStringArray out;
  w.dumpLayout(out);
  std::vector<std::string> lines;
  for (int32_t i = 0; i < out.count; ++i) lines.push_back(tarnotest::str(*out[i]));
  return lines;
}

// The display texts of the paragraphs, joined by "|".
inline std::string paragraphTexts(const CTextWrapper& w) {
  std::string out;
  for (int32_t i = 0; i < w.paragraphCount(); ++i) {
    if (i > 0) out += "|";
    out += tarnotest::str(w.paragraphs[i]->text);
  }
  return out;
}

// A clipboard of the process for the life of the object.
class ScopedClipboard {
 public:
  bvk::CClipboardMemory clipboard;
  ScopedClipboard() : m_previous(bvk::CClipboard::setCurrent(&clipboard)) {}
  ~ScopedClipboard() { bvk::CClipboard::setCurrent(m_previous); }
  ScopedClipboard(const ScopedClipboard&) = delete;
  ScopedClipboard& operator=(const ScopedClipboard&) = delete;

  std::string text() {
    bvk::CString t;
    bvk::CSystem::getClipboardText(t);
    return tarnotest::str(t);
  }
  void setText(const char* text) { bvk::CSystem::setClipboardText(bvk::CString(text)); }

 private:
  bvk::CClipboard* m_previous;
};

}  // namespace texttest
