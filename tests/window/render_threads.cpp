// Sector rendering: the thread limits and work rules, the once-per-paint preparation
// and the draw-opacity threshold, occlusion by opaque views (colour fills among them)
// up to the next dynamic view, the cached static background, the same pixels from one
// thread and from nine, the sectors drawn straight into the window's pixels (or their
// own, without the loan), and the window's frame rectangle.
#include "RenderTestSupport.h"
#include "UI/Controls/Pickers/CColorFill.h"

using namespace rendertest;
using bvk::CIntRect;
using bvk::CRect;

namespace {

using RectList = bvk::CArray<CIntRect, 8 * sizeof(CIntRect)>;

std::vector<CIntRect> subtract(const CIntRect& a, const CIntRect& b) {
  RectList out;
  bvk::subtractIntRect(a, b, out);
  return std::vector<CIntRect>(out.begin(), out.end());
}

TEST(RenderRules, ThreadLimitsFollowTheProcessorCount) {
  const std::pair<int, int> limits[] = {{1, 0}, {2, 0}, {3, 1}, {8, 2}, {22, 8}, {64, 8}};
  for (const auto& l : limits) EXPECT_EQ(CWindowRenderer::renderThreadLimit(l.first), l.second) << l.first;
}

TEST(RenderRules, OneExtraThreadPer600000UnitsOfWorkUpToTheLimit) {
  EXPECT_EQ(CWindowRenderer::renderThreadCount(8, 299999), 0);
  EXPECT_EQ(CWindowRenderer::renderThreadCount(8, 300000), 1);
  EXPECT_EQ(CWindowRenderer::renderThreadCount(8, 1500000), 3);
  EXPECT_EQ(CWindowRenderer::renderThreadCount(2, 100000000), 2);
  EXPECT_EQ(CWindowRenderer::renderThreadCount(0, 100000000), 0);
}

TEST(RenderRules, PartsOutsideACoverRectangle) {
  const CIntRect a{0, 0, 10, 10};
  EXPECT_EQ(subtract(a, CIntRect{3, 4, 2, 2}),
            (std::vector<CIntRect>{{0, 0, 3, 10}, {5, 0, 5, 10}, {3, 0, 2, 4}, {3, 6, 2, 4}}));
  // Covering the right half, the bottom, the whole; and not touching.
  EXPECT_EQ(subtract(a, CIntRect{5, -2, 9, 20}), (std::vector<CIntRect>{{0, 0, 5, 10}}));
  EXPECT_EQ(subtract(a, CIntRect{0, 7, 10, 5}), (std::vector<CIntRect>{{0, 0, 10, 7}}));
  EXPECT_TRUE(subtract(a, CIntRect{-1, -1, 12, 12}).empty());
  EXPECT_EQ(subtract(a, CIntRect{10, 0, 4, 4}), (std::vector<CIntRect>{a}));
}

class SectorRendering : public RenderTree {
 protected:
  CCoverView* view(const std::string& path) { return find<CCoverView>(path); }
};

TEST_F(SectorRendering, DrawOpacityBelowTheThresholdIsNeitherPreparedNorDrawn) {
  CWindowRenderer* w = openWindow(
      "w", 240, 144,
      {placed("test:cover-view", "faint", 10, 10, 40, 40, {{"draw-opacity", "0.0049"}, {"fill", "0xFF0000"}}),
       placed("test:cover-view", "weak", 60, 10, 40, 40, {{"draw-opacity", "0.005"}, {"fill", "0xFF0000"}}),
       placed("test:cover-view", "thin", 110, 10, 40, 40, {{"width", "0.1"}, {"fill", "0xFF0000"}})});
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->paintCount, 1u);
  EXPECT_EQ(view("ui.w.faint")->prepares, 0);
  EXPECT_EQ(view("ui.w.faint")->draws, 0);
  EXPECT_EQ(view("ui.w.weak")->prepares, 1);
  EXPECT_EQ(view("ui.w.weak")->draws, 1);
  EXPECT_EQ(view("ui.w.thin")->prepares, 0);
}

