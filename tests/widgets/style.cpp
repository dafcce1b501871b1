// The style's look attributes from the palette's switch colours and its own switches
// (recomputed on every switch and every palette update, the open windows redrawn), and
// the colour swatch's index table.
#include "UI/Styles/CColorSwatch.h"
#include "UI/Styles/CStyle.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CWindowSharedData.h"
#include "WidgetsTestSupport.h"
#include "core/CoreTestSupport.h"

namespace {

using namespace widgetstest;
using bvk::CStyle;

// The fourteen attributes of the style, as text.
struct Look {
  std::string spread, captionBorder, spreadOverlays, meterBorder, meterSpread, meterSpread2;
  int globalLightHidden, shadowHidden;
  double gradientOpacity, scrollerShadow, textureOpacity, textureOpacityBg;
  std::string panel, panelGradient;
  bool operator==(const Look& o) const {
    return spread == o.spread && captionBorder == o.captionBorder && spreadOverlays == o.spreadOverlays &&
           meterBorder == o.meterBorder && meterSpread == o.meterSpread && meterSpread2 == o.meterSpread2 &&
           globalLightHidden == o.globalLightHidden && shadowHidden == o.shadowHidden &&
           gradientOpacity == o.gradientOpacity && scrollerShadow == o.scrollerShadow &&
           textureOpacity == o.textureOpacity && textureOpacityBg == o.textureOpacityBg && panel == o.panel &&
           panelGradient == o.panelGradient;
  }
};

std::ostream& operator<<(std::ostream& os, const Look& l) {
  return os << l.spread << " " << l.captionBorder << " " << l.spreadOverlays << " " << l.meterBorder << " "
            << l.meterSpread << " " << l.meterSpread2 << " " << l.globalLightHidden << " " << l.shadowHidden << " "
            << l.gradientOpacity << " " << l.scrollerShadow << " " << l.textureOpacity << " " << l.textureOpacityBg
            << " " << l.panel << " " << l.panelGradient;
}

Look lookOf(CStyle* s) {
  auto t = [s](const char* n) { return str(s->getAttrString(n)); };
  return Look{t("title-frame-spread"),
              t("title-frame-caption-border"),
              t("title-frame-spread-overlays"),
              t("meter-inner-border"),
              t("meter-inner-border-spread"),
              t("meter-inner-border-spread2"),
              s->getAttrInt("is-global-light-hidden"),
              s->getAttrInt("is-shadow-hidden"),
              s->getAttrDouble("overlay-gradient-opacity"),
              s->getAttrDouble("scroller-shadow-opacity"),
              s->getAttrDouble("overlay-texture-opacity"),
              s->getAttrDouble("overlay-texture-opacity-bg"),
              t("panel-color"),
              t("panel-gradient-color")};
}

const Look kShippedLook{"1", "B5.5", "-1", "0", "2", "4", 1, 1, 0.0, 0.0, 0.0, 0.0, "Panel", "RealisticPanelGradient"};

class Style : public PaletteTest {
 protected:
  CStyle* style = nullptr;
  void build() {
    open();
    style = editor->make<CStyle>("ui:style", "style");
  }
  void setSwitch(const char* colorName, bool on) {
    Err err(color(colorName)->setAttrDouble(CString("brightness"), on ? 60.0 : -5.0, true));
    EXPECT_FALSE(err.failed()) << err.all();
  }
  void setOwn(const char* attrName, bool on) {
    Err err(style->setAttrString(CString(attrName), CString(on ? "true" : "false"), true));
    EXPECT_FALSE(err.failed()) << err.all();
  }
};

TEST_F(Style, TheShippedDefaultsAfterThePalettesUpdate) {
  build();
  ASSERT_TRUE(palette && style);
  EXPECT_EQ(style->getAttrString("panel-color").length(), 0);  // nothing before a trigger
  applyScheme(Blob().u32(1).u32(0).b);
  EXPECT_EQ(lookOf(style), kShippedLook);
}

TEST_F(Style, EverySwitchCombination) {
  build();
  ASSERT_TRUE(palette && style);
  applyScheme(Blob().u32(1).u32(0).b);
  struct Case {
    bool flat, larger, meter, shadows, spotlight, textures;
    Look look;
  };
  const Case cases[] = {
      {true, false, false, false, false, false, kShippedLook},
      {false,
       false,
       false,
       false,
       true,
       false,
       {"1", "B5.5", "-1", "0", "2", "4", 0, 1, 0.66, 0.0, 0.33, 0.0, "RealisticPanel", "RealisticPanelGradient"}},
      {false,
       true,
       true,
       true,
       false,
       true,
       {"0.25", "B4", "-1.75", "1", "3", "5", 1, 0, 1.0, 0.33, 1.0, 1.0, "Panel", "PanelGradient"}},
      {true,
       true,
       false,
       true,
       true,
       true,
       {"0.25", "B4", "-1.75", "0", "2", "4", 0, 0, 0.0, 0.33, 0.75, 1.0, "Panel", "PanelGradient"}},
  };
  for (const Case& c : cases) {
    // The switch colours change through the palette, the own switches directly; each
    // one recomputes the whole look.
    setSwitch("FlatPanels", c.flat);
    setSwitch("LargerPanelBorder", c.larger);
    setSwitch("MeterInnerBorder", c.meter);
    setOwn("ui-shadows", c.shadows);
    setOwn("ui-spotlight", c.spotlight);
    setOwn("ui-textures", c.textures);
    EXPECT_EQ(lookOf(style), c.look) << c.flat << c.larger << c.meter << c.shadows << c.spotlight << c.textures;
  }

  // "ui-flat-panels" only triggers a recomputation.
  Err scribble(style->setAttrString(CString("panel-color"), CString("Scribble"), true));
  Err trigger(style->setAttrString(CString("ui-flat-panels"), CString("whatever"), true));
  EXPECT_EQ(lookOf(style), cases[3].look);
}

TEST_F(Style, WithoutThePaletteFlatPanelsAreOnAndTheBordersOff) {
  coretest::LogCapture log;
  open("widgets-editor-bare");
  style = editor->make<CStyle>("ui:style", "style");
  ASSERT_NE(style, nullptr);
  EXPECT_TRUE(containsLine(log.lines, "ui.palette"));
  setOwn("ui-shadows", false);
  EXPECT_EQ(lookOf(style), kShippedLook);
}

TEST_F(Style, TheOpenWindowsRedraw) {
  build();
  ASSERT_TRUE(palette && style);
  // A window's root view (its first phases are enough here) with its renderer.
  CObject* made = nullptr;
  Err addedView(editor->ui->addChild(made, CString("ui:view"), CString("main-window"), false));
  ASSERT_FALSE(addedView.failed());
  Err root(made->setAttrString(CString("is-root-view"), CString("true"), true));
  Err viewInit(made->init());
  ASSERT_FALSE(viewInit.failed()) << viewInit.all();
  auto* view = dynamic_cast<bvk::CView*>(made);
  ASSERT_NE(view, nullptr);
  CObject* renderer = nullptr;
  Err added(view->addChild(renderer, CString("core:object"), CString("window-renderer"), false));
  ASSERT_FALSE(added.failed());
  auto* shared = editor->find<bvk::CWindowSharedData>("window-shared-data");
  ASSERT_NE(shared, nullptr);
  // A listed renderer under a view, one whose parent is no view, and a name that
  // resolves to nothing.
  for (const char* name : {"ui.main-window.window-renderer", "ui.palette.Panel", "ui.gone"})
    shared->windowList.addCopy(CString(name));
  view->resetDirty();
  setOwn("ui-textures", true);
  EXPECT_TRUE(view->dirtyWhole);
}

// ---- the colour swatch -----------------------------------------------------------------

bvk::CColorSwatch* buildSwatch(CObject* parent,
                               const std::vector<std::vector<std::pair<const char*, const char*>>>& kids) {
  CObject* o = nullptr;
  Err added(parent->addChild(o, CString("ui:color-swatch"), CString("swatch"), false));
  EXPECT_FALSE(added.failed());
  Err init(o->init());
  for (size_t i = 0; i < kids.size(); ++i) {
    CObject* kid = nullptr;
    Err k(o->addChild(kid, CString("core:object"), CString(("c" + std::to_string(i)).c_str()), false));
    for (const auto& a : kids[i]) Err set(kid->setAttrString(CString(a.first), CString(a.second), true));
    Err kidInit(kid->init());
  }
  Err children(o->initChilds());
  EXPECT_FALSE(children.failed()) << children.all();
  return dynamic_cast<bvk::CColorSwatch*>(o);
}

TEST(ColorSwatch, IndexesToColourNames) {
  WidgetsTree tree;
  bvk::CColorSwatch* s = buildSwatch(tree.root, {{{"is-color", "true"}, {"index", "3"}, {"color", "Knob"}},
                                                 {{"is-color", "true"}, {"index", "3"}, {"color", "Custom1"}},
                                                 {{"index", "4"}, {"color", "Custom2"}},
                                                 {{"is-color", "false"}, {"index", "5"}, {"color", "Custom3"}},
                                                 {{"is-color", "true"}, {"color", "Action"}}});
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(str(s->colorName(3)), "Custom1");
  EXPECT_EQ(str(s->colorName(0)), "Action");
  EXPECT_EQ(str(s->colorName(4)), "");
  EXPECT_EQ(str(s->colorName(5)), "");
  EXPECT_EQ(s->colorNames.count, 2);
}

}  // namespace
