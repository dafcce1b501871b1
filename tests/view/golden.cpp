// Golden images of a fixture tree rendered off-screen at scales 1 and 1.5: fills, an
// RGB and a multiplying gradient, a spotlight, tinted and tiled image frames from the
// compiled fixture image set, a translucent view and a cross-fade half-way. At scale 1
// only exact kernels draw (the image set's layers are used as they are); at 1.5 the
// layers pass through the resampler, so channels may differ by 1.
#include <gtest/gtest.h>

#include <cmath>

#include "Core/Streams/CMemoryReader.h"
#include "GoldenImage.h"
#include "UI/Controls/Pickers/CColorFill.h"
#include "ViewTestSupport.h"

namespace bvk {
extern const CResourceTableEntry viewTestResources[];
}

using bvk::CError;
using bvk::CString;
using bvk::CView;
using viewtest::linearColor;
using viewtest::OffscreenRenderer;
using viewtest::placed;
using viewtest::TreeNode;

namespace {


class Golden : public viewtest::ViewTest {
 protected:
  static void SetUpTestSuite() { bvk::CResourceReader::registerTable(bvk::viewTestResources); }

  CView* main = nullptr;
  std::unique_ptr<OffscreenRenderer> renderer;

  void SetUp() override {
    ViewTest::SetUp();
    palette->set("SpotlightColor", linearColor(255, 236, 200));
    palette->set("Fx", linearColor(230, 40, 40));
    palette->set("Fx_On", linearColor(40, 200, 90));
    buildOk(ui, TreeNode{"imageset", "is", {{"file", "fixture.is"}}, {}}, nullptr);
    main = rootView(
        "main", 320, 200,
        {TreeNode{"ui:color-fill", "panel", {{"placement", "full"}}, {}},
         TreeNode{"ui:gradient-base", "title",
              {{"placement", "top"}, {"height", "40"}, {"is-rgb-mode", "true"}, {"color-top", "0x304050"},
               {"color-center", "0x5080B0"}, {"color-bottom", "0x203040"}},
              {}},
         placed("ui:gradient-base", "shade", 180, 50, 120, 80, {}),
         placed("ui:spotlight-base", "spot", 0, 40, 320, 160, {{"radius", "60%"}, {"brightness", "0.6"}}),
         placed("ui:picture", "badge", 20, 60, 40, 40,
            {{"image-set", "ui.is"}, {"image-set-range", "Badge"}, {"pic-alignment-h", "center"},
             {"pic-alignment-v", "center"}, {"color", "RAW"}, {"color-slots", ".|RAW"}}),
         placed("ui:picture", "tiles", 70, 60, 100, 50,
            {{"image-set", "ui.is"}, {"image-set-range", "Tile"}, {"is-tiling-x", "true"}, {"is-tiling-y", "true"},
             {"pic-alignment-h", "center"}}),
         placed("ui:color-fill", "glass", 120, 90, 80, 40, {{"opacity", "0.5"}}),
         placed("test:recorder", "fader", 220, 140, 60, 40, {{"color", "Fx"}, {"morph-time", "0.4"}},
            {{"ui:view-state", "on", {{"color-state", "On"}}, {}}})});
    ASSERT_NE(main, nullptr);
    find<bvk::CColorFill>("ui.main.panel")->color = linearColor(60, 64, 72);
    CView* badge = find("ui.main.badge");
    badge->colorTable->setRawColor(0, linearColor(90, 160, 255));
    badge->colorTable->setRawColor(1, linearColor(255, 210, 60));
    find("ui.main.tiles")->colorTable->setRawColor(0, linearColor(255, 255, 255));
    // The cross-fade half-way: time at the middle of the morph.
    windowData->time = 1.0;
    CView* fader = find("ui.main.fader");
    CError::destroy(fader->setState(CString("on"), false));
    windowData->time = 1.2;
    renderer = std::make_unique<OffscreenRenderer>(main, window, windowData);
  }

  void expectGolden(const char* name, int tolerance) {
    renderer->frame();
    EXPECT_NEAR(find("ui.main.fader")->stateBlock->progress, 0.5, 1e-9);
    int w = 0, h = 0;
    const std::vector<uint8_t> pixels = renderer->pixels(w, h);
    tarnotest::GoldenOptions options;
    options.goldenDir = TARNO_GOLDEN_DIR;
    options.outputDir = TARNO_GOLDEN_OUT;
    options.tolerance = tolerance;
    EXPECT_TRUE(tarnotest::matchesGolden(name, pixels.data(), w, h, w * 4, options));
  }
};

TEST_F(Golden, Scale1) {
  expectGolden("fixture-1", 0);
  EXPECT_EQ(windowData->lastScale, 1.0);
}

TEST_F(Golden, Scale1_5) {
  main->area->setScale(1.5, 1.0);
  expectGolden("fixture-1.5", 1);
  EXPECT_EQ(windowData->lastScale, 1.5);
  EXPECT_EQ(main->tileGrid->tileHeight, 150);
}

}  // namespace
