// Font and image-set objects: loading from compiled-in resources (decoded on first use),
// failures, style slots and the lookup of an image by name. The image set is the fixture
// compiled by the image-set compiler.
#include <gtest/gtest.h>

#include "Core/Streams/CMemoryReader.h"
#include "Graphics/CImageLayer.h"
#include "Graphics/CImageSet.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Resources/CImageSetObject.h"
#include "ViewTestSupport.h"

namespace bvk {
extern const CResourceTableEntry viewTestResources[];
}

using bvk::CError;
using bvk::CFont;
using bvk::CFontObject;
using bvk::CImage;
using bvk::CImageLayer;
using bvk::CImageSetObject;
using bvk::CObject;
using bvk::CString;
using viewtest::ErrorText;
using viewtest::LogCapture;
using viewtest::TreeNode;

namespace {

// A font resource of one glyph whose ascent names it.
std::vector<uint8_t> fontBlob(double ascent) {
  CFont font;
  font.ascent = ascent;
  std::vector<uint8_t> px(4 * 3, 200);
  CImage* glyph = new CImage();
  CImageLayer* layer = bvk::memNew<CImageLayer>();
  layer->setup(0, 4, 3, 0, 0, 0, 0, 0, 1, 128, px.data(), 8, 1.0, 5.0);
  layer->setPixels(px.data(), 8);
  glyph->layers.append(layer);
  font.setImage(65, glyph);
  bvk::CByteArray bytes;
  CError* err = font.saveToBytes(bytes);
  EXPECT_EQ(err, nullptr);
  CError::destroy(err);
  std::vector<uint8_t> blob(4 + static_cast<size_t>(bytes.size));
  for (int i = 0; i < 4; ++i) blob[i] = static_cast<uint8_t>(bytes.size >> (8 * i));
  std::memcpy(blob.data() + 4, bytes.data, static_cast<size_t>(bytes.size));
  return blob;
}

class Resources : public viewtest::ViewTest {
 protected:
  static std::vector<uint8_t>& regular() {
    static std::vector<uint8_t> b = fontBlob(7.0);
    return b;
  }
  static std::vector<uint8_t>& bold() {
    static std::vector<uint8_t> b = fontBlob(9.0);
    return b;
  }
  static void SetUpTestSuite() {
    bvk::CResourceReader::registerTable(bvk::viewTestResources);
    // A resource that opens but does not decode: format version 1, then four bytes of
    // junk where the compressed content should be.
    static const uint8_t junk[] = {8, 0, 0, 0, 1, 0, 0, 0, 'j', 'u', 'n', 'k'};
    static const bvk::CResourceTableEntry fonts[] = {{regular().data(), "regular.fnt"},
                                                     {bold().data(), "bold.fnt"},
                                                     {junk, "damaged.is"},
                                                     {junk, "damaged.fnt"},
                                                     {nullptr, nullptr}};
    bvk::CResourceReader::registerTable(fonts);
  }
  static TreeNode style(const char* name, const char* file, const char* isStyle = "true") {
    return TreeNode{"core:object", name, {{"is-font-style", isStyle}, {"file", file}}, {}};
  }
};

TEST_F(Resources, CompiledImageSet) {
  CObject* o = nullptr;
  buildOk(ui, TreeNode{"imageset", "is", {{"file", "fixture.is"}}, {}}, &o);
  auto* is = dynamic_cast<CImageSetObject*>(o);
  ASSERT_TRUE(is && is->getImageSet());
  const bvk::CImageSet& set = *is->imageSet;
  ASSERT_EQ(set.images.count, 3);
  ASSERT_EQ(set.getImage(0)->layers.count, 2);
  const CImageLayer& value = *set.getImage(0)->layers[0];
  EXPECT_EQ(value.kind, 0);
  EXPECT_EQ(value.bytesPerPixel, 2);
  EXPECT_EQ(value.width, 24);
  EXPECT_EQ(value.isEncoded, 0);  // scaled for the window when drawn
  EXPECT_EQ(value.scale, 1.0);
  const CImageLayer& ring = *set.getImage(0)->layers[1];
  EXPECT_EQ(ring.kind, 1);
  EXPECT_EQ(ring.bytesPerPixel, 1);
  EXPECT_EQ(ring.x, 2);
  EXPECT_EQ(ring.y, 2);
  EXPECT_EQ(set.getImage(1)->layers[0]->bytesPerPixel, 4);
  EXPECT_EQ(set.getImage(2)->layers[0]->extraWidth, 4);
  EXPECT_EQ(set.findRange(CString("Tile")), 1);
  EXPECT_EQ(set.findRange(CString("Ring")), 2);
  // The blue channel of the 4-byte layer's first pixel (stored blue, green, red, alpha).
  EXPECT_EQ(set.getImage(1)->layers[0]->getPixelData()[0], 210);

  // A missing resource keeps the set; an empty name changes nothing.
  const bvk::CImageSet* before = is->imageSet;
  {
    ErrorText e(is->setAttrString(CString("file"), CString("missing.is"), true));
    EXPECT_NE(e.err, nullptr);
  }
  EXPECT_EQ(is->getImageSet(), before);
  EXPECT_EQ(is->setAttrString(CString("file"), CString(""), true), nullptr);
  EXPECT_EQ(is->getImageSet(), before);
}

// "file" only finds the resource: the set is decoded when it is first asked for, once,
// and stays. A resource that opens but does not decode is logged then, and the set held
// before stays.
TEST_F(Resources, ImageSetDecodesOnFirstUse) {
  CObject* o = nullptr;
  buildOk(ui, TreeNode{"imageset", "is", {{"file", "fixture.is"}}, {}}, &o);
  auto* is = dynamic_cast<CImageSetObject*>(o);
  ASSERT_NE(is, nullptr);
  EXPECT_TRUE(is->isDecodePending());
  EXPECT_EQ(is->imageSet, nullptr);
  const bvk::CImageSet* set = is->getImageSet();
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->images.count, 3);
  EXPECT_FALSE(is->isDecodePending());
  EXPECT_EQ(is->getImageSet(), set);