TEST_F(SectorRendering, AViewIsPreparedOncePerPaintWhateverTheSectorsItTouches) {
  // 480 x 288 at scale 1: four sectors of 240 x 144; the view touches all of them.
  CWindowRenderer* w =
      openWindow("w", 480, 288, {placed("test:cover-view", "big", 100, 100, 280, 100, {{"fill", "0x00FF00"}})});
  ASSERT_NE(w, nullptr);
  CCoverView* big = view("ui.w.big");
  EXPECT_EQ(w->lastFrameSectors, 4);
  EXPECT_EQ(big->prepares, 1);
  EXPECT_EQ(big->draws, 4);
  EXPECT_EQ(rgbAt(w, 100, 100), 0x00FF00u);
  EXPECT_EQ(rgbAt(w, 379, 199), 0x00FF00u);
  EXPECT_EQ(rgbAt(w, 380, 199), 0u);
}

TEST_F(SectorRendering, AViewThatAddsLayersWhileItIsPreparedIsDrawnFromItsLayersAsTheyAreThen) {
  // The layers added move the layer array; the sector reads the view's main layer after
  // the preparation (under AddressSanitizer a read of the old array is reported).
  CWindowRenderer* w = openWindow(
      "w", 240, 144,
      {placed("test:cover-view", "grower", 10, 10, 100, 100,
              {{"fill", "0x00FF00"}, {"cover-opacity", "1"}, {"grow-layers", "64"}})});
  ASSERT_NE(w, nullptr);
  CCoverView* grower = view("ui.w.grower");
  EXPECT_EQ(grower->prepares, 1);
  EXPECT_EQ(grower->draws, 1);
  EXPECT_GE(grower->drawLayers.count, 130);
  EXPECT_EQ(rgbAt(w, 10, 10), 0x00FF00u);
  EXPECT_EQ(rgbAt(w, 109, 109), 0x00FF00u);
}

TEST_F(SectorRendering, AnOpaqueViewOccludesTheStaticViewsBelowItFromOpacity099) {
  struct Case {
    const char* opacity;
    const char* cover;
    bool occludes;
  };
  const Case cases[] = {{"1", "0.99", true}, {"1", "0.989", false}, {"0.99", "1", true}, {"0.989", "1", false}};
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = "w" + std::to_string(n++);
    CWindowRenderer* w = openWindow(
        name, 240, 144,
        {placed("test:cover-view", "below", 10, 10, 100, 100, {{"fill", "0x0000FF"}}),
         placed("test:cover-view", "above", 0, 0, 120, 120,
                {{"fill", "0xFFFFFF"}, {"cover-opacity", c.cover}, {"opacity", c.opacity}})});
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(view("ui." + name + ".below")->prepares, 1) << c.opacity << " " << c.cover;
    EXPECT_EQ(view("ui." + name + ".below")->draws, c.occludes ? 0 : 1) << c.opacity << " " << c.cover;
    EXPECT_EQ(view("ui." + name + ".above")->draws, 1);
  }
}

TEST_F(SectorRendering, APartlyCoveredViewIsDrawnInItsVisiblePartsOnly) {
  CWindowRenderer* w = openWindow(
      "w", 240, 144,
      {placed("test:cover-view", "below", 0, 0, 100, 100, {{"fill", "0x0000FF"}}),
       placed("test:cover-view", "hole", 30, 40, 20, 20, {{"fill", "0xFF0000"}, {"cover-opacity", "1"}})});
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(view("ui.w.below")->draws, 4);  // left, right, top and bottom of the hole
  EXPECT_EQ(rgbAt(w, 29, 50), 0x0000FFu);
  EXPECT_EQ(rgbAt(w, 30, 40), 0xFF0000u);
  EXPECT_EQ(rgbAt(w, 40, 60), 0x0000FFu);
}

