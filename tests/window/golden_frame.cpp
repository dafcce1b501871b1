// A golden frame: a fixture window (panels, a gradient title, image frames, a
// translucent pane and a dynamic element) rendered through the off-screen window
// system into its framebuffer, compared with its PNG; then the element moves across a
// sector edge and only the two sectors it left and entered are rendered again, giving
// the same pixels as a full redraw.
#include "GoldenImage.h"
#include "RenderTestSupport.h"
#include "UI/Controls/Pickers/CColorFill.h"

using namespace rendertest;
using viewtest::linearColor;

namespace {

class GoldenFrame : public RenderTree {
 protected:
  CWindowRenderer* w = nullptr;

  void SetUp() override {
    RenderTree::SetUp();
    // 480 x 288 at scale 1: four sectors of 240 x 144.
    w = openWindow(
        "main", 480, 288,
        {TreeNode{"ui:color-fill", "panel", {{"placement", "full"}}, {}},
         TreeNode{"ui:gradient-base", "title",
                  {{"placement", "top"}, {"height", "40"}, {"is-rgb-mode", "true"}, {"color-top", "0x304050"},
                   {"color-center", "0x5080B0"}, {"color-bottom", "0x203040"}},
                  {}},
         placed("ui:color-fill", "side", 330, 50, 130, 220, {}),
         placed("ui:picture", "badge", 20, 60, 40, 40,
                {{"image-set", "ui.is"}, {"image-set-range", "Badge"}, {"pic-alignment-h", "center"},
                 {"pic-alignment-v", "center"}, {"color", "RAW"}, {"color-slots", ".|RAW"}}),
         placed("ui:picture", "tiles", 340, 180, 110, 80,
                {{"image-set", "ui.is"}, {"image-set-range", "Tile"}, {"is-tiling-x", "true"}, {"is-tiling-y", "true"}}),
         placed("ui:color-fill", "glass", 200, 200, 180, 60, {{"opacity", "0.5"}}),
         placed("ui:color-fill", "mover", 180, 60, 40, 40, {{"is-dynamic", "true"}})},
        {}, {{"is-main-window", "true"}});
    ASSERT_NE(w, nullptr);
    find<bvk::CColorFill>("ui.main.panel")->color = linearColor(60, 64, 72);
    find<bvk::CColorFill>("ui.main.side")->color = linearColor(36, 40, 48);
    find<bvk::CColorFill>("ui.main.glass")->color = linearColor(240, 240, 255);
    find<bvk::CColorFill>("ui.main.mover")->color = linearColor(230, 120, 30);
    CView* badge = find("ui.main.badge");
    badge->colorTable->setRawColor(0, linearColor(90, 160, 255));
    badge->colorTable->setRawColor(1, linearColor(255, 210, 60));
    find("ui.main.tiles")->colorTable->setRawColor(0, linearColor(255, 255, 255));
    // The colours are in: everything again.
    w->rootView->invalidate();
    frame(w);
  }

  ::testing::AssertionResult matches(const char* name) {
    bvk::CPlatformWindowOffscreen* p = platform(w);
    tarnotest::GoldenOptions options;
    options.goldenDir = TARNO_GOLDEN_DIR;
    options.outputDir = TARNO_GOLDEN_OUT;
    return tarnotest::matchesGolden(name, p->getPixels(), p->getPixelWidth(), p->getPixelHeight(), p->getStride(),
                                    options);
  }
};

TEST_F(GoldenFrame, TheWindowsFramebufferEqualsItsPicture) {
  EXPECT_EQ(w->lastFrameSectors, 4);
  EXPECT_TRUE(matches("window-frame"));
}

TEST_F(GoldenFrame, AMoveAcrossASectorEdgeRendersTheTwoSectorsAgain) {
  bvk::CPlatformWindowOffscreen* p = platform(w);
  p->clearPresentLog();
  ASSERT_EQ(nullptr, find("ui.main.mover")->setAttrString(CString("outer-border"), CString("L260 T60"), true));
  frame(w);
  EXPECT_EQ(w->lastFrameSectors, 2);
  // The element is dynamic: the sectors kept their cached backgrounds.
  EXPECT_GT(w->sectorMap->tileAt(0, 0)->cachedViews.count, 0);
  EXPECT_GT(w->sectorMap->tileAt(1, 0)->cachedViews.count, 0);
  // Only the part the element left and entered was shown again.
  ASSERT_EQ(p->getPresentLog().size(), 2u);
  EXPECT_EQ(p->getPresentLog()[0].x, 180);
  EXPECT_EQ(p->getPresentLog()[0].width, 60);
  EXPECT_EQ(p->getPresentLog()[1].x, 240);
  EXPECT_EQ(p->getPresentLog()[1].width, 60);
  EXPECT_TRUE(matches("window-frame-moved"));
  // A full redraw gives the same pixels.
  const std::vector<uint8_t> moved = framebuffer(w);
  w->rootView->invalidate();
  frame(w);
  EXPECT_EQ(w->lastFrameSectors, 4);
  EXPECT_TRUE(framebuffer(w) == moved);
}

}  // namespace
