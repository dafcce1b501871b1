// Golden pictures: a selector row with one active button, the A/B button in A and in
// B (its letter marks, filled with their colours, in the selection colour for the
// current one), and a horizontal and a vertical
// (resizable) scroll bar with the pointer over the thumb and over a grip. The image
// sets are drawn here; the tree of its own renders off-screen at scale 1.
#include <functional>

#include "ButtonsTestSupport.h"
#include "GoldenImage.h"
#include "Graphics/CImageSet.h"
#include "UI/Controls/Buttons/CButtonAB.h"
#include "UI/Controls/Buttons/CSelector.h"
#include "UI/Controls/Knobs/CScrollerBar.h"
#include "UI/Resources/CImageSetObject.h"
#include "view/ViewTestSupport.h"

namespace {

using namespace buttonstest;
using bvk::CImage;
using bvk::CImageLayer;
using bvk::CImageSet;
using viewtest::linearColor;
using viewtest::placed;

// A layer of w x h pixels (value and coverage per pixel).
CImageLayer* buttonsGoldenLayer(int w, int h, const std::function<void(int, int, int&, int&)>& pixel) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 2);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int value = 255, alpha = 255;
      pixel(x, y, value, alpha);
      px[(static_cast<size_t>(y) * w + x) * 2] = static_cast<uint8_t>(value);
      px[(static_cast<size_t>(y) * w + x) * 2 + 1] = static_cast<uint8_t>(alpha);
    }
  CImageLayer* layer = bvk::memNew<CImageLayer>();
  layer->setup(0, w, h, 0, 0, 0, 0, 0, 2, 128, px.data(), 16, 1.0, 0.0);
  layer->setPixels(px.data(), 16);
  return layer;
}

CImage* buttonsGoldenImage(CImageLayer* layer) {
  CImage* image = new CImage();
  image->layers.append(layer);
  return image;
}

// Nine frame pieces of 4 pixels: a bright line outside, the inside at entry 90.
CImageSet* buttonsFrameSet() {
  const int r = 4;
  auto edge = [&](bool vertical, bool lineAtEnd) {
    return buttonsGoldenLayer(vertical ? r : 1, vertical ? 1 : r, [&](int x, int y, int& v, int&) {
      const int along = vertical ? x : y;
      v = along == (lineAtEnd ? r - 1 : 0) ? 255 : 90;
    });
  };
  auto corner = [&](bool right, bool bottom) {
    return buttonsGoldenLayer(r, r, [&](int x, int y, int& v, int& a) {
      const int dx = right ? x : r - 1 - x, dy = bottom ? y : r - 1 - y;  // distance from the inside
      a = dx + dy > 5 ? 0 : 255;
      v = dx == r - 1 || dy == r - 1 || dx + dy == 5 ? 255 : 90;
    });
  };
  CImageSet* set = bvk::memNew<CImageSet>();
  set->setImage(0, buttonsGoldenImage(edge(false, true)));
  set->setImage(1, buttonsGoldenImage(edge(true, false)));
  set->setImage(2, buttonsGoldenImage(edge(true, true)));
  set->setImage(3, buttonsGoldenImage(edge(false, false)));
  set->setImage(4, buttonsGoldenImage(corner(false, true)));
  set->setImage(5, buttonsGoldenImage(corner(true, true)));
  set->setImage(6, buttonsGoldenImage(corner(false, false)));
  set->setImage(7, buttonsGoldenImage(corner(true, false)));
  set->setImage(8, buttonsGoldenImage(buttonsGoldenLayer(r, r, [](int, int, int& v, int&) { v = 90; })));
  return set;
}