TEST_F(SectorRendering, AnOpaqueColourFillHidesTheViewBelowItAndATranslucentOneShowsIt) {
  // A panel under a colour fill. Opaque, the fill is drawn instead of the panel where
  // it lies; translucent in any way, the panel is drawn whole and shows through it.
  // Either way the pixels are those of the two views painted whole, one over the other.
  struct Case {
    const char* name;
    CIntRect rect;
    Attrs attrs;
    double colorOpacity;
    int panelDraws;
  };
  const Case cases[] = {
      {"part", {20, 20, 100, 80}, {}, 1.0, 4},  // left, right, top and bottom of the fill
      {"whole", {0, 0, 240, 144}, {}, 1.0, 0},
      {"translucent", {0, 0, 240, 144}, {{"opacity", "0.5"}}, 1.0, 1},
      {"drawOpacity", {20, 20, 100, 80}, {{"draw-opacity", "0.995"}}, 1.0, 1},  // blended below 0.996
      {"colour", {20, 20, 100, 80}, {}, 0.5, 1},
  };
  const bvk::CColor panelColor = viewtest::linearColor(0x20, 0x30, 0x40);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CWindowRenderer* w =
        openWindow(c.name, 240, 144,
                   {placed("test:cover-view", "panel", 0, 0, 240, 144, {{"fill", "0x203040"}}),
                    placed("ui:color-fill", "fill", c.rect.x, c.rect.y, c.rect.width, c.rect.height, c.attrs)});
    ASSERT_NE(w, nullptr);
    const std::string path = std::string("ui.") + c.name;
    auto* fill = find<bvk::CColorFill>(path + ".fill");
    ASSERT_NE(fill, nullptr);
    fill->color = viewtest::linearColor(200, 120, 40, c.colorOpacity);
    view(path + ".panel")->draws = 0;
    w->rootView->invalidate();
    frame(w);
    EXPECT_EQ(view(path + ".panel")->draws, c.panelDraws);
    // The panel, then the fill over all of it, as one bitmap.
    bvk::CLinearBitmap whole;
    ASSERT_EQ(whole.setSize(240, 144, true), nullptr);
    whole.fillRect(CIntRect{0, 0, 240, 144}, panelColor, 255, 1.0);
    if (fill->effectiveOpacity < 0.99)
      ASSERT_TRUE(whole.fillRectBlended(c.rect, fill->color, 255, fill->effectiveDrawOpacity, fill->effectiveOpacity));
    else
      whole.fillRect(c.rect, fill->color, 255, fill->effectiveDrawOpacity);
    EXPECT_TRUE(framebuffer(w) == std::vector<uint8_t>(whole.pixels, whole.pixels + 240 * 144 * 4));
  }
}

TEST_F(SectorRendering, OcclusionStopsAtTheNextDynamicView) {
  // The opaque view lies above a dynamic view: the static view below the dynamic one
  // is drawn whole, since the dynamic view is drawn over the cached background.
  CWindowRenderer* w = openWindow(
      "w", 240, 144,
      {placed("test:cover-view", "below", 0, 0, 100, 100, {{"fill", "0x0000FF"}}),
       placed("test:cover-view", "moving", 50, 50, 20, 20, {{"fill", "0x00FF00"}, {"is-dynamic", "true"}}),
       placed("test:cover-view", "above", 0, 0, 100, 100, {{"fill", "0xFFFFFF"}, {"cover-opacity", "1"}})});
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(view("ui.w.below")->draws, 1);
  EXPECT_EQ(rgbAt(w, 10, 10), 0xFFFFFFu);
}

TEST_F(SectorRendering, AStaticSectorKeepsItsBackgroundInItsBitmap) {
  CWindowRenderer* w = openWindow("w", 240, 144,
                                  {placed("test:cover-view", "panel", 0, 0, 240, 144, {{"fill", "0x203040"}}),
                                   placed("test:cover-view", "badge", 20, 20, 40, 40, {{"fill", "0xC0A000"}})});
  ASSERT_NE(w, nullptr);
  // The root view, the panel and the badge; without a dynamic view the tile's bitmap is
  // its background, never copied.
  bvk::CRenderTile* tile = w->sectorMap->tileAt(0, 0);
  EXPECT_EQ(tile->cachedViews.count, 3);
  EXPECT_TRUE(tile->backgroundInBitmap);
  EXPECT_EQ(tile->background.pixels, nullptr);
  const std::vector<uint8_t> before = framebuffer(w);
  // A part dirty again without a view: the background stands, no view is drawn.
  w->sectorMap->invalidateRect(CRect(10, 10, 60, 60), nullptr);
  w->invalidateNativeRect(CIntRect{0, 0, 240, 144});
  pump.runPending();
  EXPECT_EQ(w->lastFrameSectors, 1);
  EXPECT_EQ(view("ui.w.panel")->draws, 1);
  EXPECT_EQ(view("ui.w.badge")->draws, 1);
  EXPECT_EQ(framebuffer(w), before);
  // A change of the static view drops the background: all is drawn again.
  find("ui.w.badge")->invalidate();
  frame(w);
  EXPECT_EQ(view("ui.w.panel")->draws, 2);
  EXPECT_EQ(view("ui.w.badge")->draws, 2);
  w->invalidateNativeRect(CIntRect{0, 0, 240, 144});
  pump.runPending();
  EXPECT_EQ(framebuffer(w), before);
}