  LogCapture log;
  EXPECT_EQ(is->setAttrString(CString("file"), CString("damaged.is"), true), nullptr);
  EXPECT_TRUE(is->isDecodePending());
  EXPECT_TRUE(log.lines.empty());
  EXPECT_EQ(is->getImageSet(), set);
  EXPECT_FALSE(is->isDecodePending());
  ASSERT_FALSE(log.lines.empty());
  EXPECT_NE(log.lines.back().find("// ui.is"), std::string::npos) << log.lines.back();
}

TEST_F(Resources, FindImage) {
  CObject* isGroup = nullptr;
  buildOk(shared, TreeNode{"core:object", "is", {}, {{"imageset", "fixture", {{"file", "fixture.is"}}, {}}}}, &isGroup);
  buildOk(shared, TreeNode{"core:object", "font", {}, {{"font", "base", {}, {style("regular", "regular.fnt")}}}}, nullptr);
  auto* set = dynamic_cast<CImageSetObject*>(shared->findObject(CString("is.fixture")));
  ASSERT_NE(set, nullptr);
  // findImage decodes the set it looks in.
  EXPECT_TRUE(set->isDecodePending());
  EXPECT_NE(CImageSetObject::findImage(CString("is.fixture"), CString("Ring"), false), nullptr);
  ASSERT_NE(set->imageSet, nullptr);
  LogCapture log;
  EXPECT_EQ(CImageSetObject::findImage(CString("is.fixture"), CString("Tile"), false), set->imageSet->getImage(1));
  EXPECT_EQ(CImageSetObject::findImage(CString("is.fixture"), CString(""), false), set->imageSet->getImage(0));
  EXPECT_TRUE(log.lines.empty());
  EXPECT_EQ(CImageSetObject::findImage(CString("is.fixture"), CString("Nope"), false), set->imageSet->getImage(0));
  EXPECT_EQ(log.lines, std::vector<std::string>{"Range not found <Nope>"});
  EXPECT_EQ(CImageSetObject::findImage(CString("is.nothing"), CString("Tile"), true), nullptr);
  EXPECT_EQ(CImageSetObject::findImage(CString("font.base"), CString("Tile"), true), nullptr);
  EXPECT_EQ(log.lines.size(), 1u);
  // An index outside the set: the first image only with the fallback flag.
  set->imageSet->names.insert(CString("Far"), bvk::CImageSetRange{40, 0});
  EXPECT_EQ(CImageSetObject::findImage(CString("is.fixture"), CString("Far"), false), nullptr);
  EXPECT_EQ(CImageSetObject::findImage(CString("is.fixture"), CString("Far"), true), set->imageSet->getImage(0));
}