// The A/B button's two pictures, 36 x 24: a frame with the left (A) or the right (B)
// half lit.
CImageSet* buttonsABSet() {
  CImageSet* set = bvk::memNew<CImageSet>();
  for (int b = 0; b < 2; ++b) {
    set->setImage(b, buttonsGoldenImage(buttonsGoldenLayer(36, 24, [b](int x, int y, int& v, int&) {
      const bool border = x == 0 || y == 0 || x == 35 || y == 23;
      const bool lit = b == 0 ? x < 18 : x >= 18;
      v = border ? 255 : lit ? 200 : 70;
    })));
  }
  set->names.insert(CString("B"), bvk::CImageSetRange{1, 0});
  return set;
}

// Scroll-bar pieces across a thickness of 10: the middle (1 long, repeated), the
// caps (3 long), the grips (4 long, a notch).
CImageSet* buttonsBarSet(bool vertical) {
  auto piece = [vertical](int length, const std::function<int(int, int)>& value) {
    return buttonsGoldenLayer(vertical ? 10 : length, vertical ? length : 10, [&](int x, int y, int& v, int& a) {
      const int along = vertical ? y : x, across = vertical ? x : y;
      a = across >= 1 && across <= 8 ? 255 : 0;
      v = value(along, across);
    });
  };
  CImageSet* set = bvk::memNew<CImageSet>();
  set->setImage(0, buttonsGoldenImage(piece(1, [](int, int c) { return c == 1 || c == 8 ? 255 : 150; })));
  set->setImage(1, buttonsGoldenImage(piece(3, [](int a, int) { return a == 2 ? 255 : 180; })));
  set->setImage(2, buttonsGoldenImage(piece(3, [](int a, int) { return a == 0 ? 255 : 180; })));
  set->setImage(3, buttonsGoldenImage(piece(4, [](int a, int c) { return a == 1 && c > 2 && c < 7 ? 40 : 230; })));
  set->setImage(4, buttonsGoldenImage(piece(4, [](int a, int c) { return a == 2 && c > 2 && c < 7 ? 40 : 230; })));
  return set;
}

class ButtonsGolden : public ButtonsTest {
 protected:
  ButtonsGolden() { viewtest::registerClasses(); }
  ~ButtonsGolden() override {
    renderer.reset();
    if (root) CObject::destroyTree(root);
  }

  void addSet(const char* name, CImageSet* set) {
    CObject* o = nullptr;
    paramtest::Err err(uiparamtest::build(ui, Node{"imageset", name, {}, {}}, &o));
    auto* object = dynamic_cast<bvk::CImageSetObject*>(o);
    if (!object) {
      bvk::memDelete(set);
      ADD_FAILURE() << err.all();
      return;
    }
    object->imageSet = set;
  }