TEST_F(SectorRendering, ADynamicViewEnteringAStaticSectorIsDrawnOverItsBackground) {
  // Two sectors; the dynamic view starts in the right one, the left one is static.
  CWindowRenderer* w = openWindow(
      "w", 480, 144,
      {placed("test:cover-view", "panel", 0, 0, 480, 144, {{"fill", "0x203040"}}),
       placed("test:cover-view", "mover", 300, 20, 40, 40, {{"fill", "0x40C040"}, {"is-dynamic", "true"}})});
  ASSERT_NE(w, nullptr);
  bvk::CRenderTile* left = w->sectorMap->tileAt(0, 0);
  ASSERT_TRUE(left->backgroundInBitmap);
  const std::vector<uint8_t> before = framebuffer(w);
  auto moveTo = [&](const char* border) {
    ASSERT_EQ(nullptr, find("ui.w.mover")->setAttrString(CString("outer-border"), CString(border), true));
    frame(w);
  };
  // In and out again: the left sector's background is taken out of its bitmap before
  // the view is drawn over it, and restored where the view was.
  moveTo("L40 T20");
  EXPECT_FALSE(left->backgroundInBitmap);
  EXPECT_EQ(rgbAt(w, 60, 40), 0x40C040u);
  moveTo("L300 T20");
  EXPECT_EQ(view("ui.w.panel")->draws, 2);  // once per sector: never again
  EXPECT_EQ(rgbAt(w, 60, 40), 0x203040u);
  EXPECT_EQ(framebuffer(w), before);
}

TEST_F(SectorRendering, ADynamicViewIsDrawnOverTheBackgroundOfTheStaticViewsBelowIt) {
  CWindowRenderer* w = openWindow(
      "w", 240, 144,
      {placed("test:cover-view", "panel", 0, 0, 240, 144, {{"fill", "0x203040"}}),
       placed("test:cover-view", "meter", 20, 20, 40, 40, {{"fill", "0x40C040"}, {"is-dynamic", "true"}}),
       placed("test:cover-view", "label", 30, 30, 100, 10, {{"fill", "0xFFFFFF"}})});
  ASSERT_NE(w, nullptr);
  bvk::CRenderTile* tile = w->sectorMap->tileAt(0, 0);
  ASSERT_EQ(tile->cachedViews.count, 2);
  EXPECT_EQ(tile->cachedViews[1], find("ui.w.panel"));
  find("ui.w.meter")->invalidate();
  frame(w);
  EXPECT_EQ(view("ui.w.panel")->draws, 1);  // restored from the background
  EXPECT_EQ(view("ui.w.meter")->draws, 2);
  EXPECT_EQ(view("ui.w.label")->draws, 2);  // static above the dynamic view: drawn again
  EXPECT_EQ(rgbAt(w, 35, 35), 0xFFFFFFu);
  EXPECT_EQ(rgbAt(w, 25, 25), 0x40C040u);
}

