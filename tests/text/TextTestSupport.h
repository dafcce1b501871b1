// Helpers of the text tests: fonts and image sets made in the test (boxes of full
// coverage with chosen sizes, bearings and advances), and a view tree whose shared
// tree holds them where the mark-up finds them: the fonts "shared::font.test" and
// "shared::font.small" and the image set "is.button".
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Graphics/CImageLayer.h"
#include "Graphics/CImageSet.h"
#include "Platform/CMemPool.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Resources/CImageSetObject.h"
#include "view/ViewTestSupport.h"

namespace texttest {

using bvk::CFont;
using bvk::CFontObject;
using bvk::CImage;
using bvk::CImageLayer;
using bvk::CImageSet;
using bvk::CString;
using bvk::CView;
using viewtest::TreeNode;

// A box of full coverage, w x h at (x, y) from the image origin (for glyphs: the pen
// position on the baseline), in slot kind, with an advance and extra frame size.
inline CImage* boxImage(int w, int h, int x, int y, double advance, int extraW = 0, int extraH = 0, int kind = 0) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * h, 255);
  CImage* image = new CImage();
  CImageLayer* layer = bvk::memNew<CImageLayer>();
  layer->setup(kind, w, h, x, y, extraW, extraH, 0, 1, 128, px.data(), 8, 1.0, advance);
  layer->setPixels(px.data(), 8);
  image->layers.append(layer);
  return image;
}

struct GlyphBox {
  uint32_t code;
  int w, h, x, y;
  double advance;
};

// A font of the glyphs with the ascent and descent.
inline CFont* makeFont(double ascent, double descent, const std::vector<GlyphBox>& glyphs) {
  CFont* font = bvk::memNew<CFont>();
  font->ascent = ascent;
  font->descent = descent;
  for (const GlyphBox& g : glyphs) font->setImage(g.code, boxImage(g.w, g.h, g.x, g.y, g.advance));
  return font;
}

// The test font: ascent 5.6, descent 1.6 (a line of 7.2); printable ASCII as 4 x 5
// boxes advancing 5.6, a space advancing 3, "i" (1 x 5) advancing 2.5 and "W" (24 x 5)
// advancing 25.3; glyph 164 (5 x 5, advance 7) is the last, so the font has 165
// glyphs; 127 is an image without a layer; 128 to 163 are empty slots.
inline CFont* testFont() {
  std::vector<GlyphBox> glyphs;
  glyphs.push_back({32, 1, 1, 0, -1, 3.0});
  for (uint32_t c = 33; c < 127; ++c) glyphs.push_back({c, 4, 5, 1, -5, 5.6});
  glyphs.push_back({'i', 1, 5, 1, -5, 2.5});
  glyphs.push_back({'W', 24, 5, 0, -5, 25.3});
  glyphs.push_back({164, 5, 5, 0, -5, 7.0});
  CFont* font = makeFont(5.6, 1.6, glyphs);
  font->setImage(127, new CImage());
  return font;
}

// A font of 100 glyphs (codes 32 to 99), so without the fallback glyph.
inline CFont* smallFont() {
  std::vector<GlyphBox> glyphs;
  for (uint32_t c = 32; c < 100; ++c) glyphs.push_back({c, 4, 5, 1, -5, 5.6});
  return makeFont(5.6, 1.6, glyphs);
}

// Builds the outline under the parent and expects success.
inline void buildInto(bvk::CObject* parent, const TreeNode& node, bvk::CObject** out) {
  viewtest::ErrorText e(viewtest::build(parent, node, out));
  EXPECT_FALSE(e.failed()) << e.text();
}

// The shared tree's "font.<name>" with the font in its regular slot.
inline CFontObject* addFont(bvk::CObject* shared, const char* name, CFont* font) {
  bvk::CObject* group = shared->findObject(CString("font"));
  bvk::CObject* o = nullptr;
  if (!group) buildInto(shared, TreeNode{"core:object", "font", {}, {}}, &group);
  buildInto(group, TreeNode{"font", name, {}, {}}, &o);
  auto* object = dynamic_cast<CFontObject*>(o);
  if (!object) {
    bvk::memDelete(font);
    return nullptr;
  }
  bvk::memDelete(object->fonts[CFontObject::styleRegular]);
  object->fonts[CFontObject::styleRegular] = font;
  return object;
}

// The shared tree's image set "is.button": "First" (3 x 3), "HR" (10 x 2), "Arrow"
// (6 x 8 with 2 extra columns, advance 4), "Tall" (4 x 12), "Bare" (no layer).
inline CImageSet* addButtonSet(bvk::CObject* shared) {
  bvk::CObject* o = nullptr;
  buildInto(shared, TreeNode{"core:object", "is", {}, {{"imageset", "button", {}, {}}}}, nullptr);
  o = shared->findObject(CString("is.button"));
  auto* object = dynamic_cast<bvk::CImageSetObject*>(o);
  if (!object) return nullptr;
  object->imageSet = bvk::memNew<CImageSet>();
  CImageSet& set = *object->imageSet;
  set.setImage(0, boxImage(3, 3, 0, 0, 0.0));
  set.setImage(1, boxImage(10, 2, 0, 0, 0.0));
  set.setImage(2, boxImage(6, 8, 0, 0, 4.0, 2, 0));
  set.setImage(3, boxImage(4, 12, 0, 0, 0.0));
  set.setImage(4, new CImage());
  const char* names[] = {"First", "HR", "Arrow", "Tall", "Bare"};
  for (uint32_t i = 0; i < 5; ++i) set.names.insert(CString(names[i]), bvk::CImageSetRange{i, 0});
  return &set;
}

// The view tests' tree with the test fonts and the button set in the shared tree, and
// a root view "ui.main" of 200 x 60.
class TextTest : public viewtest::ViewTest {
 protected:
  CFontObject* font = nullptr;
  CFontObject* small = nullptr;
  CImageSet* buttons = nullptr;
  CView* main = nullptr;

  void SetUp() override {
    ViewTest::SetUp();
    font = addFont(shared, "test", testFont());
    small = addFont(shared, "small", smallFont());
    buttons = addButtonSet(shared);
    ASSERT_TRUE(font && small && buttons);
  }

  CImageLayer* glyph(uint32_t code) const {
    return font->fonts[CFontObject::styleRegular]->images[static_cast<int32_t>(code)]->layers[0];
  }
  CImageLayer* button(int index) const { return buttons->images[index]->layers[0]; }
};

}  // namespace texttest