TEST_F(Resources, FontStyles) {
  CObject* o = nullptr;
  buildOk(ui, TreeNode{"font", "base", {}, {style("regular", "regular.fnt"), style("bold", "bold.fnt", "false"),
                                        style("superscript", "bold.fnt")}},
          &o);
  auto* font = dynamic_cast<CFontObject*>(o);
  ASSERT_NE(font, nullptr);
  ASSERT_EQ(font->fonts.count, CFontObject::styleCount);
  // The glyphs are decoded when a style is first asked for.
  EXPECT_TRUE(font->isDecodePending());
  EXPECT_EQ(font->fonts[CFontObject::styleRegular], nullptr);
  EXPECT_EQ(font->font(CFontObject::styleBold), nullptr);  // "is-font-style" false: ignored
  EXPECT_FALSE(font->isDecodePending());
  EXPECT_EQ(font->font(CFontObject::styleItalic), nullptr);
  ASSERT_NE(font->font(CFontObject::styleRegular), nullptr);
  EXPECT_EQ(font->font(CFontObject::styleRegular)->ascent, 7.0);
  EXPECT_EQ(font->font(CFontObject::styleSuperscript)->ascent, 9.0);
  EXPECT_NE(font->font(CFontObject::styleRegular)->getImage(65), nullptr);

  // A second "regular" replaces the first.
  buildOk(ui, TreeNode{"font", "twice", {}, {style("regular", "regular.fnt"), style("regular", "bold.fnt")}}, &o);
  EXPECT_EQ(dynamic_cast<CFontObject*>(o)->font(CFontObject::styleRegular)->ascent, 9.0);

  {
    ErrorText e(viewtest::build(ui, TreeNode{"font", "odd", {}, {style("regular", "regular.fnt"), style("Bold", "bold.fnt")}}, &o));
    EXPECT_EQ(e.line(0), "Unknown font style 'Bold'.");
    EXPECT_NE(viewtest::allLines(e).find("// ui.odd"), std::string::npos);
    EXPECT_NE(dynamic_cast<CFontObject*>(o)->font(CFontObject::styleRegular), nullptr);  // filled before stays
  }
  {
    ErrorText e(viewtest::build(ui, TreeNode{"font", "gone", {}, {style("regular", "missing.fnt")}}, &o));
    EXPECT_NE(e.err, nullptr);
    EXPECT_NE(dynamic_cast<CFontObject*>(o)->font(CFontObject::styleRegular), nullptr);  // new and unloaded
  }
  {
    // A resource that opens but does not decode: logged on first use, the slot a new,
    // empty font.
    buildOk(ui, TreeNode{"font", "junk", {}, {style("regular", "damaged.fnt")}}, &o);
    LogCapture log;
    const CFont* junk = dynamic_cast<CFontObject*>(o)->font(CFontObject::styleRegular);
    ASSERT_NE(junk, nullptr);
    EXPECT_EQ(junk->images.count, 0);
    EXPECT_FALSE(log.lines.empty());
  }
}

}  // namespace