TEST_F(SectorRendering, OneThreadAndNineThreadsGiveTheSamePixels) {
  // 800 x 600 on a screen of backing scale 2: 1600 x 1200 pixels in 7 x 9 sectors,
  // with fills, translucent views and image frames.
  bvk::CPlatformScreen screen;
  screen.frame = screen.workArea = bvk::CPlatformRect{0, 0, 1920, 1080};
  screen.backingScale = 2.0;
  system.setScreens({screen});
  std::vector<TreeNode> views;
  for (int i = 0; i < 24; ++i) {
    const int x = (i * 97) % 700, y = (i * 53) % 520;
    views.push_back(placed("test:cover-view", ("v" + std::to_string(i)).c_str(), x, y, 90, 70,
                           {{"fill", std::to_string(0x102030 + i * 0x0A0604)},
                            {"opacity", i % 3 == 0 ? "0.6" : "1"},
                            {"cover-opacity", i % 4 == 0 ? "1" : "0"}}));
    views.push_back(placed("ui:picture", ("p" + std::to_string(i)).c_str(), x + 20, y + 10, 40, 40,
                           {{"image-set", "ui.is"}, {"image-set-range", i % 2 ? "Badge" : "Tile"},
                            {"is-tiling-x", "true"}}));
  }
  CWindowRenderer* w = openWindow("w", 800, 600, views);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(w->pixelRatio(), 2.0);
  ASSERT_EQ(platform(w)->getPixelWidth(), 1600);
  auto renderAll = [&](int threads) {
    w->forcedRenderThreads = threads;
    w->sectorMap->invalidateRect(CRect(0, 0, 1600, 1200), nullptr);
    for (bvk::CRenderTile* t : w->sectorMap->tiles) t->cachedViews.clear();
    for (bvk::CRenderTile* t : w->sectorMap->tiles) t->bitmap.fillRect(CIntRect{0, 0, t->valid.width, t->valid.height},
                                                                       viewtest::linearColor(0, 0, 0), 255, 1.0);
    w->invalidateNativeRect(CIntRect{0, 0, 1600, 1200});
    pump.runPending();
    EXPECT_EQ(w->lastFrameSectors, 63);
    EXPECT_EQ(w->lastFrameThreads, threads);
    return framebuffer(w);
  };
  const std::vector<uint8_t> one = renderAll(0);
  const std::vector<uint8_t> nine = renderAll(8);
  EXPECT_TRUE(one == nine);
  // And by the work: 1600 x 1200 pixels and more is enough for the limit of 8.
  w->threadLimit = 8;
  w->forcedRenderThreads = -1;
  w->sectorMap->invalidateRect(CRect(0, 0, 1600, 1200), nullptr);
  frame(w);
  EXPECT_GE(w->lastFrameThreads, 3);
  EXPECT_TRUE(framebuffer(w) == one);
}

TEST_F(SectorRendering, SectorsDrawStraightIntoTheWindowsPixelsWhenItLendsThem) {
  // 500 x 300: 3 x 3 sectors, the last column 20 and the last row 12 pixels wide, so
  // that the edge sectors' bitmaps are only their parts inside the window.
  CWindowRenderer* w = openWindow(
      "w", 500, 300,
      {placed("test:cover-view", "panel", 0, 0, 500, 300, {{"fill", "0x203040"}}),
       placed("test:cover-view", "glass", 200, 100, 290, 195, {{"fill", "0xF0F0FF"}, {"opacity", "0.5"}}),
       placed("test:cover-view", "mover", 470, 280, 30, 20, {{"fill", "0x40C040"}, {"is-dynamic", "true"}})});
  ASSERT_NE(w, nullptr);
  bvk::CPlatformWindowOffscreen* p = platform(w);
  ASSERT_EQ(w->sectorMap->tiles.count, 9);
  const uint8_t* fb = p->getPixels();
  for (bvk::CRenderTile* t : w->sectorMap->tiles) {
    EXPECT_TRUE(t->bitmap.isLent());
    EXPECT_EQ(t->bitmap.pixels, fb + t->origin.y * p->getStride() + t->origin.x * 4);
    EXPECT_EQ(t->bitmap.width, t->valid.width);
  }
  EXPECT_EQ(rgbAt(w, 495, 295), 0x40C040u);
  const std::vector<uint8_t> lent = framebuffer(w);
  auto moveTo = [&](const char* border) {
    ASSERT_EQ(nullptr, find("ui.w.mover")->setAttrString(CString("outer-border"), CString(border), true));
    frame(w);
  };
  // In turn without the loan, with it again, and without it: each change of where the
  // sectors draw draws them whole, and the dynamic view moved away and back leaves the
  // same pixels either way.
  for (const bool lends : {false, true, false}) {
    SCOPED_TRACE(lends);
    p->setLendsSurface(lends);
    const int panelDraws = view("ui.w.panel")->draws;
    // A paint of the whole window, which shows every sector it renders at once.
    w->invalidateNativeRect(CIntRect{0, 0, 500, 300});
    pump.runPending();
    EXPECT_EQ(w->lastFrameSectors, 9);
    EXPECT_EQ(view("ui.w.panel")->draws, panelDraws + 9);
    for (bvk::CRenderTile* t : w->sectorMap->tiles) EXPECT_EQ(t->bitmap.isLent(), lends);
    EXPECT_TRUE(framebuffer(w) == lent);
    moveTo("L10 T10");
    EXPECT_EQ(rgbAt(w, 15, 15), 0x40C040u);
    EXPECT_NE(rgbAt(w, 495, 295), 0x40C040u);
    moveTo("L470 T280");
    EXPECT_TRUE(framebuffer(w) == lent);
  }
}

