// Fill views: the colour fill, the gradient in both modes and the spotlight.
#include <gtest/gtest.h>

#include "UI/Controls/CGradientBase.h"
#include "UI/Controls/CSpotlightBase.h"
#include "UI/Controls/Pickers/CColorFill.h"
#include "ViewTestSupport.h"

using bvk::CColorFill;
using bvk::CError;
using bvk::CGradientBase;
using bvk::CSpotlightBase;
using bvk::CString;
using bvk::CView;
using bvk::Pixel32;
using viewtest::linearColor;
using viewtest::OffscreenRenderer;
using viewtest::samePixel;
using viewtest::TreeNode;

namespace {

class Fills : public viewtest::ViewTest {
 protected:
  CView* main = nullptr;
  std::unique_ptr<OffscreenRenderer> renderer;
  void make(double w, double h, std::vector<TreeNode> children) {
    main = rootView("main", w, h, std::move(children));
    ASSERT_NE(main, nullptr);
    renderer = std::make_unique<OffscreenRenderer>(main, window, windowData);
  }
};

TreeNode box(const char* tag, const char* name, int x, int y, int w, int h,
         std::vector<std::pair<std::string, std::string>> more = {}) {
  std::vector<std::pair<std::string, std::string>> attrs = {
      {"placement", "overlay"}, {"width", std::to_string(w)}, {"height", std::to_string(h)},
      {"alignment-h", "left"},  {"alignment-v", "top"},       {"outer-border", "L" + std::to_string(x) + " T" + std::to_string(y)}};
  attrs.insert(attrs.end(), more.begin(), more.end());
  return TreeNode{tag, name, attrs, {}};
}

TEST_F(Fills, ColourFill) {
  palette->set("Disabled", linearColor(0, 0, 255));
  make(40, 20, {box("ui:color-fill", "white", 0, 0, 10, 10), box("ui:color-fill", "half", 10, 0, 10, 10),
                box("ui:color-fill", "off", 20, 0, 10, 10, {{"is-disabled", "true"}})});
  find<CColorFill>("ui.main.half")->color = linearColor(255, 0, 0, 0.5);
  renderer->frame();
  EXPECT_TRUE(samePixel(renderer->pixel(5, 5), 255, 255, 255));  // never set: opaque white
  EXPECT_TRUE(samePixel(renderer->pixel(15, 5), 128, 0, 0));
  EXPECT_TRUE(samePixel(renderer->pixel(25, 5), 0, 0, 255));
  EXPECT_TRUE(samePixel(renderer->pixel(35, 5), 0, 0, 0));
}

TEST_F(Fills, ATranslucentColourFillGivesThePixelsOfItsDrawingThroughACopy) {
  // What the scratch copy gives: the fill drawn at the draw opacity into a copy of the
  // pixel below, the copy blended back at the view's opacity.
  auto throughCopy = [](Pixel32 below, const bvk::CColor& color, double drawOpacity, double opacity) {
    bvk::CLinearBitmap target, copy;
    EXPECT_EQ(target.setSize(1, 1, true), nullptr);
    *target.pixelAt(0, 0) = below;
    EXPECT_EQ(copy.setSize(1, 1, true), nullptr);
    copy.copyRectFrom(target, bvk::CIntRect{0, 0, 1, 1});
    copy.fillRect(bvk::CIntRect{0, 0, 1, 1}, color, 255, drawOpacity);
    target.blendRectFrom(copy, bvk::CIntRect{0, 0, 1, 1}, opacity);
    return *target.pixelAt(0, 0);
  };
  const bvk::CColor grey = linearColor(90, 100, 110), glass = linearColor(240, 240, 255),
                    faint = linearColor(250, 10, 10, 0.4);
  make(50, 10, {box("ui:color-fill", "panel", 0, 0, 50, 10), box("ui:color-fill", "half", 0, 0, 10, 10, {{"opacity", "0.5"}}),
                box("ui:color-fill", "weak", 10, 0, 10, 10, {{"opacity", "0.3"}, {"draw-opacity", "0.6"}}),
                box("ui:color-fill", "faint", 20, 0, 10, 10, {{"opacity", "0.7"}}),
                box("ui:color-fill", "full", 30, 0, 10, 10, {{"opacity", "0.999"}}),
                box("ui:color-fill", "gone", 40, 0, 10, 10, {{"opacity", "0.001"}})});
  find<CColorFill>("ui.main.panel")->color = grey;
  for (const char* name : {"half", "weak", "full", "gone"}) find<CColorFill>(std::string("ui.main.") + name)->color = glass;
  find<CColorFill>("ui.main.faint")->color = faint;
  renderer->frame();
  const Pixel32 below = renderer->pixel(45, 5);
  EXPECT_EQ(renderer->pixel(5, 5), throughCopy(below, glass, 1.0, 0.5));
  EXPECT_EQ(renderer->pixel(15, 5), throughCopy(below, glass, 0.6, 0.3));
  EXPECT_EQ(renderer->pixel(25, 5), throughCopy(below, faint, 1.0, 0.7));  // a translucent colour: through the copy
  EXPECT_EQ(renderer->pixel(35, 5), throughCopy(below, glass, 1.0, 0.999));
  EXPECT_FALSE(renderer->pixel(5, 5) == below);
  EXPECT_FALSE(renderer->pixel(25, 5) == below);
}

TEST_F(Fills, GradientRgb) {
  make(10, 4, {box("ui:gradient-base", "g", 0, 0, 3, 4,
                   {{"is-rgb-mode", "true"}, {"color-top", "0xFF0000"}, {"color-center", "0x00FF00"},
                    {"color-bottom", "255"}, {"draw-opacity", "0.3"}})});
  auto* g = find<CGradientBase>("ui.main.g");
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->colors[0][0], 255);
  EXPECT_EQ(g->colors[2][2], 255);
  renderer->frame();
  // Rows at t = 0, 0.25, 0.5, 0.75; the draw opacity does not weaken colours.
  EXPECT_TRUE(samePixel(renderer->pixel(0, 0), 255, 0, 0));
  EXPECT_TRUE(samePixel(renderer->pixel(1, 1), 128, 128, 0));
  EXPECT_TRUE(samePixel(renderer->pixel(2, 2), 0, 255, 0));
  EXPECT_TRUE(samePixel(renderer->pixel(2, 3), 0, 128, 128));
  EXPECT_TRUE(samePixel(renderer->pixel(3, 1), 0, 0, 0));
}