  // The tree: "ui" with the view tests' window services, palette and window, the image
  // sets, the plug-in control, and the root view "main" with the children.
  bvk::CView* make(double width, double height, std::vector<Node> children) {
    root = linktest::newRoot();
    paramtest::Err e(uiparamtest::build(root, Node{"ui:ui-event-bridge", "ui", {}, {}}, &ui));
    EXPECT_FALSE(e.failed()) << e.all();
    CObject* o = nullptr;
    paramtest::Err w1(uiparamtest::build(ui, Node{"test:window-shared-data", "window-shared-data", {}, {}}, &o));
    windowData = dynamic_cast<viewtest::CTestWindowData*>(o);
    paramtest::Err w2(uiparamtest::build(ui, Node{"test:palette", "palette", {}, {}}, &o));
    palette = dynamic_cast<viewtest::CTestPalette*>(o);
    paramtest::Err w3(uiparamtest::build(ui, Node{"test:window", "window", {}, {}}, &window));
    paramtest::Err w4(uiparamtest::build(ui, Node{"ui:plugin-control", "plugin-control", {}, {}}));
    EXPECT_TRUE(windowData && palette && window);
    CObject* titles = nullptr;
    paramtest::Err w5(uiparamtest::build(ui, Node{"ui:value-list-manual", "golden-titles", {}, {}}, &titles));
    if (auto* l = dynamic_cast<bvk::CValueList*>(titles)) setItems(l, {"One", "Two", "Three"});
    addSet("frame-set", buttonsFrameSet());
    addSet("ab-set", buttonsABSet());
    addSet("bar-set-h", buttonsBarSet(false));
    addSet("bar-set-v", buttonsBarSet(true));
    palette->defaultColor = linearColor(40, 44, 52);
    palette->set("Button", linearColor(120, 130, 150));
    palette->set("Button_Active", linearColor(240, 150, 40));
    palette->set("ButtonAB", linearColor(110, 120, 140));
    palette->set("Selection", linearColor(90, 220, 140));
    palette->set("Scroll", linearColor(150, 160, 180));
    palette->set("Scroll_Hilite", linearColor(250, 250, 255));
    palette->set("Scroll_Hover", linearColor(255, 120, 60));
    palette->set("Back", linearColor(30, 32, 38));
    Attrs attrs = {{"is-root-view", "true"},
                   {"window", "ui.window"},
                   {"width", std::to_string(width)},
                   {"height", std::to_string(height)}};
    CObject* mainObject = nullptr;
    paramtest::Err m(uiparamtest::build(ui, Node{"ui:view", "main", attrs, std::move(children)}, &mainObject));
    EXPECT_FALSE(m.failed()) << m.all();
    main = dynamic_cast<bvk::CView*>(mainObject);
    if (main) renderer = std::make_unique<viewtest::OffscreenRenderer>(main, window, windowData);
    return main;
  }
  template <class T = bvk::CView>
  T* at(const char* path) {
    return dynamic_cast<T*>(root->findObject(CString(path)));
  }
  void expectGolden(const char* name) {
    renderer->frame();
    renderer->frame();
    int w = 0, h = 0;
    const std::vector<uint8_t> pixels = renderer->pixels(w, h);
    tarnotest::GoldenOptions options;
    options.goldenDir = TARNO_GOLDEN_DIR;
    options.outputDir = TARNO_GOLDEN_OUT;
    EXPECT_TRUE(tarnotest::matchesGolden(name, pixels.data(), w, h, w * 4, options));
  }
  // A view filled with its palette colour (the view tests' recorder).
  static Node fill(const char* name, int x, int y, int w, int h, const char* color) {
    const viewtest::TreeNode t = placed("test:recorder", name, x, y, w, h, {{"color", color}});
    return Node{"test:recorder", name, t.attrs, {}};
  }
  static Node at(const char* tag, const char* name, int x, int y, int w, int h, Attrs more, std::vector<Node> kids = {}) {
    const viewtest::TreeNode t = placed(tag, name, x, y, w, h, more);
    return Node{tag, name, t.attrs, std::move(kids)};
  }

  CObject* root = nullptr;
  CObject* ui = nullptr;
  CObject* window = nullptr;
  viewtest::CTestWindowData* windowData = nullptr;
  viewtest::CTestPalette* palette = nullptr;
  bvk::CView* main = nullptr;
  std::unique_ptr<viewtest::OffscreenRenderer> renderer;
};