TEST_F(SectorRendering, ANewFramebufferIsDrawnWholeIntoItsNewPixels) {
  CWindowRenderer* w = openWindow(
      "w", 300, 200,
      {placed("test:cover-view", "panel", 0, 0, 300, 200, {{"fill", "0x203040"}}),
       placed("test:cover-view", "badge", 250, 150, 50, 50, {{"fill", "0xC0A000"}})});
  ASSERT_NE(w, nullptr);
  bvk::CPlatformWindowOffscreen* p = platform(w);
  const uint64_t serial = p->getSurfaceSerial();
  // A screen of backing scale 2: a framebuffer of 600 x 400 in a new block, and sectors
  // of the grid at the new scale drawn into it.
  bvk::CPlatformScreen screen;
  screen.frame = screen.workArea = bvk::CPlatformRect{0, 0, 1920, 1080};
  screen.backingScale = 2.0;
  system.setScreens({screen});
  pump.runPending();
  ASSERT_EQ(p->getPixelWidth(), 600);
  EXPECT_NE(p->getSurfaceSerial(), serial);
  EXPECT_EQ(w->sectorMap->surfaceSerial, p->getSurfaceSerial());
  for (bvk::CRenderTile* t : w->sectorMap->tiles)
    EXPECT_EQ(t->bitmap.pixels, p->getPixels() + t->origin.y * p->getStride() + t->origin.x * 4);
  EXPECT_EQ(rgbAt(w, 10, 10), 0x203040u);
  EXPECT_EQ(rgbAt(w, 599, 399), 0xC0A000u);
  EXPECT_EQ(rgbAt(w, 499, 299), 0x203040u);
  EXPECT_EQ(rgbAt(w, 500, 300), 0xC0A000u);
}

TEST_F(SectorRendering, TheRenderTimerMarksTheDirtyBoundsSnappedToTheStep) {
  CWindowRenderer* w =
      openWindow("w", 480, 288, {placed("test:cover-view", "spot", 300, 200, 11, 7, {{"fill", "0xFFFFFF"}})});
  ASSERT_NE(w, nullptr);
  bvk::CPlatformWindowOffscreen* p = platform(w);
  find("ui.w.spot")->invalidate();
  ASSERT_EQ(nullptr, w->onRenderTimer());
  EXPECT_TRUE(p->isPaintPending());
  const bvk::CPlatformRect pending = p->getPendingPaintRect();
  EXPECT_EQ(pending.x, 300.0);
  EXPECT_EQ(pending.y, 200.0);
  EXPECT_EQ(pending.width, 11.0);
  EXPECT_EQ(pending.height, 7.0);
  p->clearPresentLog();
  pump.runPending();
  EXPECT_EQ(w->lastFrameSectors, 1);
  ASSERT_EQ(p->getPresentLog().size(), 1u);
  EXPECT_EQ(p->getPresentLog()[0].x, 300);
  EXPECT_EQ(p->getPresentLog()[0].width, 11);
  // Nothing dirty: the timer marks nothing.
  ASSERT_EQ(nullptr, w->onRenderTimer());
  EXPECT_FALSE(p->isPaintPending());
  // A part of the view: only that part.
  find("ui.w.spot")->invalidateRect(CRect(2, 1, 3, 2));
  ASSERT_EQ(nullptr, w->onRenderTimer());
  EXPECT_EQ(p->getPendingPaintRect().x, 302.0);
  EXPECT_EQ(p->getPendingPaintRect().y, 201.0);
  EXPECT_EQ(p->getPendingPaintRect().width, 3.0);
  EXPECT_EQ(p->getPendingPaintRect().height, 2.0);
}

