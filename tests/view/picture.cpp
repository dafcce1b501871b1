// Pictures: alignment, crop, tiling, compact size and the alignment target, drawn
// from the compiled fixture image set and from sets made here.
#include <gtest/gtest.h>

#include "Core/Streams/CMemoryReader.h"
#include "Graphics/CImageSet.h"
#include "UI/Controls/CPicture.h"
#include "UI/Resources/CImageSetObject.h"
#include "ViewTestSupport.h"

namespace bvk {
extern const CResourceTableEntry viewTestResources[];
}

using bvk::CError;
using bvk::CObject;
using bvk::CImage;
using bvk::CImageLayer;
using bvk::CImageSet;
using bvk::CIntRect;
using bvk::CPicture;
using bvk::CString;
using bvk::CView;
using viewtest::linearColor;
using viewtest::OffscreenRenderer;
using viewtest::TreeNode;

namespace {

// A set of one image: a coverage layer width x height lit only in the given columns.
struct MarkerSet {
  CImageSet set;
  MarkerSet(int width, int height, std::vector<int> lit) {
    std::vector<uint8_t> px(static_cast<size_t>(width) * height, 0);
    for (int y = 0; y < height; ++y)
      for (int x : lit) px[static_cast<size_t>(y) * width + x] = 255;
    CImage* image = new CImage();
    CImageLayer* layer = bvk::memNew<CImageLayer>();
    layer->setup(0, width, height, 0, 0, 0, 0, 0, 1, 128, px.data(), 8, 1.0, 0.0);
    layer->setPixels(px.data(), 8);
    image->layers.append(layer);
    set.setImage(0, image);
  }
};

class Pictures : public viewtest::ViewTest {
 protected:
  static void SetUpTestSuite() { bvk::CResourceReader::registerTable(bvk::viewTestResources); }

  CView* main = nullptr;
  std::unique_ptr<OffscreenRenderer> renderer;

  void make(std::vector<TreeNode> children) {
    buildOk(ui, TreeNode{"imageset", "is", {{"file", "fixture.is"}}, {}}, nullptr);
    main = rootView("main", 60, 40, std::move(children));
    ASSERT_NE(main, nullptr);
    renderer = std::make_unique<OffscreenRenderer>(main, window, windowData);
  }
  std::vector<int> litColumns(int y) const {
    std::vector<int> xs;
    for (int x = 0; x < 60; ++x)
      if (renderer->pixel(x, y).r) xs.push_back(x);
    return xs;
  }
};

TreeNode picture(const char* name, int x, int w, int h, std::vector<std::pair<std::string, std::string>> more) {
  std::vector<std::pair<std::string, std::string>> attrs = {
      {"placement", "overlay"}, {"width", std::to_string(w)}, {"height", std::to_string(h)},
      {"alignment-h", "left"},  {"alignment-v", "top"},       {"outer-border", "L" + std::to_string(x)},
      {"color", "RAW"},         {"color-slots", ".|RAW"}};
  attrs.insert(attrs.end(), more.begin(), more.end());
  return TreeNode{"ui:picture", name, attrs, {}};
}

TEST_F(Pictures, TilingIsPhasedOnTheAlignedCopy) {
  make({picture("p", 0, 30, 4, {{"pic-alignment-h", "center"}, {"is-tiling-x", "true"}}),
        picture("once", 40, 20, 4, {{"pic-alignment-h", "Centre"}})});
  auto* p = find<CPicture>("ui.main.p");
  auto* once = find<CPicture>("ui.main.once");
  ASSERT_TRUE(p && once);
  EXPECT_EQ(once->alignH, -1);  // anything but "center" and "right" is left
  MarkerSet marker(12, 4, {0, 5});
  p->imageSet = &marker.set;
  once->imageSet = &marker.set;
  for (CPicture* v : {p, once}) {
    v->colorTable->setRawColor(0, linearColor(255, 0, 0));
    CError::destroy(v->handleViewAreaUpdate(v->lastTotal, v->lastClip));
  }
  EXPECT_EQ(p->imagePosition.x, 9);
  renderer->frame();
  // Copies at 9, -3 and 21 (and 33, outside the layer): each lights its columns 0 and 5.
  EXPECT_EQ(litColumns(0), (std::vector<int>{2, 9, 14, 21, 26, 40, 45}));
}

TEST_F(Pictures, CropAtScale2) {
  make({});
  main->area->setScale(2.0, 1.0);
  CObject* o = nullptr;
  buildOk(main, picture("p", 0, 10, 10, {{"crop", "T2 B2"}}), &o);
  auto* p = dynamic_cast<CPicture*>(o);
  ASSERT_NE(p, nullptr);
  CError::destroy(main->updateLayout());
  EXPECT_TRUE(p->hasCrop);
  EXPECT_EQ(p->drawLayer, 2);
  EXPECT_EQ(p->drawLayers[1].rect, (CIntRect{0, 0, 20, 20}));
  EXPECT_EQ(p->drawLayers[2].rect, (CIntRect{0, 4, 20, 12}));
}

TEST_F(Pictures, CompactSizeAndTarget) {
  make({picture("badge", 0, 30, 30, {{"image-set", "ui.is"}, {"width", "compact"}, {"height", "compact"}}),
        picture("ring", 30, 30, 30,
                {{"image-set", "ui.is"}, {"image-set-range", "Ring"}, {"pic-alignment-target", "^.badge"},
                 {"pic-alignment-h", "right"}})});
  auto* badge = find<CPicture>("ui.main.badge");
  auto* ring = find<CPicture>("ui.main.ring");
  ASSERT_TRUE(badge && ring);
  EXPECT_EQ(badge->getAttrDouble("compact-width"), 24.0);
  EXPECT_EQ(badge->getAttrDouble("compact-height"), 24.0);
  EXPECT_EQ(badge->area->clipRect().width, 24.0);
  EXPECT_EQ(ring->getAttrDouble("compact-width"), 24.0);  // 20 + 4 extra
  // The target aligns its own image (24 wide) in its own layer (at 0), left.
  EXPECT_EQ(ring->imagePosition.x, 0);
  CError::destroy(ring->setAttrString(CString("pic-alignment-target"), CString(""), true));
  ring->alignmentTarget.init(ring, CString(), CString(), nullptr, CString("pic-alignment-target"));
  CError::destroy(ring->handleViewAreaUpdate(ring->lastTotal, ring->lastClip));
  EXPECT_EQ(ring->imagePosition.x, 30 + 30 - 24);
}

TEST_F(Pictures, TintedBySlots) {
  make({picture("badge", 0, 24, 24, {{"image-set", "ui.is"}})});
  auto* badge = find<CPicture>("ui.main.badge");
  ASSERT_NE(badge, nullptr);
  badge->colorTable->setRawColor(0, linearColor(0, 0, 255));
  badge->colorTable->setRawColor(1, linearColor(255, 255, 0));
  renderer->frame();
  EXPECT_EQ(windowData->jobs, 2);
  EXPECT_EQ(windowData->lastScale, 1.0);
  // The value layer in blue (grey level 255 - 6 (x + y)), the ring in yellow.
  const bvk::Pixel32 centre = renderer->pixel(12, 2);
  EXPECT_EQ(centre.r, 0);
  EXPECT_GT(centre.b, 100);
  const bvk::Pixel32 ring = renderer->pixel(12, 4);  // on the ring (2 + 10 - 7.5)
  EXPECT_GT(ring.r, 200);
  EXPECT_GT(ring.g, 200);
}

}  // namespace
