// Draw layers and the drawing operations of the views, and image frames: resolving,
// alignment, sizes, preparation and drawing with repetition.
#include <gtest/gtest.h>

#include "Graphics/CImageSet.h"
#include "ViewTestSupport.h"

using bvk::CDrawContext;
using bvk::CError;
using bvk::CImage;
using bvk::CImageDrawItem;
using bvk::CImageLayer;
using bvk::CImageSet;
using bvk::CIntPoint;
using bvk::CIntRect;
using bvk::CLayerBlit;
using bvk::CLinearBitmap;
using bvk::CRect;
using bvk::CString;
using bvk::CView;
using bvk::Pixel32;
using viewtest::linearColor;
using viewtest::LogCapture;
using viewtest::TreeNode;

namespace {

TEST(SnapRect, TwoRoundings) {
  EXPECT_EQ(CView::snapRect(CRect(0.2, 0.5, 10.4985, 3.0)), (CIntRect{0, 1, 11, 3}));
  EXPECT_EQ(CView::snap(10.4985), 11);  // a single rounding would give 10
  EXPECT_EQ(CView::snap(-0.5), -1);
  EXPECT_EQ(CView::snap(2.49), 2);
  EXPECT_EQ(CView::snap(2.4961), 3);  // 319.5 / 128 rounds up to 320 / 128
  EXPECT_EQ(CView::snapRect(CRect(-1.5, 2.0, 1.0, 0.4)), (CIntRect{-2, 2, 1, 0}));
}

// A coverage layer of width x 1 with only its first pixel covered.
void markerLayer(CImageLayer& layer, int width) {
  std::vector<uint8_t> src(static_cast<size_t>(width), 0);
  src[0] = 255;
  layer.setup(0, width, 1, 0, 0, 0, 0, 0, 1, 128, src.data(), 8, 1.0, 0.0);
  layer.setPixels(src.data(), 8);
}

class Drawing : public viewtest::ViewTest {
 protected:
  CLinearBitmap bitmap;
  CDrawContext context;
  void SetUp() override {
    ViewTest::SetUp();
    ASSERT_EQ(bitmap.setSize(64, 32, true), nullptr);
    context.target = &bitmap;
    context.clip = CIntRect{0, 0, 64, 32};
    context.nominalWidth = 64;
    context.nominalHeight = 32;
  }
  void clear() { std::memset(bitmap.pixels, 0, static_cast<size_t>(bitmap.stride) * bitmap.height); }
  Pixel32 at(int x, int y) const { return *bitmap.pixelAt(x, y); }
  int countLit() const {
    int n = 0;
    for (int y = 0; y < bitmap.height; ++y)
      for (int x = 0; x < bitmap.width; ++x) n += at(x, y).r != 0 || at(x, y).g != 0 || at(x, y).b != 0;
    return n;
  }
};

TEST_F(Drawing, Layers) {
  CView* main = rootView("main", 64, 32,
                         {{"ui:view", "v",
                           {{"placement", "overlay"}, {"width", "20"}, {"height", "10"},
                            {"alignment-h", "right"}, {"alignment-v", "bottom"}},
                           {}}});
  CView* v = find("ui.main.v");
  ASSERT_TRUE(main && v);
  EXPECT_EQ(v->drawLayers[0].rect, (CIntRect{44, 22, 20, 10}));
  EXPECT_EQ(v->drawLayers[1].rect, (CIntRect{44, 22, 20, 10}));
  ASSERT_EQ(v->addDrawLayer(), 2);
  ASSERT_EQ(v->addDrawLayer(), 3);
  v->setDrawLayerRect(2, CRect(2.2, 1.0, 5.0, 50.0));
  EXPECT_EQ(v->drawLayers[2].unclipped, (CIntRect{46, 23, 5, 50}));
  EXPECT_EQ(v->drawLayers[2].rect, (CIntRect{46, 23, 5, 9}));
  v->setDrawLayerRect(3, CRect(-30, 0, 5, 5));  // wholly outside layer 0
  EXPECT_EQ(v->drawLayers[3].rect, (CIntRect{14, 22, 0, 0}));
  v->setDrawLayerRect(1, CRect(0, 0, 1, 1));  // layers 0 and 1 belong to the area
  EXPECT_EQ(v->drawLayers[1].rect, (CIntRect{44, 22, 20, 10}));
  v->clearDrawLayerRect(2);
  EXPECT_EQ(v->drawLayers[2].rect, CIntRect());
  EXPECT_EQ(v->drawLayers[2].unclipped, CIntRect());
  // Clipped to the context.
  context.origin = CIntPoint{40, 20};
  context.clip = CIntRect{0, 0, 10, 10};
  CIntRect r;
  EXPECT_TRUE(context.clipLayerRect(v->drawLayers[1], r));
  EXPECT_EQ(r, (CIntRect{4, 2, 6, 8}));
  EXPECT_TRUE(context.getLayerRect(v->drawLayers[1], r));
  EXPECT_EQ(r, (CIntRect{4, 2, 20, 10}));
  EXPECT_FALSE(context.clipLayerRect(v->drawLayers[2], r));
}

TEST_F(Drawing, FillInvertAndLines) {
  CView* main = rootView("main", 64, 32,
                         {{"ui:view", "v",
                           {{"placement", "overlay"}, {"width", "10"}, {"height", "10"},
                            {"alignment-h", "left"}, {"alignment-v", "top"}, {"draw-opacity", "0.5"}},
                           {}}});
  CView* v = find("ui.main.v");
  ASSERT_TRUE(main && v);
  const bvk::CColor red = linearColor(255, 0, 0);
  // Layer 1 fills the whole clip rectangle of the context, even beyond the layer, at
  // the draw opacity.
  context.clip = CIntRect{0, 0, 30, 20};
  v->fillLayerRect(context, 1, &red, 255);
  EXPECT_EQ(countLit(), 600);
  EXPECT_EQ(at(29, 19), (Pixel32{128, 0, 0, 128}));
  clear();
  // Layer 0 only where the view is.
  v->fillLayerRect(context, 0, &red, 255);
  EXPECT_EQ(countLit(), 100);
  // A disabled view fills with its disabled colour (resolved when it was prepared).
  palette->set("Disabled", linearColor(0, 0, 255));
  v->drawnDisabled = true;
  v->colorTable->update();
  v->fillLayerRect(context, 0, &red, 255);
  EXPECT_EQ(at(5, 5).b, 128);
  EXPECT_EQ(at(5, 5).r, 64);
  v->drawnDisabled = false;
  clear();

  // Inversion: red and green inverted, blue toggled by 64, the fourth byte inverted.
  v->invertLayerRect(context, 1);
  EXPECT_EQ(at(3, 3), (Pixel32{255, 255, 64, 255}));
  EXPECT_EQ(at(10, 3), (Pixel32{0, 0, 0, 0}));
  clear();

  // Lines: end points included, horizontal when the x differ (p2.y unused).
  const bvk::CColor green = linearColor(0, 255, 0);
  context.clip = CIntRect{0, 0, 64, 32};
  v->drawLine(context, CIntPoint{10, 5}, CIntPoint{20, 9}, &green, 255, 1.0);
  EXPECT_EQ(countLit(), 11);
  EXPECT_EQ(at(10, 5), (Pixel32{0, 255, 0, 255}));
  EXPECT_EQ(at(20, 5), (Pixel32{0, 255, 0, 255}));
  clear();
  v->drawLine(context, CIntPoint{4, 30}, CIntPoint{4, 2}, &green, 300, 1.0);  // index 300: white
  EXPECT_EQ(countLit(), 29);
  EXPECT_EQ(at(4, 2), (Pixel32{255, 255, 255, 255}));
  clear();
  v->drawLine(context, CIntPoint{0, 1}, CIntPoint{30, 1}, &green, 255, 0.003);  // alpha 98 < 129
  EXPECT_EQ(countLit(), 0);
  // Clipped to the context, moved by its origin.
  context.origin = CIntPoint{10, 0};
  context.clip = CIntRect{5, 0, 10, 32};
  v->drawLine(context, CIntPoint{0, 1}, CIntPoint{60, 1}, &green, 255, 1.0);
  EXPECT_EQ(countLit(), 10);
  EXPECT_EQ(at(5, 1).g, 255);
  EXPECT_EQ(at(14, 1).g, 255);
  v->drawLine(context, CIntPoint{40, 1}, CIntPoint{60, 1}, &green, 255, 1.0);  // right of the clip
  EXPECT_EQ(countLit(), 10);
}

// An image set with images 0..12 (a range "R" from 10), image 12 with a layer of width
// 40 + 4 at scale 2, image 11 without layers.
struct TestSet {
  CImageSet set;
  TestSet() {
    std::vector<uint8_t> px(50 * 10, 255);
    for (int i = 0; i <= 12; ++i) {
      if (i == 11) {
        set.setImage(i, new CImage());
        continue;
      }
      CImage* image = new CImage();
      CImageLayer* layer = bvk::memNew<CImageLayer>();
      if (i == 12)
        layer->setup(0, 40, 6, 0, 0, 4, 0, 0, 1, 128, px.data(), 8, 2.0, 0.0);
      else
        layer->setup(i % 3, 50, 10, 0, 0, 0, 0, 0, 1, 128, px.data(), 8, 1.0, 0.0);
      layer->setPixels(px.data(), 8);
      image->layers.append(layer);
      set.setImage(i, image);
    }
    bvk::CImageSetRange range;
    range.first = 10;
    set.names.insert(CString("R"), range);
  }
};

TEST_F(Drawing, FramesResolveSizeAndAlign) {
  TestSet ts;
  CView* main = rootView("main", 200, 100,
                         {{"ui:view", "v",
                           {{"placement", "full"}, {"image-set-range", "R"}},
                           {{"ui:view-state", "plain", {{"color-state", "Plain"}}, {}},
                            {"ui:view-state", "other", {{"image-set-range", "Other"}}, {}}}}});
  CView* v = find("ui.main.v");
  ASSERT_TRUE(main && v);
  v->imageSet = &ts.set;
  EXPECT_EQ(v->resolveFrame(2, true), ts.set.getImage(12));
  EXPECT_EQ(v->resolveFrame(2, false), ts.set.getImage(2));
  EXPECT_EQ(v->resolveFrame(-11, true), nullptr);
  EXPECT_EQ(v->resolveFrame(13, false), nullptr);
  // A state without a range keeps the view's own range.
  CError::destroy(v->setState(CString("plain"), true));
  EXPECT_EQ(v->resolveFrame(0, true), ts.set.getImage(10));
  {
    LogCapture log;  // a state range the set lacks counts from 0 (and is logged)
    CError::destroy(v->setState(CString("other"), true));
    EXPECT_EQ(v->resolveFrame(1, true), ts.set.getImage(1));
  }

  double w = 0, h = 0;
  v->getImageSetFrameSize(12, false, w, h, false);
  EXPECT_EQ(w, 22.0);
  EXPECT_EQ(h, 3.0);
  main->area->setScale(2.0, 1.0);
  v->getImageSetFrameSize(12, false, w, h, true);
  EXPECT_EQ(w, 44.0);
  v->getImageSetFrameSize(11, false, w, h, true);
  EXPECT_EQ(w, 0.0);
  main->area->setScale(1.0, 1.0);

  // Centred: (101 - 50) / 2 = 25.5 rounds to 26; right: 101 - 50; left: the layer's x.
  ASSERT_EQ(v->addDrawLayer(), 2);
  v->setDrawLayerRect(2, CRect(10, 20, 101, 30));
  CIntPoint p{-1, -1};
  v->getAlignedImageCoords(0, false, 0, 0, 2, p);
  EXPECT_EQ(p.x, 10 + 26);
  EXPECT_EQ(p.y, 20 + 10);
  v->getAlignedImageCoords(0, false, 1, 1, 2, p);
  EXPECT_EQ(p.x, 10 + 51);
  EXPECT_EQ(p.y, 20 + 20);
  v->getAlignedImageCoords(0, false, -1, 7, 2, p);
  EXPECT_EQ(p.x, 10);
  EXPECT_EQ(p.y, 20);
  p = CIntPoint{-1, -1};
  v->getAlignedImageCoords(11, false, 0, 0, 2, p);  // no layers: untouched
  EXPECT_EQ(p.x, -1);
  LogCapture log;
  v->getAlignedImageCoords(0, false, 0, 0, 0, p);
  EXPECT_EQ(log.lines, std::vector<std::string>{"getAlignedImageCoords CLIP 0 // ui.main.v"});
}

TEST_F(Drawing, FramesPrepared) {
  TestSet ts;
  palette->set("Knob", linearColor(255, 0, 0));
  palette->set("KnobText", linearColor(0, 255, 0));
  palette->set("Disabled", linearColor(0, 0, 255));
  CView* main = rootView("main", 200, 100,
                         {{"ui:view", "v", {{"placement", "full"}, {"color", "Knob"}, {"color-slots", ".|Text|."}}, {}}});
  CView* v = find("ui.main.v");
  ASSERT_TRUE(main && v);
  v->imageSet = &ts.set;
  CImageDrawItem item;
  item.width = 7;
  v->requestImageFrame(item, 11, false, false, nullptr, 1.0);  // an image without layers
  EXPECT_EQ(item.count, 0);
  EXPECT_EQ(item.width, 7);
  v->requestImageFrame(item, 99, false, false, nullptr, 1.0);
  EXPECT_EQ(item.count, 0);
  v->requestImageFrame(item, 1, false, false, nullptr, 1.0);  // layer kind 1: slot "Text"
  ASSERT_EQ(item.count, 1);
  EXPECT_EQ(item.width, 50);
  EXPECT_EQ(item.layers[0]->palette, palette->getColor(CString("KnobText"), 0)->palette);
  EXPECT_EQ(item.layers[0]->alpha, 32768);
  const bvk::CColor override = linearColor(9, 9, 9, 0.5);
  v->requestImageFrame(item, 1, false, false, &override, 1.0);
  EXPECT_EQ(item.layers[0]->palette, override.palette);
  EXPECT_EQ(item.layers[0]->alpha, 16384);
  v->requestImageFrame(item, 1, false, true, &override, 0.5);  // absolute: the colour's opacity is not applied
  EXPECT_EQ(item.layers[0]->alpha, 16384);
  v->drawnDisabled = true;
  v->requestImageFrame(item, 1, false, false, nullptr, 1.0);
  EXPECT_EQ(item.layers[0]->palette, palette->getColor(CString("Disabled"), 0)->palette);
  v->drawnDisabled = false;
  // The view's draw opacity weakens prepared layers.
  CError::destroy(v->setAttrDouble(CString("draw-opacity"), 0.25, true));
  v->requestImageFrame(item, 0, false, false, nullptr, 1.0);
  EXPECT_EQ(item.layers[0]->alpha, 8192);
  bvk::CColor* c = nullptr;
  int32_t mean = 0;
  v->getImageSetFrameColor(1, false, c, mean);
  EXPECT_EQ(c, palette->getDefaultColor());  // colour index 1 does not exist
  EXPECT_EQ(mean, 128);
}

TEST_F(Drawing, RepeatedFrames) {
  CView* main = rootView("main", 200, 100, {{"ui:view", "v", {{"placement", "full"}}, {}}});
  CView* v = find("ui.main.v");
  ASSERT_TRUE(main && v);
  CImageLayer layer;
  markerLayer(layer, 50);
  const bvk::CColor white = linearColor(255, 255, 255);
  CLayerBlit blit;
  CLinearBitmap::prepareLayerBlit(blit, layer, white, false, 1.0);
  CImageDrawItem item;
  item.width = 50;
  item.height = 1;
  item.layers.append(&blit);
  item.count = 1;
  CLinearBitmap wide;
  ASSERT_EQ(wide.setSize(256, 1, true), nullptr);
  context.target = &wide;
  context.clip = CIntRect{0, 0, 256, 1};
  context.nominalWidth = 256;
  auto columns = [&]() {
    std::vector<int> xs;
    for (int x = 0; x < 256; ++x)
      if (wide.pixelAt(x, 0)->r) xs.push_back(x);
    std::memset(wide.pixels, 0, 256 * 4);
    return xs;
  };
  v->drawImageFrame(context, item, CIntPoint{100, 0}, 1, true, false);
  EXPECT_EQ(columns(), (std::vector<int>{0, 50, 100, 150, 200, 250}));
  context.origin = CIntPoint{300, 0};
  v->drawImageFrame(context, item, CIntPoint{100, 0}, 1, true, false);  // columns 300 .. 550
  EXPECT_EQ(columns(), (std::vector<int>{0, 50, 100, 150, 200, 250}));
  context.origin = CIntPoint{0, 0};
  v->drawImageFrame(context, item, CIntPoint{100, 0}, 1, false, false);
  EXPECT_EQ(columns(), std::vector<int>{100});
  item.count = 0;
  v->drawImageFrame(context, item, CIntPoint{100, 0}, 1, true, false);
  EXPECT_TRUE(columns().empty());

  // Layers reaching past the frame on either side (markers at -20 and 95 of each copy):
  // a clip draws what the whole tile has inside it, whatever copies it skips.
  CLayerBlit before = blit, after = blit;
  before.x = -20;
  after.x = 95;
  item.layers.clear();
  item.layers.append(&blit);
  item.layers.append(&before);
  item.layers.append(&after);
  item.count = 3;
  v->drawImageFrame(context, item, CIntPoint{100, 0}, 1, true, false);
  const std::vector<int> whole = columns();
  // Copies at 0, 50 .. 250 (the first to reach the tile's end is the last).
  EXPECT_EQ(whole, (std::vector<int>{0, 30, 50, 80, 95, 100, 130, 145, 150, 180, 195, 200, 230, 245, 250}));
  const CIntRect clips[] = {{0, 0, 1, 1},    {1, 0, 29, 1},    {46, 0, 9, 1},   {120, 0, 11, 1},
                           {140, 0, 10, 1}, {125, 0, 10, 1}, {240, 0, 16, 1}, {255, 0, 1, 1}};
  for (const CIntRect& clip : clips) {
    context.clip = clip;
    v->drawImageFrame(context, item, CIntPoint{100, 0}, 1, true, false);
    std::vector<int> expected;
    for (int x : whole)
      if (x >= clip.x && x < clip.x + clip.width) expected.push_back(x);
    EXPECT_EQ(columns(), expected) << clip.x << " + " << clip.width;
  }
}

}  // namespace
