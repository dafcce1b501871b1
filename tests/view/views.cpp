// The view class and its bases: initialisation and its failures, the placement
// attributes, tree-wide products, view states with their cross-fades, commands and
// input events, colour slots and the factory rows.
#include <gtest/gtest.h>

#include <cmath>

#include "UI/Controls/CGradientBase.h"
#include "UI/Controls/CPicture.h"
#include "UI/Controls/CSpotlightBase.h"
#include "UI/Controls/Pickers/CColorFill.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Resources/CImageSetObject.h"
#include "UI/Views/CViewState.h"
#include "ViewTestSupport.h"

using bvk::CAttrMap;
using bvk::CError;
using bvk::CObject;
using bvk::CRect;
using bvk::CRenderTileGrid;
using bvk::CString;
using viewtest::LogCapture;
using bvk::CView;
using bvk::CViewArea;
using viewtest::ErrorText;
using viewtest::TreeNode;
using viewtest::str;

namespace {

class Views : public viewtest::ViewTest {
 protected:
  [[nodiscard]] CError* setAttr(CObject* o, const char* name, const char* text) {
    bvk::CAttrValue v;
    v.setText(CString(text));
    return o->setAttr(CString(name), v, true);
  }
  std::string setAttrError(CObject* o, const char* name, const char* text) {
    ErrorText e(setAttr(o, name, text));
    return e.line(0);
  }
};

TEST_F(Views, InitialisedTree) {
  CView* main = rootView("main", 400, 300, {{"ui:view", "child", {{"placement", "full"}}, {}}});
  ASSERT_NE(main, nullptr);
  CView* child = find("ui.main.child");
  ASSERT_NE(child, nullptr);
  for (CView* v : {main, child}) {
    ASSERT_EQ(v->drawLayers.count, 2);
    EXPECT_EQ(v->drawLayers[0].mainLayer, -1);
    EXPECT_EQ(v->drawLayers[1].mainLayer, 0);
    EXPECT_EQ(v->windowServices, windowData);
    EXPECT_EQ(v->rootView, main);
    ASSERT_NE(v->colorTable, nullptr);
    EXPECT_EQ(str(v->colorTable->mainName), "Panel");
    EXPECT_EQ(v->colorTable->rootTable, main->colorTable);
    EXPECT_EQ(v->getWindowObject(), window);
  }
  EXPECT_NE(main->tileGrid.get(), nullptr);
  EXPECT_EQ(child->tileGrid.get(), nullptr);
  EXPECT_EQ(main->parentView, nullptr);
  EXPECT_EQ(child->parentView, main);
  EXPECT_EQ(main->colorTable->palette, static_cast<bvk::CViewPalette*>(palette));
  // The root view laid its tree out and told its window.
  EXPECT_EQ(window->contentReady, 1);
  EXPECT_GE(window->boundsUpdates, 1);
  EXPECT_EQ(child->area->clipRect(), CRect(0, 0, 400, 300));
  EXPECT_EQ(child->drawLayers[1].rect, (bvk::CIntRect{0, 0, 400, 300}));
  // The palette's change reaches the root view.
  main->colorTable->update();
  EXPECT_FALSE(main->colorTable->dirty);
  CError::destroy(palette->sendEventNoParams(CString("dynamic-palette-updated"), 0));
  EXPECT_TRUE(main->colorTable->dirty);
}

TEST_F(Views, FactoryRows) {
  CView* main = rootView("main", 100, 100,
                         {{"ui:picture", "p", {}, {}},
                          {"ui:color-fill", "f", {}, {}},
                          {"ui:gradient-base", "g", {}, {}},
                          {"ui:spotlight-base", "s", {}, {}},
                          {"ui:view", "v",
                           {},
                           {{"ui:view-state", "hover", {}, {}},
                            {"ui:view-command", "c", {}, {}},
                            {"ui:view-color-slot", "slot", {}, {}}}}});
  ASSERT_NE(main, nullptr);
  EXPECT_NE(find<bvk::CPicture>("ui.main.p"), nullptr);
  EXPECT_NE(find<bvk::CColorFill>("ui.main.f"), nullptr);
  EXPECT_NE(find<bvk::CGradientBase>("ui.main.g"), nullptr);
  EXPECT_NE(find<bvk::CSpotlightBase>("ui.main.s"), nullptr);
  EXPECT_NE(find<bvk::CViewState>("ui.main.v.hover"), nullptr);
  EXPECT_NE(find<bvk::CViewCommand>("ui.main.v.c"), nullptr);
  EXPECT_NE(find<bvk::CViewColorSlot>("ui.main.v.slot"), nullptr);
  CObject* o = nullptr;
  buildOk(ui, TreeNode{"font", "font", {}, {}}, &o);
  EXPECT_NE(dynamic_cast<bvk::CFontObject*>(o), nullptr);
  buildOk(ui, TreeNode{"imageset", "is", {}, {}}, &o);
  EXPECT_NE(dynamic_cast<bvk::CImageSetObject*>(o), nullptr);
}

TEST_F(Views, InitFailures) {
  CView* main = rootView("main", 100, 100, {}, {{"shared-color", "ui.palette"}});  // a root ignores it
  ASSERT_NE(main, nullptr);
  EXPECT_FALSE(main->sharedColor);
  {
    // The failed view is released with the tree although it never found its root view.
    ErrorText e(viewtest::build(main, TreeNode{"ui:view", "odd", {{"shared-color", "ui.palette"}}, {}}));
    EXPECT_EQ(e.line(0), "Unable to find shared color.");
    EXPECT_NE(viewtest::allLines(e).find("ui.main.odd"), std::string::npos);
  }
  {
    ErrorText e(viewtest::build(ui, TreeNode{"ui:view", "stray", {}, {}}));
    EXPECT_EQ(e.line(0), "Unable to find sector map.");
  }
  {
    // A tree without window services or palette.
    CObject* other = new CObject();
    other->initAsRoot(new bvk::CObjectRootContext());
    ErrorText e(viewtest::build(other, TreeNode{"ui:view", "lonely", {{"is-root-view", "true"}}, {}}));
    EXPECT_EQ(e.line(0).find("Unable to find object 'ui.window-shared-data'"), 0u) << viewtest::allLines(e);
    CObject::destroyTree(other);
  }
}

TEST_F(Views, SharedColourTables) {
  CView* main = rootView("main", 100, 100,
                         {{"ui:view", "owner", {{"placement", "full"}, {"color", "Knob"}},
                           {{"ui:view", "sharer", {{"shared-color", "^"}, {"color", "Other"}}, {}}}}});
  ASSERT_NE(main, nullptr);
  CView* owner = find("ui.main.owner");
  CView* sharer = find("ui.main.owner.sharer");
  ASSERT_TRUE(owner && sharer);
  EXPECT_TRUE(sharer->sharedColor);
  EXPECT_EQ(sharer->colorTable, owner->colorTable);
  EXPECT_EQ(str(owner->colorTable->mainName), "Knob");  // "color" of the sharer left it alone
  CObject::destroyTree(sharer);
  ASSERT_NE(owner->colorTable, nullptr);
  EXPECT_EQ(str(owner->colorTable->mainName), "Knob");
}

TEST_F(Views, ColourSlots) {
  CView* main = rootView("main", 100, 100,
                         {{"ui:view", "three", {{"color-slots", "Text|.|/Frame"}}, {}},
                          {"ui:view", "skip", {{"color-slots", "||Text"}}, {}},
                          {"ui:view", "child", {}, {{"ui:view-color-slot", "s", {{"slot", "2"}, {"color", "Glow"}}, {}}}}});
  ASSERT_NE(main, nullptr);
  const bvk::CStringArray& three = find("ui.main.three")->colorTable->slotNames;
  ASSERT_EQ(three.count, 3);
  EXPECT_EQ(str(*three[0]), "Text");
  EXPECT_EQ(str(*three[1]), "");
  EXPECT_EQ(str(*three[2]), "/Frame");
  const bvk::CStringArray& skip = find("ui.main.skip")->colorTable->slotNames;
  ASSERT_EQ(skip.count, 1);
  EXPECT_EQ(str(*skip[0]), "Text");
  const bvk::CStringArray& child = find("ui.main.child")->colorTable->slotNames;
  ASSERT_EQ(child.count, 3);
  EXPECT_EQ(str(*child[2]), "Glow");
}

TEST_F(Views, PlacementAttributeErrors) {
  CView* main = rootView("main", 100, 100, {{"ui:view", "v", {{"placement", "inline"}}, {}}});
  CView* v = find("ui.main.v");
  ASSERT_TRUE(main && v);
  EXPECT_EQ(setAttrError(v, "width", ""), "Width cannot be empty.");
  EXPECT_EQ(setAttrError(v, "height", " "), "Height cannot be empty.");
  EXPECT_EQ(setAttrError(v, "width", "wide"), "Invalid width syntax 'wide'.");
  EXPECT_EQ(setAttrError(v, "height", "12px"), "Invalid height syntax '12px'.");
  EXPECT_EQ(setAttrError(v, "width", "compact 50"), "Invalid compact width syntax 'compact 50'.");
  EXPECT_EQ(setAttrError(v, "height", "compact x%"), "Invalid compact height syntax 'compact x%'.");
  EXPECT_EQ(setAttrError(v, "placement", "sideways"), "Invalid placement 'sideways'.");
  EXPECT_EQ(setAttrError(v, "alignment-h", "middle"), "Invalid horizontal alignment 'middle'.");
  EXPECT_EQ(setAttrError(v, "min-width", "small"), "Invalid min-width syntax 'small'.");
  EXPECT_EQ(setAttrError(v, "max-height", "balanced"), "Invalid max-height syntax 'balanced'.");
}

TEST_F(Views, SizeAttributes) {
  CView* main = rootView("main", 100, 100, {{"ui:view", "v", {{"placement", "inline"}}, {}}});
  CView* v = find("ui.main.v");
  ASSERT_TRUE(main && v);
  const struct {
    const char* text;
    int mode;
  } cases[] = {{"balanced", CViewArea::sizeBalanced},
               {"compact", CViewArea::sizeCompact},
               {"compact 50%", CViewArea::sizeCompactPercent},
               {"full-simple", CViewArea::sizeFullSimple},
               {"120", CViewArea::sizeFixed},
               {"25%", CViewArea::sizePercent}};
  for (const auto& c : cases) {
    CError::destroy(setAttr(v, "height", c.text));
    EXPECT_EQ(v->area->heightMode(), c.mode) << c.text;
  }
  // A flowing view with a size that follows its parent is docked first.
  EXPECT_EQ(str(v->getAttrString("placement")), "left");
  EXPECT_EQ(v->area->placement(), CViewArea::placementLeft);
  CError::destroy(setAttr(v, "min-width", "compact"));
  EXPECT_EQ(v->area->minWidthMode(), CViewArea::sizeCompact);
  CError::destroy(setAttr(v, "max-width", "40%"));
  EXPECT_EQ(v->area->maxWidthMode(), CViewArea::sizePercent);
  // Sizes of a matching view are ignored.
  CError::destroy(setAttr(v, "placement", "match"));
  CError::destroy(setAttr(v, "width", "balanced"));
  EXPECT_NE(v->area->widthMode(), CViewArea::sizeBalanced);
  // Numbers are design units.
  main->area->setScale(2.0, 1.0);
  CError::destroy(setAttr(v, "placement", "overlay"));
  CError::destroy(setAttr(v, "width", "30"));
  CError::destroy(setAttr(v, "height", "10"));
  CError::destroy(setAttr(v, "outer-border", "L2.3 T1"));
  CError::destroy(main->updateLayout());
  EXPECT_EQ(v->area->var(CViewArea::varWidth), 60.0);
  EXPECT_EQ(v->area->var(CViewArea::varOuterLeft), 5.0);  // 4.6 rounded
}

TEST_F(Views, BorderSyntax) {
  CView* main = rootView("main", 100, 100, {});
  ASSERT_NE(main, nullptr);
  main->area->setScale(2.0, 1.0);
  const struct {
    const char* text;
    bool round, scale;
    double l, t, r, b;
    const char* log;
  } cases[] = {
      {"3", false, false, 3, 3, 3, 3, nullptr},
      {"LR5 T2", false, false, 5, 2, 5, 0, nullptr},
      {"l1 t2 r3 b4", false, false, 1, 2, 3, 4, nullptr},
      {"0 *LT-0.9 *RB0.9", true, false, -0.9, -0.9, 0.9, 0.9, nullptr},
      {"T1.3 B-1.3", true, true, 0, 3, 0, -3, nullptr},
      {"T1.3", false, true, 0, 2.6, 0, 0, nullptr},
      {"L4 X5", false, false, 4, 0, 0, 0, "Invalid border syntax: 'L4 X5' (1)"},
      {"LT", false, false, 0, 0, 0, 0, "Invalid border syntax: 'LT' (1)"},
      {"L5x", false, false, 0, 0, 0, 0, "Invalid border syntax: 'L5x' (2)"},
  };
  for (const auto& c : cases) {
    LogCapture log;
    double l, t, r, b;
    main->parseBorder(CString(c.text), l, t, r, b, c.round, c.scale);
    EXPECT_EQ((std::vector<double>{l, t, r, b}), (std::vector<double>{c.l, c.t, c.r, c.b})) << c.text;
    if (c.log) {
      ASSERT_EQ(log.lines.size(), 1u) << c.text;
      EXPECT_EQ(log.lines[0], c.log);
    } else {
      EXPECT_TRUE(log.lines.empty()) << c.text;
    }
  }
}

TEST_F(Views, TreeProducts) {
  CView* main = rootView(
      "main", 100, 100,
      {{"ui:view", "a", {{"opacity", "0.5"}, {"draw-opacity", "0.8"}, {"z-index", "5"}},
        {{"ui:view", "b", {{"opacity", "0.5"}, {"z-index", "-1 ^"}}, {}}, {"ui:view", "c", {}, {}}}},
       {"ui:view", "d", {{"is-dynamic", "true"}}, {{"ui:view", "e", {}, {}}}}});
  ASSERT_NE(main, nullptr);
  CView* a = find("ui.main.a");
  CView* b = find("ui.main.a.b");
  CView* c = find("ui.main.a.c");
  EXPECT_DOUBLE_EQ(b->effectiveOpacity, 0.25);
  EXPECT_DOUBLE_EQ(b->effectiveDrawOpacity, 0.8);
  EXPECT_EQ(a->zOrder, 5);
  EXPECT_EQ(b->zOrder, 4);
  EXPECT_EQ(c->zOrder, 5);
  EXPECT_TRUE(find("ui.main.d.e")->isDynamic);
  EXPECT_FALSE(c->isDynamic);
  a->setOpacity(1.0);
  EXPECT_DOUBLE_EQ(b->effectiveOpacity, 0.5);

  // Disabling passes down, runs "mouse-exit" (leaving the hover state) and redraws.
  CError::destroy(b->setState(CString("hover"), true));
  CError::destroy(setAttr(a, "is-disabled", "true"));
  EXPECT_TRUE(b->isDisabledInTree());
  EXPECT_TRUE(b->ancestorDisabled);
  EXPECT_FALSE(b->disabled);
  EXPECT_TRUE(b->dirtyWhole);
  EXPECT_TRUE(a->dirtyWhole);
  CError::destroy(setAttr(a, "is-disabled", "false"));
  EXPECT_FALSE(b->isDisabledInTree());
}

TEST_F(Views, HidingRepaintsTheTilesOfTheView) {
  CView* main = rootView("main", 300, 200, {{"ui:view", "v", {{"placement", "full"}}, {}}});
  CView* v = find("ui.main.v");
  ASSERT_TRUE(main && v);
  CRenderTileGrid& g = *main->tileGrid;
  g.layout(main, 300, 200, 1.0);
  g.dirtyTiles.destroy();
  g.tileAt(1, 1)->cachedViews.append(v);
  CError::destroy(setAttr(v, "is-hidden", "true"));
  EXPECT_EQ(g.tileAt(1, 1)->cachedViews.count, 0);
  EXPECT_TRUE(g.isQueued(g.tileAt(0, 0)));
  CError::destroy(main->updateLayout());
  EXPECT_FALSE(v->area->isEffectivelyVisible());
  EXPECT_EQ(v->area->clipRect(), CRect());
}

TEST_F(Views, StatesAndCrossFades) {
  CView* main = rootView("main", 100, 100,
                         {{"ui:view", "b",
                           {{"morph-time", "0.2"}},
                           {{"ui:view-state", "active", {{"color-state", "Active"}, {"image-set-range", "Act"}}, {}},
                            {"ui:view-state", "hover", {{"color-state", "Hover"}}, {}}}},
                          {"ui:view", "plain", {}, {}}});
  CView* b = find("ui.main.b");
  CView* plain = find("ui.main.plain");
  ASSERT_TRUE(main && b && plain);
  ASSERT_NE(b->stateBlock.get(), nullptr);
  EXPECT_EQ(plain->stateBlock.get(), nullptr);
  CError::destroy(plain->setState(CString("active"), false));  // remembered, nothing to show
  EXPECT_EQ(str(plain->activeColorState()), "");

  CError::destroy(b->setState(CString("hover active"), true));
  EXPECT_EQ(str(b->activeColorState()), "ActiveHover");  // in the order of the children
  EXPECT_EQ(str(b->activeImageSetRange()), "Act");
  EXPECT_FALSE(b->stateBlock->crossFade);
  CError::destroy(b->unsetState(CString("active"), true));
  EXPECT_EQ(str(b->activeColorState()), "Hover");

  // Animated: the window's frames advance the cross-fade.
  windowData->time = 10.0;
  CError::destroy(b->setState(CString("active"), false));
  ASSERT_TRUE(b->stateBlock->crossFade);
  EXPECT_EQ(str(b->stateBlock->from.colorState), "Hover");
  EXPECT_EQ(str(b->stateBlock->to.colorState), "ActiveHover");
  EXPECT_EQ(b->stateBlock->progress, 0.0);
  windowData->time = 10.1;
  CError::destroy(window->sendEventNoParams(CString("render"), 0));
  EXPECT_NEAR(b->stateBlock->progress, 0.5, 1e-12);
  windowData->time = 10.25;
  CError::destroy(window->sendEventNoParams(CString("render"), 0));
  EXPECT_FALSE(b->stateBlock->crossFade);
  EXPECT_EQ(b->stateBlock->progress, 1.0);
  // The subscription ended with the cross-fade.
  b->stateBlock->progress = 0.25;
  CError::destroy(window->sendEventNoParams(CString("render"), 0));
  EXPECT_EQ(b->stateBlock->progress, 0.25);

  // The events "set-state" and "unset-state".
  CAttrMap p;
  p.findOrAdd("state")->setText(CString("active"));
  p.findOrAdd("is-immediate")->setBool(true);
  CError::destroy(b->runEvent(CString("unset-state"), p));
  EXPECT_EQ(str(b->activeColorState()), "Hover");
}

// The other attributes of a view state are the view's while the state is set: a pressed
// button's "inner-spread" moves its caption (a child that follows it), and the view's
// own value comes back once no set state gives the attribute.
TEST_F(Views, StatesGiveTheViewTheirOtherAttributes) {
  const char* const spread = "0 *LT-0.9 *RB0.9";
  const std::vector<std::pair<std::string, std::string>> pressed = {{"image-set-range", "Pushed"},
                                                                    {"inner-spread", spread}};
  CView* main = rootView("main", 100, 100,
                         {{"ui:view", "b",
                           {{"draw-opacity", "0.8"}},
                           {{"ui:view-state", "error", {{"color-state", "Error"}, {"draw-opacity", "0.5"}}, {}},
                            {"ui:view-state", "hover", {{"color-state", "Hover"}, {"draw-opacity", "0.25"}}, {}},
                            {"ui:view-state", "pushed", pressed, {}},
                            {"ui:view-state", "temp-pushed", pressed, {}},
                            {"ui:view", "label", {{"placement", "full"}, {"spread", "{*/^ inner-spread}"}}, {}}}}});
  CView* b = find("ui.main.b");
  CView* label = find("ui.main.b.label");
  ASSERT_TRUE(main && b && label);
  auto text = [](CObject* o, const char* name) { return str(o->getAttrString(name)); };
  auto labelRect = [&]() {
    CError::destroy(main->updateLayout());
    return label->area->totalRect();
  };
  const CRect still = labelRect();
  EXPECT_EQ(text(b, "inner-spread"), "");

  // Pressed, with a cross-fade of the look: the caption moves at once.
  ErrorText set(b->setState(CString("pushed"), false));
  EXPECT_EQ(set.err, nullptr) << viewtest::allLines(set);
  EXPECT_EQ(text(b, "inner-spread"), spread);
  EXPECT_EQ(text(label, "spread"), spread);
  // 0.9 units down and right: a whole pixel at scale 1.
  const CRect pushed = labelRect();
  EXPECT_DOUBLE_EQ(pushed.x - still.x, 1.0);
  EXPECT_DOUBLE_EQ(pushed.y - still.y, 1.0);
  EXPECT_DOUBLE_EQ(pushed.width, still.width);
  EXPECT_EQ(str(b->activeImageSetRange()), "Pushed");
  // The state's own name is not given.
  EXPECT_EQ(str(b->getFullName()), "ui.main.b");
  // Two states give it; it stays while either is set, and goes with the last.
  CError::destroy(b->setState(CString("temp-pushed"), true));
  CError::destroy(b->unsetState(CString("pushed"), true));
  EXPECT_EQ(text(b, "inner-spread"), spread);
  CError::destroy(b->unsetState(CString("temp-pushed"), true));
  EXPECT_EQ(text(b, "inner-spread"), "");
  EXPECT_EQ(text(label, "spread"), "");
  EXPECT_EQ(labelRect(), still);

  // The later set state in child order wins; the view's own value comes back.
  struct Step {
    const char* set;
    const char* unset;
    const char* opacity;
  } steps[] = {{"error", "", "0.5"}, {"hover", "", "0.25"}, {"", "hover", "0.5"}, {"", "error", "0.8"},
               {"hover error", "", "0.25"}, {"", "error", "0.25"}, {"", "hover", "0.8"}};
  for (const Step& st : steps) {
    if (*st.set) CError::destroy(b->setState(CString(st.set), true));
    if (*st.unset) CError::destroy(b->unsetState(CString(st.unset), true));
    EXPECT_EQ(text(b, "draw-opacity"), st.opacity) << "set '" << st.set << "', unset '" << st.unset << "'";
  }
  // A value given to the view while a state stands in for it stays when the state goes.
  CError::destroy(b->setState(CString("error"), true));
  ErrorText own(setAttr(b, "draw-opacity", "0.7"));
  CError::destroy(b->unsetState(CString("error"), true));
  EXPECT_EQ(text(b, "draw-opacity"), "0.7");
  // ... and is the one that comes back after the next state.
  CError::destroy(b->setState(CString("hover"), true));
  EXPECT_EQ(text(b, "draw-opacity"), "0.25");
  CError::destroy(b->unsetState(CString("hover"), true));
  EXPECT_EQ(text(b, "draw-opacity"), "0.7");
}

TEST_F(Views, InputEventsAndCommands) {
  CObject* sink = nullptr;
  buildOk(ui, TreeNode{"test:event-sink", "sink", {}, {}}, &sink);
  buildOk(ui,
          TreeNode{"core:object",
               "params",
               {},
               {{"core:object", "param", {{"attr", "index"}, {"value", "3"}}, {}},
                {"core:object", "param", {{"attr", "kind"}, {"value", "knob"}}, {}}}},
          nullptr);
  CView* main = rootView(
      "main", 100, 100,
      {{"ui:view", "b", {},
        {{"ui:view-state", "hover", {{"color-state", "Hover"}}, {}},
         {"ui:view-command", "press",
          {{"on-event", "mouse-press"}, {"run-event", "poke"}, {"run-event-target", "ui.sink"},
           {"run-event-params", "ui.params"}, {"run-event-forward-params", "x button"}},
          {}},
         {"ui:view-command", "lost", {{"on-event", "mouse-press"}, {"run-event", "poke"}, {"run-event-target", "ui.none"}}, {}},
         {"ui:view-command", "toggle", {{"on-event", "mouse-release"}, {"toggle-attr", "debug-area"}}, {}},
         {"ui:view-command", "self", {{"on-event", "mouse-release-r"}, {"run-event", "poke"}}, {}}}}});
  CView* b = find("ui.main.b");
  auto* s = dynamic_cast<viewtest::CTestEventSink*>(sink);
  ASSERT_TRUE(main && b && s);

  CError::destroy(b->runEventNoParams(CString("mouse-enter")));
  EXPECT_TRUE(b->isStateSet(CString("hover")));
  CError::destroy(b->runEventNoParams(CString("mouse-exit")));
  EXPECT_FALSE(b->isStateSet(CString("hover")));

  CAttrMap press;
  press.findOrAdd("x")->setDouble(5.5);
  press.findOrAdd("y")->setDouble(7.0);
  press.findOrAdd("button")->setInt(76);
  {
    LogCapture log;
    ErrorText e(b->runEvent(CString("mouse-press"), press));
    EXPECT_EQ(e.err, nullptr) << viewtest::allLines(e);
    ASSERT_EQ(s->calls.size(), 1u);
    EXPECT_EQ(s->calls[0], "button=76;index=3;kind=knob;x=5.5000;");
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "Target not found: 'ui.none' (command ui.main.b.lost)");
  }
  CAttrMap none;
  CError::destroy(b->runEvent(CString("mouse-release"), none));
  EXPECT_TRUE(b->debugArea);
  CError::destroy(b->runEvent(CString("mouse-release"), none));
  EXPECT_FALSE(b->debugArea);
  // A view without the event: the object model's error comes back.
  ErrorText e(b->runEvent(CString("mouse-release-r"), none));
  EXPECT_EQ(e.line(0), "Unknown event 'poke'.");
  // Key focus goes through the window.
  CError::destroy(b->releaseFocus());
  EXPECT_EQ(window->focusLost, 1);
}