TEST_F(Fills, GradientMultiply) {
  make(10, 4, {box("ui:gradient-base", "g", 0, 0, 2, 4), box("ui:gradient-base", "half", 2, 0, 2, 4, {{"draw-opacity", "0.5"}}),
               box("ui:gradient-base", "none", 4, 0, 2, 4, {{"draw-opacity", "0"}, {"is-rgb-mode", "true"}})});
  renderer->background = Pixel32{200, 220, 10, 7};
  renderer->frame();
  // The middle row: F = 78643 (1.2 x 65536 cut), capped at 255; the fourth byte stays.
  EXPECT_EQ(renderer->pixel(0, 2), (Pixel32{239, 255, 11, 7}));
  EXPECT_EQ(renderer->pixel(0, 0), (Pixel32{200, 220, 10, 7}));  // multiplier 1 at the top
  EXPECT_EQ(renderer->pixel(2, 2), (Pixel32{219, 241, 10, 7}));  // 1.1 at draw opacity 0.5
  EXPECT_EQ(renderer->pixel(4, 2), (Pixel32{200, 220, 10, 7}));  // draw opacity 0: untouched
  uint8_t row[8] = {200, 220, 10, 1, 100, 0, 255, 2};
  CGradientBase::multiplyRow(row, 2, 78643);
  EXPECT_EQ((std::vector<int>(row, row + 8)), (std::vector<int>{239, 255, 11, 1, 119, 0, 255, 2}));
  EXPECT_EQ(CGradientBase::interpolate(1.0, 1.2, 1.0, 0.5), 1.2);
}