TEST_F(ButtonsGolden, SelectorRowAndABButton) {
  Attrs selector = {{"active-button", "-1"},
                    {"button-title-list", "ui.golden-titles"},
                    {"button-tag", "golden-button"},
                    {"button-width", "40"},
                    {"button-height", "24"},
                    {"run-event-params-tag", "ui:run-event-params"},
                    {"param-data-tag", "ui:param"},
                    {"view-command-tag", "ui:view-command"},
                    {"value", "1"}};
  auto ab = [](const char* name, int x) {
    // The letter marks sit by alignment (the pressed look sets their outer borders).
    auto mark = [](const char* name, const char* side) {
      return Node{"test:recorder", name,
                  {{"placement", "overlay"}, {"width", "8"}, {"height", "8"}, {"alignment-h", side},
                   {"alignment-v", "center"}, {"color", "ButtonAB"}},
                  {}};
    };
    Node labels = at("ui:view", "labels", 0, 0, 36, 24, {{"inner-border", "LR4"}},
                     {mark("a", "left"), mark("b", "right")});
    return at("ui:button-ab", name, x, 50, 36, 24,
              {{"is-picture", "true"}, {"image-set", "ui.ab-set"}, {"color", "ButtonAB"}},
              {Node{"ui:view-state", "b-state", {{"image-set-range", "B"}}, {}}, labels});
  };
  ASSERT_NE(make(160, 90,
                 {fill("back", 0, 0, 160, 90, "Back"),
                  at("ui:selector-shared-attr", "row", 10, 10, 140, 24, selector), ab("ab-a", 10), ab("ab-b", 60)}),
            nullptr);
  auto* row = at<bvk::CSelector>("ui.main.row");
  ASSERT_NE(row, nullptr);
  ASSERT_EQ(row->buttons.count, 3);
  EXPECT_EQ(row->selectedIndex, 1);
  auto* b = at<bvk::CButtonAB>("ui.main.ab-b");
  ASSERT_NE(b, nullptr);
  CAttrMap p;
  ASSERT_EQ(nullptr, b->onMouseRelease(p));
  EXPECT_FALSE(b->isStateA());
  expectGolden("selector-row-and-ab");
}

TEST_F(ButtonsGolden, ScrollBarsWithHover) {
  Attrs tuning = {{"placement", "full"}, {"color", "Scroll"}, {"scroll-step-size", "0.1"}};
  Attrs h = tuning, v = tuning;
  h.push_back({"image-set", "ui.bar-set-h"});
  v.push_back({"image-set", "ui.bar-set-v"});
  v.push_back({"is-vertical", "true"});
  v.push_back({"is-resizeable", "true"});
  v.push_back({"is-show-real-range", "true"});
  ASSERT_NE(make(150, 150,
                 {fill("back", 0, 0, 150, 150, "Back"),
                  at("ui:view", "s", 10, 10, 100, 100, {{"is-scrollable", "true"}}),
                  at("ui:view", "hc", 10, 125, 120, 10, {{"scrolled-view", "ui.main.s"}},
                     {Node{"ui:scroller-bar", "bar", h, {}}}),
                  at("ui:view", "vc", 130, 10, 10, 120, {{"scrolled-view", "ui.main.s"}},
                     {Node{"ui:scroller-bar", "bar", v, {}}})}),
            nullptr);
  renderer->frame();
  auto* hb = at<bvk::CScrollerBar>("ui.main.hc.bar");
  auto* vb = at<bvk::CScrollerBar>("ui.main.vc.bar");
  ASSERT_TRUE(hb && vb);
  ASSERT_EQ(nullptr, hb->setRatio(0.4, 0, true));
  ASSERT_EQ(nullptr, hb->setOffset(0.35, true, true));
  ASSERT_EQ(nullptr, vb->setRatio(0.05, 0, true));
  ASSERT_EQ(nullptr, vb->setOffset(0.5, true, true));
  // The pointer over the horizontal thumb and over the vertical bar's start grip.
  CAttrMap overThumb = params({{"x", "60"}, {"y", "5"}});
  ASSERT_EQ(nullptr, hb->onMouseMove(overThumb));
  EXPECT_EQ(hb->hoverZone, bvk::CScrollerBar::zoneBody);
  const bvk::CRect grip = vb->zones[bvk::CScrollerBar::zoneStartGrip];
  CAttrMap overGrip = params({{"x", "5"}, {"y", std::to_string(grip.y + 0.5)}});
  ASSERT_EQ(nullptr, vb->onMouseMove(overGrip));
  EXPECT_EQ(vb->hoverZone, bvk::CScrollerBar::zoneStartGrip);
  expectGolden("scroll-bars-hover");
}

}  // namespace
