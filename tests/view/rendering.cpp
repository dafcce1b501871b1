// Rendering of a view into a tile (translucency, cross-fades, colour banks, the debug
// area) and the area update (layers, opaque rectangle, notifications, scroll ratios).
#include <gtest/gtest.h>

#include <cmath>

#include "ViewTestSupport.h"

using bvk::CError;
using bvk::CObject;
using bvk::CIntRect;
using bvk::CRect;
using bvk::CString;
using bvk::CView;
using bvk::CViewArea;
using viewtest::CTestEventSink;
using viewtest::CTestRecorder;
using viewtest::linearColor;
using viewtest::OffscreenRenderer;
using viewtest::samePixel;
using viewtest::TreeNode;

namespace {

class Rendering : public viewtest::ViewTest {
 protected:
  CTestRecorder* recorder = nullptr;
  CView* main = nullptr;
  std::unique_ptr<OffscreenRenderer> renderer;

  void makeTree(std::vector<std::pair<std::string, std::string>> attrs) {
    palette->set("Fx", linearColor(255, 0, 0));
    palette->set("Fx_On", linearColor(0, 0, 255));
    attrs.insert(attrs.begin(), {{"placement", "full"}, {"color", "Fx"}});
    main = rootView("main", 50, 30,
                    {{"test:recorder", "r", attrs,
                      {{"ui:view-state", "on", {{"color-state", "On"}, {"image-set-range", "OnRange"}}, {}}}}});
    recorder = find<CTestRecorder>("ui.main.r");
    ASSERT_TRUE(main && recorder);
    renderer = std::make_unique<OffscreenRenderer>(main, window, windowData);
  }
  // A cross-fade from the plain state to "on", at the animation time of a progress.
  void holdCrossFade(double p) {
    if (!recorder->stateBlock->crossFade) CError::destroy(recorder->setState(CString("on"), false));
    ASSERT_TRUE(recorder->stateBlock->crossFade);
    const bvk::CViewStateBlock& b = *recorder->stateBlock;
    windowData->time = b.startTime + b.duration * std::acos(1.0 - 2.0 * p) / M_PI;
    recorder->draws.clear();
  }
};

TEST_F(Rendering, Translucency) {
  makeTree({{"opacity", "0.99"}});
  bvk::CRenderTile* tile = nullptr;
  renderer->frame();
  tile = main->tileGrid->tiles[0];
  ASSERT_EQ(recorder->draws.size(), 1u);
  EXPECT_EQ(recorder->draws[0].target, &tile->bitmap);  // drawn directly
  EXPECT_EQ(tile->scratch[0].width, 0);
  EXPECT_TRUE(samePixel(renderer->pixel(5, 5), 255, 0, 0));
  recorder->setOpacity(0.989);
  renderer->frame();
  ASSERT_EQ(recorder->draws.size(), 2u);
  EXPECT_EQ(recorder->draws[1].target, &tile->scratch[0]);  // through the scratch bitmap
  EXPECT_TRUE(samePixel(renderer->pixel(5, 5), 252, 0, 0));
}

TEST_F(Rendering, CrossFade) {
  makeTree({});
  renderer->frame();
  EXPECT_EQ(recorder->draws.back().bank, 0);
  EXPECT_EQ(recorder->draws.back().state, "");

  holdCrossFade(0.005);  // only state A, laid over the background at 1 - p
  renderer->frame();
  ASSERT_EQ(recorder->draws.size(), 1u);
  EXPECT_EQ(recorder->draws[0].state, "");
  EXPECT_EQ(recorder->draws[0].bank, 0);
  EXPECT_TRUE(samePixel(renderer->pixel(5, 5), 254, 0, 0));

  holdCrossFade(0.995);  // only state B
  renderer->frame();
  ASSERT_EQ(recorder->draws.size(), 1u);
  EXPECT_EQ(recorder->draws[0].state, "OnRange");
  EXPECT_EQ(recorder->draws[0].bank, 1);
  EXPECT_TRUE(samePixel(renderer->pixel(5, 5), 0, 0, 254));

  holdCrossFade(0.5);  // both, each into its own scratch bitmap
  renderer->frame();
  EXPECT_NEAR(recorder->stateBlock->progress, 0.5, 1e-9);
  ASSERT_EQ(recorder->draws.size(), 2u);
  const bvk::CRenderTile* tile = main->tileGrid->tiles[0];
  EXPECT_EQ(recorder->draws[0].target, &tile->scratch[1]);
  EXPECT_EQ(recorder->draws[1].target, &tile->scratch[2]);
  EXPECT_TRUE(samePixel(renderer->pixel(5, 5), 64, 0, 128));
}

TEST_F(Rendering, TranslucentCrossFade) {
  makeTree({{"opacity", "0.5"}});
  holdCrossFade(0.5);
  renderer->frame();
  ASSERT_EQ(recorder->draws.size(), 2u);
  // Both states cross-faded inside the view, the view at its opacity over the tile.
  EXPECT_TRUE(samePixel(renderer->pixel(5, 5), 32, 0, 64));
}

TEST_F(Rendering, DebugArea) {
  makeTree({{"debug-area", "true"}});
  recorder->fill = false;
  renderer->frame();
  EXPECT_TRUE(samePixel(renderer->pixel(5, 5), 255, 255, 64));
}

TEST_F(Rendering, PreparationOncePerPaint) {
  makeTree({});
  renderer->frame();
  EXPECT_EQ(recorder->prepares, 1);
  EXPECT_TRUE(recorder->prepareForPaint(renderer->paint));  // the same paint: kept
  EXPECT_EQ(recorder->prepares, 1);
  recorder->prepareResult = false;
  recorder->invalidate();
  recorder->draws.clear();
  renderer->frame();
  EXPECT_EQ(recorder->prepares, 2);
  EXPECT_TRUE(recorder->draws.empty());
  // A disabled ancestor makes the view drawn disabled for the paint.
  CError::destroy(main->setDisabled(true));
  renderer->frame();
  EXPECT_TRUE(recorder->drawnDisabled);
}

TEST_F(Rendering, AreaUpdates) {
  CObject* sinkObject = nullptr;
  buildOk(ui, TreeNode{"test:event-sink", "sink", {}, {}}, &sinkObject);
  auto* sink = dynamic_cast<CTestEventSink*>(sinkObject);
  main = rootView("main", 200, 100,
                  {{"ui:view", "v", {{"placement", "full"}, {"opaque-border", "2"}}, {}},
                   {"ui:view", "thin", {{"placement", "overlay"}, {"width", "3"}, {"opaque-border", "2"}}, {}},
                   {"ui:view", "s", {{"placement", "overlay"}, {"is-scrollable", "true"}, {"is-auto-ratio-x", "true"}}, {}}});
  CView* v = find("ui.main.v");
  CView* thin = find("ui.main.thin");
  CView* s = find("ui.main.s");
  ASSERT_TRUE(main && v && thin && s && sink);
  EXPECT_EQ(window->boundsUpdates, 1);  // the root view's update told the window
  EXPECT_TRUE(v->drawLayers[1].opaqueValid);
  EXPECT_EQ(v->drawLayers[1].opaque, (CIntRect{2, 2, 196, 96}));
  EXPECT_FALSE(thin->drawLayers[1].opaqueValid);  // an opaque border wider than the view

  // "view-area-update" once wanted, and only on a change.
  sink->listenObject(v->getFullName(), CString("view-area-update"), CString("poke"));
  CError::destroy(v->runEventNoParams(CString("request-view-area-updates")));
  const CRect total(0, 0, 200, 100), clip(0, 0, 150, 100);
  CError::destroy(v->handleViewAreaUpdate(total, clip));
  CError::destroy(v->handleViewAreaUpdate(total, clip));
  EXPECT_EQ(sink->calls.size(), 1u);
  EXPECT_EQ(v->drawLayers[0].rect, (CIntRect{0, 0, 150, 100}));
  EXPECT_EQ(v->drawLayers[1].rect, (CIntRect{0, 0, 150, 100}));
  EXPECT_EQ(v->drawLayers[1].unclipped, (CIntRect{0, 0, 200, 100}));

  // Scroll ratios of a scrollable view follow its content.
  sink->calls.clear();
  sink->listenObject(s->getFullName(), CString("update-scroller"), CString("poke"));
  const struct {
    double content, clipWidth, offset, ratio, newOffset;
  } cases[] = {
      {0.5, 80, 0.0, 1.0, 0.0},
      {100, 99, 0.0, 0.99, 0.0},
      {100, 99.5, 0.0, 1.0, 0.0},
      {100, 80, 0.5, 0.8, 1.0 - 0.8},
      {100, 80, 0.1, 0.8, 0.1},
  };
  for (const auto& c : cases) {
    CError::destroy(s->setAttrDouble(CString("compact-width"), c.content, true));
    CError::destroy(s->setAttrDouble(CString("offset-x"), c.offset, true));
    CError* err = s->handleViewAreaUpdate(CRect(0, 0, c.clipWidth, 50), CRect(0, 0, c.clipWidth, 50));
    EXPECT_EQ(err, nullptr);
    CError::destroy(err);
    EXPECT_EQ(s->getAttrDouble("ratio-x"), c.ratio) << c.content << " " << c.clipWidth;
    EXPECT_EQ(s->getAttrDouble("offset-x"), c.newOffset) << c.content << " " << c.clipWidth;
  }
  EXPECT_EQ(sink->calls.size(), 5u);
}

}  // namespace