// A paint the window system asks for one part of the window (where a window that lay
// over it went away) renders every sector marked since the last frame; one beyond that
// part is shown by a paint of its own instead of staying unseen until it changes again.
TEST_F(SectorRendering, ASectorRenderedBeyondThePaintsRectangleIsShownByAPaintOfItsOwn) {
  // 480 x 288: 2 x 2 sectors; the line lies in the bottom-right one.
  CWindowRenderer* w = openWindow("w", 480, 288,
                                  {placed("test:cover-view", "panel", 0, 0, 480, 288, {{"fill", "0x203040"}}),
                                   placed("test:cover-view", "line", 300, 250, 150, 20, {{"fill", "0x203040"}})});
  ASSERT_NE(w, nullptr);
  bvk::CPlatformWindowOffscreen* p = platform(w);
  // Pixels that go out only by presenting them.
  p->setLendsSurface(false);
  w->invalidateNativeRect(CIntRect{0, 0, 1, 1});
  pump.runPending();
  ASSERT_FALSE(p->isPaintPending());
  CCoverView* line = view("ui.w.line");
  line->fill = viewtest::linearColor(0xF0, 0xE0, 0x10);
  line->invalidate();
  CAttrMap params;
  params.findOrAdd("x")->setDouble(10);
  params.findOrAdd("y")->setDouble(10);
  params.findOrAdd("width")->setDouble(40);
  params.findOrAdd("height")->setDouble(30);
  ASSERT_EQ(nullptr, w->onPaint(params));
  EXPECT_EQ(w->lastFrameSectors, 1);
  EXPECT_TRUE(p->isPaintPending()) << "the line's sector waits unseen";
  pump.runPending();
  EXPECT_EQ(rgbAt(w, 310, 260), 0xF0E010u);
  EXPECT_EQ(rgbAt(w, 20, 20), 0x203040u);
  // The next paint draws nothing new and asks for no further one.
  EXPECT_FALSE(p->isPaintPending());
}

TEST_F(SectorRendering, AnEmptyPaintDrawsNoSectorButForgetsTheDirtyBounds) {
  CWindowRenderer* w = openWindow("w", 240, 144, {placed("test:cover-view", "a", 0, 0, 20, 20, {{"fill", "0xFFFFFF"}})});
  ASSERT_NE(w, nullptr);
  platform(w)->clearPresentLog();
  w->sectorMap->dirtyBounds = CRect(0, 0, 10, 10);
  CAttrMap params;
  ASSERT_EQ(nullptr, w->onPaint(params));
  EXPECT_TRUE(platform(w)->getPresentLog().empty());
  EXPECT_TRUE(w->sectorMap->dirtyBounds.isEmpty());
}

// ---- the image preparation pool ------------------------------------------------------------

TEST(PrepareRules, ExtraThreadsFollowTheWorkEstimate) {
  using bvk::CWindowSharedData;
  EXPECT_EQ(CWindowSharedData::prepareThreadCount(2, 11428, 0, 8), 0);
  EXPECT_EQ(CWindowSharedData::prepareThreadCount(2, 11429, 0, 8), 1);
  EXPECT_EQ(CWindowSharedData::prepareThreadCount(100, 400000, 0, 100), 18);
  EXPECT_EQ(CWindowSharedData::prepareThreadCount(5, 400000, 0, 100), 4);   // jobs - 1
  EXPECT_EQ(CWindowSharedData::prepareThreadCount(100, 400000, 0, 8), 8);   // the limit
  EXPECT_EQ(CWindowSharedData::prepareThreadCount(1, 40000000, 0, 8), 0);   // one job: this thread
  EXPECT_EQ(CWindowSharedData::prepareThreadCount(100, 0, 57143, 8), 1);    // 14 R = 800,002
}

class PreparePool : public RenderTree {
 protected:
  // A raw layer of w x h coverage pixels at scale 1, at (x, y).
  static void makeLayer(bvk::CImageLayer& layer, int w, int h, int x = 0, int y = 0) {
    std::vector<uint8_t> pixels(size_t(w) * h, 200);
    layer.scale = 1.0;
    layer.invScale = 1.0;
    layer.width = w;
    layer.height = h;
    layer.x = x;
    layer.y = y;
    layer.bytesPerPixel = 1;
    layer.isEncoded = 0;
    layer.pixelData.assign(pixels.data(), int32_t(pixels.size()));
  }
  bvk::CColor color = viewtest::linearColor(200, 100, 50);
};