TEST_F(Views, GradientAnimation) {
  CView* main = rootView("main", 100, 100, {{"ui:view", "a", {}, {{"ui:view", "b", {}, {}}}}});
  CView* a = find("ui.main.a");
  CView* b = find("ui.main.a.b");
  ASSERT_TRUE(main && a && b);
  windowData->time = 3.0;
  CError::destroy(setAttr(a, "is-gradient-animated", "true"));
  EXPECT_TRUE(a->gradientAnimated);
  EXPECT_TRUE(b->gradientAnimated);
  EXPECT_EQ(a->gradientStartTime, 3.0);
  CError::destroy(window->sendEventNoParams(CString("render"), 0));
  EXPECT_EQ(a->colorTable->gradientPhase, 0.0);  // the sine at its minimum
  // Half a cycle later (pi^2 / 20 s) the phase is 1.
  windowData->time = 3.0 + M_PI * M_PI / 20.0;
  CError::destroy(window->sendEventNoParams(CString("render"), 0));
  EXPECT_NEAR(a->colorTable->gradientPhase, 1.0, 1e-12);
  EXPECT_NEAR(b->colorTable->gradientPhase, 1.0, 1e-12);
  EXPECT_TRUE(a->colorTable->dirty);
  // Off: the next frame resets the phase and ends the subscription.
  CError::destroy(setAttr(a, "is-gradient-animated", "false"));
  EXPECT_FALSE(b->gradientAnimated);
  CError::destroy(window->sendEventNoParams(CString("render"), 0));
  EXPECT_EQ(a->colorTable->gradientPhase, 0.0);
  a->colorTable->gradientPhase = 0.5;
  CError::destroy(window->sendEventNoParams(CString("render"), 0));
  EXPECT_EQ(a->colorTable->gradientPhase, 0.5);
}

}  // namespace