TEST(Spotlight, LengthsAndTable) {
  EXPECT_EQ(CSpotlightBase::lengthWorth(CString("50%"), 200, 2), 100.0);
  EXPECT_EQ(CSpotlightBase::lengthWorth(CString("-75%"), 40, 2), -30.0);
  EXPECT_EQ(CSpotlightBase::lengthWorth(CString("12"), 200, 2), 24.0);
  EXPECT_EQ(CSpotlightBase::lengthWorth(CString("1,5"), 200, 2), 3.0);
  EXPECT_EQ(CSpotlightBase::lengthWorth(CString("1e1"), 200, 1), 10.0);
  EXPECT_EQ(CSpotlightBase::lengthWorth(CString("abc"), 200, 2), 0.0);
  double t[CSpotlightBase::tableSize];
  CSpotlightBase::buildTable(t, 32768);
  EXPECT_EQ(t[0], 32768.0);
  EXPECT_NEAR(t[32] / 32768.0, 0.106, 0.001);
  EXPECT_EQ(t[100], 32768 * 0.0017196962734455372);
  for (int i = 1; i < 100; ++i) EXPECT_LT(t[i], t[i - 1]) << i;
}

TEST_F(Fills, Spotlight) {
  palette->set("SpotlightColor", linearColor(250, 240, 230));
  make(400, 300, {box("ui:spotlight-base", "s", 0, 0, 200, 120, {{"radius", "50%"}}),
                  box("ui:spotlight-base", "own", 0, 150, 200, 120,
                      {{"use-window-size-center", "false"}, {"offset-y", "0"}, {"brightness", "0.5"}}),
                  box("ui:spotlight-base", "zero", 220, 0, 100, 100, {{"radius", "abc"}})});
  renderer->background = Pixel32{10, 20, 30, 255};
  renderer->frame();
  auto* s = find<CSpotlightBase>("ui.main.s");
  auto* own = find<CSpotlightBase>("ui.main.own");
  ASSERT_TRUE(s && own);
  EXPECT_EQ(s->radius, 100.0);
  EXPECT_EQ(s->centerX, 120.0);  // 30 % of the window, less 75 % of the panel's x (0)
  EXPECT_EQ(s->centerY, 60.0);
  EXPECT_EQ(s->strength, 32768.0);
  // At the centre the light colour is taken exactly; far away the table's tail.
  EXPECT_TRUE(samePixel(renderer->pixel(120, 60), 250, 240, 230));
  const Pixel32 far = renderer->pixel(0, 119);
  EXPECT_GT(far.r, 10);
  EXPECT_LT(far.r, 20);
  // Centre relative to the panel's own size and position.
  EXPECT_EQ(own->centerX, 60.0);
  EXPECT_EQ(own->centerY, 24.0);
  EXPECT_EQ(own->strength, 16384.0);
  // A radius of 0 draws nothing.
  EXPECT_EQ(find<CSpotlightBase>("ui.main.zero")->radius, 0.0);
  EXPECT_TRUE(samePixel(renderer->pixel(250, 50), 10, 20, 30));
  // The row kernel: the weight interpolated in the table at k x distance^2.
  double t[CSpotlightBase::tableSize];
  CSpotlightBase::buildTable(t, 32768);
  uint8_t px[8] = {0, 100, 200, 9, 0, 100, 200, 9};
  CSpotlightBase::lightRow(px, 2, 0.0, 0.0, 1.0, t, 0xFFFFFF);
  EXPECT_EQ((std::vector<int>(px, px + 4)), (std::vector<int>{255, 255, 255, 9}));
  const int a = static_cast<int>(t[1]);
  EXPECT_EQ(px[4], (255 * a) >> 15);
}

}  // namespace