TEST_F(PreparePool, RequestsForOneLayerAndScaleMakeOneJobAndBothRecordsAreFilled) {
  bvk::CImageLayer layer;
  makeLayer(layer, 30, 20, 3, 5);
  bvk::CLayerBlit* a = sharedData->takeLayerRequest();
  bvk::CLayerBlit* b = sharedData->takeLayerRequest();
  sharedData->addPrepareJob(a, &layer, color, false, 1.0, 2.0);
  sharedData->addPrepareJob(b, &layer, color, false, 0.5, 2.0);
  bvk::CWindowSharedData::CScaleGroup* g = sharedData->findScaleGroup(2.0);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->pending.count, 1);
  // Scale 2: W' = ceil(trunc(256 x (33 - 6 / 2)) / 128) = 60, H' = ceil(trunc(256 x (25 - 10 / 2)) / 128) = 40.
  EXPECT_EQ(g->pixelWork, 2 * 60 * 40);
  EXPECT_EQ(g->rescaleWork, 2 * 60 * 40);
  EXPECT_EQ(sharedData->requests.pendingCount(), 2);
  sharedData->prepareImages(8);
  EXPECT_EQ(g->pending.count, 0);
  EXPECT_EQ(g->prepared.count, 1);
  EXPECT_EQ(g->pixelWork, 0);
  bvk::CImageLayer* scaled = layer.getScaled(2.0);
  EXPECT_EQ(a->layer, scaled);
  EXPECT_EQ(b->layer, scaled);
  EXPECT_EQ(a->width, 60);
  EXPECT_GT(a->alpha, b->alpha);
  // The records went back to the pool and keep what they hold.
  EXPECT_EQ(sharedData->requests.pendingCount(), 0);
  EXPECT_EQ(a->layer, scaled);
  // A later request for the prepared layer is filled at once and adds no work.
  bvk::CLayerBlit* c = sharedData->takeLayerRequest();
  sharedData->addPrepareJob(c, &layer, color, true, 1.0, 2.0);
  EXPECT_EQ(c->layer, scaled);
  EXPECT_EQ(g->pending.count, 0);
  EXPECT_EQ(g->pixelWork, 0);
}

TEST_F(PreparePool, EncodedLayersAndOwnScalesAndDistinctScales) {
  bvk::CImageLayer layer;
  makeLayer(layer, 10, 10);
  bvk::CImageLayer* encoded = layer.getScaled(1.0);
  ASSERT_NE(encoded, nullptr);
  bvk::CLayerBlit* r = sharedData->takeLayerRequest();
  sharedData->addPrepareJob(r, encoded, color, false, 1.0, 3.0);
  EXPECT_EQ(r->layer, encoded);
  EXPECT_EQ(sharedData->findScaleGroup(3.0), nullptr);
  // At its own scale: w x h pixels, no rescaling.
  sharedData->addPrepareJob(sharedData->takeLayerRequest(), &layer, color, false, 1.0, 1.0);
  EXPECT_EQ(sharedData->findScaleGroup(1.0)->pixelWork, 100);
  EXPECT_EQ(sharedData->findScaleGroup(1.0)->rescaleWork, 0);
  sharedData->addPrepareJob(sharedData->takeLayerRequest(), &layer, color, false, 1.0, 2.0);
  sharedData->addPrepareJob(sharedData->takeLayerRequest(), &layer, color, false, 1.0, 2.0000001);
  EXPECT_NE(sharedData->findScaleGroup(2.0), sharedData->findScaleGroup(2.0000001));
  EXPECT_EQ(sharedData->scaleGroups.count, 3);
  sharedData->prepareImages(0);
  for (bvk::CWindowSharedData::CScaleGroup* g : sharedData->scaleGroups) EXPECT_EQ(g->prepared.count, 1);
}

TEST_F(PreparePool, ManyLayersArePreparedOnWorkerThreads) {
  // Forty layers of 100 x 100 at scale 2: P = 40 x 40,000, far above one thread per
  // 800,000 units; the limit of 8 applies.
  std::vector<std::unique_ptr<bvk::CImageLayer>> layers;
  std::vector<bvk::CLayerBlit*> records;
  for (int i = 0; i < 40; ++i) {
    layers.push_back(std::make_unique<bvk::CImageLayer>());
    makeLayer(*layers.back(), 100, 100);
    for (int k = 0; k < 3; ++k) {
      records.push_back(sharedData->takeLayerRequest());
      sharedData->addPrepareJob(records.back(), layers.back().get(), color, false, 1.0, 2.0);
    }
  }
  bvk::CWindowSharedData::CScaleGroup* g = sharedData->findScaleGroup(2.0);
  EXPECT_EQ(bvk::CWindowSharedData::prepareThreadCount(g->pending.count, g->pixelWork, g->rescaleWork, 8), 8);
  sharedData->prepareImages(8);
  EXPECT_EQ(g->prepared.count, 40);
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i]->layer, layers[i / 3]->getScaled(2.0)) << i;
    EXPECT_EQ(records[i]->width, 200);
  }
}

}  // namespace
